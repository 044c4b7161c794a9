#include "host/ext/kaldera/graph.h"

#include <queue>
#include <utility>

namespace kldr {

int64_t Graph::addOrKeepCheaper(int64_t from, int64_t to, double cost) {
    auto [it, fresh] = pairIndex_.try_emplace({from, to}, (int64_t)arcs_.size());
    if (fresh) return add(from, to, cost);
    Arc& a = arcs_[(size_t)it->second];
    if (cost < a.cost) a.cost = cost;
    return it->second;
}

ShortPaths shortestPaths(const Graph& g, int64_t source, bool keepPred, double unreachable) {
    const int64_t n = g.nodes();
    auto arcs = g.arcList();

    // Arcs by tail node, each node's arcs in insertion order (a stable counting sort).
    std::vector<int64_t> first((size_t)n + 1, 0);
    for (const auto& a : arcs) ++first[(size_t)a.from + 1];
    for (int64_t v = 0; v < n; ++v) first[(size_t)v + 1] += first[(size_t)v];
    std::vector<int64_t> head(arcs.size());
    std::vector<double> cost(arcs.size());
    {
        std::vector<int64_t> next(first.begin(), first.end() - 1);
        for (const auto& a : arcs) {
            int64_t k = next[(size_t)a.from]++;
            head[(size_t)k] = a.to;
            cost[(size_t)k] = a.cost;
        }
    }

    ShortPaths sp;
    sp.source = source;
    sp.dist.assign((size_t)n, unreachable);
    if (keepPred) sp.pred.assign((size_t)n, -1);
    std::vector<char> settled((size_t)n, 0);

    using Entry = std::pair<double, int64_t>;   // (distance, node): settled in this order
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    sp.dist[(size_t)source] = 0.0;
    heap.push({0.0, source});
    while (!heap.empty()) {
        auto [d, u] = heap.top();
        heap.pop();
        if (settled[(size_t)u] || d > sp.dist[(size_t)u]) continue;
        settled[(size_t)u] = 1;
        ++sp.reached;
        for (int64_t k = first[(size_t)u]; k < first[(size_t)u + 1]; ++k) {
            int64_t v = head[(size_t)k];
            if (settled[(size_t)v]) continue;
            double nd = d + cost[(size_t)k];
            if (nd < sp.dist[(size_t)v]) {
                sp.dist[(size_t)v] = nd;
                if (keepPred) sp.pred[(size_t)v] = u;
                heap.push({nd, v});
            }
        }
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
