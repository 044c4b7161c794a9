// KALDERA's graph and its shortest-path search, apart from the extension's objects.
#pragma once

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kldr {

struct Arc {
    int64_t from;   // tail node
    int64_t to;     // head node
    double cost;    // not negative, finite
};

// Memory that graphs and searches hand back when they go, for the next ones of the same owner:
// blocks of arc storage and per-node arrays. A run of graphs then reuses memory that is
// already mapped instead of faulting in fresh pages.
class Spares {
public:
    static constexpr int kBits = 14;
    static constexpr int64_t kSize = (int64_t)1 << kBits;   // entries per block

    std::unique_ptr<uint32_t[]> takeWords() { return takeBlock(words_); }
    std::unique_ptr<double[]> takeCosts() { return takeBlock(costs_); }
    void give(std::unique_ptr<uint32_t[]> b) { words_.push_back(std::move(b)); }
    void give(std::unique_ptr<double[]> b) { costs_.push_back(std::move(b)); }
    // A vector given back before, as it was (empty when there is none).
    template <class T>
    std::vector<T> takeVector() {
        auto& spare = vectors<T>();
        if (spare.empty()) return {};
        std::vector<T> v = std::move(spare.back());
        spare.pop_back();
        return v;
    }
    template <class T>
    void give(std::vector<T>&& v) {
        if (v.capacity()) vectors<T>().push_back(std::move(v));
    }
    // Room in v for n elements and a quarter more, when it has less (what it held is then
    // dropped): the next graphs of a run, a little larger, find their memory there, mapped
    // already, instead of moving to fresh memory (room never written is never mapped).
    template <class T>
    static void room(std::vector<T>& v, size_t n) {
        if (v.capacity() >= n) return;
        v.clear();
        v.reserve(n + n / 4);
    }

private:
    template <class T>
    static std::unique_ptr<T[]> takeBlock(std::vector<std::unique_ptr<T[]>>& spare) {
        if (spare.empty()) return std::make_unique_for_overwrite<T[]>(kSize);
        auto b = std::move(spare.back());
        spare.pop_back();
        return b;
    }
    template <class T>
    std::vector<std::vector<T>>& vectors() {
        if constexpr (std::is_same_v<T, double>) return doubles_;
        else if constexpr (std::is_same_v<T, int32_t>) return int32s_;
        else return ints_;
    }
    std::vector<std::unique_ptr<uint32_t[]>> words_;
    std::vector<std::unique_ptr<double[]>> costs_;
    std::vector<std::vector<double>> doubles_;
    std::vector<std::vector<int64_t>> ints_;
    std::vector<std::vector<int32_t>> int32s_;
};

// A directed graph on nodes 0 .. nodes - 1 (at most kMaxNodes); arcs are kept in the order they
// were added, in blocks that never move (a large graph grows without copying its arcs).
//
// An arc takes 4 bytes: its head. Its cost is the cost of the first arc that went into the
// same head, unless the head's word is marked, in which case the cost is the next of the
// graph's own list of costs (in the order of the arcs). Graphs whose arcs into a node mostly
// cost the same are thus kept small; no arc loses a bit of its cost. The first kOwnCostArcs
// arcs keep their costs in the list all the same: a graph that small is built and searched
// without looking a cost up by its head.
//
// While every arc's tail is at least the tail of the arc before it ("tail order"), the graph
// keeps, instead of each arc's tail, where each node's arcs begin: the arcs are then already
// grouped by tail node and a search needs no index of its own. The first arc out of order
// writes the tails of the arcs so far and the graph keeps one tail per arc from then on.
// The graph also notes whether its arcs, apart from those out of one node, all go from a lower
// to a higher node number: a search from that node then needs one pass in node order.
class Graph {
public:
    static constexpr int64_t kMaxNodes = 0x7FFFFFFF;

    // spares: where its memory comes from and goes back to (null: the heap). ownCosts: every
    // arc keeps a cost of its own (so that addOrKeepCheaper can lower it).
    explicit Graph(int64_t nodes, Spares* spares = nullptr, bool ownCosts = false)
        : nodes_(nodes), source_(spares), ownCosts_(ownCosts) {}
    ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    int64_t nodes() const { return nodes_; }
    int64_t arcs() const { return count_; }

    // Append an arc (the caller has checked the nodes and the cost); its number.
    int64_t add(int64_t from, int64_t to, double cost) {
        const int64_t at = count_ & kMask;
        if (at == 0 && (int64_t)heads_.size() == count_ >> kBits) newBlock();
        if (from != last_) noteTail(from);
        if (from >= to && from != backTail_) noteBackward(from);
        uint32_t word = (uint32_t)to;
        if (ownCosts_ || count_ < kOwnCostArcs) {
            word |= kOwnCost;
            pushCost(cost);
        } else if (double& into = inCost_[(size_t)to]; std::bit_cast<uint64_t>(cost) != std::bit_cast<uint64_t>(into)) {
            if (std::bit_cast<uint64_t>(into) == kNoCost) {
                into = cost;   // the first arc into the node
            } else {
                word |= kOwnCost;
                pushCost(cost);
            }
        }
        heads_.back()[at] = word;
        if (!ordered_ || count_ < kOwnCostArcs) tails_.back()[at] = (uint32_t)from;
        return count_++;
    }
    // Append n arcs as n calls of add would, up to the first whose nodes are outside the graph
    // or whose cost is negative, infinite or missing; the arcs appended.
    int64_t add(int64_t n, const int64_t* from, const int64_t* to, const double* cost);
    // Append n arcs out of one tail as n calls of add would (the same stop at a refused arc);
    // the arcs appended.
    int64_t addFrom(int64_t from, int64_t n, const int32_t* to, const double* cost);
    Arc arc(int64_t k) const;
    // Add an arc unless the pair already has one; a cheaper cost replaces the kept one. The
    // number of the pair's arc. Only for a graph made with ownCosts.
    int64_t addOrKeepCheaper(int64_t from, int64_t to, double cost);

    // Arcs given as ranges of a list of tails: each heads[x] (x = 0 .. nHeads - 1) gets an arc
    // from each of tails[0 .. below[x] - 1] and of tails[from[x] .. nTails - 1], of cost[x]. The
    // caller has checked the nodes, the costs, 0 <= below[x] <= from[x] <= nTails, and that
    // every tail comes before every head. A search takes, for each head, the best tail of the
    // two parts from their best of every prefix and suffix of the list, instead of trying each
    // arc. The arcs added. Throws std::bad_alloc.
    int64_t addRanges(int64_t nTails, const int32_t* tails, int64_t nHeads, const int32_t* heads, const int32_t* below,
                      const int32_t* from, const double* cost);
    // The arcs added as ranges (not numbered with the others: arcs() and arc(k) are of those
    // added one by one or in blocks).
    int64_t rangeArcs() const { return rangeArcs_; }
    bool hasRanges() const { return !ranges_.empty(); }
    // A set of arcs given as ranges: its tails rangeTails_[tail0 .. tail0 + tails - 1] and its
    // heads, parts and costs at head0 .. head0 + heads - 1; firstHead the lowest head.
    struct RangeSet {
        int64_t tail0, tails, head0, heads, firstHead;
    };
    const std::vector<RangeSet>& rangeSets() const { return ranges_; }
    const int32_t* rangeTails(const RangeSet& r) const { return rangeTails_.data() + r.tail0; }
    const int32_t* rangeHeads(const RangeSet& r) const { return rangeHeads_.data() + r.head0; }
    const int32_t* rangeBelow(const RangeSet& r) const { return rangeBelow_.data() + r.head0; }
    const int32_t* rangeFrom(const RangeSet& r) const { return rangeFrom_.data() + r.head0; }
    const double* rangeCost(const RangeSet& r) const { return rangeCost_.data() + r.head0; }

    // Whether the arcs came in tail order.
    bool tailOrdered() const { return ordered_; }
    // Whether the order "source, then every other node by number" has every arc that does not
    // leave the source going from an earlier to a later node.
    bool forwardFrom(int64_t source) const { return backTail_ == kNone || backTail_ == source; }

    // Before a search in tail order: where the nodes after the last tail begin (none has arcs).
    void seal() const;
    // In tail order and sealed: f(head, cost) for each arc of u, in the order they were added.
    template <class F>
    [[gnu::always_inline]] void arcsOf(int64_t u, F f) const {
        if (first_[(size_t)u + 1] <= kOwnCostArcs) {
            // Every arc has its own cost, kept at the arc's own number.
            for (int64_t k = first_[(size_t)u], end = first_[(size_t)u + 1]; k < end;) {
                const int64_t n = std::min(end - k, kSize - (k & kMask));
                const uint32_t* h = heads_[(size_t)(k >> kBits)].get() + (k & kMask);
                const double* c = costs_[(size_t)(k >> kBits)].get() + (k & kMask);
                for (int64_t i = 0; i < n; ++i) f((int64_t)(h[i] & ~kOwnCost), c[i]);
                k += n;
            }
            return;
        }
        const double* into = inCost_.data();
        // The own costs of the arcs, read along (the first of u's, then each next one). Up to
        // the first kOwnCostArcs arcs, an arc's own cost is at the arc's own number.
        const int64_t own = first_[(size_t)u] <= kOwnCostArcs ? first_[(size_t)u] : ownFirst_[(size_t)u];
        size_t ownBlockAt = (size_t)(own >> kBits);
        const double* ownBlock = ownBlockAt < costs_.size() ? costs_[ownBlockAt].get() : nullptr;
        int64_t ownAt = own & kMask;
        for (int64_t k = first_[(size_t)u], end = first_[(size_t)u + 1]; k < end;) {
            const int64_t n = std::min(end - k, kSize - (k & kMask));
            const uint32_t* h = heads_[(size_t)(k >> kBits)].get() + (k & kMask);
            for (int64_t i = 0; i < n; ++i) {
                const uint32_t w = h[i];
                const int64_t v = w & ~kOwnCost;
                if (!(w & kOwnCost)) {
                    f(v, into[v]);
                    continue;
                }
                f(v, ownBlock[ownAt]);
                if (++ownAt == kSize) {
                    ownAt = 0;
                    ++ownBlockAt;
                    ownBlock = ownBlockAt < costs_.size() ? costs_[ownBlockAt].get() : nullptr;
                }
            }
            k += n;
        }
    }
    // Whether the graph is in tail order and every arc keeps its own cost (and its tail).
    bool ownOnly() const { return ordered_ && !pastOwn_; }
    // Sealed: the first arc of node u (u up to nodes()).
    int64_t firstOf(int64_t u) const { return first_[(size_t)u]; }
    // ownOnly: f(tail, head, cost) for arcs k0 .. k1 - 1, in one run over the arcs.
    template <class F>
    [[gnu::always_inline]] void ownArcs(int64_t k0, int64_t k1, F f) const {
        for (int64_t k = k0; k < k1;) {
            const int64_t n = std::min(k1 - k, kSize - (k & kMask));
            const size_t b = (size_t)(k >> kBits);
            const uint32_t* t = tails_[b].get() + (k & kMask);
            const uint32_t* h = heads_[b].get() + (k & kMask);
            const double* c = costs_[b].get() + (k & kMask);
            for (int64_t i = 0; i < n; ++i) f((int64_t)t[i], (int64_t)(h[i] & ~kOwnCost), c[i]);
            k += n;
        }
    }
    // f(from, to, cost) for every arc: those added one by one or in blocks in the order they
    // were added, then those added as ranges.
    template <class F>
    void eachArc(F&& f) const {
        eachListedArc(f);
        for (const RangeSet& r : ranges_) {
            const int32_t* t = rangeTails(r);
            for (int64_t x = 0; x < r.heads; ++x) {
                const int64_t h = rangeHeads(r)[x];
                const double c = rangeCost(r)[x];
                for (int64_t i = 0; i < rangeBelow(r)[x]; ++i) f((int64_t)t[i], h, c);
                for (int64_t i = rangeFrom(r)[x]; i < r.tails; ++i) f((int64_t)t[i], h, c);
            }
        }
    }
    // The same of the arcs added one by one or in blocks.
    template <class F>
    void eachListedArc(F&& f) const {
        int64_t own = 0, u = 0;
        for (int64_t k = 0; k < count_; ++k) {
            const uint32_t w = heads_[(size_t)(k >> kBits)][k & kMask];
            if (ordered_) {
                while (first(u + 1) <= k) ++u;
            } else {
                u = tails_[(size_t)(k >> kBits)][k & kMask];
            }
            const uint32_t v = w & ~kOwnCost;
            f(u, (int64_t)v, (w & kOwnCost) ? ownCost(own++) : inCost_[v]);
        }
    }

private:
    static constexpr int kBits = Spares::kBits;
    static constexpr int64_t kSize = Spares::kSize;
    static constexpr int64_t kMask = kSize - 1;
    static constexpr uint32_t kOwnCost = 0x80000000u;   // the arc's cost is in the list of costs
    static constexpr int64_t kOwnCostArcs = (int64_t)1 << 16;   // arcs that all have own costs (512 KiB)
    static constexpr uint64_t kNoCost = 0xFFF8DEAD00000000ull;   // inCost_ of a node no arc goes into:
                                                                 // a missing value, never an arc's cost
    // Whether a cost (by its bits) is usable: not negative (-0 is), finite, not missing.
    static bool costUsable(uint64_t bits) { return (bits < 0x7FF0000000000000ull) | (bits == 0x8000000000000000ull); }
    // The same of the value (two comparisons: fewer instructions in the loops that add arcs).
    static bool costUsable(double c) { return c >= 0.0 && c <= DBL_MAX; }
    static constexpr int64_t kNone = -1;    // backTail_: no arc goes backward
    static constexpr int64_t kMany = -2;    // backTail_: backward arcs leave more than one node

    void newBlock();
    // In tail order (no ownCosts_): append arcs F[x] -> T[x] (a -> T[x] without kByTail) of cost
    // C[x], x = 0 .. count - 1, up to the end of the current block of heads, the first arc
    // refused (*refused set) or the first tail below the one before (out of tail order); the
    // arcs appended. a is the first arc's tail, inside the graph and at least the last tail.
    // The tails (kByTail: F is read, else null) are looked at in the loop that appends: short
    // runs of one tail cost no scan of their own.
    template <bool kByTail, class Head>
    int64_t appendInOrder(int64_t a, const int64_t* F, const Head* T, const double* C, int64_t count, bool* refused);
    void noteTail(int64_t from);           // an arc out of another node than the last one
    // In tail order, every arc so far with its own cost: where the tails F[0 .. m - 1] (not
    // falling, the first at least last_) of the next m arcs begin.
    void noteTails(const int64_t* F, int64_t m);
    void noteBackward(int64_t from);       // an arc to a node not above its tail
    void writeTails();                     // leave tail order: one tail per arc from now on
    void pushCost(double cost) {
        if ((owned_ & kMask) == 0) costs_.push_back(source_ ? source_->takeCosts() : std::make_unique_for_overwrite<double[]>(kSize));
        costs_.back()[owned_ & kMask] = cost;
        ++owned_;
    }
    double ownCost(int64_t e) const { return costs_[(size_t)(e >> kBits)][e & kMask]; }
    // In tail order: the first arc of node u.
    int64_t first(int64_t u) const { return u <= last_ ? first_[(size_t)u] : count_; }

    int64_t nodes_;
    Spares* source_;                       // where memory comes from, or null
    bool ownCosts_;                        // every arc has a cost of its own
    int64_t count_ = 0;                    // arcs added
    std::vector<std::unique_ptr<uint32_t[]>> heads_;   // per arc: head, kOwnCost
    std::vector<int64_t> ownAtBlock_;      // per block of heads: own costs before it
    // Per node: the cost of the first arc into it past the first kOwnCostArcs (kNoCost: none);
    // set up with the block that begins there (pastOwn_, even when its first arc is refused), as
    // is ownFirst_.
    std::vector<double> inCost_;
    bool pastOwn_ = false;
    int64_t owned_ = 0;                    // own costs kept
    std::vector<std::unique_ptr<double[]>> costs_;     // the own costs, in the order of the arcs
    bool ordered_ = true;                  // the arcs came in tail order
    int64_t last_ = -1;                    // tail of the last arc (in tail order: the highest)
    // In tail order, per node and one more (set up to last_, and past it when sealed): its first
    // arc, and the place of its first own cost (not kept where that is the first arc's own
    // number: for a node whose first arc is one of the first kOwnCostArcs; none kept before
    // the graph goes past them).
    mutable std::vector<int64_t> first_;
    mutable std::vector<int64_t> ownFirst_;
    // Each arc's tail: out of tail order, and in tail order while the graph has no more than
    // the kOwnCostArcs arcs that keep their own costs (a search reads those arcs in one run,
    // without a loop per node; a larger graph gives these blocks over to its heads).
    std::vector<std::unique_ptr<uint32_t[]>> tails_;
    int64_t backTail_ = kNone;             // the one tail of arcs going backward, or kNone, kMany
    struct PairHash {
        size_t operator()(const std::pair<int64_t, int64_t>& p) const {
            return std::hash<int64_t>()(p.first * 0x9E3779B97F4A7C15LL ^ p.second);
        }
    };
    // The arcs added as ranges (addRanges), by set.
    std::vector<RangeSet> ranges_;
    std::vector<int32_t> rangeTails_, rangeHeads_, rangeBelow_, rangeFrom_;
    std::vector<double> rangeCost_;
    int64_t rangeArcs_ = 0;
    // The arc of each pair of nodes (only for addOrKeepCheaper).
    std::unordered_map<std::pair<int64_t, int64_t>, int64_t, PairHash> pairIndex_;
};

// Distances from one source and, when kept, each node's predecessor on its shortest path.
struct ShortPaths {
    int64_t source = -1;             // the node the search started from
    std::vector<double> dist;        // per node; the unreachable value when not reached
    std::vector<int64_t> pred;       // per node; -1 for the source and unreached nodes (empty
                                     // when predecessors were not kept)
    int64_t reached = 0;             // nodes reached, the source included
    bool inOrder = false;            // solved by one pass in node order
};

// Work arrays of the search, kept by their owner from one search to the next.
struct SearchScratch {
    std::vector<int64_t> first;      // per node + 1: its first arc in head/cost
    std::vector<int64_t> next;       // per node: the next free place of its arcs
    std::vector<int64_t> head;       // per arc, by tail node: the head
    std::vector<double> cost;        // per arc, by tail node: the cost
    std::vector<char> settled;       // per node
    std::vector<std::pair<double, int64_t>> best;   // per place of a range set's tails and one more
    std::vector<std::pair<double, int64_t>> heap;   // (distance, node)
};

enum class Method {
    Automatic,   // one pass in node order when the graph allows it, else Dijkstra's
    Dijkstra     // Dijkstra's always (to check the other against it)
};

// Shortest paths from source (a valid node) as Dijkstra's method finds them: nodes are settled
// by (distance, number) with the source first; a predecessor changes only on a strictly shorter
// distance; arcs are tried in insertion order. unreachable is the distance given to nodes that
// are not reached. scratch may be null.
//
// When every arc that does not leave the source goes from a lower to a higher node number,
// one pass over the nodes in that order (the source first) gives the same distances,
// predecessors and reached count, in time linear in the arcs: each node's distance is final
// when its turn comes, and where two predecessors give a node the same distance, the one that
// Dijkstra's method would have settled first (the source, else the smaller distance, else the
// smaller number) is kept.
// Arcs given as ranges (addRanges) are taken into that pass before the turn of their set's
// first head, each head given the tail Dijkstra's method settles first among the best of its
// prefix and of its suffix; otherwise (Method::Dijkstra, a graph that does not rise, arcs out
// of tail order) they are searched as the arcs they stand for.
// spares (may be null) gives the result's arrays.
ShortPaths shortestPaths(const Graph& g, int64_t source, bool keepPred, double unreachable,
                         SearchScratch* scratch = nullptr, Method method = Method::Automatic,
                         Spares* spares = nullptr);

// The nodes of the shortest path to target, target first and source last; empty when the
// target was not reached.
std::vector<int64_t> pathTo(const ShortPaths& sp, int64_t target, double unreachable);

}  // namespace kldr
