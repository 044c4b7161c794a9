#include "binning/morven_arcs.h"

int morVen_BuildArcs(const morVenVarView& var, const morVenCand& cand, const int32_t* sign, int mode,
                     morVenArcSink sink, morVenTimer timer, bool* timeup) {
    *timeup = false;
    const int64_t K = cand.count;
    const int64_t source = K, target = K + 1;
    const int32_t n = cand.n;
    const int64_t lastmin = (int64_t)var.minnumbin - 1;
    const bool feas = mode == MORVEN_ARCS_FEASIBILITY;
    for (int64_t i = 0; i < K; ++i) {
        if ((i & 1023) == 0 && timer.expired && timer.expired(timer.arg)) {
            *timeup = true;
            return 0;
        }
        const int32_t si = cand.start[i], ei = cand.end[i], ki = cand.position[i];
        if (si == 0 && ki == 0)
            if (int rc = sink.add(sink.arg, source, i, feas ? 0.0 : cand.loss[i])) return rc;
        if (ei == n && ki >= lastmin)
            if (int rc = sink.add(sink.arg, i, target, 0.0)) return rc;
        if (ei >= n) continue;

        // The runs that begin at ei, in the order of their ends; each holds the candidate of
        // position ki + 1 when that position is in its range.
        const int64_t k = (int64_t)ki + 1;
        const int32_t s = sign[ei];
        const double wi = cand.woe[i];
        for (int64_t p = cand.pairoff[ei]; p < cand.pairoff[ei + 1]; ++p) {
            const int64_t klo = cand.pairklo[p];
            const int64_t first = cand.pairfirst[p];
            if (k < klo || k - klo >= cand.pairfirst[p + 1] - first) continue;
            const int64_t j = first + (k - klo);
            const double d = cand.woe[j] - wi;
            double cost;
            if (feas) {
                cost = morVen_ShortfallCost(s, d, var.minBinDiff);
            } else {
                if (!morVen_ArcAllowed(var.woetrend, s, d, var.minBinDiff)) continue;
                cost = cand.loss[j];
            }
            if (int rc = sink.add(sink.arg, i, j, cost)) return rc;
        }
    }
    return 0;
}
