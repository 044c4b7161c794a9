#include "allpairs.h"

int allPairsBuildArcs(const morVenVarView& var, const morVenCand& cand, const int32_t* sign, int mode,
                      morVenArcSink sink, morVenTimer timer, bool* timeup) {
    *timeup = false;
    const int64_t K = cand.count, source = K, target = K + 1;
    const bool feas = mode == MORVEN_ARCS_FEASIBILITY;
    for (int64_t i = 0; i < K; ++i) {
        if ((i & 1023) == 0 && timer.expired && timer.expired(timer.arg)) {
            *timeup = true;
            return 0;
        }
        if (cand.start[i] == 0 && cand.position[i] == 0)
            if (int rc = sink.add(sink.arg, source, i, feas ? 0.0 : cand.loss[i])) return rc;
        if (cand.end[i] == cand.n && cand.position[i] >= (int64_t)var.minnumbin - 1)
            if (int rc = sink.add(sink.arg, i, target, 0.0)) return rc;
        for (int64_t j = 0; j < K; ++j) {
            if (cand.start[j] != cand.end[i] || cand.position[j] - cand.position[i] != 1) continue;
            const int32_t s = sign[cand.end[i]];
            const double d = cand.woe[j] - cand.woe[i];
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
