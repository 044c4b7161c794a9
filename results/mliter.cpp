// The OUTEST= rows of the iterations that ESTITER= saves during a likelihood fit.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fitting/fitwork.h"
#include "fitting/mlfit.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "results/mlreport.h"
#include "zav/calls.h"

// Replays the iteration records in util4, each a two-double head followed by the n parameter
// values, and writes a PARMS row for those numbered below the final iteration. The values are read
// into x, which a copy of the fit uses as its estimates, so zmlstatpasses works on that
// iteration's parameters. They are then spread over the full design's positions in estbuf and put
// to OUTEST=. A short read ends the loop.
void zmliterrows(ZSTATE* st, const ZMLFIT* fit) {
    ZFITWORK* fw = zfitwork(st);
    if (!st->outest || !fw->outestph || !st->util4 || !st->estbuf || fit->nrecords <= 0) return;
    const int32_t n = fit->n, k = std::max(st->nparm, 1);
    const bool nominal = fit->nfun > 0;
    const int32_t np = nominal ? k * (1 + st->nresp) : k + st->nresp;
    // A nominal row: the positions the fit's parameters take, and the fixed values of the others.
    ZMLEST layout{};
    if (nominal) zmlestimates(st, fit, &layout);
    std::vector<double> x((size_t)n);
    ZMLFIT at = *fit;
    at.est = x.data();
    const ZVARDESC* tv = ztargetdesc(st);
    xrsseek(st->util4, 0);
    for (int32_t r = 0; r < fit->nrecords; ++r) {
        double head[2];
        if (xrsread(st->util4, head, sizeof head) != (int64_t)sizeof head ||
            xrsread(st->util4, x.data(), (int64_t)n * 8) != (int64_t)n * 8)
            break;
        // Written as a negation so that a NaN iteration number is skipped too.
        if (!(head[0] < fit->iterations)) continue;
        // The bridge saw the cut points of an ordinal target as increments.
        if (!nominal)
            for (int32_t i = 1; i < fit->nicpt; ++i) x[(size_t)i] += x[(size_t)i - 1];
        // Must follow the summing above, since at.est points to x: increments -1, 0.5, 2 are by
        // now cut points -1, -0.5, 1.5.
        zmlstatpasses(st, &at);
        double* est = st->estbuf;
        for (int32_t q = 0; q < np; ++q) est[q] = 0.0;
        if (nominal) {
            for (int32_t q = 0; q < np; ++q) est[q] = layout.pos[q] >= 0 ? x[(size_t)layout.pos[q]] : layout.est[q];
        } else if (fit->lvmap) {
            for (int32_t i = 0; i < k; ++i) {
                int32_t param;
                est[i] = zmlcutpoint(&at, i, &param);
            }
        } else {
            for (int32_t i = 0; i < fit->nicpt; ++i) est[i] = x[(size_t)i];
        }
        // Slopes follow the cut points in x: with k = nicpt = 2 and act[0] = 3, x[2] goes to
        // est[5].
        if (!nominal)
            for (int32_t j = 0; j < fit->m; ++j) est[k + fit->act[j]] = x[(size_t)(fit->nicpt + j)];
        // The slot after the estimates holds eight blank characters, not a number.
        std::memset(&est[np], ' ', sizeof(double));
        fw->iterno = head[0];
        zumovpad("PARMS", 5, fw->esttype, 8);
        zumovpad(tv ? tv->name : nullptr, tv ? tv->namelen : 0, fw->estname, 32);
        if (XVPUT(fw->outestph, nullptr) == 0) xoaddstep(st->outest);
    }
    fw->iterno = fit->iterations;
}
