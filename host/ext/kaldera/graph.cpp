#include "host/ext/kaldera/graph.h"

#include "host/ext/kaldera/arc_copy.h"

#include <algorithm>
#include <cfloat>
#include <functional>

namespace kldr {

static_assert(copy::kMark == 0x80000000u, "the checked copy marks heads as the graph does");

Graph::~Graph() {
    if (!source_) return;
    for (auto& b : heads_) source_->give(std::move(b));
    for (auto& b : tails_) source_->give(std::move(b));
    for (auto& b : costs_) source_->give(std::move(b));
    source_->give(std::move(inCost_));
    source_->give(std::move(first_));
    source_->give(std::move(ownFirst_));
    for (auto* v : {&rangeTails_, &rangeHeads_, &rangeBelow_, &rangeFrom_}) source_->give(std::move(*v));
    source_->give(std::move(rangeCost_));
}

void Graph::newBlock() {
    if (count_ == 0) {
        if (source_) first_ = source_->takeVector<int64_t>();
        // Entries are written as the tails come (noteTail); what the vector held is left.
        Spares::room(first_, (size_t)nodes_ + 1);
        if (first_.size() < (size_t)nodes_ + 1) first_.resize((size_t)nodes_ + 1);
    }
    if (count_ == kOwnCostArcs) {
        // Arcs from here on may share their heads' costs.
        if (source_) {
            inCost_ = source_->takeVector<double>();
            ownFirst_ = source_->takeVector<int64_t>();
        }
        Spares::room(inCost_, (size_t)nodes_);
        inCost_.assign((size_t)nodes_, std::bit_cast<double>(kNoCost));
        Spares::room(ownFirst_, (size_t)nodes_ + 1);
        if (ownFirst_.size() < (size_t)nodes_ + 1) ownFirst_.resize((size_t)nodes_ + 1);
        pastOwn_ = true;
        // In tail order the tails kept so far serve no more: their blocks take the next heads.
        if (ordered_) {
            if (source_)
                for (auto& b : tails_) source_->give(std::move(b));
            tails_.clear();
        }
    }
    auto words = [&] { return source_ ? source_->takeWords() : std::make_unique_for_overwrite<uint32_t[]>(kSize); };
    heads_.push_back(words());
    ownAtBlock_.push_back(owned_);
    if (!ordered_ || count_ < kOwnCostArcs) tails_.push_back(words());
}

void Graph::noteTail(int64_t from) {
    if (ordered_ && from > last_) {
        // The nodes in between have no arcs.
        std::fill(first_.begin() + (last_ + 1), first_.begin() + (from + 1), count_);
        if (pastOwn_) std::fill(ownFirst_.begin() + (last_ + 1), ownFirst_.begin() + (from + 1), owned_);
    } else if (ordered_) {
        writeTails();
    }
    last_ = from;
}

void Graph::seal() const {
    if (!ordered_) return;
    if (first_.size() < (size_t)nodes_ + 1) first_.assign((size_t)nodes_ + 1, 0);   // no arc yet
    std::fill(first_.begin() + (last_ + 1), first_.begin() + (nodes_ + 1), count_);
    if (pastOwn_) std::fill(ownFirst_.begin() + (last_ + 1), ownFirst_.begin() + (nodes_ + 1), owned_);
}

void Graph::noteBackward(int64_t from) { backTail_ = backTail_ == kNone ? from : kMany; }

void Graph::writeTails() {
    // Every block gets its tails, the one just begun included.
    for (size_t b = tails_.size(); b < heads_.size(); ++b)
        tails_.push_back(source_ ? source_->takeWords() : std::make_unique_for_overwrite<uint32_t[]>(kSize));
    for (int64_t u = 0; u <= last_; ++u)
        for (int64_t k = first(u); k < first(u + 1); ++k) tails_[(size_t)(k >> kBits)][k & kMask] = (uint32_t)u;
    ordered_ = false;
    std::vector<int64_t>().swap(first_);
    std::vector<int64_t>().swap(ownFirst_);
}

template <bool kByTail, class Head>
[[gnu::always_inline]] inline int64_t Graph::appendInOrder(int64_t a, const int64_t* F, const Head* T, const double* C,
                                                        int64_t count, bool* refused) {
    const int64_t at = count_ & kMask, base = count_ - at;
    if (at == 0 && (int64_t)heads_.size() == count_ >> kBits) newBlock();
    const uint64_t nodes = (uint64_t)nodes_;
    const int64_t m = std::min(count, kSize - at);
    // Every arc so far has its own cost (kOwnCostArcs is whole blocks): the list of costs runs
    // with the arcs of the block.
    const bool own = base < kOwnCostArcs;
    if (own && at == 0 && (int64_t)costs_.size() == count_ >> kBits)
        costs_.push_back(source_ ? source_->takeCosts() : std::make_unique_for_overwrite<double[]>(kSize));
    // What the loops read and write is held in registers: their stores cannot change it.
    uint32_t* const h = heads_.back().get() + at;
    uint32_t* const t = own ? tails_.back().get() + at : nullptr;
    double* const oc = own ? costs_.back().get() + at : nullptr;
    double* const into = inCost_.data();
    if (copy::kFast && own) {
        // Every arc checked and stored in one pass; where one is refused, out of tail order or
        // backward, the loops below go over the run again.
        bool fine;
        if constexpr (kByTail) fine = copy::block(F, T, C, m, nodes_, last_, t, h, oc);
        else fine = copy::fan(a, T, C, m, nodes_, a == backTail_ ? -1 : a, t, h, oc);
        if (fine) {
            if constexpr (kByTail) noteTails(F, m);
            else if (a != last_) noteTails(&a, 1);
            count_ += m;
            owned_ = count_;
            return m;
        }
    }
    int64_t e = 0;
    if (kByTail && own) {
        // Many tails of a few arcs each: one loop over the arcs, a new tail taken as it comes.
        int64_t u = last_;
        for (; e < m; ++e) {
            const int64_t f = F[e];
            if (f != u) {
                if (f < u) break;   // out of tail order: the caller goes on (a is at least last_)
                if ((uint64_t)f >= nodes) {
                    *refused = true;
                    break;
                }
                // Where the node's arcs begin; the nodes in between have none.
                while (u < f) first_[(size_t)++u] = count_ + e;
                last_ = u;
            }
            const int64_t b = (int64_t)T[e];
            if (((uint64_t)b >= nodes) | !costUsable(C[e])) {
                *refused = true;
                break;
            }
            if (b <= u && u != backTail_) noteBackward(u);
            t[e] = (uint32_t)u;
            h[e] = (uint32_t)b | kOwnCost;
            oc[e] = C[e];
        }
        owned_ = count_ + e;
        count_ += e;
        return e;
    }
    for (;;) {
        if (a != last_) {
            // Where the node's arcs begin; the nodes in between have none. (The place of the
            // own costs is the first arc's number while every arc has its own.)
            if (own) {
                for (int64_t u = last_ + 1; u <= a; ++u) first_[(size_t)u] = count_ + e;
            } else {
                for (int64_t u = last_ + 1; u <= a; ++u) {
                    first_[(size_t)u] = count_ + e;
                    ownFirst_[(size_t)u] = owned_;
                }
            }
            last_ = a;
        }
        int64_t lowest = a + 1;
        if (own) {
            for (; e < m && (!kByTail || F[e] == a); ++e) {
                const int64_t b = (int64_t)T[e];
                if (((uint64_t)b >= nodes) | !costUsable(C[e])) {
                    *refused = true;
                    break;
                }
                lowest = std::min(lowest, b);
                t[e] = (uint32_t)a;
                h[e] = (uint32_t)b | kOwnCost;
                oc[e] = C[e];
            }
        } else {
            // A cost equal to the one kept for its head is usable, as that one was; another is
            // looked at.
            for (; e < m && (!kByTail || F[e] == a); ++e) {
                const int64_t b = (int64_t)T[e];
                if ((uint64_t)b >= nodes) {
                    *refused = true;
                    break;
                }
                lowest = std::min(lowest, b);
                uint32_t w = (uint32_t)b;
                const uint64_t cb = std::bit_cast<uint64_t>(C[e]), db = std::bit_cast<uint64_t>(into[b]);
                if (cb != db) {
                    if (!costUsable(cb)) {
                        *refused = true;
                        break;
                    }
                    if (db == kNoCost) {
                        into[b] = C[e];
                    } else {
                        w |= kOwnCost;
                        pushCost(C[e]);
                    }
                }
                h[e] = w;
            }
        }
        if (lowest <= a && a != backTail_) noteBackward(a);
        if (!kByTail || e == m || *refused) break;
        // The next tail's arcs, in the same block.
        a = F[e];
        if ((uint64_t)a >= nodes) {
            *refused = true;
            break;
        }
        if (a < last_) break;   // out of tail order: the caller goes on
    }
    if (own) owned_ = count_ + e;
    count_ += e;
    return e;
}

void Graph::noteTails(const int64_t* F, int64_t m) {
    // The arcs that go on with the last tail's; the first arc of each new tail, written from
    // the last arc back (each tail keeps its first); then each node between the tails gets
    // the first arc of the next tail, going down.
    int64_t e0 = 0;
    while (e0 < m && F[e0] == last_) ++e0;
    if (e0 == m) return;
    int64_t* const first = first_.data();
    const int64_t top = F[m - 1];
    std::fill(first + (last_ + 1), first + (top + 1), -1);
    for (int64_t e = m - 1; e >= e0; --e) first[F[e]] = count_ + e;
    for (int64_t u = top, next = 0; u > last_; --u) {
        const int64_t k = first[u] < 0 ? next : first[u];
        first[u] = k;
        next = k;
    }
    last_ = top;
}

int64_t Graph::add(int64_t n, const int64_t* from, const int64_t* to, const double* cost) {
    const uint64_t nodes = (uint64_t)nodes_;
    int64_t i = 0;
    // In tail order a block's arcs go in one loop per tail; the first arc out of order goes on
    // below.
    while (i < n && ordered_ && !ownCosts_) {
        const int64_t a = from[i];
        if ((uint64_t)a >= nodes) return i;
        if (a < last_) break;
        bool refused = false;
        i += appendInOrder<true>(a, from + i, to + i, cost + i, n - i, &refused);
        if (refused) return i;
    }
    for (; i < n; ++i) {
        if ((uint64_t)from[i] >= nodes || (uint64_t)to[i] >= nodes || !costUsable(std::bit_cast<uint64_t>(cost[i])))
            return i;
        add(from[i], to[i], cost[i]);
    }
    return n;
}

int64_t Graph::addFrom(int64_t from, int64_t n, const int32_t* to, const double* cost) {
    const uint64_t nodes = (uint64_t)nodes_;
    if ((uint64_t)from >= nodes) return 0;
    int64_t i = 0;
    if (ordered_ && !ownCosts_ && from >= last_) {
        bool refused = false;
        while (i < n && !refused) i += appendInOrder<false>(from, nullptr, to + i, cost + i, n - i, &refused);
        return i;
    }
    for (; i < n; ++i) {
        if ((uint64_t)(int64_t)to[i] >= nodes || !costUsable(std::bit_cast<uint64_t>(cost[i]))) return i;
        add(from, to[i], cost[i]);
    }
    return n;
}

int64_t Graph::addRanges(int64_t nTails, const int32_t* tails, int64_t nHeads, const int32_t* heads,
                         const int32_t* below, const int32_t* from, const double* cost) {
    if (ranges_.empty() && source_) {
        // The lists of the last graph's ranges, emptied: their memory is mapped already. Room
        // for as many tails and heads as nodes (a graph whose nodes are each a tail of one set
        // and a head of one set needs no more) rather than growing by copies.
        for (auto* v : {&rangeTails_, &rangeHeads_, &rangeBelow_, &rangeFrom_}) {
            *v = source_->takeVector<int32_t>();
            v->clear();
            Spares::room(*v, (size_t)nodes_);
        }
        rangeCost_ = source_->takeVector<double>();
        rangeCost_.clear();
        Spares::room(rangeCost_, (size_t)nodes_);
    }
    int64_t firstHead = nodes_, arcs = 0;
    for (int64_t x = 0; x < nHeads; ++x) {
        firstHead = std::min<int64_t>(firstHead, heads[x]);
        arcs += below[x] + (nTails - from[x]);
    }
    ranges_.push_back({(int64_t)rangeTails_.size(), nTails, (int64_t)rangeHeads_.size(), nHeads, firstHead});
    rangeTails_.insert(rangeTails_.end(), tails, tails + nTails);
    rangeHeads_.insert(rangeHeads_.end(), heads, heads + nHeads);
    rangeBelow_.insert(rangeBelow_.end(), below, below + nHeads);
    rangeFrom_.insert(rangeFrom_.end(), from, from + nHeads);
    rangeCost_.insert(rangeCost_.end(), cost, cost + nHeads);
    rangeArcs_ += arcs;
    return arcs;
}

Arc Graph::arc(int64_t k) const {
    int64_t from;
    if (ordered_) {
        // The last node whose first arc is at or before k.
        from = (int64_t)(std::upper_bound(first_.begin(), first_.begin() + (last_ + 1), k) - first_.begin()) - 1;
    } else {
        from = tails_[(size_t)(k >> kBits)][k & kMask];
    }
    const uint32_t* h = heads_[(size_t)(k >> kBits)].get();
    const uint32_t w = h[k & kMask];
    const int64_t to = w & ~kOwnCost;
    if (!(w & kOwnCost)) return {from, to, inCost_[(size_t)to]};
    int64_t own = ownAtBlock_[(size_t)(k >> kBits)];
    for (int64_t i = 0; i < (k & kMask); ++i) own += (h[i] & kOwnCost) != 0;
    return {from, to, ownCost(own)};
}

int64_t Graph::addOrKeepCheaper(int64_t from, int64_t to, double cost) {
    auto [it, fresh] = pairIndex_.try_emplace({from, to}, count_);
    if (fresh) return add(from, to, cost);
    // Every arc has its own cost: the pair's is the arc's number in the list.
    double& c = costs_[(size_t)(it->second >> kBits)][it->second & kMask];
    if (cost < c) c = cost;
    return it->second;
}

namespace {

// The arcs of a graph in tail order, read where the graph keeps them.
struct GraphArcs {
    const Graph& g;
    // Call f(head, cost) for each arc of u, in the order the arcs were added.
    template <class F>
    [[gnu::always_inline]] void of(int64_t u, F f) const {
        g.arcsOf(u, f);
    }
};

// The arcs of a graph out of tail order, grouped by tail node in the search's work arrays.
struct IndexedArcs {
    const SearchScratch& s;
    template <class F>
    void of(int64_t u, F f) const {
        const int64_t* head = s.head.data();
        const double* cost = s.cost.data();
        for (int64_t k = s.first[(size_t)u]; k < s.first[(size_t)u + 1]; ++k) f(head[k], cost[k]);
    }
};

// Arcs by tail node, each node's arcs in insertion order (a stable counting sort).
void indexArcs(const Graph& g, SearchScratch& s) {
    const int64_t n = g.nodes(), m = g.arcs() + g.rangeArcs();
    s.first.assign((size_t)n + 1, 0);
    g.eachArc([&](int64_t from, int64_t, double) { ++s.first[(size_t)from + 1]; });
    for (int64_t v = 0; v < n; ++v) s.first[(size_t)v + 1] += s.first[(size_t)v];
    s.next.assign(s.first.begin(), s.first.end() - 1);
    if ((int64_t)s.head.size() < m) {
        s.head.resize((size_t)m);
        s.cost.resize((size_t)m);
    }
    g.eachArc([&](int64_t from, int64_t to, double cost) {
        int64_t at = s.next[(size_t)from]++;
        s.head[(size_t)at] = to;
        s.cost[(size_t)at] = cost;
    });
}

// Dijkstra's method with a binary heap of (distance, node), smallest first.
template <class Arcs>
void dijkstra(const Arcs& arcs, int64_t source, double* dist, int64_t* pred, SearchScratch& s, ShortPaths& sp) {
    s.settled.assign(sp.dist.size(), 0);
    auto& heap = s.heap;
    heap.clear();
    const auto later = std::greater<std::pair<double, int64_t>>();
    dist[source] = 0.0;
    heap.push_back({0.0, source});
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        auto [d, u] = heap.back();
        heap.pop_back();
        if (s.settled[(size_t)u] || d > dist[u]) continue;
        s.settled[(size_t)u] = 1;
        ++sp.reached;
        arcs.of(u, [&](int64_t v, double c) {
            if (s.settled[(size_t)v]) return;
            const double nd = d + c;
            if (nd < dist[v]) {
                dist[v] = nd;
                if (pred) pred[v] = u;
                heap.push_back({nd, v});
                std::push_heap(heap.begin(), heap.end(), later);
            }
        });
    }
}

// The arc u -> v at cost c, du being u's distance, in a pass that keeps predecessors: a
// shorter distance takes v; an equal one gives v the predecessor Dijkstra's method settles
// first (see inNodeOrder). dist(v) is where node v's distance is kept.
template <class Dist>
[[gnu::always_inline]] inline void relaxKeepingPred(Dist dist, int64_t* pred, int64_t source, int64_t u, double du,
                                                    int64_t v, double c) {
    const double nd = du + c;
    double& dv = dist(v);
    if (!(nd <= dv)) return;   // most arcs: one comparison
    if (nd < dv) {
        dv = nd;
        pred[v] = u;
    } else if (du < dv) {
        // Only a predecessor of a larger distance than du's can give way (its distance is at
        // most dv): none when the arc costs nothing, and never the source.
        const int64_t p = pred[v];
        if (p >= 0 && p != source && du < dist(p)) pred[v] = u;
    }
}

// No range sets: nothing to do before a node's turn.
struct NoRanges {
    void before(int64_t) {}
};

// The arcs of a graph's range sets, taken into the pass in node order: before the turn of a
// set's first head every tail of the set has its final distance (the tails come before the
// heads), so the set is taken in then, each head given the best tail of its two parts.
template <class Dist>
class RangePass {
public:
    RangePass(const Graph& g, Dist dist, int64_t* pred, int64_t source, double unreachable, SearchScratch& s)
        : g_(g), dist_(dist), pred_(pred), source_(source), unreachable_(unreachable), best_(s.best) {
        const auto& sets = g.rangeSets();
        order_.resize(sets.size());
        for (size_t i = 0; i < sets.size(); ++i) order_[i] = (int64_t)i;
        std::stable_sort(order_.begin(), order_.end(),
                         [&](int64_t a, int64_t b) { return sets[(size_t)a].firstHead < sets[(size_t)b].firstHead; });
    }
    // Before the turn of node u: the sets whose first head is u (or earlier).
    void before(int64_t u) {
        const auto& sets = g_.rangeSets();
        while (next_ < order_.size() && sets[(size_t)order_[next_]].firstHead <= u) take(sets[(size_t)order_[next_++]]);
    }

private:
    // Whether tail a of distance da is settled before tail b of distance db by Dijkstra's method:
    // the source first, then by distance, then by number.
    bool first(double da, int64_t a, double db, int64_t b) const {
        if (a == source_ || b == source_) return a == source_ && b != source_;
        return da < db || (da == db && a < b);
    }
    void take(const Graph::RangeSet& r) {
        const int32_t* tails = g_.rangeTails(r);
        const int64_t m = r.tails;
        // best_[i]: the first settled reached tail of tails[0 .. i - 1] (i <= m), and from
        // m + 1 on, best_[m + 1 + i] of tails[i .. m - 1]; node -1: none reached.
        best_.resize((size_t)(2 * m + 2));
        auto* pre = best_.data();
        auto* suf = best_.data() + m + 1;
        // Tail t when reached and settled before the best b so far, else b.
        auto better = [&](int64_t t, const std::pair<double, int64_t>& b) {
            const double d = dist_(t);
            return d < unreachable_ && (b.second < 0 || first(d, t, b.first, b.second)) ? std::pair<double, int64_t>{d, t}
                                                                                       : b;
        };
        pre[0] = suf[m] = {0.0, -1};
        for (int64_t i = 0; i < m; ++i) pre[i + 1] = better(tails[i], pre[i]);
        for (int64_t i = m - 1; i >= 0; --i) suf[i] = better(tails[i], suf[i + 1]);
        const int32_t* heads = g_.rangeHeads(r);
        const int32_t* below = g_.rangeBelow(r);
        const int32_t* from = g_.rangeFrom(r);
        const double* cost = g_.rangeCost(r);
        for (int64_t x = 0; x < r.heads; ++x) {
            const auto& a = pre[below[x]];
            const auto& b = suf[from[x]];
            const auto& t = a.second < 0 ? b : b.second < 0 ? a : first(b.first, b.second, a.first, a.second) ? b : a;
            if (t.second < 0) continue;
            const int64_t v = heads[x];
            const double nd = t.first + cost[x];
            double& dv = dist_(v);
            if (nd < dv) {
                dv = nd;
                if (pred_) pred_[v] = t.second;
            } else if (pred_ && nd == dv) {
                // The arcs into v taken before may come from later nodes than this tail.
                const int64_t p = pred_[v];
                if (p >= 0 && first(t.first, t.second, dist_(p), p)) pred_[v] = t.second;
            }
        }
    }

    const Graph& g_;
    Dist dist_;
    int64_t* pred_;
    int64_t source_;
    double unreachable_;   // the distance of a node not reached
    std::vector<std::pair<double, int64_t>>& best_;
    std::vector<int64_t> order_;
    size_t next_ = 0;
};

// One pass in node order, the source first; every arc that does not leave the source goes to
// a later node, so a node's distance is final when its turn comes. Where a node is reached
// again at its distance, the predecessor Dijkstra's method settles first is kept: the source,
// else the one of smaller distance (the one of smaller number came earlier in this pass).
// dist(v) is where node v's distance is kept. ranges.before(u) takes in, before u's turn, the
// arcs of range sets whose first head is u.
template <class Arcs, class Dist, class Ranges = NoRanges>
void inNodeOrder(const Arcs& arcs, int64_t n, int64_t source, double unreachable, Dist dist, int64_t* pred,
                 int64_t* reached, Ranges ranges = {}) {
    // The values the inner loop uses are copied in, so that its stores leave them in registers.
    auto relax = [&arcs, dist, pred, source](int64_t u) {
        const double du = dist(u);
        if (!pred) {
            arcs.of(u, [dist, du](int64_t v, double c) {
                const double nd = du + c;
                double& dv = dist(v);
                if (nd < dv) dv = nd;
            });
            return;
        }
        arcs.of(u, [dist, pred, source, du, u](int64_t v, double c) {
            relaxKeepingPred(dist, pred, source, u, du, v, c);
        });
    };
    dist(source) = 0.0;
    *reached = 1;
    relax(source);
    for (int64_t u = 0; u < n; ++u) {
        ranges.before(u);
        if (u == source || !(dist(u) < unreachable)) continue;
        ++*reached;
        relax(u);
    }
}

// The pass of inNodeOrder over a graph whose arcs all keep their tails (ownOnly): the source's
// arcs, then every other arc in the order added, which is node order. An arc out of a node
// not reached changes nothing: its tail's distance is unreachable (above every distance
// found, with unreachable above 0), so the arc finds none shorter, nor an equal one that its
// tail's could win. No loop per node: a node's arcs run on into the next node's.
void inArcOrder(const Graph& g, int64_t source, double unreachable, double* dist, int64_t* pred, int64_t* reached) {
    const int64_t own0 = g.firstOf(source), own1 = g.firstOf(source + 1);
    auto pass = [&](auto relax) {
        g.ownArcs(own0, own1, relax);
        g.ownArcs(0, own0, relax);
        g.ownArcs(own1, g.arcs(), relax);
    };
    dist[source] = 0.0;
    if (!pred) {
        pass([dist](int64_t u, int64_t v, double c) {
            const double nd = dist[u] + c;
            if (nd < dist[v]) dist[v] = nd;
        });
    } else {
        const auto at = [dist](int64_t v) -> double& { return dist[v]; };
        pass([at, pred, source](int64_t u, int64_t v, double c) {
            relaxKeepingPred(at, pred, source, u, at(u), v, c);
        });
    }
    int64_t r = 0;
    for (int64_t v = 0, n = g.nodes(); v < n; ++v) r += dist[v] < unreachable;
    *reached = r;
}

}  // namespace

ShortPaths shortestPaths(const Graph& g, int64_t source, bool keepPred, double unreachable,
                         SearchScratch* scratch, Method method, Spares* spares) {
    SearchScratch local;
    SearchScratch& s = scratch ? *scratch : local;
    ShortPaths sp;
    sp.source = source;
    if (spares) {
        sp.dist = spares->takeVector<double>();
        if (keepPred) sp.pred = spares->takeVector<int64_t>();
    }
    Spares::room(sp.dist, (size_t)g.nodes());
    sp.dist.assign((size_t)g.nodes(), unreachable);
    if (keepPred) {
        Spares::room(sp.pred, (size_t)g.nodes());
        sp.pred.assign((size_t)g.nodes(), -1);
    }
    double* dist = sp.dist.data();
    int64_t* pred = keepPred ? sp.pred.data() : nullptr;
    sp.inOrder = method == Method::Automatic && g.forwardFrom(source);

    const int64_t n = g.nodes();
    auto run = [&](const auto& arcs) {
        if (sp.inOrder) inNodeOrder(arcs, n, source, unreachable, [dist](int64_t v) -> double& { return dist[v]; },
                                    pred, &sp.reached);
        else dijkstra(arcs, source, dist, pred, s, sp);
    };
    // Arcs that came in tail order are read where they are; others are indexed first. Range
    // sets are taken in by the pass in node order, else indexed with the other arcs.
    if (g.hasRanges() && sp.inOrder && g.tailOrdered()) {
        g.seal();
        const auto at = [dist](int64_t v) -> double& { return dist[v]; };
        inNodeOrder(GraphArcs{g}, n, source, unreachable, at, pred, &sp.reached,
                    RangePass<decltype(at)>(g, at, pred, source, unreachable, s));
    } else if (g.tailOrdered() && !g.hasRanges()) {
        g.seal();
        if (sp.inOrder && g.ownOnly() && unreachable > 0) inArcOrder(g, source, unreachable, dist, pred, &sp.reached);
        else run(GraphArcs{g});
    } else {
        indexArcs(g, s);
        run(IndexedArcs{s});
    }
    return sp;
}

std::vector<int64_t> pathTo(const ShortPaths& sp, int64_t target, double unreachable) {
    std::vector<int64_t> path;
    if (target < 0 || target >= (int64_t)sp.dist.size() || sp.pred.empty()) return path;
    if (!(sp.dist[(size_t)target] < unreachable)) return path;
    for (int64_t v = target; v != -1; v = sp.pred[(size_t)v]) path.push_back(v);
    return path;
}

}  // namespace kldr
