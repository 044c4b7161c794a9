// The decision record of a DECISION statement: the statement, the decision data (consequence
// matrix, levels or knots, priors, costs) and the inputs and results of the computation for one
// observation. One record per step, in the procedure state's field `decision`.
#pragma once

#include <cstdint>

struct ZSTMT;
struct ZDATASET;
struct ZVARDESC;
struct ZALLOC;
struct ZGETREQ;

// A name and its length (names of decision variables, output variables and code variables).
struct ZDECNAME {
    int32_t len;              // length in bytes
    const char* text;         // the name (not terminated)
};

// The COST= record: one entry per decision, a number or a variable of the scored data.
struct ZDECCOST {
    int32_t n;                // entries
    uint8_t* isvar;           // per entry: 1 when it names a variable
    int32_t* varpos;          // per variable entry in order: its entry position
    double* number;           // per entry: the number (numeric entries)
    int32_t nvars;            // entries that name variables
    struct Name {
        uint16_t len;         // name length
        char name[32];        // name, blank-padded
    }* names;                 // per variable entry in order
};

struct ZDEC {
    // Per-observation inputs and results.
    double conseq;            // consequence of the chosen decision for the observed target, less cost
    char* obstext;            // observed target's level text (levw characters)
    int32_t obslev;           // observed level index, or outside 0..nlev-1 to look obstext up
    uint8_t obsflag;          // the observation has a target value
    double* obsval;           // observed target value (interval targets)
    double* obsconseqs;       // per decision: consequence at the observed value (interval)
    uint16_t decoutw;         // capacity of decout (256)
    uint16_t decoutlen;       // characters of the chosen decision's label in decout
    char* decout;             // chosen decision's label
    int32_t bestidx;          // best possible decision for the observed target
    double best;              // best possible consequence for the observed target
    int32_t obsidx;           // observed level as used; -1 without a target value
    ZDECCOST* costrec;        // COST= record, or null
    int32_t costmiss;         // an investment cost of the observation is missing
    double* costs;            // per decision: the observation's investment cost
    uint8_t costsused;        // investment costs are in use
    // Decision data.
    double dectol;            // tolerance for consequences and knots
    double* matrix;           // consequences, row-major: per level or knot, ndec columns
    ZVARDESC** decdesc;       // descriptors of the decision variables, DECVARS= order
    ZDECNAME* decnames;       // per decision: its variable's name
    int32_t labelw;           // width of a decision label
    char* labels;             // ndec labels of labelw characters, blank-padded
    int32_t* decvars;         // variable numbers of the decision variables in DECDATA=
    double expected;          // expected consequence of the chosen decision
    double* expecteds;        // per decision: expected consequence less its cost
    double invcost;           // investment cost of the chosen decision, or missing
    uint8_t nocost;           // 1 unless investment costs are in use
    uint8_t haslabels;        // some decision variable has a label
    int32_t maximize;         // 1 larger consequences are better (PROFIT, REVENUE), 0 LOSS
    ZALLOC* pool;             // the record's pool
    int32_t ndec;             // decisions
    int32_t costcount;        // COST= entries
    int32_t nknots;           // knots (interval targets)
    int32_t npostvar;         // nonzero: categorical target, posteriors per observation
    int32_t npredvar;         // nonzero: interval target, a prediction per observation
    int32_t* priorvar;        // PRIORVAR= variable number, or null
    double* priors;           // per level: prior probability, normalised
    int32_t nlev;             // target levels
    int32_t* oldpriorvar;     // OLDPRIORVAR= variable number, or null
    double* oldpriors;        // per level: the probabilities the posteriors reflect, normalised
    int32_t chosen;           // chosen decision; -1 before a call to have it chosen
    double* post;             // per level: the observation's posterior probabilities
    int32_t postmiss;         // last observation: missing posteriors
    int32_t postneg;          // last observation: negative posteriors
    int32_t postpos;          // last observation: positive posteriors
    int32_t postover;         // last observation: posteriors above 1
    double* pred;             // the observation's predicted value (interval targets)
    double* knots;            // knots, ascending
    int32_t predmiss;         // the last predicted value was missing
    double posttol;           // tolerance for posterior and prior probabilities
    ZDATASET* decdata;        // DECDATA=
    uint8_t revenue;          // TYPE is REVENUE
    double roi;               // return on investment of the chosen decision, or a missing value
    int32_t tfmtw;            // formatted width of DECDATA='s target variable, at most 32
    int32_t levw;             // width of a level text
    int32_t* tvarnum;         // the target variable's number in DECDATA=
    char* levtext;            // nlev level texts of levw characters (upper case, left-justified)
    char* levfmt;             // nlev formatted values of tfmtw characters (levels from DECDATA=)
    char tname[32];           // target variable's name in DECDATA=
    int32_t tnamelen;         // its length
    double* rowbuf;           // per decision: the observed level's row less the costs
    char warn[4];             // warning letters: P third, C fourth
    double* readbuf;          // one DECDATA= row: decisions, old prior, prior, target value
    char* tfmtbuf;            // the target's formatted value as read
    char once[10];            // messages 60 to 69 of set 676 given this step
    char* intoout;            // the most probable level's text (intow characters)
    int32_t intoidx;          // that level's index
    int32_t intow;            // width of intoout
    // Set-up values of the step (not from the statement).
    int32_t tvar;             // storage for tvarnum
    int32_t pvar;             // storage for priorvar
    char type[8];             // TYPE of DECDATA= as read, blank-padded
    ZGETREQ* costget;         // the pass's request for the cost variables, or null
    ZDATASET* costds;         // the data set it reads
    int32_t costbad;          // some cost variable is not in that data set
};

// The DECISION statement into the record: 0, 1012 or 2000 (the step ends with a nonzero
// result). allowed 1: PRIORVAR= may be given.
int zdecset(ZDEC* d, int allowed, const ZSTMT* node);
// Read and check DECDATA= once the target is known: 0, 108, 1008, 1012, 1016 or 9999.
int zdecrea(ZDEC* d);
// The decision computation for one observation: 0, 4, 108 or 2000.
int zdeccal(ZDEC* d);
// The best of n values (largest when maximize, else smallest); a later value wins only by more
// than tol. 1, or 0 when n < 1 (nothing written).
int zdecbest(const double* v, int32_t n, int32_t maximize, double tol, double* best, int32_t* idx);
// The consequences of every decision at x by interpolation between the knots.
void zdecinterp(const ZDEC* d, double x, double* out);
// Release the record's pool and the record.
void zdecfree(ZDEC* d);
