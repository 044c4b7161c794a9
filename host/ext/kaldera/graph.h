// KALDERA's graph and its shortest-path search, apart from the extension's objects.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kldr {

// A directed graph on nodes 0 .. nodes - 1; arcs are kept in the order they were added.
class Graph {
public:
    explicit Graph(int64_t nodes) : nodes_(nodes) {}

    int64_t nodes() const { return nodes_; }
    int64_t arcs() const { return (int64_t)arcs_.size(); }

    // Append an arc (the caller has checked the nodes and the cost); its number.
    int64_t add(int64_t from, int64_t to, double cost) {
        arcs_.push_back({from, to, cost});
        return (int64_t)arcs_.size() - 1;
    }
    // Add an arc unless the pair already has one; a cheaper cost replaces the kept one. The
    // number of the pair's arc.
    int64_t addOrKeepCheaper(int64_t from, int64_t to, double cost);

    struct Arc {
        int64_t from;   // tail node
        int64_t to;     // head node
        double cost;    // not negative, finite
    };
    std::span<const Arc> arcList() const { return arcs_; }

private:
    int64_t nodes_;
    std::vector<Arc> arcs_;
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

// Dijkstra's method from source (a valid node). Nodes are settled by (distance, number); a
// predecessor changes only on a strictly shorter distance; arcs are tried in insertion order.
// unreachable is the distance given to nodes that are not reached.
ShortPaths shortestPaths(const Graph& g, int64_t source, bool keepPred, double unreachable);

// The nodes of the shortest path to target, target first and source last; empty when the
// target was not reached.
std::vector<int64_t> pathTo(const ShortPaths& sp, int64_t target, double unreachable);

}  // namespace kldr
