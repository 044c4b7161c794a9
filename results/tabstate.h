// The fields of the procedure state that the result-table templates and the performance tables
// read and write, by the names the procedure state gives them.
//
// The procedure state (ZSTATE) is built by the procedure frame; until it holds these fields
// itself, the table routines take this record, which its callers (and the tests) fill. The
// design is read through ZTABDES, a view of the design record that names what the templates
// use of it: the model effects' names and members, the class variables' level widths and the
// class-value width.
#pragma once

#include <cstdint>

#include "zav/calls.h"

struct ZTABEFF {                 // what the templates read of one model effect
    const char* name;            // the effect's name, NUL-terminated
    int32_t nclass;              // number of class members
    const int32_t* classvar;     // their indexes among the class variables
    int32_t ninterval;           // number of interval members
    const char* full;            // its full name when NAMELEN= cut the name, else null
};

struct ZTABDES {                 // what the templates read of the design record
    int32_t neff;                // number of model effects
    const ZTABEFF* eff;          // the model effects, in design order
    const int32_t* varwidth;     // per class variable: the width of its level texts
    int32_t classvalw;           // the class-value width V of the design
    int32_t ninterval;           // number of interval variables of the design
};

struct ZTABPE {                  // the ParameterEstimates block (ztabparms, ztabodds)
    ZOUTOBJ* tabparms;           // the ParameterEstimates table object
    ZOUTOBJ* tabodds;            // the OddsRatios table object (LINK=LOGIT)
    char* parmtext;              // Parameter field followed by the class-value fields
    char* oddstext;              // the OddsRatios Effect field (labtext or an allocated block)
    int32_t parmw;               // width of the Parameter field
    int32_t nclassval;           // number of class-value fields
    int32_t oddsw;               // width of the OddsRatios Effect field
    int32_t oddsnamew;           // width of its effect-name part
    const char* parmfull;        // the row's full Parameter text when parmtext holds it cut, else null
    const char* oddsfull;        // the row's full OddsRatios Effect text when oddstext holds it cut
};

struct ZTABSTATE {
    // Output ------------------------------------------------------------------------------------
    ZOUTOBJ* outmgr;             // the procedure's output manager
    // Switches and codes ------------------------------------------------------------------------
    uint8_t linear;              // the linear-model path (normal error, identity link)
    uint8_t noint;               // NOINT
    uint8_t nominal;             // the target is nominal
    uint8_t clparm;              // CLPARM
    int32_t link;                // LINK= code: 0 LOGIT, 1 PROBIT, 2 CLOGLOG, 3 IDENTITY
    int32_t hierrule;            // RULE= code: 0 NONE, 1 SINGLE, 2 MULTIPLE
    int32_t nparm;               // intercept positions (response functions)
    int32_t effnamewidth;        // width of the effect-name columns
    // Target ------------------------------------------------------------------------------------
    const char* targetname;      // the target variable's name
    int32_t targetnamelen;       // its length
    int32_t lvwidth;             // width of a target level text
    char* lvcell;                // cell of a target level text (lvwidth bytes)
    // Design ------------------------------------------------------------------------------------
    const ZTABDES* des;          // the design as the templates read it
    // Cells and table objects ---------------------------------------------------------------------
    double* tabrow;              // ten doubles bound to the numeric columns
    char* tabtext;               // the Effect field of the effect tables
    const char* tabfull;         // the row's full effect name when tabtext holds it cut, else null
    const char* entfull;         // the summary row's full EffectEntered text when cut, else null
    const char* remfull;         // the summary row's full EffectRemoved text when cut, else null
    double expest;               // ExpEst and OddsRatioEst as the listing shows them (999 above exp(6.91))
    double expfull;              // their value itself, which the JSON carries
    char labtext[256];           // a text area (the OddsRatios Effect field when it fits)
    ZOUTOBJ* tabanova;           // GlobalTest (or the least-squares Anova)
    ZOUTOBJ* tabtype3;           // Type3Analysis
    ZOUTOBJ* tabenter;           // EffectToEnter
    ZOUTOBJ* tabremove;          // EffectToRemove
    ZTABPE pe;                   // ParameterEstimates and OddsRatios
    // Threads and utility files (performance tables) ------------------------------------------------
    uint8_t thrdon;              // threads requested
    uint8_t ufuse;               // per-thread utility files in use
    uint8_t threaded;            // threaded objective passes on
    uint8_t ufsparse;            // per-thread rows stored sparse
    uint8_t perfalldet;          // PERFORMANCE ALLDETAILS
    int32_t nthreads;            // thread count in use
    int32_t hostcpus;            // the host's CPU count
    int32_t ufreqn;              // utility files asked for
    int32_t ufused;              // utility files used
    const int64_t* ufbufsize;    // per-thread buffer sizes in bytes (the first is shown)
    int32_t ubufsize;            // BUFSIZE= in bytes (0 when not given)
    int32_t ubufno;              // BUFNO= (0 when not given)
    int32_t obscutoff;           // observation cut-off of the utility files
    int32_t parmscutoff;         // parameter cut-off of the utility files
    int32_t fitthreads;          // threads of the fit passes
    double ufsecs;               // seconds in the utility-file step of the training pass
    double objsecs;              // seconds in threaded objective passes
    double swpsecs;              // seconds in threaded sweeps
    int32_t blkthreads;          // threads of the training pass's block read (0: read on one thread)
    int32_t pad_blk_;
    double blksecs;              // seconds of the training read (block or line path)
    double stepstart;            // xtime() when the step's set-up had ended
    int32_t levthreads;          // threads of the set-up's levelization pass (0: one thread)
    int32_t pad_lev_;
    double levsecs;              // seconds of that pass (0: none, the levels came from a catalog)
};
