// The records of a fit and of its results: the least-squares summary (ZANOVA), the current model
// handed to the prediction passes (ZLSQMOD), the effect tests (ZEFFTEST), the fit-statistics
// record of OUTEST= and OUTFIT= (ZFITSTAT), the empty-level list (ZNOTEENT), and ZFITWORK, the
// work record of model fitting and of the statistics, tables and output data sets that the
// procedure state reaches through its word `fitwork`.
//
// Names: the procedure state counts `nparm` intercept positions (one per response function) and
// `nresp` design columns (the intercept excluded); the n parameters of a step are the nparm
// intercepts followed by the design columns (nparm + nresp, or nparm * (1 + nresp) for a nominal
// target). The least-squares matrices have one pivot per parameter position (pivot 0 the
// intercept, pivot 1 + j design column j) and the target last.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fitting/sweep.h"
#include "results/tabstate.h"
#include "zav/nnmsr.h"

struct ZALLOC;
struct ZDATASET;
struct ZDESREC;
struct ZGETREQ;
struct ZPUTREQ;
struct ZSTATE;
struct ZMLFIT;
struct ZQMARENA;
struct ZMLROWS;
struct ZSCORESUM;
struct ZOUTBY;
class ZMLRUNNER;

// The least-squares summary of the full and of the current model. The BY-group set-up fills the
// full-model fields (fullpiv, totdf, fulldfe, tss, fullsse) after its full-model sweep; the
// least-squares fit fills dfe and sse for the model it fits.
struct ZANOVA {
    int32_t fullpiv;       // pivots swept for the full model, the intercept included
    int32_t pad4_;
    double totdf;          // total DF: n - 1 when the intercept was swept, else n; at least 0
    double fulldfe;        // error DF of the full model
    double dfe;            // error DF of the current model
    double tss;            // total SS: target corner after the intercept sweep (corrected), or
                           // the raw target sum of squares without the intercept
    double fullsse;        // residual SS of the full model
    double sse;            // residual SS of the current model
};

// The current model as the prediction passes see it.
struct ZLSQMOD {
    int32_t nparm;         // positions in the reduced vectors (the intercept always counted)
    int32_t modeldf;       // pivots swept, the intercept included
    double* est;           // reduced estimates
    double* inv;           // reduced packed inverse (X'WX)^-1, not multiplied by the mean square;
                           // for a likelihood fit the covariance
    double sse;            // residual SS (likelihood fit: the deviance 2 x -log L)
    double dfe;            // error DF
};

// One effect test: statistic (F, Wald chi-square, or the hypothesis SS of a degenerate
// least-squares fit), its p-value and DF. The procedure state's `efftests` holds one per model
// effect; the selection steps treat DF 0 as statistic 0 and p-value 1.
struct ZEFFTEST {
    double stat;           // statistic
    double prob;           // p-value
    double df;             // degrees of freedom
};
static_assert(sizeof(ZEFFTEST) == 24);

// The fit statistics of OUTEST= and OUTFIT= (56 doubles): the step, the training block (22),
// the cross-validation criterion, the test block (18) and the validation block (14). The columns
// of the output data sets are bound to the fields; missing where not computed.
struct ZFITSTAT {
    double step;           // 0: _STEP_
    // Training block (from double 1).
    double aic;            // 1: _AIC_
    double ase;            // 2: _ASE_
    double averr;          // 3: _AVERR_
    double dfe;            // 4: _DFE_
    double dfm;            // 5: _DFM_
    double dft;            // 6: _DFT_
    double div;            // 7: _DIV_
    double err;            // 8: _ERR_
    double fpe;            // 9: _FPE_
    double max;            // 10: _MAX_
    double mse;            // 11: _MSE_
    double nobs;           // 12: _NOBS_
    double nw;             // 13: _NW_
    double rase;           // 14: _RASE_
    double rfpe;           // 15: _RFPE_
    double rmse;           // 16: _RMSE_
    double sbc;            // 17: _SBC_
    double sse;            // 18: _SSE_
    double sumw;           // 19: _SUMW_
    double misc;           // 20: _MISC_
    double prof;           // 21: _PROF_ or _LOSS_
    double aprof;          // 22: _APROF_ or _ALOSS_
    double xcrit;          // 23: _XERR_, _XMISC_, _XPROF_ or _XLOSS_
    // Test block (from double 24).
    double tase;           // 24: _TASE_
    double taverr;         // 25: _TAVERR_
    double tdiv;           // 26: _TDIV_
    double terr;           // 27: _TERR_
    double tmax;           // 28: _TMAX_
    double tmse;           // 29: _TMSE_
    double tnobs;          // 30: _TNOBS_
    double trase;          // 31: _TRASE_
    double trmse;          // 32: _TRMSE_
    double tsse;           // 33: _TSSE_
    double tsumw;          // 34: _TSUMW_
    double tmisc;          // 35: _TMISC_
    double tprof;          // 36: _TPROF_ or _TLOSS_
    double taprof;         // 37: _TAPROF_ or _TALOSS_
    double tmisl;          // 38: _TMISL_
    double tmisu;          // 39: _TMISU_
    double tasel;          // 40: _TASEL_
    double taseu;          // 41: _TASEU_
    // Validation block (from double 42).
    double vase;           // 42: _VASE_
    double vaverr;         // 43: _VAVERR_
    double vdiv;           // 44: _VDIV_
    double verr;           // 45: _VERR_
    double vmax;           // 46: _VMAX_
    double vmse;           // 47: _VMSE_
    double vnobs;          // 48: _VNOBS_
    double vrase;          // 49: _VRASE_
    double vrmse;          // 50: _VRMSE_
    double vsse;           // 51: _VSSE_
    double vsumw;          // 52: _VSUMW_
    double vmisc;          // 53: _VMISC_
    double vprof;          // 54: _VPROF_ or _VLOSS_
    double vaprof;         // 55: _VAPROF_ or _VALOSS_
};
static_assert(offsetof(ZFITSTAT, aic) == 8 && offsetof(ZFITSTAT, xcrit) == 23 * 8);
static_assert(offsetof(ZFITSTAT, tase) == 24 * 8 && offsetof(ZFITSTAT, taseu) == 41 * 8);
static_assert(offsetof(ZFITSTAT, vase) == 42 * 8 && sizeof(ZFITSTAT) == 56 * 8);
constexpr int ZFS_TRAIN = 1;     // first double of the training block
constexpr int ZFS_XCRIT = 23;    // the cross-validation criterion
constexpr int ZFS_TEST = 24;     // first double of the test block
constexpr int ZFS_VALID = 42;    // first double of the validation block

// One class variable with empty levels (levels without training observations) in the current BY
// group; the training pass chains them from the procedure state's `emptylev`.
struct ZNOTEENT {
    ZNOTEENT* nextent;     // next entry, or null
    int32_t nvar;          // index of the class variable
    int32_t nempty;        // number of empty levels
    int32_t* emptylv;      // their level indexes, ascending
    int32_t newref;        // reference level of the variable's odds ratios (likelihood path)
    uint8_t inmodel;       // 1 while the variable is a member of an effect of the current model
    uint8_t pad_[3];
};
using ZEMPTYLEV = ZNOTEENT;

// A counted text of the parameter names and labels: length, then a pointer to the characters.
struct ZCTEXT {
    uint16_t len;          // length in bytes
    uint8_t pad_[6];
    const char* text;      // the characters (not NUL-terminated)
};
static_assert(sizeof(ZCTEXT) == 16);

// The interval-input statistics and class-level frequencies of a training pass, handed to the
// descriptive tables. Per continuous variable v of the design, four doubles at intstat + 4v:
// S0 = sum f*(x - c_v), S1 = sum f*(x - c_v)^2, the smallest and the largest x - c_v (c_v the
// variable's centring value, 0 on the linear path). Per class variable i, clsfreq[i] holds its
// frequency per level (levels of the design variable), null for a variable not listed.
struct ZLEVSTAT {
    double* intstat;       // 4 doubles per continuous variable
    double** clsfreq;      // one frequency array per class variable (null: not listed)
    const double* centre;  // per continuous variable its centring value, or null (all 0)
};

// The work record of fitting and results. zfitwork makes it on first use (zero-filled, from the
// step allocator) and keeps it in the procedure state's word `fitwork`; every field starts at
// zero and is written by the routine named for it.
struct ZFITWORK {
    ZANOVA anova;              // least-squares summary (full model: BY-group set-up; current: zolsfit)
    ZLSQMOD lsqmod;            // the current model for the prediction passes (zolsfit)
    // Design and sweep ------------------------------------------------------------------------
    ZDESREC* fulldes;          // copy of the design record that keeps the intercept effect and
                               // column (made by the target set-up under CODING=GLM)
    ZSWPREC* swprec;           // sweep record of the full-model sweep (zswpinit)
    double* effwork;           // packed work of the effect tests ((m+1)(m+2)/2 doubles, zswpinit)
    int32_t maxeffcols;        // m: the largest column count of a model effect (zswpinit)
    int32_t pad_m_;
    double* xrow;              // design row of the passes: n doubles (zfitalloc)
    double* stdsd;             // per continuous variable its standard deviation (descriptive tables)
    ZPUDL fitswp;              // threaded-sweep record of the fit
    // Fit bookkeeping -------------------------------------------------------------------------
    int32_t nicpt;             // intercept parameters present in the fit (0 under NOINT)
    int32_t nactive;           // kept design columns of the current fit
    int32_t nparfit;           // parameters of the likelihood fit
    int32_t* effcols;          // per model effect its fitted columns (fit preparation)
    int32_t* actcols;          // kept columns of the fit: running indexes among the columns of
                               // the effects in the model, increasing (fit preparation)
    int32_t nactcols;          // entries of actcols
    int32_t modvarn;           // class variables of the note list in the current model (zmodvars)
    int32_t* modvarix;         // their indexes, then one flag per design variable (zmodvars)
    ZNOTEENT** modvarent;      // note-list entries by class-variable index (zmodvars)
    uint8_t finalfit;          // the final-model refit: zolsfit delivers tables only
    uint8_t covsing;           // the post-fit covariance was singular
    uint8_t lvstat;            // target-level status (0 normal; 2 to 4 degenerate target)
    uint8_t anyout;            // some role has an OUT= data set (zoutopen)
    uint8_t anyoutfit;         // some role has an OUTFIT= data set (zoutopen)
    uint8_t lvright;           // target level texts are right-aligned (numeric target, no format)
    uint8_t mlpass;            // pass code of a likelihood fit's report: 0 while fitting, 1 the
                               // final passes of a selection's last step, 2 of an earlier step
    uint8_t refmoved;          // a nominal target's reference level is the BY group's own
                               // (refgroup), not the step's (refsaved) (zlevelstate)
    // Parameter names (zparnames) -----------------------------------------------------------------
    ZCTEXT* parname;           // n names (also the procedure state's `parmnames`)
    ZCTEXT* parlabel;          // n labels, behind parname
    ZCTEXT* parwork;           // n entries for the fit preparation
    ZCTEXT* parnamex;          // parname behind the intercepts
    ZCTEXT* parlabelx;         // parlabel behind the intercepts
    uint32_t maxparname;       // longest parameter name
    int32_t parnameref;        // nominal target: the reference level the names were made with
    int32_t refsaved;          // the target's reference before the BY group moved it (zlevelstate)
    int32_t refgroup;          // the reference level the BY group moved it to (zlevelstate)
    int32_t ncarry;            // training variables carried into OUTEST= and OUTFIT=: the BY
                               // variables (zoutby)
    // Naming bridge slots (zoutnames) ---------------------------------------------------------------
    ZNMTEXT** nmbase;          // base name of the target's output variables (1 slot)
    ZNMTEXT** nmlev;           // base names per response level (class targets)
    ZNMTEXT** lbinto;          // base label of the into/from family (class targets)
    ZNMTEXT** lbbase;          // base labels: one (interval target) or one per level
    ZNMTEXT** lbres;           // residual base labels
    ZNMTEXT** lbres2;          // base labels of the second family
    // Output data sets (zoutopen) -------------------------------------------------------------------
    ZOUTBY* outby;             // the BY variables and the current group's values (zoutby)
    ZPUTREQ* outestph;         // put request of OUTEST=
    ZPUTREQ* termsph;          // put request of OUTTERMS=
    int32_t termclw;           // width of the ClassLevel column of OUTTERMS=
    int32_t pad_t_;
    char* termtlev;            // TargetLevel cell of OUTTERMS=
    char* termclev;            // ClassLevel cell of OUTTERMS=
    char esttype[8];           // _TYPE_ of OUTEST=
    char estname[32];          // _NAME_ of OUTEST=
    char chosen[8];            // _CHOSEN_ of OUTEST=
    double iterno;             // _ITER_ of OUTEST=
    double* outrow;            // numeric OUT= row: _STEP_, E_, P_, R_, RS_, RT_, RD_, RDS_, RDT_
    double* outcl;             // OUT= confidence limits: K lower, then K upper
    char* outtgt;              // OUT= target texts: F_, I_ (w bytes each), then U_
    char outwarn[4];           // _WARN_ of the current OUT= row
    int32_t pad_w_;
    const char** lvtextu;      // per target level its unformatted value (U_), made on first use
    int32_t lvtextuw;          // width of one unformatted value
    int32_t pad_u_;
    // Result tables ------------------------------------------------------------------------------
    ZQMARENA* descat;          // the catalog made from the design's levels when the step has
                               // none (frame/catalog/descat.h; made on first use)
    char catlib[8];            // library of the summary-database catalog, blank-padded (set-up)
    char catname[32];          // the catalog's name, blank-padded (set-up)
    ZOUTOBJ* simtab;           // the SimpleStatistics table object (ztabsimple)
    int32_t respw;             // width of its ResponseValue column
    int32_t pad_r_;
    ZTABSTATE tab;             // the cells, table objects and widths of the result tables
    ZOUTOBJ* tabolsfit;        // the OlsFit table object
    ZOUTOBJ* tabpeout;         // ParameterEstimates output handle between template and output
    ZTABDES tabdes;            // the design as the table templates read it (ztabsync)
    ZTABEFF* tabeff;           // its effect entries
    int32_t* tabvarw;          // its class level widths
    // Likelihood fit ------------------------------------------------------------------------------
    ZMLROWS* mlrows;           // the BY group's cached rows (training pass, group pool)
    int64_t mllost;            // training observations the prediction passes count that mlrows
                               // lacks (a usable target and frequency, an unusable input)
    ZMLFIT* mlfit;             // the fit of the current model (zmlfit, group pool)
    ZSCORESUM* scoresum;       // the entry score statistics of a selection step (zscoresum)
    ZMLRUNNER* selrunner;      // the threads a selection's steps share (zmlselrunner; ended by
                               //   zmlselend at the end of the group's selection)
    double** lvtarget;         // null, or per class variable its training frequencies by level
                               //   and target level: levels x (target levels + 1), the last
                               //   column the level's total (null for a variable no effect
                               //   uses); the separation check by level (group pool)
    // Least-squares selection -----------------------------------------------------------------
    int32_t lsqswept;          // 1 while cpmat holds the BY group's crossproducts with exactly
                               // the pivots swpstat marks swept, every pivot of that model swept
                               // (zolsfit; cleared by the group's training pass)
    int32_t pad_s_;
    double swtotdf;            // total DF and total SS of that sweep (zolsfit)
    double swtss;
    double* rawdiag;           // the unswept diagonal of the group's crossproducts (c + 1 pivots,
                               //   the intercept first; the full-model sweep, group pool)
    uint8_t* aliasnoted;       // per design column 1 once the NOTE that it is a linear combination
                               //   of others was given in the BY group (zaliasnote, group pool)
};

// The work record of the state (made zero-filled on first use, kept in st->fitwork). A failed
// allocation ends the step with completion code 1016.
ZFITWORK* zfitwork(ZSTATE* st);

struct ZVARDESC;
// The target's variable descriptor in the training data (for its name and label): the BY
// group's targetdesc, else targetvar, else the target's design variable; null when none.
const ZVARDESC* ztargetdesc(const ZSTATE* st);
