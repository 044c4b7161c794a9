#include "binning/morven_run.h"

#include <cmath>

#include "binning/morven_binvar.h"
#include "binning/morven_kaldera.h"
#include "binning/morven_output.h"
#include "binning/morven_print.h"
#include "binning/morven_report.h"
#include "binning/morven_tables.h"
#include "zav/calls.h"

namespace {

// End the step with the code (1016 clears the host's pending allocation error first).
void endStep(int code) {
    if (code == ZRC_NOMEM) xerrset(0);
    xsteprc(code, 0);
}

// MAXTIME= in whole seconds, held to the int32 range.
int32_t wholeSeconds(double s) {
    if (std::isnan(s)) return 0;
    if (s >= 2147483647.0) return INT32_MAX;
    if (s <= -2147483648.0) return INT32_MIN;
    return (int32_t)s;
}

}  // namespace

void morVen_BinAll(morVenCtx* ctx) {
    for (int v = 0; v < ctx->nvars; ++v) {
        ctx->elapsed = xtime() - ctx->starttime;
        if (ctx->elapsed > ctx->maxtime) break;
        if (ctx->hasparam[v] && morVen_BinVar(ctx, v) != 0) ctx->statuses[v] = MORVEN_ERROR;
    }
}

void morVen_Run(const morVenOptions& opt) {
    // Without input tables there is nothing to do.
    if (!opt.data || !opt.param) return;
    // Missing output tables are errors: the step fails rather than reporting success.
    if (!opt.output) {
        xlogf("%1z Output table is missing for reporting solution.");
        return endStep(ZRC_FAIL);
    }
    if (!opt.status) {
        xlogf("%1z Status table is missing for reporting solution status.");
        return endStep(ZRC_FAIL);
    }
    morVenCtx ctx{};
    ctx.data = opt.data;
    ctx.param = opt.param;
    ctx.output = opt.output;
    ctx.status = opt.status;
    ctx.maxtime = opt.hasMaxtime ? wholeSeconds(opt.maxtime) : 0;
    if (opt.hasAdjust) {
        ctx.adjustfactor = opt.adjust;
    } else {
        xlogf("%2z parameter ADJUSTFACTOR is missing. Default value (0.5) will be used.");
        ctx.adjustfactor = 0.5;
    }

    morVenKaldera kaldera;
    if (!kaldera.setup()) {
        kaldera.release();
        return endStep(ZRC_FAIL);
    }
    ctx.kaldera = kaldera.ext;
    ctx.instance = kaldera.instance;

    int rc = morVen_ReadData(&ctx);
    if (rc == 0) rc = morVen_ReadParam(&ctx);
    if (rc != 0) {
        kaldera.release();
        return endStep(rc == 1 ? ZRC_NOMEM : ZRC_FAIL);
    }

    ctx.starttime = xtime();
    morVen_BinAll(&ctx);

    const int out = morVen_Output(&ctx);
    if (out < 0) {
        morVen_ReportRC(out, "morVen_Output");
        kaldera.release();
        return endStep(ZRC_FAIL);
    }
    const int st = morVen_Status(&ctx);
    if (st < 0) {
        morVen_ReportRC(st, "morVen_Status");
        kaldera.release();
        return endStep(ZRC_FAIL);
    }
    kaldera.release();
    if (out == 0 && st == 0) morVen_Print(&ctx);

    // A table whose writer could not be made (code 1) fails the step, whichever table it was.
    const int last = st != 0 ? st : out;
    if (last == 1) endStep(ZRC_NOMEM);
    else if (last != 0) endStep(ZRC_FAIL);
    else xsteprc(ZRC_OK, 0);
}
