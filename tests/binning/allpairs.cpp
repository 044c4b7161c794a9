#include "allpairs.h"

int allPairsBuildArcs(const morVenVarView& var, const morVenCand& cand, const int32_t* sign, int mode,
                      morVenArcSink sink, morVenTimer timer, bool* timeup) {
    *timeup = false;
    const int64_t K = cand.count;
    for (int64_t i = 0; i < K; ++i) {
        if ((i & 1023) == 0 && timer.expired && timer.expired(timer.arg)) {
            *timeup = true;
            return 0;
        }
        if (int rc = morVen_EndArcs(var, cand, mode, i, sink)) return rc;
        for (int64_t j = 0; j < K; ++j) {
            if (cand.start[j] != cand.end[i] || cand.position[j] - cand.position[i] != 1) continue;
            double cost;
            if (!morVen_InnerArc(var, cand, sign, mode, i, j, &cost)) continue;
            if (int rc = sink.add(sink.arg, i, j, cost)) return rc;
        }
    }
    return 0;
}
