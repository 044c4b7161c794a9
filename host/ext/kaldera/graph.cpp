#include "host/ext/kaldera/graph.h"

#include <algorithm>
#include <functional>

namespace kldr {

Graph::~Graph() {
    if (source_)
        for (auto& b : blocks_) source_->give(std::move(b));
}

void Graph::newBlock() {
    blocks_.push_back(source_ ? source_->take() : std::make_unique_for_overwrite<Arc[]>(ArcBlocks::kSize));
}

int64_t Graph::addOrKeepCheaper(int64_t from, int64_t to, double cost) {
    auto [it, fresh] = pairIndex_.try_emplace({from, to}, count_);
    if (fresh) return add(from, to, cost);
    Arc& a = blocks_[(size_t)(it->second >> ArcBlocks::kBits)][it->second & (ArcBlocks::kSize - 1)];
    if (cost < a.cost) a.cost = cost;
    return it->second;
}

ShortPaths shortestPaths(const Graph& g, int64_t source, bool keepPred, double unreachable,
                         SearchScratch* scratch) {
    SearchScratch local;
    SearchScratch& s = scratch ? *scratch : local;
    const int64_t n = g.nodes(), m = g.arcs();

    // Arcs by tail node, each node's arcs in insertion order (a stable counting sort).
    s.first.assign((size_t)n + 1, 0);
    for (int64_t k = 0; k < m; ++k) ++s.first[(size_t)g.arc(k).from + 1];
    for (int64_t v = 0; v < n; ++v) s.first[(size_t)v + 1] += s.first[(size_t)v];
    s.next.assign(s.first.begin(), s.first.end() - 1);
    if ((int64_t)s.head.size() < m) {
        s.head.resize((size_t)m);
        s.cost.resize((size_t)m);
    }
    for (int64_t k = 0; k < m; ++k) {
        const Arc& a = g.arc(k);
        int64_t at = s.next[(size_t)a.from]++;
        s.head[(size_t)at] = a.to;
        s.cost[(size_t)at] = a.cost;
    }

    ShortPaths sp;
    sp.source = source;
    sp.dist.assign((size_t)n, unreachable);
    if (keepPred) sp.pred.assign((size_t)n, -1);
    s.settled.assign((size_t)n, 0);

    // A binary heap of (distance, node), smallest first: nodes are settled in this order.
    auto& heap = s.heap;
    heap.clear();
    const auto later = std::greater<std::pair<double, int64_t>>();
    sp.dist[(size_t)source] = 0.0;
    heap.push_back({0.0, source});
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        auto [d, u] = heap.back();
        heap.pop_back();
        if (s.settled[(size_t)u] || d > sp.dist[(size_t)u]) continue;
        s.settled[(size_t)u] = 1;
        ++sp.reached;
        for (int64_t k = s.first[(size_t)u]; k < s.first[(size_t)u + 1]; ++k) {
            int64_t v = s.head[(size_t)k];
            if (s.settled[(size_t)v]) continue;
            double nd = d + s.cost[(size_t)k];
            if (nd < sp.dist[(size_t)v]) {
                sp.dist[(size_t)v] = nd;
                if (keepPred) sp.pred[(size_t)v] = u;
                heap.push_back({nd, v});
                std::push_heap(heap.begin(), heap.end(), later);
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
