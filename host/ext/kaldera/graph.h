// KALDERA's graph and its shortest-path search, apart from the extension's objects.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kldr {

struct Arc {
    int64_t from;   // tail node
    int64_t to;     // head node
    double cost;    // not negative, finite
};

// Blocks of arcs that graphs hand back when they go, for the next graph of the same owner: a
// run of graphs then reuses memory that is already mapped instead of faulting in fresh pages.
class ArcBlocks {
public:
    static constexpr int kBits = 14;
    static constexpr int64_t kSize = (int64_t)1 << kBits;   // arcs per block

    std::unique_ptr<Arc[]> take() {
        if (spare_.empty()) return std::make_unique_for_overwrite<Arc[]>(kSize);
        auto b = std::move(spare_.back());
        spare_.pop_back();
        return b;
    }
    void give(std::unique_ptr<Arc[]> b) { spare_.push_back(std::move(b)); }

private:
    std::vector<std::unique_ptr<Arc[]>> spare_;
};

// A directed graph on nodes 0 .. nodes - 1; arcs are kept in the order they were added, in
// blocks that never move (a large graph grows without copying its arcs).
class Graph {
public:
    // blocks: where the arc blocks come from and go back to (null: the heap).
    explicit Graph(int64_t nodes, ArcBlocks* blocks = nullptr) : nodes_(nodes), source_(blocks) {}
    ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    int64_t nodes() const { return nodes_; }
    int64_t arcs() const { return count_; }

    // Append an arc (the caller has checked the nodes and the cost); its number.
    int64_t add(int64_t from, int64_t to, double cost) {
        if ((count_ & (ArcBlocks::kSize - 1)) == 0) newBlock();
        blocks_.back()[count_ & (ArcBlocks::kSize - 1)] = {from, to, cost};
        return count_++;
    }
    const Arc& arc(int64_t k) const { return blocks_[(size_t)(k >> ArcBlocks::kBits)][k & (ArcBlocks::kSize - 1)]; }
    // Add an arc unless the pair already has one; a cheaper cost replaces the kept one. The
    // number of the pair's arc.
    int64_t addOrKeepCheaper(int64_t from, int64_t to, double cost);

private:
    void newBlock();

    int64_t nodes_;
    int64_t count_ = 0;                               // arcs added
    ArcBlocks* source_;                               // where blocks come from, or null
    std::vector<std::unique_ptr<Arc[]>> blocks_;      // the arcs, in order
    struct PairHash {
        size_t operator()(const std::pair<int64_t, int64_t>& p) const {
            return std::hash<int64_t>()(p.first * 0x9E3779B97F4A7C15LL ^ p.second);
        }
    };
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
};

// Work arrays of the search, kept by their owner from one search to the next.
struct SearchScratch {
    std::vector<int64_t> first;      // per node + 1: its first arc in head/cost
    std::vector<int64_t> next;       // per node: the next free place of its arcs
    std::vector<int64_t> head;       // per arc, by tail node: the head
    std::vector<double> cost;        // per arc, by tail node: the cost
    std::vector<char> settled;       // per node
    std::vector<std::pair<double, int64_t>> heap;   // (distance, node)
};

// Dijkstra's method from source (a valid node). Nodes are settled by (distance, number); a
// predecessor changes only on a strictly shorter distance; arcs are tried in insertion order.
// unreachable is the distance given to nodes that are not reached. scratch may be null.
ShortPaths shortestPaths(const Graph& g, int64_t source, bool keepPred, double unreachable,
                         SearchScratch* scratch = nullptr);

// The nodes of the shortest path to target, target first and source last; empty when the
// target was not reached.
std::vector<int64_t> pathTo(const ShortPaths& sp, int64_t target, double unreachable);

}  // namespace kldr
