// The MORVEN step after its statement is parsed: tables, KALDERA, the binning of every
// variable under the time limit, the output tables and the step's completion code.
#pragma once

#include "binning/morven_ctx.h"

// The statement's options.
struct morVenOptions {
    ZDATASET* data;     // DATA= (slot 1), null when absent
    ZDATASET* param;    // PARAM= (slot 2), null when absent
    ZDATASET* output;   // OUTPUT= (slot 3), null when absent
    ZDATASET* status;   // STATUS= (slot 4), null when absent
    bool hasMaxtime;    // MAXTIME= given (slot 5)
    double maxtime;     // its seconds
    bool hasAdjust;     // ADJUSTFACTOR= given (slot 6)
    double adjust;      // its value
};

// Run the step with the options and end it through xsteprc: 0 when all went well or there was
// nothing to do (no DATA= or no PARAM=); 1012 after a failure that was reported; 1016 when
// memory ran out.
void morVen_Run(const morVenOptions& opt);

// Bin every variable that has constraints, in order, while the time since ctx->starttime is
// within the limit; a variable whose binning fails gets status ERROR.
void morVen_BinAll(morVenCtx* ctx);
