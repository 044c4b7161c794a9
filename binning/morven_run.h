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

// Completion code of a step in which some variable ended ERROR: an error the step survived.
constexpr int MORVEN_RC_VARERROR = 8;

// Run the step with the options and end it through xsteprc: 0 when every variable ended
// OPTIMAL without a warning; 4 (ZRC_WARN) after warnings or when a variable ended INFEASIBLE or
// NO TIME or had no constraints; 8 when a variable ended ERROR; 1012 after a failure that ended
// the step (OUTPUT= or STATUS= missing from the statement, a table refused, a host call that
// failed); 1016 when memory ran out. Without DATA= or PARAM= a note says there is nothing to
// bin and the code is 0.
void morVen_Run(const morVenOptions& opt);

// The closing line of the step: how many variables ended OPTIMAL, INFEASIBLE, NO TIME and ERROR,
// and how many had no constraints. The step's completion code (see morVen_Run).
int morVen_Summary(morVenCtx* ctx);

// Bin every variable that has constraints, in order, while the time since ctx->starttime is
// within the limit; a variable whose binning fails gets status ERROR. With THREADS and CPUCOUNT
// allowing it the variables are binned on several threads, with the same results and log.
void morVen_BinAll(morVenCtx* ctx);
