// Messages of the MORVEN procedure for failing calls, and its warnings.
#pragma once

#include "binning/morven_ctx.h"
#include "binning/morven_lines.h"
#include "zav/calls.h"

// Report a host call that failed ("MORVEN failed in ROUTINE with return code = ..."): code 1 or
// 0x803FC002 as "VANTOR_RC_NOMEM", 3 as "VANTOR_RC_ERROR", any other code as an unknown return
// code.
void morVen_ReportRC(int code, const char* routine);

// morVen_ReportRC, then the code back (for "return morVen_Reported(rc, name);").
int morVen_Reported(int code, const char* routine);

// Report a KALDERA call of the step's set-up that failed (0x803FC002 as "VQ_NOMEM", any other
// code as an unknown return code); the code back. (A call made for one variable is reported with
// the variable.)
int morVen_KalderaRC(int code, const char* call);

// A warning of the step (fmt begins with "%2z"): written and counted, so that the step ends
// with completion code 4 at least (a warning held for a variable binned on a worker thread is
// counted when it is written).
template <class... A>
void morVen_Warn(morVenCtx* ctx, const char* fmt, A... a) {
    if (!morVen_Capturing()) ++ctx->nwarn;
    morVen_LogWarning(fmt, a...);
}
