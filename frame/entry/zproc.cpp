// The KORVA procedure main: set-up, then per BY group the group's set-up, the fit or the
// effect-selection loop chosen by SELECTION=, and the group's outputs; the step's return code
// goes to the host at the end.
#include <algorithm>
#include <cstring>

#include "codegen/codlist.h"
#include "fitting/fit.h"
#include "fitting/mlrunner.h"
#include "frame/entry/korvamod_entry.h"
#include "frame/setup/services.h"
#include "frame/select/selstep.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "frame/support/procenv.h"
#include "results/outby.h"
#include "results/report.h"
#include "zav/calls.h"

namespace {

void raise(ZSTATE* st, int code) { st->rc = std::max(st->rc, code); }

// Note 57 of the selection loops: the optimizer asked the selection to stop.
bool stopRequested(ZSTATE* st) {
    if (!st->stopsel) return false;
    xmsgn(675, 57);
    raise(st, 4);
    return true;
}

// The printing switches while SHORT suppresses the step output, and back.
void shortOn(ZSTATE* st) {
    if (!st->shortopt) return;
    st->noprint = 1;
    st->itprint = 0;
}
void shortOff(ZSTATE* st) {
    if (!st->shortopt) return;
    st->noprint = st->noprintopt;
    if (!st->noprintopt) st->itprint = 1;
}

// Forward entry or backward removal repeated until a step cannot be made or a fit fails.
void oneWay(ZSTATE* st, int (*step)(ZSTATE*), bool printSteps) {
    shortOn(st);
    for (;;) {
        if (step(st) != 0 || zfit(st) != 0) break;
        if (printSteps) zprintres(st);
        if ((printSteps || step == &zselback) && stopRequested(st)) break;
    }
    shortOff(st);
}

// A note that ends stepwise selection: to the log while the loop is quiet (SHORT or NOPRINT),
// otherwise into the listing.
void stepwiseNote(ZSTATE* st, bool quiet, int number, int32_t arg = 0) {
    if (quiet) {
        if (number == 53)
            xmsgn(675, number, arg);
        else
            xmsgn(675, number);
        return;
    }
    zselnote(st, number == 53 ? 1 : 2, number == 53 ? xtmsga(675, number, arg) : xtmsg(675, number));
}

// Stepwise selection: forward phases and backward phases alternate until a step limit, a model
// seen before, or the removal of the effect just entered ends it.
void stepwise(ZSTATE* st) {
    const bool quiet = st->shortopt || st->noprint;
    shortOn(st);
    bool limit = false, done = false;
    while (!done) {
        bool toBackward = false;
        for (;;) {
            if (zselfwd(st) != 0 || zfit(st) != 0) {
                done = true;
                break;
            }
            zprintres(st);
            if (stopRequested(st)) {
                done = true;
                break;
            }
            if (st->stepno > st->maxstep) {
                limit = done = true;
                break;
            }
            if (st->nparmin != 0) {
                toBackward = true;
                break;
            }
        }
        if (!toBackward) break;
        int removed = 0;
        for (;;) {
            if (zselback(st) != 0 || zfit(st) != 0) break;
            zprintres(st);
            if (stopRequested(st)) {
                done = true;
                break;
            }
            ++removed;
            if (st->stepno > st->maxstep) {
                limit = true;
                break;
            }
        }
        if (done) break;
        if (removed == 1 && st->lastenter == st->lastremove) {
            stepwiseNote(st, quiet, 140);
            break;
        }
        bool repeated = false;
        if (st->steptail && st->steptail->bits)
            for (ZSTEPREC* s = st->stephead; s && s != st->steptail; s = s->next)
                if (s->bits && std::memcmp(s->bits, st->steptail->bits, (size_t)st->bitsetlen) == 0) {
                    repeated = true;
                    break;
                }
        if (repeated) {
            stepwiseNote(st, quiet, 56);
            break;
        }
        if (limit) break;
    }
    shortOff(st);
    if (limit) stepwiseNote(st, quiet, 53, st->maxstep);
}

// The outputs of a group fitted without selection: the estimates read back for OUTTERMS=. The
// group's estimates are the record its fit appended last, not the store's first one (a
// degenerate group's report appends its start values, slopes 0).
void plainEnd(ZSTATE* st) {
    if (!st->codehead && !st->outterms) return;
    if (st->util2) {
        const int64_t k = std::max(st->nparm, 1);
        const int64_t n = st->nominal ? k + k * st->nresp : k + st->nresp;
        zrsreadlast(st->util2, st->estbuf, 8 * (3 * n + 1));
    }
    if (st->outterms) zoutterms(st);
    if (st->codehead) zcodeall(st);
    if (st->util2) xrsseek(st->util2, ZRS_END);
}

// The end of a BY group with a selection: the summary of the steps (printing only), then the
// final model.
void selectionEnd(ZSTATE* st, uint8_t noprintStep) {
    if (!noprintStep) {
        if (!st->shortopt && st->stepgrp) {
            zoutend(static_cast<ZOUTOBJ*>(st->stepgrp));
            st->stepgrp = nullptr;
        }
        zselsummary(st);
    }
    zselfinal(st);
}

}  // namespace

void zselinit(ZSTATE* st) {
    ZDESREC* d = st->desctx.design;
    const int32_t k = st->nparm, p = st->nresp;
    if (k + p > 0) std::memset(st->parmstat, '0', (size_t)(k + p));
    // The saved step models and the hierarchy lists of the last group went with its pool.
    st->stephead = st->steptail = nullptr;
    st->hierlist = nullptr;
    st->stepgrp = nullptr;
    st->finalsel = 0;
    st->lastremove = -1;
    if (st->noint && k + p > 0) st->parmstat[0] = '3';
    if (st->selmethod == 0) {
        if (d->nmeff > 0) std::memset(st->effstat, '0', (size_t)d->nmeff);
        st->nineff = d->nmeff;
        st->nparmin = d->ncols;
        return;
    }
    if (d->nmeff > 0) {
        std::memset(st->effstat, '2', (size_t)d->nmeff);
        std::memset(st->effstat, '0', (size_t)std::max(0, std::min(st->include, d->nmeff)));
    }
    for (int32_t e = st->include; e < std::min(st->start, d->nmeff); ++e) st->effstat[e] = '1';
    st->nineff = st->include + std::max(st->start - st->include, 0);
    st->lastenter = -1;
    st->stepno = 0;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const char s = st->effstat[e];
        if (s == '1' || s == '2') std::memset(st->parmstat + k + d->meff[e].mecol, s, (size_t)d->meff[e].mencol);
    }
    st->nparmin = 0;
    for (int32_t j = k; j < k + p; ++j) st->nparmin += st->parmstat[j] < '2';
}

int zproc(void*, void*) {
    zprocenv();
    // The state outlives this frame when the host ends the step from inside a routine: the
    // clean-up callback that set-up registers still reads it, and frees it.
    auto* state = static_cast<ZSTATE*>(xmalloc(zav_host->galloc, sizeof(ZSTATE), 0x3006));
    if (!state) xsteprc(ZRC_NOMEM, 0);
    ZSTATE& st = *state;
    if (zsetup(&st) != 0) {
        xsteprc(std::max(st.rc, (int)ZRC_FAIL), 0);
        return 0;
    }
    const uint8_t noprintStep = st.noprint;
    st.stepstart = xtime();
    int groups = 0;
    while (xobygrp(st.train)) {
        ++groups;
        zoutbygroup(&st);   // the group's BY values for the rows of the output data sets
        const int r = zrunsetup(&st);
        if (r != 0) {
            raise(&st, r);
            xsteprc(r, 0);
            continue;   // the group has nothing to fit
        }
        switch (st.selmethod) {
        case 0:
            if (zfit(&st) <= 0) zprintres(&st);
            break;
        case 1: oneWay(&st, &zselfwd, !st.linear); break;
        case 2: oneWay(&st, &zselback, !st.linear); break;
        default: stepwise(&st); break;
        }
        if (st.timing) ztiming(&st);   // PERFORMANCE DETAILS: the seconds of the threaded sections
        if (!st.anysel) {
            plainEnd(&st);
        } else {
            selectionEnd(&st, noprintStep);
        }
        zmlselend(&st);   // the threads the group's selection kept
    }
    if (groups == 0) {
        // No observation reached the step (an empty data set, or a WHERE= that keeps none).
        xmsgn(675, st.nbyvars > 0 ? 520 : 522);
        raise(&st, 112);
    }
    xsteprc(st.rc, 0);
    return 0;
}
