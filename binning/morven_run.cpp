#include "binning/morven_run.h"

#include <cmath>
#include <cstdio>

#include "binning/morven_binvar.h"
#include "binning/morven_kaldera.h"
#include "binning/morven_output.h"
#include "binning/morven_print.h"
#include "binning/morven_report.h"
#include "binning/morven_tables.h"
#include "binning/morven_threads.h"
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
    const int threads = morVen_Threads(ctx);
    if (threads > 1) return morVen_BinOnThreads(ctx, threads);
    morVenBinMemory memory;
    // The memory the host has is asked once for the step.
    const morVenBinner binner{ctx->instance, &ctx->elapsed, nullptr, &memory, morVen_MemoryBudget()};
    for (int v = 0; v < ctx->nvars; ++v) {
        if (morVen_TimeUp(ctx)) break;
        if (morVen_Binnable(ctx, v) && morVen_BinVarWith(ctx, v, binner) != 0) ctx->statuses[v] = MORVEN_ERROR;
    }
}

int morVen_Summary(morVenCtx* ctx) {
    int count[4] = {};   // ERROR, OPTIMAL, INFEASIBLE, NO TIME
    int rows = 0, unbinned = 0;   // variables with a STATUS= row; variables without constraints
    for (int v = 0; v < ctx->nvars; ++v) {
        if (ctx->hidden[v]) continue;
        if (!morVen_HasStatusRow(ctx, v)) {
            ++unbinned;
            continue;
        }
        ++rows;
        const int32_t st = ctx->statuses[v];
        ++count[st >= MORVEN_ERROR && st <= MORVEN_NOTIME ? st + 1 : 0];
    }
    const bool allOptimal = count[MORVEN_OPTIMAL + 1] == rows && unbinned == 0;
    const int code = count[MORVEN_ERROR + 1] ? MORVEN_RC_VARERROR : !allOptimal || ctx->nwarn ? ZRC_WARN : ZRC_OK;
    char rest[160] = "";
    int used = 0;
    if (unbinned)
        used = std::snprintf(rest, sizeof rest, "; %d variable%s without constraints %s not binned", unbinned,
                             unbinned == 1 ? "" : "s", unbinned == 1 ? "was" : "were");
    if (ctx->nwarn)
        std::snprintf(rest + used, sizeof rest - (size_t)used, "; %d warning%s above", (int)ctx->nwarn,
                      ctx->nwarn == 1 ? "" : "s");
    // The line has the level of the step's end: a note with code 0, an error when a variable
    // ended with ERROR, else a warning.
    xlogf(code == ZRC_OK                ? "%3zVariables by status: %d OPTIMAL, %d INFEASIBLE, %d NO TIME, %d ERROR%s."
          : code == MORVEN_RC_VARERROR ? "%1zVariables by status: %d OPTIMAL, %d INFEASIBLE, %d NO TIME, %d ERROR%s."
                                       : "%2zVariables by status: %d OPTIMAL, %d INFEASIBLE, %d NO TIME, %d ERROR%s.",
          count[MORVEN_OPTIMAL + 1], count[MORVEN_INFEASIBLE + 1], count[MORVEN_NOTIME + 1], count[MORVEN_ERROR + 1],
          rest);
    return code;
}

void morVen_Run(const morVenOptions& opt) {
    // Without an input table there is nothing to bin: the step ends with code 0, and a note
    // says why nothing was done.
    if (!opt.data) {
        xlogf("%3zMORVEN has no DATA= table of fine bins, so there is nothing to bin.");
        return;
    }
    if (!opt.param) {
        xlogf("%3zMORVEN has no PARAM= table of constraints, so there is nothing to bin.");
        return;
    }
    // A missing output table is named, and the step fails rather than reporting success for
    // results it cannot write.
    const struct {
        const void* table;
        const char* text;
    } needed[] = {
        {opt.output, "%1zMORVEN needs OUTPUT=, the table it writes the bins to (OUTPUT=libref.name)."},
        {opt.status, "%1zMORVEN needs STATUS=, the table it writes each variable's status to (STATUS=libref.name)."},
    };
    bool missing = false;
    for (const auto& n : needed)
        if (!n.table) {
            xlogf(n.text);
            missing = true;
        }
    if (missing) return endStep(ZRC_FAIL);
    morVenCtx ctx{};
    ctx.data = opt.data;
    ctx.param = opt.param;
    ctx.output = opt.output;
    ctx.status = opt.status;
    ctx.maxtime = opt.hasMaxtime ? wholeSeconds(opt.maxtime) : 0;
    if (opt.hasAdjust) {
        ctx.adjustfactor = opt.adjust;
    } else {
        morVen_Warn(&ctx, "%2zParameter ADJUSTFACTOR is missing. Default value (0.5) will be used.");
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
    else xsteprc(morVen_Summary(&ctx), 0);
}
