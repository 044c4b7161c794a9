// The KORVA statement grammar, in the host parser's grammar-description language (described in
// host/parse/grammar.h). Lower-case words belong to the description; upper-case words are the
// language's keywords (a keyword written with a trailing "$" is matched without it).
#include "frame/grammar/zgrammar.h"

// Holds the whole KORVA statement syntax as data: zgrammar() puts this text's address in table
// word 0 of the step's descriptor, and the host parser builds its tables from it at run time.
// Terminals are numbered by position, so inserting or dropping one renumbers those after it, while
// korva_template fixes the counts as constants (395 terminals, first nonterminal 396). The join
// statements share the KORVA node, so their slots and flags must stay distinct: MODEL's ALPHA
// takes slot 13, FREQ slot 32. C++ code reads slots by number; znamelencb fetches NAMELEN= from
// slot 52, and its default of 20 is the lowest value accepted here.
const char korva_grammar_text[] = R"GRAMMAR(
grammar KORVA

# Terminals from number 20 on, in order: punctuation, the keywords in their sorted order, the
# bar and the end marker. Numbers 1 to 19 are the host's token classes.
terminals ( ) * - / : = @
  A ABSCONV ABSFCONV ABSFTOL$ ABSGCONV ABSGTOL$ ABSTOL$ ABSXCONV ABSXTOL$ ACTUAL
  ADDITIONALRESIDUALS ADDRES$ AIC ALL ALLDETAILS$ ALPHA AR$ ASING$ ASINGULAR AUTO B BACKWARD
  BERNOULLI$ BFGS BIN$ BINARY BINFREQ BINOMIAL$ BLOCK BUFNO BUFSIZE BY C CAT CATALOG CD CG$
  CHAR CHARACTER CHOOSE CL$ CLASS CLOGLOG CLOOKUP$ CLP CLPARM CODE CODING CONGRA CORRB COST
  COSTVAR$ COSTVARS$ COVB COVFUZZ COVOUT CPREFIX CPUCOUNT D DAMPSTEP DATA DBFGS DBLDOG DD$
  DDFP DEACTOL$ DEBUG$ DECDATA DECISION DECISIONDATA DECVAR DECVARS$ DENSE DES$ DESC$
  DESCEND$ DESCENDING DETAILS DEVIATION DFP DIAHES DIST TIRN TIRNCAT TIRNIN$ KORVA DS$ DUM
  DUMMIES DUMMY EFFECT ERR ERROR ERRORS ESTITER F FCONV FCONV2 FILE FIRST FORCE$ FORMAT
  FORWARD FR FREQ FSIZE FTOL$ FTOL2$ FULLRANK G GCONV GCONV2 GLM GLOGIT$ GROUP GTOL$ GTOL2$
  HESCAL HESLOAD$ HIER HIERARCHY HISTORY HQN$ HS$ HYQUAN IDENTITY IN$ INCLUDE INEST INFSTEP$
  INHESS$ INHESSIAN INSTEP INT INTERVAL IOMODE$ L LAST LCD$ LCDEACT LCE$ LCEPS$ LCEPSILON
  LCP$ LCS$ LCSING$ LCSINGULAR LDCTOL$ LEVEL LEVMAR LICOMP LINE LINEAR LINESEARCH LINESIZE
  LINFREQ LINK LIS$ LM$ LOGIT LONG LOOK LOOKUP LPREFIX LS$ LSP$ LSPRECISION M MARQUARDT$ MAX
  MAXFU$ MAXFUNC MAXIT$ MAXITER MAXSTEP MAXTIME MBER$ MBERNOULLI METABASE MIN MINIMAL MINIT$
  MINITER MISCCONV MISCRATE$ MLOGIT MODEL MSING$ MSINGULAR MULTINOMIAL$ MULTIPLE N NAMELEN
  NDP$ NEWRAP NLOPTIONS NM2$ NMS$ NMSIM2$ NMSIMP NO$ NODESIGNPRINT NOTIRN$ NODP$ NODUM
  NODUMMIES NODUMMY NOERR NOERROR NOERRORS NOINT NOM NOMINAL NOMISS NON$ NONE NOP$ NOPRINT
  NOR$ NORES NORESIDUAL NORESIDUALS NORMAL NORMIT NOSCALING$ NOTHREADS NOTIMING NOTSORTED
  NOUTILFILES$ NRA$ NREST$ NRESTART$ NRR$ NRRIDG NUMERIC OBSCUTOFF$ OLDPRIORVAR OLDRAP$ OM$
  OMETHOD$ ONR$ ORD ORDINAL ORTHEFFECT ORTHREF OUT OUTEST OUTFIT OUTMAP OUTSTEP OUTTERM
  OUTTERMS$ PALL PARAM PARMSCUTOFF$ PB PERFORMANCE$ PHIS$ PHISTORY PHISTPARMS PLONG PMML$ PR
  PRIORVAR PROBIT PROTECT PSH$ PSHORT PSUM$ PSUMMARY QAS$ QN$ QUADAS QUANEW RADIUS$ RANDOM
  READ REF REFERENCE REMOTE REMOTEOPTS REPRESENTATION$ RES RESIDUAL RESIDUALS REST$ RESTART
  REVERSE$ ROLE RULE S SALPHA_$ SBC SCORE SELECT SELECTION SEQ$ SEQUENTIAL SHORT SIMPLE SING$
  SINGLE SINGULAR SLE SLENTRY SLS SLSTAY SM$ SMETHOD$ SOCKET SP$ SPARSE SPRECISION$ START
  STARTMISC STATMISC$ STATUS STEPWISE STOP SUMMARY_$ TD TDECDATA TECH$ TECHNIQUE TEST
  TESTDATA THREADS THRESHOLD TR$ TRAIN TRUREG UBUFNO UBUFSIZE UPD$ UPDATE V VALID$ VALIDATA
  VALIDATION VALIDDATA$ VD VDECDATA VERROR VERSION VMCWD$ VMISC VS$ VSING$ VSINGULAR X
  XCBMINOPT$ XCBNBUFFERS$ XCONV XD XDECDATA XERROR XMISC XML XSIZE XTOL$ XVALIDATE YES _ALL_
  _CHARACTER_ _CHAR_ _NUMERIC_ | $$$

# PROC KORVA <options>;
statement KORVA proc slots 54
  DATA                                        slot 6  = data input default last lookup
  TIRNCAT | TIRN | TIRNIN$                    slot 7  = name2
  INEST | IN$                                 slot 8  = data input
  OUTMAP                                      slot 9  = data output
  OUTEST | OUT                                slot 10 = data output
  TESTDATA                                    slot 11 = data input
  VALIDATA | VALIDDATA$                       slot 12 = data input
  ESTITER                                     slot 34 = int min 0
  MINIMAL                             flag 17 slot 36 [= int range 0 2]
  NAMELEN                                     slot 52 = int range 20 200
  XCBNBUFFERS$                                slot 53 = int min 1
  OUTTERMS$ | OUTTERM                         slot 54 = data output
  COVOUT                              flag 1
  DEBUG$                              flag 2
  DESCENDING | DESCEND$ | DES$ | DESC$ | REVERSE$  flag 3
  NOPRINT                             flag 4
  SIMPLE                              flag 6
  NOSCALING$                          flag 18
  XCBMINOPT$                          flag 20

# MODEL target = effects [/ options];   (options go into the procedure statement's node)
statement MODEL join form model target 4 effects 5
  effects item 8 7 term 0 cross 1 nest 2 endterm 5 connector 10 at 12 enditem 6
  connectors bar 0 dash 1 dashdash 2 numrange 3 charrange 4 colon 5 numeric 6 character 7
  SELECTION slot 25 = NONE N code 0 | FORWARD F code 1 | BACKWARD B code 2 | STEPWISE S code 3
  CHOOSE slot 15 = NONE N code 0 | AIC A code 1 | SBC S code 2 | VALIDATA V code 3
                 | XVALIDATE X code 4 | VERROR code 5 | VMISC code 6 | XERROR code 7
                 | XMISC code 8 | TDECDATA TD code 9 | VDECDATA VD code 10 | XDECDATA XD code 11
  CODING slot 16 = EFFECT FULLRANK DEVIATION D code 0 | GLM G code 2
  ERROR | ERR | DIST | D slot 17
      = BINOMIAL$ BINARY BERNOULLI$ BIN$ B MULTINOMIAL$ MBERNOULLI MBER$ M code 0
      | NORMAL N NOR$ code 1
  HIERARCHY | HIER slot 18 = ALL code 0 | CLASS code 1
  LINK | L slot 20 = LOGIT code 0 | PROBIT NORMIT code 1 | CLOGLOG code 2 | IDENTITY code 3
                   | MLOGIT GLOGIT$ code 4
  LEVEL slot 23 = NOMINAL NOM code 1 | ORDINAL ORD code 2 | INTERVAL INT code 3
  RULE slot 24 = NONE N code 0 | SINGLE S code 1 | MULTIPLE M code 2
  ALPHA                           slot 13 = num min 0
  INCLUDE                         slot 19 = int min 0
  MAXSTEP                         slot 21 = int min 0
  MISCCONV | MISCRATE$            slot 22 = num
  SINGULAR                        slot 26 = num min 0
  SLENTRY | SLE                   slot 27 = num min 0
  SLSTAY | SLS                    slot 28 = num min 0
  START                           slot 29 = int min 0
  STARTMISC | STATMISC$           slot 30 = int min 0
  STOP                            slot 31 = int min 0
  CLPARM                          flag 8
  CORRB                           flag 9
  COVB                            flag 10
  DETAILS                         flag 11
  CLOOKUP$                        flag 12
  NODESIGNPRINT | NODP$ | NDP$    flag 13
  NOINT                           flag 14
  SEQUENTIAL | SEQ$               flag 15
  SHORT                           flag 21

# CLASS variables [(per-variable options)] ... [/ options];
statement CLASS join form class vars 2
  item PARAM | CODING begin 37 slot 38 = EFFECT code 0 | ORTHEFFECT code 1 | REF REFERENCE code 2
                                       | ORTHREF code 3
  item REF | REFERENCE begin 40 slot 41 = FIRST code 1 | LAST code 2 | qs len 16 code 3 textslot 42
  item CPREFIX begin 44 slot 45 = int min 1
  item LPREFIX begin 47 slot 48 = int min 1
  PARAM | CODING slot 39 = EFFECT code 0 | ORTHEFFECT code 1 | REF REFERENCE code 2
                         | ORTHREF code 3 | GLM code 6
  REF | REFERENCE slot 43 = FIRST code 1 | LAST code 2
  CPREFIX slot 46 = int min 1
  LPREFIX slot 49 = int min 1

# FREQ [variable];
statement FREQ join form var slot 32

# BY [DESCENDING] variable [NOTSORTED] ...;
statement BY join form by slot 0
  DESCENDING mark descending
  NOTSORTED mark notsorted

# SCORE <options>;
statement SCORE own slots 6
  DATA                                slot 1 = data input
  OUT                                 slot 2 = data output default new
  OUTFIT                              slot 3 = data output
  ROLE slot 4 = TRAIN code 1 | VALIDATION VALID$ code 2 | TEST code 3 | SCORE code 4
  FREQ                                slot 5 = var
  ALPHA                               slot 6 = num min 0
  OUTSTEP                             flag 1
  TIRN                                flag 2
  NOTIRN$                             flag 3
  ADDITIONALRESIDUALS | ADDRES$ | AR$ flag 4
  CLP | CL$                           flag 5

# CODE <options>;
statement CODE own slots 20 subkind 16
  FILE                                slot 11 = qs | name len 8
  METABASE | CATALOG | CAT | C        slot 12 = catalog
  FORMAT                              slot 13 = fmt
  LINESIZE | LS$                      slot 14 = int range 64 254
  LOOKUP | LOOK slot 15 = AUTO code 0 | SELECT code 1 | LINEAR code 2 | LINFREQ code 3
                        | BINARY code 4 | BINFREQ code 5
  GROUP                               slot 17 = name len 16
  RESIDUALS | RES | RESIDUAL          flag 11
  NORESIDUALS | NORES | NORESIDUAL    flag 12
  ERRORS | ERR | ERROR                flag 13
  NOERRORS | NOERR | NOERROR          flag 14
  DUMMIES | DUM | DUMMY               flag 15
  NODUMMIES | NODUM | NODUMMY         flag 16
  PMML$ | XML                         flag 17

# DECISION DECDATA= data set <options>;
statement DECISION own slots 10 subkind 5
  DECDATA | DECISIONDATA              slot 4 = data input
  DECVARS$ | DECVAR                   slot 6 = names
  PRIORVAR                            slot 7 = names count 1
  OLDPRIORVAR                         slot 8 = names count 1
  THRESHOLD                           slot 9 = num
  COST | COSTVAR$ | COSTVARS$         slot 1 = cost varslot 2 numslot 3

# PERFORMANCE <options>;
statement PERFORMANCE$ own slots 5
  THREADS                   bare flag 1 [= YES flag 1 | NO$ flag 2]
  NOTHREADS                 flag 2
  CPUCOUNT                  slot 1 = int range 1 1024 | MIN flag 3 | MAX flag 4 | ACTUAL flag 5
  BUFSIZE | UBUFSIZE        slot 2 = int min 0
  BUFNO | UBUFNO            slot 3 = int min 0
  OBSCUTOFF$                slot 4 = int
  PARMSCUTOFF$              slot 5 = int
  DETAILS                   flag 6
  NOTIMING                  flag 7
  STATUS                    flag 8
  ALLDETAILS$               flag 9 flag 6
  FORCE$                    flag 10
  NOUTILFILES$              flag 11
  IOMODE$                   = BLOCK flag 12 | LINE flag 13
  REPRESENTATION$           = SPARSE flag 14 | DENSE flag 15

# REMOTE SOCKET= name;
statement REMOTE | REMOTEOPTS own slots 1
  SOCKET                    slot 1 = name len 8

# NLOPTIONS <options>;   numbers are >= 0 unless said
statement NLOPTIONS own slots 80
  TECHNIQUE | TECH$ | OMETHOD$ | OM$ slot 41
      = NONE NON$ NO$ code 1 | TRUREG TR$ code 2 | NEWRAP NRA$ code 3 | NRRIDG NRR$ code 4
      | OLDRAP$ ONR$ code 6 | LEVMAR LM$ MARQUARDT$ code 8 | DBLDOG DD$ code 9
      | QUANEW QN$ code 10 | HYQUAN HQN$ code 12 | CONGRA CG$ code 13 | NMSIMP NMS$ code 14
      | NMSIM2$ NM2$ code 15 | QUADAS QAS$ code 16 | LICOMP LCP$ code 20 | VMCWD$ code 21
  UPDATE | UPD$ slot 42 = DBFGS code 1 | DDFP code 2 | BFGS code 6 | DFP code 7 | PB code 11
                       | FR code 12 | PR code 13 | CD code 14
  VERSION | VS$                           slot 43 = int range 1 3
  LINESEARCH | LIS$ | SMETHOD$ | SM$      slot 40 = int range 1 8
  INSTEP | SALPHA_$ | RADIUS$             slot 25 = num min 0
  LSPRECISION | LSP$ | SPRECISION$ | SP$  slot 29 = num min 0
  MAXSTEP                                 slot 32 = num min 0 then int min 0 slot 78
  DAMPSTEP | DS$                  flag 1  slot 10 [= num min 0]
  INFSTEP$                                slot 23 = num min 0
  MAXITER | MAXIT$                        slot 31 = num min 0 missing then num min 0 missing slot 77
  MAXFUNC | MAXFU$                        slot 30 = num min 0
  ABSCONV | ABSTOL$                       slot 1  = num
  ABSFCONV | ABSFTOL$                     slot 2  = num min 0 then int min 0 slot 70
  ABSGCONV | ABSGTOL$                     slot 3  = num min 0 then int min 0 slot 71
  ABSXCONV | ABSXTOL$                     slot 4  = num min 0 then int min 0 slot 72
  GCONV | GTOL$                           slot 20 = num min 0 then int min 0 slot 76
  XCONV | XTOL$                           slot 45 = num min 0 then int min 0 slot 79
  FCONV | FTOL$                           slot 12 = num min 0 then int min 0 slot 74
  FCONV2 | FTOL2$                         slot 11 = num min 0 then int min 0 slot 73
  GCONV2 | GTOL2$                         slot 19 = num min 0 then int min 0 slot 75
  MAXTIME                                 slot 33 = num min 0
  FSIZE                                   slot 17 = num min 0
  XSIZE                                   slot 46 = num min 0
  MINITER | MINIT$                        slot 34 = int min 0
  RESTART | REST$ | NRESTART$ | NREST$    slot 37 = num min 1
  INHESSIAN | INHESS$ | HESLOAD$  flag 6  slot 24 [= num min 0]
  SINGULAR | SING$                        slot 39 = num range 0 1
  HESCAL | HS$                            slot 22 = int range 0 3
  ASINGULAR | ASING$                      slot 5  = num min 0
  MSINGULAR | MSING$                      slot 35 = num min 0
  VSINGULAR | VSING$                      slot 44 = num min 0
  LCEPSILON | LCEPS$ | LCE$               slot 27 = num min 0
  LCDEACT | LCD$ | DEACTOL$               slot 26 = num
  LCSINGULAR | LCSING$ | LCS$ | LDCTOL$   slot 28 = num min 0
  COVFUZZ                                 slot 47 = num min 0
  RANDOM                                  slot 36 = int min 1
  SOCKET                                  slot 48 = name len 8
  DIAHES                          flag 2
  NOMISS                          flag 7
  NOPRINT | NOP$                  flag 8
  PALL | ALL                      flag 9
  PHISTORY | HISTORY | PHIS$      flag 10
  PLONG | LONG                    flag 12
  PSHORT | SHORT | PSH$           flag 13
  PSUMMARY | SUMMARY_$ | PSUM$    flag 14
  PHISTPARMS                      flag 17
)GRAMMAR";
