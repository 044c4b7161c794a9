// The procedure state of one KORVA step (4,384 bytes): every option value, every object and
// work area that lives longer than one routine, and the bookkeeping of the effect-selection
// loop. zproc zeroes it, and zsetup zeroes it again as its first act; it is handed by address
// to nearly every routine of the module and never copied.
//
// The groups lie in the record in this order; each group's comment names what fills it.
// Fields added later take room from the reserved tail.
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/desctx.h"

struct ZALLOC;
struct ZDATASET;
struct ZPUTREQ;

// One saved step model of the selection loop (made in the BY-group pool).
struct ZSTEPREC {
    ZSTEPREC* next;        // next saved step model
    int32_t stepnum;       // step number; 0 for the starting model
    int32_t nparms;        // parameters of the saved model
    int32_t ninmodel;      // effects in the model after the step
    int32_t effix;         // index of the effect entered or removed
    int32_t df;            // degrees of freedom of the step's test
    int32_t pad28_;
    void* entered;         // the entered effect's entry in effnames, or null
    void* removed;         // the removed effect's entry in effnames, or null
    double scorechi;       // score chi-square (linear model: F) of the effect entered
    double waldchi;        // Wald chi-square (linear model: F) of the effect removed
    double pvalue;         // p-value of the step's test
    uint32_t storepos;     // position of the saved model in util3
    uint32_t pad76_;
    double crit;           // CHOOSE= criterion of the model after the step
    double fitval;         // negative log-likelihood, or the error sum of squares
    double errdf;          // error degrees of freedom of the linear model
    uint8_t* bits;         // effect bit set (stepwise selection)
    uint8_t lemark;        // list the effect name with the prefix "<="
    uint8_t pad113_[7];
};
static_assert(offsetof(ZSTEPREC, scorechi) == 48 && offsetof(ZSTEPREC, bits) == 104);
static_assert(sizeof(ZSTEPREC) == 120);

// A counted name: i16 length, then 32 characters.
struct ZCNAME32 {
    int16_t len;           // length in bytes
    char text[32];         // the name, blank-padded
};

// A counted line: u16 length, then 256 characters.
struct ZCLINE256 {
    uint16_t len;          // length in bytes
    char text[256];        // the text
};

struct ZSTATE {
    // 1. Head (set-up).
    ZALLOC* pool;              // the step's memory pool WORKPOOL
    void* mdobj;               // in-database model description while the statements are read
    uint8_t nosql;             // class options forbid the in-database run
    uint8_t pad17_[3];
    int32_t rc;                // the step's return code: the highest severity met so far
    int32_t stopsel;           // the optimizer asked the selection to stop
    int32_t pad28_;

    // 2. Design context.
    ZDESCTX desctx;            // the design context; its design record is the step's ZDESREC
    void* emptylev;            // chain of empty-level records of the current BY group

    // 3. Decisions and output naming.
    void* decision;            // the DECISION record ZDEC
    int32_t ndecvar;           // number of decision variables
    int32_t pad_d_;
    uint8_t nmbridge[192];     // interface block of the naming bridge for scored variables

    // 4. Column exclusion and scaling.
    uint8_t* colexcl;          // per parameter position: 1 a column of an empty level
    double* colscale;          // per design column: min, max, then centre and inverse half-range

    // 5. PROC and MODEL switches and codes.
    uint8_t covout;            // COVOUT
    uint8_t noprintopt;        // NOPRINT as written
    uint8_t noprint;           // NOPRINT in effect
    uint8_t shortopt;          // SHORT
    uint8_t nodesprint;        // NODESIGNPRINT
    uint8_t simple;            // SIMPLE
    uint8_t forcemult;         // CODING=GLM with RULE=NONE: apply the multiple rule
    uint8_t miscdone;          // the misclassification stop has fired
    int32_t hierrule;          // RULE= 0 NONE, 1 SINGLE, 2 MULTIPLE
    int32_t hiertype;          // HIERARCHY= 0 ALL, 1 CLASS
    int32_t coding;            // CODING= 0 EFFECT/DEVIATION/FULLRANK, 2 GLM
    int32_t startmisc;         // STARTMISC=, -1 when not given
    double singular;           // SINGULAR=, the relative pivot tolerance (default 1e-6)
    double misccut;            // early-stop misclassification threshold, negative when off
    int32_t link;              // LINK= 0 LOGIT, 1 PROBIT, 2 CLOGLOG, 3 IDENTITY
    int32_t selmethod;         // SELECTION= 0 NONE, 1 FORWARD, 2 BACKWARD, 3 STEPWISE
    int32_t choose;            // CHOOSE= 0 to 11; 12 while not given
    uint8_t sequential;        // SEQUENTIAL
    uint8_t details;           // DETAILS
    uint8_t noint;             // NOINT
    uint8_t covb;              // COVB
    uint8_t corrb;             // CORRB
    uint8_t descending;        // DESCENDING
    uint8_t minimal;           // MINIMAL level 0 to 2
    uint8_t noscaling;         // NOSCALING
    uint8_t nominal;           // the target is nominal (generalized logit)
    uint8_t pad5_[7];

    // 6. Target and model kind.
    ZDESVAR* target;           // the target's design variable
    ZVARDESC* targetdesc;      // host descriptor of the target, per BY group
    int32_t targetix;          // index of the target among the class variables, -1 interval
    int32_t targetcls;         // the target's entry in the catalog's class table, -1 none
    int32_t modelkind;         // model kind of the design set-up (0 to 3)
    int32_t pad6_;

    // 7. Selection options.
    int32_t estiter;           // ESTITER=, -1 when not given
    int32_t include;           // INCLUDE=
    int32_t maxstep;           // MAXSTEP=
    int32_t start;             // START=
    int32_t stop;              // STOP=
    int32_t pad7_;
    double slentry;            // SLENTRY= (0.05)
    double slstay;             // SLSTAY= (0.05)

    // 8. Frequency variable and INEST=.
    uint8_t hasfreq;           // the design has a frequency variable
    uint8_t pad8_;
    ZCNAME32 freqname;         // the frequency variable's counted name
    uint8_t pad8b_[4];
    void* inest;               // INEST= reader record, null without INEST=

    // 9. Confidence limits and level map.
    uint8_t clparm;            // CLPARM
    uint8_t pad9_[7];
    double alpha;              // ALPHA= (0.05), clamped to [0.0001, 0.9999]
    double alphaz;             // normal quantile at 1 - alpha/2
    int32_t* levmap;           // target level map (used-level count; -1 for empty levels)

    // 10. Data sets.
    ZDATASET* train;           // training data (also the BY-group source)
    ZDATASET* outest;          // OUTEST=
    ZDATASET* outmap;          // OUTMAP=
    ZDATASET* outterms;        // OUTTERMS=

    // 11. Table templates and row fields.
    void* efftoenter;          // EffectToEnter template
    void* efftoremove;         // EffectToRemove template
    void* type3tab;            // Type3Analysis template
    void* sumtab;              // step-summary table
    char namebuf[200];         // effect-name column of EffectToEnter/EffectToRemove rows
    char entname[200];         // EffectEntered column
    char remname[200];         // EffectRemoved column

    // 12. BY variables.
    int32_t nbyvars;           // number of BY variables
    int32_t pad12_;

    // 13. Pools and utility members.
    ZALLOC* workpool;          // the procedure's work pool
    ZALLOC* bypool;            // the per-BY-group pool
    ZALLOC* fitpool;           // pool of the packed matrices of the fit
    void* util1;               // record store (always)
    void* util2;               // final estimates (CODE or OUTTERMS=)
    void* util3;               // saved step models (selection)
    void* util4;               // ESTITER= records

    // 14. Parameter counts and per-effect work.
    int32_t nparm;             // intercept positions, one per response function
    int32_t nresp;             // design columns
    int32_t* effwork;          // one i32 per model effect
    int32_t* colwork;          // one i32 per design column (same block)

    // 15. Training-pass statistics.
    void* simpletab;           // holder of the SimpleStatistics table object
    double* centre;            // per continuous variable its centring value
    double* lvlfreq;           // frequency sums by target level (+1)
    double* lvlfreq2;          // further sums of the pass
    double* lvlfit;            // sums of the fit and validation passes
    double nobsused;           // training observations used in the BY group
    double sumwfreq;           // sum of weight x frequency
    double sumfreq;            // sum of the frequencies
    int32_t nbadinput;         // training observations rejected for an unusable input
    int32_t modallevel;        // first target level of the largest share
    double* rowbuf1;           // second element of the row buffer
    double* rowbuf;            // observation row buffer (nparm + nresp + ndecvar + 6 doubles)

    // 16. Parameter status and fit results.
    char* parmstat;            // parameter status string
    double* scorestat;         // test record of the candidate effect
    void* fitstat;             // first fit-statistics record (OUTFIT=)
    double* estbuf;            // 5n + 1 doubles; the final estimates
    void* fitstat2;            // second fit-statistics record (OUTEST=)
    double objval0;            // -log L of the intercept-only model
    double objval;             // -log L of the current fit
    double* parmse;            // per parameter: standard error
    double* parmchi;           // Wald chi-square
    double* parmprob;          // its p-value
    double* fitvec4;           // a further vector of n doubles of the fit
    double* fitvec5;           // a further vector of n doubles of the fit
    double* efftests;          // per model effect: statistic, p-value, DF
    void* parmnames;           // parameter-name array

    // 17. Selection state.
    uint8_t stepwise;          // stepwise selection
    uint8_t forward;           // forward selection
    uint8_t backward;          // backward elimination
    uint8_t anysel;            // any method requested
    uint8_t finalsel;          // the final model has been restored
    uint8_t pad17b_[3];
    int32_t stepno;            // current step; 0 the starting model
    int32_t bitsetlen;         // byte length of a step's effect bit set
    void* stepgrp;             // output group of the current step
    ZSTEPREC* stephead;        // saved step models
    ZSTEPREC* steptail;
    ZSTEPREC currstep;         // row source of the summary table
    int32_t lastenter;         // effect entered last, -1 at the start of a group
    int32_t lastremove;        // effect removed last
    int32_t nparmin;           // design parameters currently in the model
    int32_t pad17c_;

    // 18. Fit work arrays.
    double* estvec;            // start values
    double* gradvec;           // the fit's working parameter vector
    double* estfull;           // current estimates over all parameter positions
    double* estfull2;          // a second vector of n doubles
    double* estslopes;         // estfull behind the intercepts
    double* cpmat;             // packed lower triangle of order n + 1
    double* cpcopy;            // its work copy
    char* swpstat;             // pivot status text of the full-model sweep
    char* swpstat2;            // pivot status text of the selection tests
    uint8_t* colmask;          // one byte per parameter
    int32_t* colidx;           // n parameter positions
    double* swpwork;           // sweep work space
    double* swptol;            // per pivot the tolerance, then the unswept diagonal

    // 19. Effect bookkeeping.
    int32_t effnamewidth;      // width of the effect-name columns (at least 8)
    int32_t nineff;            // effects in the model
    int32_t* clswidth;         // per class variable its longest trimmed level text
    char* effstat;             // effect status string
    void* hierlist;            // hierarchy relation lists
    void* effnames;            // counted effect names by effect index
    void* altlevels;           // per class variable a record of alternative level texts

    // 20. Model path and optimizer.
    uint8_t linear;            // the linear-model path
    uint8_t itprint;           // the optimizer's iteration output is printed
    uint8_t optconvset;        // a convergence entry of the optimizer options is set
    uint8_t pad20_;
    int32_t technique;         // optimization technique after the MINIMAL adjustment
    void* fitwork;             // least-squares state of the linear path
    double ymean;              // weighted mean of the response of the linear model
    void* outroot;             // root output-delivery object
    void* outmgr;              // the procedure's output manager
    void* optbr;               // optimizer-bridge object
    void* nlopts;              // NLOPTIONS options record

    // 21. Data sources and roles.
    ZDATASRC trainsrc;         // training data source
    void* testds;              // TESTDATA= data-set record
    void* validds;             // VALIDATA= data-set record
    uint8_t testcmp;           // host comparison of TESTDATA= with DATA=
    uint8_t validcmp;          // host comparison of VALIDATA= with DATA=
    uint8_t preindexed;        // class values arrive as level indexes
    uint8_t pad21_[5];
    void* roles;               // ZROLE list of the SCORE statements
    void* rolestail;           // its tail
    double validcrit;          // validation criterion, -1 when VALIDATA= is given
    double freqval;            // frequency value of a data set that reads it itself
    void* codehead;            // CODE records
    void* codetail;
    void* catalog;             // the summary-database catalog arena ZQMARENA

    // 22. Class-value reading and design rows.
    void** clshash;            // per class variable the hash table of its level keys
    int32_t* clskeyw;          // per class variable the width of its keys
    void* codedstore;          // coded-observation store of the training pass
    uint8_t xcbminopt;         // XCBMINOPT
    uint8_t pad22_[3];
    int32_t xcbnbuffers;       // XCBNBUFFERS=, 0 when not given
    int32_t** clsmap;          // per class variable: catalog level number -> design level
    int32_t rdvsize;           // size of the formatted-value record of zrdropen
    int32_t rdvfmt;            // start of its formatted-value area
    char* rdvkey;              // key scratch buffer of the formatted-value reader
    double** rowcellcache;     // per model effect its cached coding rows
    int32_t* rowcellix;        // level counts, then the current cell indexes
    void* rdobs;               // observation reader slot
    void* rdrowm;              // row builder of the effects in the current model
    void* rdrow;               // row builder of all effects
    uint8_t rowcache;          // use cached coding rows
    uint8_t pad22b_[7];
    // Class coding of the catalog path (fitting set-up).
    int32_t* clscat;           // per class variable its entry in the catalog's class table
    int32_t** clslevcat;       // per class variable: design level -> stored catalog level
    void* clsexcl;             // per class variable its excluded-level record
    void* codednames;          // per class variable its coded-name record (CODING= EFFECT)
    char* keybuf;              // key buffer of the largest key width
    int32_t clsextra;          // total raw value length of the class variables
    int32_t recsize;           // size of the observation record of the design's get request

    // 23. Optimizer line buffer.
    ZCLINE256 optline;         // written by the optimizer bridge's message callbacks
    uint8_t pad23_[6];

    // 24. Utility-file and thread block.
    uint8_t ufsparse;          // REPRESENTATION=SPARSE
    uint8_t ufdense;           // REPRESENTATION=DENSE
    uint8_t ufon;              // utility files on
    uint8_t ufnote;            // note the buffer sizes once
    int32_t ufblock;           // block-mode reading of the training data (2: asked for by IOMODE=BLOCK)
    int32_t obscutoff;         // OBSCUTOFF= (500)
    int32_t parmscutoff;       // PARMSCUTOFF= (50)
    ZALLOC* ufpool;            // pool of the utility-file and thread records
    int32_t ufthreads;         // planned threads
    int32_t ufgranted;         // threads granted
    int32_t ufnfiles;          // per-thread files
    int32_t ufused;            // files that received rows
    int32_t ubufsize;          // BUFSIZE=
    int32_t ubufno;            // BUFNO=
    int32_t* ufpagesz;         // per file its page size
    int32_t* ufpages;          // per file its page count
    int32_t ufrowlen;          // values per design row in the utility files
    int32_t ufrowlensp;        // row width used to size pages (sparse)
    void* ufiop;               // page-file extension
    void* ufeutil;             // utility extension
    void* ufpaths;             // per-thread paths
    void* uffiles;             // page-file objects
    void* ufpagerec;           // page records

    // 25. PERFORMANCE statement and timing.
    void* perfstmt;            // PERFORMANCE statement node
    int32_t nthreads;          // THREADS= or CPUCOUNT=
    int32_t hostcpus;          // the host's CPU count
    uint8_t threadson;         // threading on
    uint8_t perfdetails;       // DETAILS
    uint8_t perfall;           // ALLDETAILS
    uint8_t timing;            // timing table at the end of each BY group
    uint8_t perfstatus;        // STATUS
    uint8_t perfforce;         // FORCE
    uint8_t pad25_[2];
    double stepstart;          // start time of the step
    double readtime;           // seconds spent in the training reads (threaded or not)
    double levtime;            // seconds of the levelization pass (set-up without a catalog)
    double timing2[2];         // further timing values

    // 26. In-database.
    void* indb;                // in-database context
    void* pushobj;             // push-down object of the in-database fit
    void* indbword;            // a further word of the in-database client
    ZVARDESC* targetvar;       // target descriptor in the training data

    // 27. Target texts, data sources of the secondary roles, the full design.
    int32_t targetw;           // longest level text of the target
    int32_t targetbufw;        // width of targetbuf
    int32_t targetlevw;        // width of each targetlev text
    uint8_t targetnum;         // 1: numeric target without a format, or no catalog class entry
    uint8_t pad27_[3];
    char* targetbuf;           // the target's level field of the tables and output rows
    char** targetlev;          // per target level its text (targetlevw characters)
    ZDATASRC testsrc;          // TESTDATA= data source
    ZDATASRC validsrc;         // VALIDATA= data source
    int32_t stepcnt2;          // the selection's second step counter
    int32_t pad27b_;
    int64_t sscppos;           // position of the BY group's crossproducts in util1

    int32_t stepselmethod;     // SELECTION= of the step: a degenerate BY group turns selection
                               // off for itself only, and the next group starts from this
    uint8_t stepselflags[4];   // forward, backward, stepwise, anysel of the step
    const struct ZMLEVALUATOR* mleval;   // how the likelihood fits evaluate: null over their cached
                               // rows; else the evaluator the frame chose (fitting/mlevaluator.h)
    double* mltcross;          // a nominal fit's training pass in the database: the intercept's and
                               // the design columns' crossproducts with the target's level
                               // indicators (row i, level l < nlev - 1 at i (nlev - 1) + l), or null
    uint8_t reserved[1248];    // room for fields still to come; zero
};

static_assert(offsetof(ZSTATE, rc) == 20 && offsetof(ZSTATE, desctx) == 32);
static_assert(sizeof(ZDESCTX) == 368);
static_assert(sizeof(ZSTATE) == 4384, "the procedure state is 4,384 bytes");
