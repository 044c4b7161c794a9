#include "binning/morven_arcs.h"

int morVen_EndArcs(const morVenVarView& var, const morVenCand& cand, int mode, int64_t i, morVenArcSink sink) {
    const int64_t K = cand.count;
    if (cand.start[i] == 0 && cand.position[i] == 0)
        if (int rc = sink.add(sink.arg, K, i, mode == MORVEN_ARCS_FEASIBILITY ? 0.0 : cand.loss[i])) return rc;
    if (cand.end[i] == cand.n && cand.position[i] >= (int64_t)var.minnumbin - 1)
        if (int rc = sink.add(sink.arg, i, K + 1, 0.0)) return rc;
    return 0;
}

int morVen_BuildArcs(const morVenVarView& var, const morVenCand& cand, const int32_t* sign, int mode,
                     morVenArcSink sink, morVenTimer timer, bool* timeup) {
    *timeup = false;
    for (int64_t i = 0; i < cand.count; ++i) {
        if ((i & 1023) == 0 && timer.expired && timer.expired(timer.arg)) {
            *timeup = true;
            return 0;
        }
        if (int rc = morVen_EndArcs(var, cand, mode, i, sink)) return rc;
        const int32_t ei = cand.end[i];
        if (ei >= cand.n) continue;
        // The runs that begin at ei, in the order of their ends; each holds the candidate of
        // position k when k is in its range.
        const int64_t k = (int64_t)cand.position[i] + 1;
        for (int64_t p = cand.pairoff[ei]; p < cand.pairoff[ei + 1]; ++p) {
            const int64_t klo = cand.pairklo[p], first = cand.pairfirst[p];
            if (k < klo || k - klo >= cand.pairfirst[p + 1] - first) continue;
            const int64_t j = first + (k - klo);
            double cost;
            if (!morVen_InnerArc(var, cand, sign, mode, i, j, &cost)) continue;
            if (int rc = sink.add(sink.arg, i, j, cost)) return rc;
        }
    }
    return 0;
}
