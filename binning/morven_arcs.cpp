#include "binning/morven_arcs.h"

#include <algorithm>
#include <cmath>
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
    int64_t* from;
    int64_t* to;
    double* cost;
    morVenArcSink sink;
    int64_t n = 0;
    int64_t made = 0;
    int rc = 0;
    Emitter(morVenArcWork& w, morVenArcSink s) : from(w.from.get()), to(w.to.get()), cost(w.cost.get()), sink(s) {}
    bool put(int64_t a, int64_t b, double c) {
        from[n] = a;
        to[n] = b;
        cost[n] = c;
        return ++n < morVenArcWork::kBlock || flush();
    }
    bool flush() {
        if (n > 0 && rc == 0) rc = sink.add(sink.arg, n, from, to, cost);
        made += n;
        n = 0;
        return rc == 0;
    }
    // The arcs from tail to heads[x] at costs[x], x = 0 .. count - 1: in one call of the sink
    // when it takes such arcs and they are many enough to be worth a call of their own (the
    // arcs before them first; *unmarked set), else into the block as put does.
    static constexpr int64_t kFanCall = 16;
    [[gnu::always_inline]] bool fan(int64_t tail, const int32_t* heads, const double* costs, int64_t count,
                                    bool* reached, bool* unmarked) {
        if (count <= 0) return true;
        if (sink.addFrom && count >= kFanCall) {
            *unmarked = true;
            if (!flush()) return false;
            rc = sink.addFrom(sink.arg, tail, count, heads, costs);
            made += count;
            return rc == 0;
        }
        return put(tail, heads, count, [costs](int64_t x) { return costs[x]; }, reached);
    }
    // The arcs from tail to heads[x] at costOf(x), x = 0 .. count - 1, into the block, each head
    // marked in reached as it goes (a store beside the copy: cheaper, for a few arcs, than the
    // look at its place in its cell's list that an unmarked head needs when its turn comes).
    template <class Cost>
    [[gnu::always_inline]] bool put(int64_t tail, const int32_t* heads, int64_t count, Cost costOf, bool* reached) {
        // Kept in registers: the stores below cannot change them.
        int64_t k = n;
        int64_t* const f = from;
        int64_t* const t = to;
        double* const c = cost;
        for (int64_t x = 0; x < count;) {
            // As many as the block has room for, in one loop.
            const int64_t stop = x + std::min(count - x, morVenArcWork::kBlock - k);
            for (; x < stop; ++x, ++k) {
                const int32_t j = heads[x];
                reached[j] = true;
                f[k] = tail;
                t[k] = j;
                c[k] = costOf(x);
            }
            if (k == morVenArcWork::kBlock) {
                n = k;
                if (!flush()) return false;
                k = 0;
            }
        }
        n = k;
        return true;
    }
};

}  // namespace

bool morVenArcWork::reserve(ZALLOC* a, int64_t K, int64_t npairs, int64_t n, int64_t kmax) {
    const int64_t cells = (n + 1) * std::max<int64_t>(kmax, 1);
    return toSink.hold(a, K) && fromSource.hold(a, K) && from.hold(a, kBlock) && to.hold(a, kBlock) &&
           cost.hold(a, kBlock) && fanCost.hold(a, kBlock) && zeros.hold(a, kBlock) && highest.hold(a, cells) &&
           lowest.hold(a, cells) && chained.hold(a, cells) && cellStart.hold(a, cells + 1) &&
           cellCount.hold(a, cells) && cellCand.hold(a, K) && cellLoss.hold(a, K) && listPlace.hold(a, K) &&
           markedBelow.hold(a, cells) && markedFrom.hold(a, cells) && runOrder.hold(a, npairs) &&
           rankWoe.hold(a, npairs) && rankCut.hold(a, (npairs + n + 1) * std::max<int64_t>(kmax, 1)) &&
           endOrder.hold(a, npairs) && endOff.hold(a, n + 2) && tailOff.hold(a, std::max<int64_t>(kmax, 1) + 1) &&
           tails.hold(a, K) && below.hold(a, n + 1) && above.hold(a, n + 1);
}

bool morVenArcWork::allocate(ZALLOC* a, const morVenCand& cand, int64_t kmax) {
    const int64_t K = cand.count;
    this->kmax = kmax;
    // Weights of evidence that are not finite have no order to go by: then every candidate is
    // tried.
    ordered = kmax > 0;
    const double* w = cand.woe.get();
    int64_t c = 0;
    for (; c + 4 <= K && ordered; c += 4)
        ordered = std::isfinite(w[c]) & std::isfinite(w[c + 1]) & std::isfinite(w[c + 2]) & std::isfinite(w[c + 3]);
    for (; c < K && ordered; ++c) ordered = std::isfinite(w[c]);
    if (!reserve(a, K, cand.npairs, cand.n, kmax)) return false;
    // The runs of each start by weight of evidence (then in their own order); rankWoe holds the
    // runs' weights of evidence meanwhile.
    const double* runWoe = rankWoe.get();
    for (int64_t p = 0; p < cand.npairs; ++p) {
        runOrder[p] = p;
        rankWoe[p] = cand.woe[cand.pairfirst[p]];
    }
    if (ordered)
        for (int32_t st = 0; st < cand.n; ++st)
            std::sort(runOrder.get() + cand.pairoff[st], runOrder.get() + cand.pairoff[st + 1], [=](int64_t x, int64_t y) {
                const double wx = runWoe[x], wy = runWoe[y];
                return wx < wy || (wx == wy && x < y);
            });
    return true;
}

namespace {

// Whether candidate i reaches the sink through one of the candidates j of the next position
// that begin where it ends, trying each.
bool reachesByEach(const morVenGraphSpec& spec, const bool* toSink, int64_t i) {
    const morVenCand& cand = *spec.cand;
    if (!spec.sign) return eachNext(cand, i, [&](int64_t j) { return toSink[j]; });
    const int32_t s = spec.sign[cand.end[i]];
    double cost;
    return eachNext(cand, i, [&](int64_t j) {
        return toSink[j] && morVen_ArcCost(*spec.var, cand, s, spec.mode, i, j, false, &cost);
    });
}

// Whether an arc of the feasibility graph falls short of the trend by no more than the
// tolerance (rising in d for a rising trend, falling for a falling one).
inline bool shortfallWithin(int32_t s, double d, double mbd) {
    return morVen_ShortfallCost(s, d, mbd) <= MORVEN_TREND_TOLERANCE;
}

}  // namespace

namespace {

// Which arcs a sweep's graph holds, by the difference d of the weights of evidence (head's less
// tail's) across a boundary of trend sign s. Whether an arc is in a graph depends on d only,
// and monotonely: rising for one sign of the boundary and falling for the other, or (without a
// trend) the one or the other; when some candidate of a cell qualifies, the one of the highest
// or the one of the lowest weight of evidence does.
enum class SweepGraph {
    Chains,        // every arc: the chains of bins alone
    Feasibility,   // within the tolerance of the trend: rising in d for s > 0, falling for s < 0
    Trend,         // the binning graph with the trend: the same
    NoTrend        // the binning graph without it: far enough above or far enough below
};

template <SweepGraph G>
void sweep(const morVenGraphSpec& spec, morVenArcWork* work, morVenTimer timer, bool* timeup) {
    const morVenVarView& var = *spec.var;
    const morVenCand& cand = *spec.cand;
    const int32_t n = cand.n;
    const int64_t kmax = work->kmax;
    const bool ordered = work->ordered;
    const double* woe = cand.woe.get();
    bool* toSink = work->toSink.get();
    double* high = work->highest.get();
    double* low = work->lowest.get();
    bool* chained = work->chained.get();
    const int64_t* keptFrom = spec.kept.from;
    const int64_t* keptTo = spec.kept.to;
    int64_t m = spec.kept.count - 1;
    // The candidates that reach the sink, counted per cell for the lists of the build.
    int32_t* inCell = work->cellCount.get();
    std::fill(inCell, inCell + ((int64_t)n + 1) * kmax, 0);
    const double mbd = var.minBinDiff;
    auto joins = [=](int32_t s, double d) {
        if constexpr (G == SweepGraph::Chains) return true;
        else if constexpr (G == SweepGraph::Feasibility) return shortfallWithin(s, d, mbd);
        else if constexpr (G == SweepGraph::Trend) return morVen_ArcAllowed(1, s, d, mbd);
        else return morVen_ArcAllowed(0, s, d, mbd);
    };
    const int64_t lastmin = (int64_t)var.minnumbin - 1;
    *timeup = false;
    // The starts from the last to the first, and in each its candidates from the last to the
    // first. A candidate is only ever followed by candidates of a later start, so when its turn
    // comes the cells of those (one per first fine bin and position) are complete: whether some
    // candidate there lies on a chain of bins to the last fine bin, and, of those there that
    // reach the sink, the highest and the lowest weight of evidence.
    for (int32_t st = n - 1; st >= 0; --st) {
        const int64_t cells = (int64_t)st * kmax;
        for (int64_t q = 0; q < kmax; ++q) {
            high[cells + q] = -INFINITY;
            low[cells + q] = INFINITY;
            chained[cells + q] = false;
        }
        for (int64_t p = cand.pairoff[st + 1] - 1; p >= cand.pairoff[st]; --p) {
            const int64_t first = cand.pairfirst[p], e = cand.pairend[p];
            const double W = woe[first];   // the run's candidates share it
            const int32_t s = spec.sign && e < n ? spec.sign[e] : 0;
            // The candidate of position k is first + k - klo; it goes on into the cell of
            // position k + 1 at its end, and lies in the cell of position k at st.
            const int64_t shift = (int64_t)cand.pairklo[p] - first;
            // Of a graph whose arcs rise (or fall) with d, the cells' highest (lowest) weights
            // of evidence tell, and -inf (+inf) marks a cell without a candidate that reaches
            // the sink.
            const double* extreme = s > 0 ? high : low;
            const double none = s > 0 ? -INFINITY : INFINITY;
            // Candidate i, at position k, reaches the sink (and lies on a chain of bins to the last
            // fine bin): its marks, the kept arc out of it counted.
            auto mark = [&](int64_t i, int64_t k, bool chain, bool reach) {
                while (m >= 0 && keptFrom[m] > i) --m;
                if (m >= 0 && keptFrom[m] == i && toSink[keptTo[m]]) reach = true;
                // Without a branch on reach, which cannot be foretold (an extreme moves only when
                // the candidate reaches the sink).
                toSink[i] = reach;
                const int64_t at = cells + k;
                chained[at] = chained[at] | chain;
                inCell[at] += reach;
                high[at] = std::max(high[at], reach ? W : -INFINITY);
                low[at] = std::min(low[at], reach ? W : INFINITY);
            };
            for (int64_t i = cand.pairfirst[p + 1] - 1; i >= first; --i) {
                if ((i & 1023) == 0 && expired(timer)) {
                    *timeup = true;
                    return;
                }
                const int64_t k = i + shift;
                if (e == n) {
                    // A run to the last fine bin has candidates only where a last bin may be.
                    mark(i, k, k >= lastmin, k >= lastmin);
                    continue;
                }
                if (k + 1 >= kmax) {
                    mark(i, k, false, false);   // the last position: no next bin
                    continue;
                }
                // Every arc of a graph is part of a chain: a cell off every chain holds no
                // candidate that reaches the sink (its extremes are -inf and +inf).
                const int64_t next = e * kmax + k + 1;
                const bool chain = chained[next];
                bool reach;
                if (!ordered) {
                    reach = chain && reachesByEach(spec, toSink, i);
                } else if constexpr (G == SweepGraph::Chains) {
                    reach = high[next] > -INFINITY;
                } else if constexpr (G == SweepGraph::NoTrend) {
                    const double hi = high[next];
                    reach = (hi > -INFINITY) & (joins(s, hi - W) | joins(s, low[next] - W));
                } else {
                    const double x = extreme[next];
                    reach = (x != none) & joins(s, x - W);
                }
                mark(i, k, chain, reach);
            }
        }
    }
}

}  // namespace

void morVen_SweepToSink(const morVenGraphSpec& spec, morVenArcWork* work, morVenTimer timer, bool* timeup) {
    if (!spec.sign) return sweep<SweepGraph::Chains>(spec, work, timer, timeup);
    if (spec.mode == MORVEN_ARCS_FEASIBILITY) return sweep<SweepGraph::Feasibility>(spec, work, timer, timeup);
    if (spec.var->woetrend == 1) return sweep<SweepGraph::Trend>(spec, work, timer, timeup);
    sweep<SweepGraph::NoTrend>(spec, work, timer, timeup);
}

bool morVen_SinkReached(const morVenCand& cand, const bool* toSink) {
    for (int64_t c = 0; c < cand.count && cand.start[c] == 0; ++c)
        if (cand.position[c] == 0 && toSink[c]) return true;
    return false;
}

bool morVen_AnyChain(const morVenArcWork& work) { return work.kmax > 0 && work.chained[0]; }

namespace {

// The candidates of each (first fine bin, position) "cell" that reach the sink, by weight of
// evidence, with their losses side by side: the runs of each start in
// the order of their weights of evidence (work->runOrder), each run giving its candidate of
// the cell's position. kRankTables: also each candidate's place in the lists and the rank
// tables (the build by ranges needs neither).
template <bool kRankTables>
void fillCells(const morVenCand& cand, morVenArcWork* w) {
    const int64_t kmax = w->kmax, cells = ((int64_t)cand.n + 1) * kmax;
    const bool* toSink = w->toSink.get();
    int64_t* at = w->cellStart.get();
    int32_t* list = w->cellCand.get();
    double* cellLoss = w->cellLoss.get();
    int32_t* place = w->listPlace.get();
    // The sweep counted them.
    const int32_t* count = w->cellCount.get();
    at[0] = 0;
    for (int64_t c = 0; c < cells; ++c) at[c + 1] = at[c] + count[c];
    const int64_t total = at[cells];
    // Filled from the back, so that at[c + 1] ends where cell c begins. Before each run and
    // after the last, the places reached in the cells of its first fine bin are where the ranks
    // of the runs begin there (the rank tables).
    int32_t* cut = w->rankCut.get();
    double* rankWoe = w->rankWoe.get();
    for (int32_t st = cand.n - 1; st >= 0; --st) {
        const int64_t base = (int64_t)st * kmax;
        int32_t* row = cut + (cand.pairoff[st + 1] + st) * kmax;
        if (kRankTables) std::copy(at + base + 1, at + base + 1 + kmax, row);
        for (int64_t r = cand.pairoff[st + 1] - 1; r >= cand.pairoff[st]; --r) {
            const int64_t p = w->runOrder[r], first = cand.pairfirst[p], klo = cand.pairklo[p];
            const double L = cand.loss[first];
            for (int64_t j = cand.pairfirst[p + 1] - 1; j >= first; --j) {
                if (!toSink[j]) continue;
                const int64_t e = --at[base + klo + (j - first) + 1];
                list[e] = (int32_t)j;
                if (kRankTables) place[j] = (int32_t)e;
                cellLoss[e] = L;
            }
            if (!kRankTables) continue;
            row -= kmax;
            std::copy(at + base + 1, at + base + 1 + kmax, row);
            rankWoe[r] = cand.woe[first];
        }
    }
    for (int64_t c = 0; c < cells; ++c) at[c] = at[c + 1];
    at[cells] = total;
}

// The first rank r of 0 .. R - 1 from which holds(woe[r]) holds, holding from there on (R when
// it holds nowhere), by halving: the part left is a .. a + len - 1, chosen without a branch
// (which way the halving goes cannot be foretold).
template <class Holds>
inline int64_t firstRank(const double* woe, int64_t R, Holds holds) {
    int64_t a = 0, len = R;
    while (len > 0) {
        const int64_t half = len / 2;
        const bool below = holds(woe[a + half]);
        a = below ? a : a + half + 1;
        len = below ? half : len - half - 1;
    }
    return a;
}

// The weights of evidence of a list of the cells, read through the candidates it names.
struct CellWoe {
    const int32_t* cand;
    const double* woe;
    double operator[](int64_t x) const { return woe[cand[x]]; }
};

// Where the arcs out of the candidates of one run of tails end, by rank among the runs that
// begin at its end e (whether an arc joins depends on the difference d of the weights of
// evidence only, monotonely): in the feasibility graph lo .. hi within the tolerance, zlo .. zhi
// costing nothing (found by zeroRanks, when a candidate needs them); in the binning graph the
// arcs go below lo and from hi on. rowBase: where the rank rows of e begin in the rank tables;
// wi: the weight of evidence they were found for.
struct RunRanks {
    int64_t rowBase = 0, lo = 0, hi = 0, zlo = 0, zhi = 0;
    double wi = 0;
    bool zeroFound = false;
};
RunRanks runRanks(const morVenGraphSpec& spec, const morVenArcWork& work, int64_t e, int32_t s, double wi) {
    const morVenCand& cand = *spec.cand;
    const double mbd = spec.var->minBinDiff;
    const double* rw = work.rankWoe.get() + cand.pairoff[e];
    const int64_t R = cand.pairoff[e + 1] - cand.pairoff[e];
    RunRanks r;
    r.rowBase = (cand.pairoff[e] + e) * work.kmax;
    r.wi = wi;
    if (spec.mode == MORVEN_ARCS_FEASIBILITY) {
        // Within the tolerance: lo .. hi.
        if (s > 0) {
            r.lo = firstRank(rw, R, [=](double w) { return shortfallWithin(s, w - wi, mbd); });
            r.hi = R;
        } else {
            r.lo = 0;
            r.hi = firstRank(rw, R, [=](double w) { return !shortfallWithin(s, w - wi, mbd); });
        }
    } else if (spec.var->woetrend == 1 && s > 0) {
        // Far enough above.
        r.lo = 0;
        r.hi = firstRank(rw, R, [=](double w) { return morVen_ArcAllowed(1, s, w - wi, mbd); });
    } else if (spec.var->woetrend == 1) {
        // Far enough below.
        r.lo = firstRank(rw, R, [=](double w) { return !morVen_ArcAllowed(1, s, w - wi, mbd); });
        r.hi = R;
    } else {
        // Far enough below, and far enough above.
        r.lo = firstRank(rw, R, [=](double w) { return !(w - wi + mbd < 0); });
        r.hi = std::max(r.lo, firstRank(rw, R, [=](double w) { return w - wi - mbd > 0; }));
    }
    return r;
}

// Of the ranks within the tolerance of the feasibility graph, those costing nothing: zlo .. zhi.
void zeroRanks(const morVenGraphSpec& spec, const morVenArcWork& work, int64_t e, int32_t s, RunRanks* r) {
    const morVenCand& cand = *spec.cand;
    const double mbd = spec.var->minBinDiff, wi = r->wi;
    const double* rw = work.rankWoe.get() + cand.pairoff[e];
    const int64_t R = cand.pairoff[e + 1] - cand.pairoff[e];
    if (s > 0) {
        r->zlo = firstRank(rw, R, [=](double w) { return morVen_ShortfallCost(s, w - wi, mbd) == 0; });
        r->zhi = R;
    } else {
        r->zlo = 0;
        r->zhi = firstRank(rw, R, [=](double w) { return morVen_ShortfallCost(s, w - wi, mbd) != 0; });
    }
    r->zeroFound = true;
}

// What the arc builds share: the graph, its marks and lists, where the arcs go, and the cursor
// into the kept arcs.
struct Build {
    const morVenGraphSpec& spec;
    morVenArcWork& work;
    const morVenCand& cand;
    const bool* toSink;
    bool* fromSource;
    morVenTimer timer;
    Emitter out;
    int64_t m = 0;   // the cursor into the kept arcs
    bool timeup = false;
    Build(const morVenGraphSpec& sp, morVenArcWork* w, morVenArcSink sink, morVenTimer t)
        : spec(sp), work(*w), cand(*sp.cand), toSink(w->toSink.get()), fromSource(w->fromSource.get()), timer(t),
          out(*w, sink) {}

    // The arc from i to the kept arc's head kept (-1: none) when the graph's own rules left it
    // out; false when the sink refused it.
    bool keptArc(int64_t i, int64_t kept, int32_t s) {
        double cost;
        if (kept < 0 || !toSink[kept] || morVen_ArcCost(*spec.var, cand, s, spec.mode, i, kept, false, &cost))
            return true;
        morVen_ArcCost(*spec.var, cand, s, spec.mode, i, kept, true, &cost);
        fromSource[kept] = 1;
        return out.put(i, kept, cost);
    }

    // Without an order of the weights of evidence: each candidate's arcs found by trying every
    // candidate that may follow it. false when the build stopped.
    bool unordered() {
        const int64_t K = cand.count, sinkNode = K + 1;
        for (int64_t i = 0; i < K; ++i) {
            if ((i & 1023) == 0 && timeUp()) return false;
            if (!toSink[i] || !fromSource[i]) continue;
            if (morVen_IsLast(*spec.var, cand, i) && !out.put(i, sinkNode, 0.0)) return false;
            const int64_t kept = keptFrom(spec.kept, i, &m, true);
            if (cand.end[i] >= cand.n) continue;   // a last bin: no arcs but the sink's
            const int32_t s = spec.sign[cand.end[i]];
            const bool stopped = eachNext(cand, i, [&](int64_t j) {
                double cost;
                if (!toSink[j] || !morVen_ArcCost(*spec.var, cand, s, spec.mode, i, j, j == kept, &cost)) return false;
                fromSource[j] = 1;
                return !out.put(i, j, cost);
            });
            if (stopped) return false;
        }
        return true;
    }

    // By the lists of the cells, a run of tails at a time (the candidates of a run share their
    // first and end fine bins, weight of evidence, trend sign and ranks). false when the build
    // stopped.
    template <bool Feasibility>
    bool ordered() {
        const morVenVarView& var = *spec.var;
        const int64_t K = cand.count, sinkNode = K + 1, kmax = work.kmax;
        const int32_t n = cand.n;
        int64_t* markedBelow = work.markedBelow.get();
        int64_t* markedFrom = work.markedFrom.get();
        const int32_t* listPlace = work.listPlace.get();
        const int64_t* cellStart = work.cellStart.get();
        const int32_t* cellCand = work.cellCand.get();
        const CellWoe cellWoe{cellCand, cand.woe.get()};
        const double* cellLoss = work.cellLoss.get();
        const int32_t* rankCut = work.rankCut.get();
        double* fanCost = work.fanCost.get();
        const double* zeros = work.zeros.get();
        const double mbd = var.minBinDiff;
        const int64_t lastmin = (int64_t)var.minnumbin - 1;
        int64_t nextCheck = 0;   // the timer is asked when the candidates pass a multiple of 1024
        for (int32_t st = 0; st < n; ++st) {
            for (int64_t p = cand.pairoff[st]; p < cand.pairoff[st + 1]; ++p) {
                const int64_t first = cand.pairfirst[p], stop = cand.pairfirst[p + 1];
                if (stop > nextCheck) {
                    if (timeUp()) return false;
                    nextCheck = (stop + 1023) & ~(int64_t)1023;
                }
                const int64_t e = cand.pairend[p], klo = cand.pairklo[p];
                // Candidate i has position klo + i - first and lies in the cell at + i.
                const int64_t at = (int64_t)st * kmax + klo - first;
                // Reached from the source: marked by an arc into it (all of them come before it),
                // or lying in the part of its cell's list that arcs handed over unmarked went into.
                auto reached = [&](int64_t i) {
                    if (fromSource[i]) return true;
                    const int64_t x = listPlace[i];
                    return x < markedBelow[at + i] || x >= markedFrom[at + i];
                };
                if (e == n) {
                    // Last bins: no arcs but the sink's.
                    for (int64_t i = first; i < stop; ++i)
                        if (toSink[i] && reached(i) && klo + (i - first) >= lastmin && !out.put(i, sinkNode, 0.0))
                            return false;
                    continue;
                }
                // Candidates of the last position have no next bin.
                const int64_t end = std::min(stop, first + kmax - 1 - klo);
                const int32_t s = spec.sign[e];
                RunRanks rk;
                bool ranked = false;
                for (int64_t i = first; i < end; ++i) {
                    if (!toSink[i] || !reached(i)) continue;
                    const int64_t kept = spec.kept.count ? keptFrom(spec.kept, i, &m, true) : -1;
                    const double wi = cand.woe[i];
                    if (!ranked) {
                        rk = runRanks(spec, work, e, s, wi);
                        ranked = true;
                    }
                    // The candidates of the next position that begin at e and reach the sink, by
                    // weight of evidence; the arcs are one or two runs of the list, which end
                    // where the ranks found for the run begin in it.
                    const int64_t q = klo + 1 + (i - first), cell = e * kmax + q;
                    const int32_t* cut = rankCut + rk.rowBase + q;   // the place of rank r: cut[r * kmax]
                    bool ok, unmarked = false;
                    if (Feasibility) {
                        const int64_t lo = cut[rk.lo * kmax], hi = cut[rk.hi * kmax];
                        ok = true;
                        if (hi - lo < Emitter::kFanCall) {
                            // Few: into the block, each cost computed as it goes.
                            ok = out.put(i, cellCand + lo, hi - lo,
                                         [=](int64_t x) { return morVen_ShortfallCost(s, cellWoe[lo + x] - wi, mbd); },
                                         fromSource);
                        } else {
                            // Most of them follow the trend and cost nothing (one end of the run):
                            // their costs are a block of zeros; the others' are computed.
                            if (!rk.zeroFound) zeroRanks(spec, work, e, s, &rk);
                            const int64_t zlo = cut[rk.zlo * kmax], zhi = cut[rk.zhi * kmax];
                            for (int64_t x = lo; x < hi && ok;) {
                                const bool zero = x >= zlo && x < zhi;
                                const int64_t count =
                                    std::min((zero ? zhi : x < zlo ? zlo : hi) - x, morVenArcWork::kBlock);
                                if (!zero)
                                    for (int64_t y = 0; y < count; ++y)
                                        fanCost[y] = morVen_ShortfallCost(s, cellWoe[x + y] - wi, mbd);
                                ok = out.fan(i, cellCand + x, zero ? zeros : fanCost, count, fromSource, &unmarked);
                                x += count;
                            }
                            // The arcs go into one end of the list: from lo on (a rising trend), or
                            // below hi.
                            if (unmarked && s > 0) markedFrom[cell] = std::min(markedFrom[cell], lo);
                            else if (unmarked) markedBelow[cell] = std::max(markedBelow[cell], hi);
                        }
                    } else {
                        // Below lo and from hi on: the costs are the losses of the bins the arcs
                        // go into.
                        const int64_t a = cellStart[cell], b = cellStart[cell + 1];
                        const int64_t below = cut[rk.lo * kmax], above = cut[rk.hi * kmax];
                        ok = out.fan(i, cellCand + a, cellLoss + a, below - a, fromSource, &unmarked);
                        if (unmarked) markedBelow[cell] = std::max(markedBelow[cell], below);
                        bool aboveUnmarked = false;
                        ok = ok && out.fan(i, cellCand + above, cellLoss + above, b - above, fromSource, &aboveUnmarked);
                        if (aboveUnmarked) markedFrom[cell] = std::min(markedFrom[cell], above);
                    }
                    if (!ok || !keptArc(i, kept, s)) return false;
                }
            }
        }
        return true;
    }

    // The binning graph by ranges (spec.mode MAIN, the weights of evidence ordered, a sink that
    // takes ranges). false when the build stopped.
    bool byRanges() {
        const morVenVarView& var = *spec.var;
        const int64_t K = cand.count, sinkNode = K + 1, kmax = work.kmax;
        const int32_t n = cand.n;
        const double* woe = cand.woe.get();
        const double mbd = var.minBinDiff;
        const bool trend = var.woetrend == 1;
        // The runs by end, and those of each end by weight of evidence (then by their order).
        int64_t* endOff = work.endOff.get();
        int64_t* endOrder = work.endOrder.get();
        std::fill(endOff, endOff + n + 2, 0);
        for (int64_t p = 0; p < cand.npairs; ++p) ++endOff[cand.pairend[p] + 1];
        for (int32_t e = 0; e <= n; ++e) endOff[e + 1] += endOff[e];
        for (int64_t p = 0; p < cand.npairs; ++p) endOrder[endOff[cand.pairend[p]]++] = p;
        for (int32_t e = n; e >= 0; --e) endOff[e + 1] = endOff[e];
        endOff[0] = 0;
        const int64_t* pairfirst = cand.pairfirst.get();
        for (int32_t e = 1; e <= n; ++e)
            std::sort(endOrder + endOff[e], endOrder + endOff[e + 1], [=](int64_t x, int64_t y) {
                const double wx = woe[pairfirst[x]], wy = woe[pairfirst[y]];
                return wx < wy || (wx == wy && x < y);
            });
        int64_t* tailOff = work.tailOff.get();
        int32_t* tails = work.tails.get();
        int32_t* below = work.below.get();
        int32_t* above = work.above.get();
        const int64_t* cellStart = work.cellStart.get();
        const int32_t* cellCand = work.cellCand.get();
        const double* cellLoss = work.cellLoss.get();
        for (int32_t e = 1; e < n; ++e) {
            if (timeUp()) return false;
            // The tails ending at e that reach the sink, by position, each position's by weight
            // of evidence.
            std::fill(tailOff, tailOff + kmax + 1, 0);
            auto eachTail = [&](auto f) {
                for (int64_t r = endOff[e]; r < endOff[e + 1]; ++r) {
                    const int64_t p = endOrder[r], first = pairfirst[p], klo = cand.pairklo[p];
                    for (int64_t i = first; i < pairfirst[p + 1]; ++i)
                        if (toSink[i]) f(i, klo + (i - first));
                }
            };
            eachTail([&](int64_t, int64_t k) { ++tailOff[k + 1]; });
            for (int64_t k = 0; k < kmax; ++k) tailOff[k + 1] += tailOff[k];
            eachTail([&](int64_t i, int64_t k) { tails[tailOff[k]++] = (int32_t)i; });
            for (int64_t k = kmax; k > 0; --k) tailOff[k] = tailOff[k - 1];
            tailOff[0] = 0;
            const int32_t s = spec.sign[e];
            for (int64_t q = 1; q < kmax; ++q) {
                const int32_t* t = tails + tailOff[q - 1];
                const int64_t nt = tailOff[q] - tailOff[q - 1];
                const int64_t cell = e * kmax + q, a = cellStart[cell], b = cellStart[cell + 1];
                if (nt == 0 || a == b) continue;
                // Heads by weight of evidence: the allowed prefix of the tails grows and the
                // allowed suffix shrinks as it rises, by the rules of morVen_ArcAllowed.
                int64_t pre = 0, suf = 0, arcs = 0;
                for (int64_t x = a; x < b; ++x) {
                    const double wj = woe[cellCand[x]];
                    int64_t lo = 0, hi = nt;
                    if (!trend || s > 0) {
                        while (pre < nt && wj - woe[t[pre]] - mbd > 0) ++pre;
                        lo = pre;
                    }
                    if (!trend || s < 0) {
                        while (suf < nt && !(wj - woe[t[suf]] + mbd < 0)) ++suf;
                        hi = std::max(suf, lo);
                    }
                    if (trend && s == 0) lo = 0, hi = nt;
                    below[x - a] = (int32_t)lo;
                    above[x - a] = (int32_t)hi;
                    arcs += lo + (nt - hi);
                }
                if (arcs == 0) continue;
                if ((out.rc = out.sink.addRanges(out.sink.arg, nt, t, b - a, cellCand + a, below, above,
                                                 cellLoss + a)))
                    return false;
                out.made += arcs;
            }
        }
        // The sink's arcs and the kept arcs, in the order of their tails.
        for (int64_t i = 0; i < K; ++i) {
            if ((i & 1023) == 0 && timeUp()) return false;
            if (!toSink[i]) continue;
            if (morVen_IsLast(var, cand, i) && !out.put(i, sinkNode, 0.0)) return false;
            if (spec.kept.count == 0 || cand.end[i] >= n) continue;
            if (!keptArc(i, keptFrom(spec.kept, i, &m, true), spec.sign[cand.end[i]])) return false;
        }
        return true;
    }

    // Whether the timer has expired (then the build stops with timeup set).
    bool timeUp() { return timeup = expired(timer); }
};

}  // namespace

int morVen_BuildArcs(const morVenGraphSpec& spec, morVenArcWork* work, morVenArcSink sink, morVenTimer timer,
                     bool* timeup, int64_t* made) {
    const morVenCand& cand = *spec.cand;
    const int64_t K = cand.count, kmax = work->kmax;
    bool* fromSource = work->fromSource.get();
    *timeup = false;
    if (made) *made = 0;
    std::memset(fromSource, 0, (size_t)K);
    for (int64_t c = 0; c < K && cand.start[c] == 0; ++c) fromSource[c] = cand.position[c] == 0;
    const int64_t cells = ((int64_t)cand.n + 1) * kmax;
    const bool ranges = work->ordered && spec.mode == MORVEN_ARCS_MAIN && sink.addRanges;
    if (ranges) {
        fillCells<false>(cand, work);
    } else if (work->ordered) {
        fillCells<true>(cand, work);
        // No arcs yet.
        std::copy(work->cellStart.get(), work->cellStart.get() + cells, work->markedBelow.get());
        std::copy(work->cellStart.get() + 1, work->cellStart.get() + cells + 1, work->markedFrom.get());
    }
    std::fill(work->zeros.get(), work->zeros.get() + morVenArcWork::kBlock, 0.0);

    Build build(spec, work, sink, timer);
    const bool done = ranges                                    ? build.byRanges()
                      : !work->ordered                          ? build.unordered()
                      : spec.mode == MORVEN_ARCS_FEASIBILITY ? build.ordered<true>()
                                                             : build.ordered<false>();
    Emitter& out = build.out;
    if (!done) {
        *timeup = build.timeup;
        return build.timeup ? 0 : out.rc;
    }
    const bool* toSink = work->toSink.get();
    for (int64_t c = 0; c < K && cand.start[c] == 0; ++c)
        if (cand.position[c] == 0 && toSink[c] && !out.put(K, c, morVen_SourceCost(cand, spec.mode, c))) return out.rc;
    out.flush();
    if (made) *made = out.made;
    return out.rc;
}
