#include "binning/morven_arcs.h"

#include <cstring>

namespace {

// Call next(j) for each candidate j of the next position that begins where candidate i ends,
// in the order of j, until it answers true; whether one did. The runs that begin at i's end come
// in the order of their ends, and each holds the candidate of position k when k is in its range.
template <class Next>
bool eachNext(const morVenCand& cand, int64_t i, Next next) {
    const int32_t e = cand.end[i];
    if (e >= cand.n) return false;
    const int64_t k = (int64_t)cand.position[i] + 1;
    const int64_t* firsts = cand.pairfirst.get();
    const int32_t* klos = cand.pairklo.get();
    for (int64_t p = cand.pairoff[e], pend = cand.pairoff[e + 1]; p < pend; ++p) {
        const int64_t off = k - klos[p];
        if (off < 0 || off >= firsts[p + 1] - firsts[p]) continue;
        if (next(firsts[p] + off)) return true;
    }
    return false;
}

bool expired(morVenTimer timer) { return timer.expired && timer.expired(timer.arg); }

// The kept arc out of i, or -1; *m is a cursor into the kept arcs that moves with i (up or down).
int64_t keptFrom(const morVenKeptArcs& kept, int64_t i, int64_t* m, bool rising) {
    if (rising) {
        while (*m < kept.count && kept.from[*m] < i) ++*m;
        return *m < kept.count && kept.from[*m] == i ? kept.to[*m] : -1;
    }
    while (*m >= 0 && kept.from[*m] > i) --*m;
    return *m >= 0 && kept.from[*m] == i ? kept.to[*m] : -1;
}

// The arcs handed to the sink a block at a time.
struct Emitter {
    morVenArcWork& w;
    morVenArcSink sink;
    int64_t n = 0;
    int64_t made = 0;
    int rc = 0;
    bool put(int64_t from, int64_t to, double cost) {
        w.from[n] = from;
        w.to[n] = to;
        w.cost[n] = cost;
        return ++n < morVenArcWork::kBlock || flush();
    }
    bool flush() {
        if (n > 0 && rc == 0) rc = sink.add(sink.arg, n, w.from.get(), w.to.get(), w.cost.get());
        made += n;
        n = 0;
        return rc == 0;
    }
};

}  // namespace

bool morVenArcWork::allocate(ZALLOC* a, int64_t K) {
    return toSink.allocate(a, K, false) && fromSource.allocate(a, K, false) && from.allocate(a, kBlock, false) &&
           to.allocate(a, kBlock, false) && cost.allocate(a, kBlock, false);
}

void morVen_SweepToSink(const morVenGraphSpec& spec, const char* within, char* toSink, morVenTimer timer,
                        bool* timeup) {
    const morVenVarView& var = *spec.var;
    const morVenCand& cand = *spec.cand;
    const bool every = !spec.sign;
    *timeup = false;
    int64_t m = spec.kept.count - 1;
    for (int64_t i = cand.count - 1; i >= 0; --i) {
        if ((i & 1023) == 0 && expired(timer)) {
            *timeup = true;
            return;
        }
        if (within && !within[i]) {
            toSink[i] = 0;
            continue;
        }
        if (morVen_IsLast(var, cand, i)) {
            toSink[i] = 1;
            continue;
        }
        if (every) {
            toSink[i] = eachNext(cand, i, [&](int64_t j) { return toSink[j] != 0; });
            continue;
        }
        const int64_t kept = keptFrom(spec.kept, i, &m, false);
        const int32_t s = spec.sign[cand.end[i]];
        double cost;
        toSink[i] = eachNext(cand, i, [&](int64_t j) {
            return toSink[j] && morVen_ArcCost(var, cand, s, spec.mode, i, j, j == kept, &cost);
        });
    }
}

bool morVen_SinkReached(const morVenCand& cand, const char* toSink) {
    for (int64_t c = 0; c < cand.count && cand.start[c] == 0; ++c)
        if (cand.position[c] == 0 && toSink[c]) return true;
    return false;
}

int morVen_BuildArcs(const morVenGraphSpec& spec, morVenArcWork* work, morVenArcSink sink, morVenTimer timer,
                     bool* timeup, int64_t* made) {
    const morVenVarView& var = *spec.var;
    const morVenCand& cand = *spec.cand;
    const int64_t K = cand.count, sinkNode = K + 1;
    const char* toSink = work->toSink.get();
    char* fromSource = work->fromSource.get();
    *timeup = false;
    if (made) *made = 0;
    std::memset(fromSource, 0, (size_t)K);
    for (int64_t c = 0; c < K && cand.start[c] == 0; ++c) fromSource[c] = cand.position[c] == 0;

    Emitter out{*work, sink};
    int64_t m = 0;
    for (int64_t i = 0; i < K; ++i) {
        if ((i & 1023) == 0 && expired(timer)) {
            *timeup = true;
            return 0;
        }
        if (!fromSource[i] || !toSink[i]) continue;
        if (morVen_IsLast(var, cand, i) && !out.put(i, sinkNode, 0.0)) return out.rc;
        const int64_t kept = keptFrom(spec.kept, i, &m, true);
        const int32_t s = spec.sign[cand.end[i]];
        const bool stopped = eachNext(cand, i, [&](int64_t j) {
            double cost;
            if (!toSink[j] || !morVen_ArcCost(var, cand, s, spec.mode, i, j, j == kept, &cost)) return false;
            fromSource[j] = 1;
            return !out.put(i, j, cost);
        });
        if (stopped) return out.rc;
    }
    for (int64_t c = 0; c < K && cand.start[c] == 0; ++c)
        if (cand.position[c] == 0 && toSink[c] && !out.put(K, c, morVen_SourceCost(cand, spec.mode, c))) return out.rc;
    out.flush();
    if (made) *made = out.made;
    return out.rc;
}
