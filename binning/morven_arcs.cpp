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

bool morVenArcWork::allocate(ZALLOC* a, const morVenCand& cand, int64_t kmax) {
    const int64_t K = cand.count, cells = ((int64_t)cand.n + 1) * std::max<int64_t>(kmax, 1);
    this->kmax = kmax;
    // Weights of evidence that are not finite have no order to go by: then every candidate is
    // tried.
    ordered = kmax > 0;
    for (int64_t c = 0; c < K && ordered; ++c) ordered = std::isfinite(cand.woe[c]);
    if (!(toSink.hold(a, K) && fromSource.hold(a, K) && from.hold(a, kBlock) && to.hold(a, kBlock) &&
          cost.hold(a, kBlock) && fanCost.hold(a, kBlock) && zeros.hold(a, kBlock) && highest.hold(a, cells) &&
          lowest.hold(a, cells) && chained.hold(a, cells) && cellStart.hold(a, cells + 1) &&
          cellCount.hold(a, cells) && cellCand.hold(a, K) && cellLoss.hold(a, K) && listPlace.hold(a, K) &&
          markedBelow.hold(a, cells) && markedFrom.hold(a, cells) && runOrder.hold(a, cand.npairs) &&
          rankWoe.hold(a, cand.npairs) && rankCut.hold(a, (cand.npairs + cand.n + 1) * std::max<int64_t>(kmax, 1))))
        return false;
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

void morVen_SweepToSink(const morVenGraphSpec& spec, morVenArcWork* work, morVenTimer timer, bool* timeup) {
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
    // Whether an arc whose weights of evidence differ by d (head's less tail's) across a boundary
    // of trend sign s is in the graph (of the chains alone: always). Whether an arc is in a graph
    // depends on d only, and monotonely (rising for one sign of the boundary, falling for the
    // other; for a graph without trend the one or the other): when some candidate of a cell
    // qualifies, the one of the highest or the one of the lowest weight of evidence does.
    const double mbd = var.minBinDiff;
    const int32_t woetrend = var.woetrend;
    const bool chainsOnly = !spec.sign, feasibility = spec.mode == MORVEN_ARCS_FEASIBILITY;
    auto joins = [=](int32_t s, double d) {
        return chainsOnly || (feasibility ? shortfallWithin(s, d, mbd) : morVen_ArcAllowed(woetrend, s, d, mbd));
    };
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
            for (int64_t i = cand.pairfirst[p + 1] - 1; i >= first; --i) {
                if ((i & 1023) == 0 && expired(timer)) {
                    *timeup = true;
                    return;
                }
                const int64_t k = i + shift, next = e * kmax + k + 1;
                bool chain, reach;
                if (e == n) {
                    // A run to the last fine bin has candidates only where a last bin may be.
                    chain = reach = morVen_IsLast(var, cand, i);
                } else if (k + 1 >= kmax || !chained[next]) {
                    chain = reach = false;   // every arc of a graph is part of a chain
                } else {
                    chain = true;
                    if (!ordered) {
                        reach = reachesByEach(spec, toSink, i);
                    } else {
                        const double hi = high[next];
                        reach = hi > -INFINITY && (joins(s, hi - W) || joins(s, low[next] - W));
                    }
                }
                // The kept arc out of i.
                while (m >= 0 && keptFrom[m] > i) --m;
                if (m >= 0 && keptFrom[m] == i && toSink[keptTo[m]]) reach = true;
                toSink[i] = reach;
                const int64_t at = cells + k;
                chained[at] = chained[at] || chain;
                if (!reach) continue;
                ++inCell[at];
                high[at] = std::max(high[at], W);
                low[at] = std::min(low[at], W);
            }
        }
    }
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
// the cell's position.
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
        std::copy(at + base + 1, at + base + 1 + kmax, row);
        for (int64_t r = cand.pairoff[st + 1] - 1; r >= cand.pairoff[st]; --r) {
            const int64_t p = w->runOrder[r], first = cand.pairfirst[p], klo = cand.pairklo[p];
            const double L = cand.loss[first];
            for (int64_t j = cand.pairfirst[p + 1] - 1; j >= first; --j) {
                if (!toSink[j]) continue;
                const int64_t e = --at[base + klo + (j - first) + 1];
                list[e] = (int32_t)j;
                place[j] = (int32_t)e;
                cellLoss[e] = L;
            }
            row -= kmax;
            std::copy(at + base + 1, at + base + 1 + kmax, row);
            rankWoe[r] = cand.woe[first];
        }
    }
    for (int64_t c = 0; c < cells; ++c) at[c] = at[c + 1];
    at[cells] = total;
}

// The first rank r of 0 .. R - 1 from which holds(woe[r]) holds, holding from there on (R when
// it holds nowhere), by halving.
template <class Holds>
inline int64_t firstRank(const double* woe, int64_t R, Holds holds) {
    int64_t a = 0, b = R;
    while (a < b) {
        const int64_t mid = a + (b - a) / 2;
        if (holds(woe[mid])) b = mid;
        else a = mid + 1;
    }
    return a;
}

// The weights of evidence of a list of the cells, read through the candidates it names.
struct CellWoe {
    const int32_t* cand;
    const double* woe;
    double operator[](int64_t x) const { return woe[cand[x]]; }
};


}  // namespace

int morVen_BuildArcs(const morVenGraphSpec& spec, morVenArcWork* work, morVenArcSink sink, morVenTimer timer,
                     bool* timeup, int64_t* made) {
    const morVenVarView& var = *spec.var;
    const morVenCand& cand = *spec.cand;
    const int64_t K = cand.count, sinkNode = K + 1, kmax = work->kmax;
    const bool* toSink = work->toSink.get();
    bool* fromSource = work->fromSource.get();
    *timeup = false;
    if (made) *made = 0;
    std::memset(fromSource, 0, (size_t)K);
    for (int64_t c = 0; c < K && cand.start[c] == 0; ++c) fromSource[c] = cand.position[c] == 0;
    const int64_t cells = ((int64_t)cand.n + 1) * kmax;
    int64_t* markedBelow = work->markedBelow.get();
    int64_t* markedFrom = work->markedFrom.get();
    if (work->ordered) {
        fillCells(cand, work);
        // No arcs yet.
        std::copy(work->cellStart.get(), work->cellStart.get() + cells, markedBelow);
        std::copy(work->cellStart.get() + 1, work->cellStart.get() + cells + 1, markedFrom);
    }
    const int32_t* listPlace = work->listPlace.get();
    const double mbd = var.minBinDiff;
    const int64_t* cellStart = work->cellStart.get();
    const int32_t* cellCand = work->cellCand.get();
    const CellWoe cellWoe{cellCand, cand.woe.get()};
    const double* cellLoss = work->cellLoss.get();
    double* fanCost = work->fanCost.get();
    double* zeros = work->zeros.get();
    std::fill(zeros, zeros + morVenArcWork::kBlock, 0.0);

    const double* rankWoe = work->rankWoe.get();
    const int32_t* rankCut = work->rankCut.get();
    // The run of the last tail whose ranks were found, where it ends, and its ranks: in the
    // feasibility graph lo .. hi within the tolerance, zlo .. zhi costing nothing; in the binning
    // graph the arcs go below lo and from hi on.
    int64_t run = 0, runEnd = -1, rowBase = 0, rLo = 0, rHi = 0, rZlo = 0, rZhi = 0;

    Emitter out(*work, sink);
    int64_t m = 0;
    for (int64_t i = 0; i < K; ++i) {
        if ((i & 1023) == 0 && expired(timer)) {
            *timeup = true;
            return 0;
        }
        if (!toSink[i]) continue;
        if (!fromSource[i]) {
            // Not marked by an arc into it (all of them come before i): reached when it lies in
            // the part of its cell's list that arcs handed over unmarked went into.
            if (!work->ordered) continue;
            const int64_t c = (int64_t)cand.start[i] * kmax + cand.position[i], x = listPlace[i];
            if (x >= markedBelow[c] && x < markedFrom[c]) continue;
        }
        if (morVen_IsLast(var, cand, i) && !out.put(i, sinkNode, 0.0)) return out.rc;
        const int64_t kept = keptFrom(spec.kept, i, &m, true);
        if (cand.end[i] >= cand.n) continue;   // a last bin: no arcs but the sink's
        const int32_t s = spec.sign[cand.end[i]];
        if (!work->ordered) {
            const bool stopped = eachNext(cand, i, [&](int64_t j) {
                double cost;
                if (!toSink[j] || !morVen_ArcCost(var, cand, s, spec.mode, i, j, j == kept, &cost)) return false;
                fromSource[j] = 1;
                return !out.put(i, j, cost);
            });
            if (stopped) return out.rc;
            continue;
        }
        const int64_t e = cand.end[i], q = (int64_t)cand.position[i] + 1;
        if (e >= cand.n || q >= kmax) continue;
        const double wi = cand.woe[i];
        if (i >= runEnd) {
            // A new run of tails: where its arcs end, by rank among the runs that begin at e
            // (whether an arc joins depends on the difference d only, monotonely).
            while (cand.pairfirst[run + 1] <= i) ++run;
            runEnd = cand.pairfirst[run + 1];
            const double* rw = rankWoe + cand.pairoff[e];
            const int64_t R = cand.pairoff[e + 1] - cand.pairoff[e];
            rowBase = (cand.pairoff[e] + e) * kmax;
            if (spec.mode == MORVEN_ARCS_FEASIBILITY) {
                // Within the tolerance: lo .. hi; of those, costing nothing: zlo .. zhi.
                if (s > 0) {
                    rLo = firstRank(rw, R, [=](double w) { return shortfallWithin(s, w - wi, mbd); });
                    rZlo = firstRank(rw, R, [=](double w) { return morVen_ShortfallCost(s, w - wi, mbd) == 0; });
                    rHi = rZhi = R;
                } else {
                    rLo = rZlo = 0;
                    rHi = firstRank(rw, R, [=](double w) { return !shortfallWithin(s, w - wi, mbd); });
                    rZhi = firstRank(rw, R, [=](double w) { return morVen_ShortfallCost(s, w - wi, mbd) != 0; });
                }
            } else if (var.woetrend == 1 && s > 0) {
                // Far enough above.
                rLo = 0;
                rHi = firstRank(rw, R, [=](double w) { return morVen_ArcAllowed(1, s, w - wi, mbd); });
            } else if (var.woetrend == 1) {
                // Far enough below.
                rLo = firstRank(rw, R, [=](double w) { return !morVen_ArcAllowed(1, s, w - wi, mbd); });
                rHi = R;
            } else {
                // Far enough below, and far enough above.
                rLo = firstRank(rw, R, [=](double w) { return !(w - wi + mbd < 0); });
                rHi = std::max(rLo, firstRank(rw, R, [=](double w) { return w - wi - mbd > 0; }));
            }
        }
        // The candidates there that reach the sink, by weight of evidence; the arcs are one or
        // two runs of the list, which end where the ranks found for i's run begin in it.
        const int64_t cell = e * kmax + q, a = cellStart[cell], b = cellStart[cell + 1];
        const int32_t* cut = rankCut + rowBase + q;   // the place of rank r in the list: cut[r * kmax]
        bool ok, unmarked = false;
        if (spec.mode == MORVEN_ARCS_FEASIBILITY) {
            const int64_t lo = cut[rLo * kmax], hi = cut[rHi * kmax];
            ok = true;
            if (hi - lo < Emitter::kFanCall) {
                // Few: into the block, each cost computed as it goes.
                ok = out.put(i, cellCand + lo, hi - lo,
                             [=](int64_t x) { return morVen_ShortfallCost(s, cellWoe[lo + x] - wi, mbd); }, fromSource);
            } else {
                // Most of them follow the trend and cost nothing (one end of the run): their
                // costs are a block of zeros; the others' are computed.
                const int64_t zlo = cut[rZlo * kmax], zhi = cut[rZhi * kmax];
                for (int64_t x = lo; x < hi && ok;) {
                    const bool zero = x >= zlo && x < zhi;
                    const int64_t count = std::min((zero ? zhi : x < zlo ? zlo : hi) - x, morVenArcWork::kBlock);
                    if (!zero)
                        for (int64_t y = 0; y < count; ++y) fanCost[y] = morVen_ShortfallCost(s, cellWoe[x + y] - wi, mbd);
                    ok = out.fan(i, cellCand + x, zero ? zeros : fanCost, count, fromSource, &unmarked);
                    x += count;
                }
                // The arcs go into one end of the list: from lo on (a rising trend), or below hi.
                if (unmarked && s > 0) markedFrom[cell] = std::min(markedFrom[cell], lo);
                else if (unmarked) markedBelow[cell] = std::max(markedBelow[cell], hi);
            }
        } else {
            // Below lo and from hi on: the costs are the losses of the bins the arcs go into.
            const int64_t below = cut[rLo * kmax], above = cut[rHi * kmax];
            ok = out.fan(i, cellCand + a, cellLoss + a, below - a, fromSource, &unmarked);
            if (unmarked) markedBelow[cell] = std::max(markedBelow[cell], below);
            bool aboveUnmarked = false;
            ok = ok && out.fan(i, cellCand + above, cellLoss + above, b - above, fromSource, &aboveUnmarked);
            if (aboveUnmarked) markedFrom[cell] = std::min(markedFrom[cell], above);
        }
        if (!ok) return out.rc;
        double cost;
        if (kept >= 0 && toSink[kept] && !morVen_ArcCost(var, cand, s, spec.mode, i, kept, false, &cost)) {
            morVen_ArcCost(var, cand, s, spec.mode, i, kept, true, &cost);
            fromSource[kept] = 1;
            if (!out.put(i, kept, cost)) return out.rc;
        }
    }
    for (int64_t c = 0; c < K && cand.start[c] == 0; ++c)
        if (cand.position[c] == 0 && toSink[c] && !out.put(K, c, morVen_SourceCost(cand, spec.mode, c))) return out.rc;
    out.flush();
    if (made) *made = out.made;
    return out.rc;
}
