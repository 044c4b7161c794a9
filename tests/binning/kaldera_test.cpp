// KALDERA: the shortest-path search against a brute-force search, the fixed tie-break, and the
// extension's calls, codes and messages through the host's loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/core/commands.h"
#include "host/core/catalog.h"
#include "host/core/format.h"
#include "host/core/modules.h"
#include "host/core/vector.h"
#include "host/ext/kaldera/graph.h"
#include "zav/image.h"
#include "zav/kaldera.h"
#include "zav/toolkit.h"

namespace {

// The distance given to a node that was not reached. bellmanFord marks the same case with
// infinity, so the test that compares the two must translate one into the other.
constexpr double kUnreach = KLDR_UNREACHABLE;

// Add the arcs (tails not falling) to g in blocks of `block` arcs, or by the arcs out of each
// node (a fan) with 4-byte heads; every arc must be taken.
void addArcs(kldr::Graph& g, const std::vector<int64_t>& from, const std::vector<int64_t>& to,
             const std::vector<double>& cost, bool fans, size_t block) {
    if (fans) {
        const std::vector<int32_t> to32(to.begin(), to.end());
        for (size_t k = 0, e; k < from.size(); k = e) {
            // Moves e to the end of the run of equal tails, and the outer loop goes on from there:
            // tails 0, 0, 1 give one call with two arcs out of node 0 and one call with a single
            // arc out of node 1.
            for (e = k; e < from.size() && from[e] == from[k];) ++e;
            ASSERT_EQ(g.addFrom(from[k], (int64_t)(e - k), &to32[k], &cost[k]), (int64_t)(e - k));
        }
        return;
    }
    for (size_t k = 0; k < from.size(); k += block) {
        // The last block takes what is left: 2500 arcs in blocks of 1000 go in as 1000, 1000 and
        // 500. A failed assertion leaves only this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        const int64_t m = std::min<int64_t>((int64_t)block, (int64_t)(from.size() - k));
        ASSERT_EQ(g.add(m, &from[k], &to[k], &cost[k]), m);
    }
}

// Bellman-Ford distances: the reference for the search.
std::vector<double> bellmanFord(const kldr::Graph& g, int64_t source) {
    // Infinity stands for not reached yet: infinity plus a cost is never below another distance,
    // so arcs out of an unreached node change nothing. A shortest path with costs of 0 or more
    // needs at most nodes - 1 arcs, so as many passes as there are nodes are enough whatever the
    // order of the arcs.
    std::vector<double> d((size_t)g.nodes(), std::numeric_limits<double>::infinity());
    d[(size_t)source] = 0;
    for (int64_t it = 0; it < g.nodes(); ++it)
        for (int64_t k = 0; k < g.arcs(); ++k) {
            const auto& a = g.arc(k);
            if (d[(size_t)a.from] + a.cost < d[(size_t)a.to]) d[(size_t)a.to] = d[(size_t)a.from] + a.cost;
        }
    return d;
}

// Checks the distances against an independent method, then checks the predecessors by walking the
// path they give. The seed is fixed, so a failing trial number comes back with the same graph.
TEST(KalderaGraph, DistancesMatchBellmanFordOnRandomGraphs) {
    std::mt19937_64 rng(20240611);
    for (int trial = 0; trial < 300; ++trial) {
        const int64_t n = 1 + (int64_t)(rng() % 30);
        kldr::Graph g(n);
        const int arcs = (int)(rng() % (4 * n + 1));
        for (int k = 0; k < arcs; ++k) {
            int64_t a = (int64_t)(rng() % n), b = (int64_t)(rng() % n);
            double c = (rng() % 4 == 0) ? 0.0 : std::uniform_real_distribution<double>(0, 10)(rng);
            g.add(a, b, c);
            // The second arc of the pair costs half as much, so the search must not settle for the
            // first one it meets. With a cost of 0 both are equal.
            if (rng() % 5 == 0) g.add(a, b, c * 0.5);   // a duplicate, cheaper
        }
        const int64_t src = (int64_t)(rng() % n);
        auto sp = kldr::shortestPaths(g, src, true, kUnreach);
        auto ref = bellmanFord(g, src);
        for (int64_t v = 0; v < n; ++v) {
            if (std::isinf(ref[(size_t)v])) {
                EXPECT_EQ(sp.dist[(size_t)v], kUnreach) << "trial " << trial << " node " << v;
                EXPECT_TRUE(kldr::pathTo(sp, v, kUnreach).empty());
                continue;
            }
            EXPECT_NEAR(sp.dist[(size_t)v], ref[(size_t)v], 1e-9) << "trial " << trial << " node " << v;
            // The path's arcs add up to the distance, from the source to the node.
            auto path = kldr::pathTo(sp, v, kUnreach);
            ASSERT_FALSE(path.empty());
            EXPECT_EQ(path.front(), v);
            EXPECT_EQ(path.back(), src);
            double len = 0;
            // The path is stored target first, so it is walked from its last entry, the source,
            // towards index 0. Between two neighbours the cheapest parallel arc counts. Where the
            // graph has no such arc, best stays infinite and the comparison below fails, so a
            // made-up step is caught too.
            for (size_t m = path.size() - 1; m > 0; --m) {
                double best = std::numeric_limits<double>::infinity();
                for (int64_t k = 0; k < g.arcs(); ++k)
                    if (g.arc(k).from == path[m] && g.arc(k).to == path[m - 1]) best = std::min(best, g.arc(k).cost);
                len += best;
            }
            EXPECT_NEAR(len, ref[(size_t)v], 1e-9);
        }
    }
}

TEST(KalderaGraph, EqualPathsResolveTheSameWayEveryTime) {
    struct Case {
        const char* id;
        std::vector<std::array<double, 3>> arcs;   // from, to, cost
        int64_t target;
        std::vector<int64_t> path;                 // target first
    } cases[] = {
        // Nodes 1 and 2 both reach 3 at distance 2; 1 is settled first (equal distance, lower
        // number) and keeps 3, since 2 finds no strictly shorter way.
        {"lower-number-first", {{0, 1, 1}, {0, 2, 1}, {1, 3, 1}, {2, 3, 1}}, 3, {3, 1, 0}},
        {"order-of-addition", {{0, 2, 1}, {0, 1, 1}, {2, 3, 1}, {1, 3, 1}}, 3, {3, 1, 0}},
        // A shorter distance found later still wins.
        {"strictly-shorter", {{0, 1, 1}, {0, 2, 0.5}, {1, 3, 1}, {2, 3, 1}}, 3, {3, 2, 0}},
        // Zero-cost arcs and a duplicate arc of the same pair: 0 reaches 2 directly at distance
        // 1 before 1 is settled; the equal way through 1 does not replace it.
        {"zero-and-duplicate", {{0, 1, 0}, {1, 2, 3}, {1, 2, 1}, {0, 2, 1}}, 2, {2, 0}},
        {"duplicate-cheaper", {{0, 1, 0}, {1, 2, 3}, {1, 2, 0.5}, {0, 2, 1}}, 2, {2, 1, 0}},
    };
    // In duplicate-cheaper node 0 first offers node 2 the distance 1; node 1, settled at 0, then
    // offers 0 + 0.5, which is strictly less and takes over, hence 2, 1, 0. In zero-and-duplicate
    // the best offer through node 1 is 0 + 1, no better than what node 2 has, so the direct arc
    // stays.
    for (const Case& c : cases) {
        kldr::Graph g(4);
        for (auto& a : c.arcs) g.add((int64_t)a[0], (int64_t)a[1], a[2]);
        for (int rep = 0; rep < 3; ++rep) {
            auto sp = kldr::shortestPaths(g, 0, true, kUnreach);
            EXPECT_EQ(kldr::pathTo(sp, c.target, kUnreach), c.path) << c.id;
        }
    }
}

// Two searches gave the same: distances to the bit, predecessors, nodes reached.
void expectSameSearch(const kldr::ShortPaths& a, const kldr::ShortPaths& b, const std::string& id) {
    // The sizes are compared first because the loop indexes both lists by the first one's length.
    // Comparing bytes rather than values also tells 0.0 from -0.0, which == would take as equal.
    ASSERT_EQ(a.dist.size(), b.dist.size()) << id;
    for (size_t v = 0; v < a.dist.size(); ++v)
        EXPECT_EQ(std::memcmp(&a.dist[v], &b.dist[v], sizeof(double)), 0)
            << id << " node " << v << ": " << a.dist[v] << " and " << b.dist[v];
    EXPECT_EQ(a.pred, b.pred) << id;
    EXPECT_EQ(a.reached, b.reached) << id;
}

// Runs each graph through the default search and through Dijkstra's method, with and without
// predecessors, and demands identical results. The default must have used its single pass each
// time, so the graphs are built to allow it.
TEST(KalderaGraph, OnePassInNodeOrderGivesDijkstrasPathsOnRisingGraphs) {
    // Costs from a small set, so that many paths tie, some only after rounding (0.1 + 0.2 is
    // not 0.3); arcs out of the source go anywhere, the others to higher nodes; some pairs get
    // several arcs; arcs come in tail order or not.
    const double costs[] = {0, 0, 0.1, 0.2, 0.3, 0.5, 1, 1, 2};
    std::mt19937_64 rng(20260622);
    int inOrder = 0, tiesSeen = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const int64_t n = 1 + (int64_t)(rng() % 40);
        const int64_t source = trial % 3 == 0 ? 0 : (int64_t)(rng() % n);
        std::vector<kldr::Arc> arcs;
        const int m = (int)(rng() % (5 * n + 1));
        for (int k = 0; k < m; ++k) {
            int64_t a = (int64_t)(rng() % n), b = (int64_t)(rng() % n);
            // An arc not out of the source is turned round when it falls, so 5 to 2 becomes 2 to
            // 5, and dropped when it is a self-loop. Arcs out of the source keep their direction,
            // even back or onto itself, because the source's own distance is settled from the
            // start.
            if (a != source && a >= b) {
                if (a == b) continue;
                std::swap(a, b);
            }
            const double c = costs[rng() % std::size(costs)];
            arcs.push_back({a, b, c});
            if (rng() % 6 == 0) arcs.push_back({a, b, costs[rng() % std::size(costs)]});
        }
        if (trial % 2 == 0)
            std::stable_sort(arcs.begin(), arcs.end(), [](const kldr::Arc& x, const kldr::Arc& y) { return x.from < y.from; });
        kldr::Graph g(n);
        for (const auto& a : arcs) g.add(a.from, a.to, a.cost);
        const std::string id = "trial " + std::to_string(trial);
        // A list left unsorted can be in tail order by luck, so the expected answer comes from the
        // arcs themselves and not only from the parity of the trial.
        EXPECT_EQ(g.tailOrdered(), trial % 2 == 0 || arcs.size() < 2 ||
                                       std::is_sorted(arcs.begin(), arcs.end(), [](const kldr::Arc& x, const kldr::Arc& y) {
                                           return x.from < y.from;
                                       }))
            << id;
        for (bool keepPred : {true, false}) {
            const auto fast = kldr::shortestPaths(g, source, keepPred, kUnreach);
            const auto heap = kldr::shortestPaths(g, source, keepPred, kUnreach, nullptr, kldr::Method::Dijkstra);
            EXPECT_TRUE(fast.inOrder) << id;
            EXPECT_FALSE(heap.inOrder) << id;
            inOrder += fast.inOrder;
            expectSameSearch(fast, heap, id);
        }
        // Some node is reached by two paths of the same length.
        const auto sp = kldr::shortestPaths(g, source, true, kUnreach);
        // Counts arcs that would give their head the very distance it has but are not the chosen
        // predecessor. Tails out of reach are left out: their distance is above 1e18, where adding
        // a cost of at most 2 rounds back to the same number and would look like a tie.
        for (const auto& a : arcs)
            tiesSeen += sp.pred[(size_t)a.to] != a.from && sp.dist[(size_t)a.from] + a.cost == sp.dist[(size_t)a.to] &&
                        sp.dist[(size_t)a.from] < kUnreach;
    }
    EXPECT_EQ(inOrder, 4000);
    EXPECT_GT(tiesSeen, 1000) << "the cases tie often";
}

// Builds the same arcs twice, once written out in full and once with the shared lists handed to
// addRanges, and compares the searches. The full graph searched by Dijkstra's method is the
// reference for both methods on the other one.
TEST(KalderaGraph, ArcsGivenAsRangesOfTailsSearchAsTheSameArcsOneByOne) {
    // Rising graphs: sets of arcs from a prefix and a suffix of a list of tails (in any order,
    // all below the set's heads) into each head, beside single arcs into the same heads and
    // out of the source. Costs from a small set, so that many paths tie (some only after
    // rounding) and the choice among equal paths decides; some tails are not reached, some
    // lists hold the source.
    const double costs[] = {0, 0, 0.1, 0.2, 0.3, 0.5, 1, 1, 2};
    std::mt19937_64 rng(20261216);
    int64_t ties = 0, viaRange = 0;
    for (int trial = 0; trial < 500; ++trial) {
        const int64_t n = 2 + (int64_t)(rng() % 40);
        const int64_t source = trial % 3 == 0 ? 0 : (int64_t)(rng() % n);
        // Draws one arc that rises unless it leaves the source; false means a self-loop elsewhere,
        // which the caller skips.
        auto forward = [&](int64_t& a, int64_t& b) {
            a = (int64_t)(rng() % n), b = (int64_t)(rng() % n);
            if (a != source && a >= b) {
                if (a == b) return false;
                std::swap(a, b);
            }
            return true;
        };
        std::vector<kldr::Arc> single, all;
        for (int k = 0, m = (int)(rng() % (3 * n + 1)); k < m; ++k) {
            int64_t a, b;
            if (forward(a, b)) single.push_back({a, b, costs[rng() % std::size(costs)]});
        }
        std::stable_sort(single.begin(), single.end(), [](const kldr::Arc& x, const kldr::Arc& y) { return x.from < y.from; });
        // One list of tails shared by several heads. Head heads[x] has an arc of cost[x] from
        // tails[i] where i < below[x] or i >= from[x]; the places between the two bounds are left
        // out. The bounds count places in the list, not node numbers.
        struct Set {
            std::vector<int32_t> tails, heads, below, from;
            std::vector<double> cost;
        };
        std::vector<Set> sets((size_t)(rng() % 4));
        for (Set& r : sets) {
            // cut lies between 1 and n - 1, so both sides have at least one node, and as tails lie
            // below it and heads do not, the arcs of a set rise.
            const int64_t cut = 1 + (int64_t)(rng() % (n - 1));   // tails below it, heads from it on
            for (int64_t v = 0; v < cut; ++v)
                if (rng() % 3) r.tails.push_back((int32_t)v);
            // After the shuffle a range of places no longer matches a range of node numbers, so
            // equal paths must be decided by the nodes and not by their place in the list.
            std::shuffle(r.tails.begin(), r.tails.end(), rng);
            const int32_t m = (int32_t)r.tails.size();
            for (int64_t v = cut; v < n; ++v) {
                if (rng() % 2 || v == source) continue;
                // lo is 0 to m and hi is lo to m. With five tails, lo = 2 and hi = 4, the tails at
                // places 0, 1 and 4 reach the head. lo = hi takes the whole list; lo = 0 with hi =
                // m takes none of it.
                const int32_t lo = m ? (int32_t)(rng() % (m + 1)) : 0;
                const int32_t hi = lo + (int32_t)(rng() % (m - lo + 1));
                r.heads.push_back((int32_t)v);
                r.below.push_back(lo);
                r.from.push_back(hi);
                r.cost.push_back(costs[rng() % std::size(costs)]);
            }
        }
        for (const Set& r : sets)
            for (size_t x = 0; x < r.heads.size(); ++x)
                for (int32_t i = 0; i < (int32_t)r.tails.size(); ++i)
                    if (i < r.below[x] || i >= r.from[x]) all.push_back({r.tails[(size_t)i], r.heads[x], r.cost[x]});
        all.insert(all.end(), single.begin(), single.end());
        std::stable_sort(all.begin(), all.end(), [](const kldr::Arc& x, const kldr::Arc& y) { return x.from < y.from; });
        // spares must outlive the graphs that use it; declared outside the loop, it is destroyed
        // after them and carries their lists from round 0 to round 1.
        kldr::Spares spares;
        for (int round = 0; round < 2; ++round) {   // the second graph takes the first one's lists
            kldr::Graph one(n, &spares), ranged(n, &spares);
            for (const auto& a : all) one.add(a.from, a.to, a.cost);
            for (const auto& a : single) ranged.add(a.from, a.to, a.cost);
            int64_t arcs = 0;
            for (const Set& r : sets)
                arcs += ranged.addRanges((int64_t)r.tails.size(), r.tails.data(), (int64_t)r.heads.size(),
                                         r.heads.data(), r.below.data(), r.from.data(), r.cost.data());
            // addRanges returns how many arcs its ranges stand for, so together with the single
            // ones the count must come to the full list. In the next line rangeArcs() and arcs()
            // must add up to the same total, with no arc counted in both.
            ASSERT_EQ(arcs + (int64_t)single.size(), (int64_t)all.size());
            EXPECT_EQ(ranged.rangeArcs() + ranged.arcs(), (int64_t)all.size());
            const std::string id = "trial " + std::to_string(trial) + " round " + std::to_string(round);
            for (bool keepPred : {true, false}) {
                const auto want = kldr::shortestPaths(one, source, keepPred, kUnreach, nullptr, kldr::Method::Dijkstra);
                const auto got = kldr::shortestPaths(ranged, source, keepPred, kUnreach);
                EXPECT_TRUE(got.inOrder) << id;
                expectSameSearch(got, want, id);
                // The ranges spelt out, searched by Dijkstra's method.
                expectSameSearch(kldr::shortestPaths(ranged, source, keepPred, kUnreach, nullptr, kldr::Method::Dijkstra),
                                 want, id + " (Dijkstra's method)");
            }
        }
        // How often a range arc decides a tie, and carries a path.
        kldr::Graph one(n);
        for (const auto& a : all) one.add(a.from, a.to, a.cost);
        const auto sp = kldr::shortestPaths(one, source, true, kUnreach);
        for (const auto& a : all)
            ties += sp.pred[(size_t)a.to] != a.from && sp.dist[(size_t)a.from] + a.cost == sp.dist[(size_t)a.to] &&
                    sp.dist[(size_t)a.from] < kUnreach;
        // Counts heads whose predecessor is in the tail list of their set. A head may also have a
        // single arc from that same tail, so this measures how much the ranges are exercised
        // rather than proving which arc carried the path.
        for (const Set& r : sets)
            for (int32_t h : r.heads)
                viaRange += sp.pred[(size_t)h] >= 0 &&
                            std::find(r.tails.begin(), r.tails.end(), (int32_t)sp.pred[(size_t)h]) != r.tails.end();
    }
    EXPECT_GT(ties, 300) << "the cases tie often";
    EXPECT_GT(viaRange, 300) << "paths go through the ranges";
}

TEST(KalderaGraph, LargeGraphsKeepEveryCostAcrossTheirBlocks) {
    // More arcs than a block holds and than have their own costs by number, most into a node
    // at that node's first cost, some not; added in blocks in tail order, then one out of it.
    std::mt19937_64 rng(11);
    const int64_t n = 30000;
    // Sevenths mostly have no exact binary form, so a cost kept in fewer bits would no longer
    // compare equal to the one given.
    std::vector<double> nodeCost((size_t)n);
    for (auto& c : nodeCost) c = (double)(rng() % 1000) / 7.0;
    std::vector<int64_t> from, to;
    std::vector<double> cost;
    // Nodes 0 to 28571 get 14 arcs each, 400,008 in all, as the size is tested only between nodes.
    // Nodes above 28971 receive no arc, so the large graph has unreachable nodes too.
    for (int64_t u = 0; u + 1 < n && from.size() < 400000; ++u)
        for (int k = 0; k < 14; ++k) {
            // The head is 1 to 400 nodes further on, or fewer near the end so that it stays below
            // n. The loop's u + 1 < n keeps the divisor at 1 or more.
            const int64_t v = u + 1 + (int64_t)(rng() % std::min<int64_t>(400, n - u - 1));
            from.push_back(u);
            to.push_back(v);
            cost.push_back(rng() % 9 == 0 ? (double)(rng() % 50) : nodeCost[(size_t)v]);
        }
    // Added in blocks, or by the arcs out of each node (a fan) with 4-byte heads.
    for (int way = 0; way < 4; ++way) {
        const bool tail = way % 2 == 1, fans = way >= 2;
        kldr::Graph g(n);
        ASSERT_NO_FATAL_FAILURE(addArcs(g, from, to, cost, fans, 1000));
        // Out of tail order and backward: indexed, and Dijkstra's.
        if (tail && fans) {
            // By now the last tail is 28571, so an arc out of node 5 breaks the tail order, and
            // its head 3 lies below its tail, which rules out the single pass from source 0. The
            // arc goes in by the same kind of call as the rest, hence the two forms.
            const int32_t head = 3;
            const double one = 1.0;
            ASSERT_EQ(g.addFrom(5, 1, &head, &one), 1);
        } else if (tail) {
            g.add(5, 3, 1.0);
        }
        EXPECT_EQ(g.tailOrdered(), !tail);
        // 997 is prime and shares no factor with 14 or 1000, so the 402 samples fall on different
        // places within the fans and blocks instead of on the same one each time.
        for (size_t k = 0; k < from.size(); k += 997) {
            const kldr::Arc a = g.arc((int64_t)k);
            EXPECT_EQ(a.from, from[k]);
            EXPECT_EQ(a.to, to[k]);
            EXPECT_EQ(a.cost, cost[k]) << "arc " << k;
        }
        const auto fast = kldr::shortestPaths(g, 0, true, kUnreach);
        const auto heap = kldr::shortestPaths(g, 0, true, kUnreach, nullptr, kldr::Method::Dijkstra);
        EXPECT_EQ(fast.inOrder, !tail);
        expectSameSearch(fast, heap, std::string(tail ? "with a tail out of order" : "in tail order") +
                                         (fans ? ", by fans" : ", in blocks"));
        if (tail) continue;
        // The distances from the arcs as they were given (every arc rises: one pass by tail).
        std::vector<double> dist((size_t)n, kUnreach);
        dist[0] = 0;
        // Tails come in rising order and heads lie above their tails, so a node's distance is
        // final before its own arcs are read. Both sides add costs from the source outwards, so
        // the results are compared exactly, without a tolerance.
        for (size_t k = 0; k < from.size(); ++k)
            if (dist[(size_t)from[k]] < kUnreach) dist[(size_t)to[k]] = std::min(dist[(size_t)to[k]], dist[(size_t)from[k]] + cost[k]);
        EXPECT_TRUE(fast.dist == dist) << (fans ? "by fans" : "in blocks");
    }
}

TEST(KalderaGraph, GraphsAroundTheArcsThatKeepTheirOwnCostsSearchAsDijkstrasMethod) {
    // A graph of at most 65,536 arcs (all keep their own costs and tails) is searched in one run
    // over its arcs, a larger one node by node; both must tie as Dijkstra's method does. Costs
    // from a small set (many ties), the source's arcs added last and going back, arcs added in
    // blocks or by fans; then one arc out of tail order, and every arc read back.
    const double costs[] = {0, 0, 0.1, 0.2, 0.3, 1};
    const int64_t kOwn = (int64_t)1 << 16;
    for (int64_t total : {kOwn - 1, kOwn, kOwn + 1, kOwn + 5000})
        for (int fans = 0; fans < 2; ++fans) {
            std::mt19937_64 rng(total * 2 + fans);
            // The source is node 2998, above the tails of the other arcs, so its arcs can come
            // last and the graph still be in tail order.
            const int64_t n = 3000, source = n - 2;
            std::vector<int64_t> from, to;
            std::vector<double> cost;
            // Nodes 0 to 2996 get up to 49 arcs each until only the source's 40 places are left.
            // Coming back to node 0 would make the tails fall, so the loop ends there instead of
            // going round again.
            for (int64_t u = 0; (int64_t)from.size() < total - 40; u = (u + 1) % (source - 1)) {
                if (u == 0 && !from.empty()) break;
                const int64_t k = (int64_t)(rng() % 50);
                for (int64_t e = 0; e < k && (int64_t)from.size() < total - 40; ++e) {
                    from.push_back(u);
                    // The head is at most source - 1, so the source itself is never a head here.
                    // For u = 2996 the divisor is 1 and the head can only be 2997.
                    to.push_back(u + 1 + (int64_t)(rng() % std::min<int64_t>(60, source - u - 1)));
                    cost.push_back(costs[rng() % std::size(costs)]);
                }
            }
            // If the draws fell short, the gap is filled with parallel arcs from 2996 to 2997. No
            // tail so far is above 2996, so the order holds.
            while ((int64_t)from.size() < total - 40) {   // the rest out of the last node but one
                from.push_back(source - 2);
                to.push_back(source - 1);
                cost.push_back(costs[rng() % std::size(costs)]);
            }
            for (int64_t e = 0; e < 40; ++e) {   // the source's arcs
                from.push_back(source);
                // 39 arcs go back to nodes 0 to 199 and the last one forward to node 2999, which
                // nothing else reaches. The arcs back do not stop the single pass, since they
                // leave the source.
                to.push_back(e == 39 ? n - 1 : (int64_t)(rng() % 200));
                cost.push_back(costs[rng() % std::size(costs)]);
            }
            ASSERT_EQ((int64_t)from.size(), total);
            kldr::Spares spares;
            for (int round = 0; round < 2; ++round) {   // the second graph on the first's memory
                kldr::Graph g(n, &spares);
                ASSERT_NO_FATAL_FAILURE(addArcs(g, from, to, cost, fans, 512));
                const std::string id = "arcs " + std::to_string(total) + (fans ? " by fans" : " in blocks");
                // An arc refused where a block begins (with 65,536 arcs: the first past those
                // that keep their own costs) leaves the graph as it was.
                const int64_t badFrom = source, badTo = 7;
                const double bad = std::nan("");
                const int32_t badTo32 = 7;
                // Both ends are nodes of the graph and the tail is in order, so the missing cost
                // is the only reason to refuse. 0 is the number of arcs taken; the two assertions
                // that follow would notice a count or an order flag changed too early.
                EXPECT_EQ(fans ? g.addFrom(badFrom, 1, &badTo32, &bad) : g.add(1, &badFrom, &badTo, &bad), 0) << id;
                ASSERT_EQ(g.arcs(), total) << id;
                ASSERT_TRUE(g.tailOrdered()) << id;
                for (bool keepPred : {true, false}) {
                    const auto fast = kldr::shortestPaths(g, source, keepPred, kUnreach);
                    EXPECT_TRUE(fast.inOrder) << id;
                    expectSameSearch(fast, kldr::shortestPaths(g, source, keepPred, kUnreach, nullptr, kldr::Method::Dijkstra), id);
                }
                // The late arc must leave the arcs already there readable under their old numbers,
                // which the loop below samples in steps of 97, and must not change how ties are
                // decided.
                g.add(5, 3, 0.5);   // out of tail order and backward
                EXPECT_FALSE(g.tailOrdered()) << id;
                for (int64_t k = 0; k < total; k += 97) {
                    const kldr::Arc a = g.arc(k);
                    ASSERT_EQ(a.from, from[(size_t)k]) << id << " arc " << k;
                    ASSERT_EQ(a.to, to[(size_t)k]) << id << " arc " << k;
                    ASSERT_EQ(a.cost, cost[(size_t)k]) << id << " arc " << k;
                }
                expectSameSearch(kldr::shortestPaths(g, source, true, kUnreach),
                                 kldr::shortestPaths(g, source, true, kUnreach, nullptr, kldr::Method::Dijkstra), id);
            }
        }
}

// The single pass handles the source first and then the nodes by number, so it is allowed only if
// arcs out of the other nodes rise. back-from-other shows why: node 1 gets 3 from node 0, but node
// 2, handled after it, lowers it to 2, too late for any arcs out of node 1.
TEST(KalderaGraph, AGraphThatDoesNotRiseIsSearchedByDijkstrasMethod) {
    struct Case {
        const char* id;
        std::vector<std::array<double, 3>> arcs;   // from, to, cost
        int64_t source;
        bool inOrder;
    } cases[] = {
        {"rising", {{0, 1, 1}, {1, 2, 1}, {0, 2, 3}}, 0, true},
        {"back-from-source", {{2, 0, 1}, {2, 1, 5}, {0, 1, 1}}, 2, true},
        {"back-from-other", {{0, 2, 1}, {2, 1, 1}, {0, 1, 3}}, 0, false},
        {"back-from-source-and-other", {{2, 0, 1}, {1, 0, 1}, {2, 1, 0}}, 2, false},
        {"self-loop", {{0, 1, 1}, {1, 1, 0}}, 0, false},
        {"source-not-the-back-one", {{1, 0, 1}, {0, 1, 1}}, 0, false},
    };
    for (const Case& c : cases) {
        kldr::Graph g(3);
        for (auto& a : c.arcs) g.add((int64_t)a[0], (int64_t)a[1], a[2]);
        const auto fast = kldr::shortestPaths(g, c.source, true, kUnreach);
        EXPECT_EQ(fast.inOrder, c.inOrder) << c.id;
        expectSameSearch(fast, kldr::shortestPaths(g, c.source, true, kUnreach, nullptr, kldr::Method::Dijkstra), c.id);
    }
}

TEST(KalderaGraph, ArcsKeepTheirCostsWhereverTheyAreKept) {
    // Arcs into a node that cost what the first one into it cost, and others; in tail order and
    // out of it; a graph whose pairs keep their cheapest arc.
    std::mt19937_64 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        const int64_t n = 2 + (int64_t)(rng() % 20);
        // g takes the arcs as they come; single is built to hold one arc for each tail and head,
        // the cheapest.
        kldr::Graph g(n), single(n, nullptr, true);
        std::vector<kldr::Arc> arcs;
        for (int k = 0; k < 60; ++k) {
            kldr::Arc a{(int64_t)(rng() % n), (int64_t)(rng() % n), (double)(rng() % 3) * 0.25};
            // One step up in the last bit: a cost that is almost the node's first one must not be
            // taken for it. The -0.0 of the next line equals 0.0 by value but not by its bits,
            // which is why the costs are compared bytewise further down.
            if (rng() % 3 == 0) a.cost = std::nextafter(a.cost, 1.0);
            if (rng() % 9 == 0) a.cost = -0.0;
            arcs.push_back(a);
        }
        if (trial % 2) std::stable_sort(arcs.begin(), arcs.end(), [](auto& x, auto& y) { return x.from < y.from; });
        std::vector<int64_t> fa, ta;
        std::vector<double> ca;
        for (const auto& a : arcs) fa.push_back(a.from), ta.push_back(a.to), ca.push_back(a.cost);
        EXPECT_EQ(g.add((int64_t)arcs.size(), fa.data(), ta.data(), ca.data()), (int64_t)arcs.size());
        for (const auto& a : arcs) single.addOrKeepCheaper(a.from, a.to, a.cost);
        ASSERT_EQ(g.arcs(), (int64_t)arcs.size());
        for (int64_t k = 0; k < g.arcs(); ++k) {
            const kldr::Arc a = g.arc(k);
            EXPECT_EQ(a.from, arcs[(size_t)k].from) << "trial " << trial << " arc " << k;
            EXPECT_EQ(a.to, arcs[(size_t)k].to);
            EXPECT_EQ(std::memcmp(&a.cost, &arcs[(size_t)k].cost, sizeof(double)), 0);
        }
        // Each pair's cheapest cost in the single-arc graph.
        for (int64_t k = 0; k < single.arcs(); ++k) {
            const kldr::Arc a = single.arc(k);
            double cheapest = INFINITY;
            for (const auto& b : arcs)
                if (b.from == a.from && b.to == a.to) cheapest = std::min(cheapest, b.cost);
            EXPECT_EQ(a.cost, cheapest);
        }
    }
    // A block stops at the first arc the graph cannot take.
    kldr::Graph g(3);
    // The graph has nodes 0 to 2. The first block stops at its third arc, whose head is 3, and
    // keeps two; the second stops at the missing cost and keeps one. That makes the three arcs
    // counted below.
    const int64_t fa[] = {0, 1, 1, 2}, ta[] = {1, 2, 3, 0};
    const double ca[] = {1, 2, 3, 4};
    EXPECT_EQ(g.add(4, fa, ta, ca), 2);
    const double bad[] = {1, std::nan(""), 3, 4};
    EXPECT_EQ(g.add(4, fa, ta, bad), 1);
    EXPECT_EQ(g.arcs(), 3);
    // So does a fan, in tail order and out of it.
    const int32_t heads[] = {2, 0, 3, 1};
    // The self-loop 2 to 2 and the arc 2 to 0 are taken, then head 3 is refused. The fan out of
    // node 1 keeps only its first arc, and tail 3 does not exist, so nothing is added: 3 + 2 + 1 =
    // 6 arcs.
    EXPECT_EQ(g.addFrom(2, 4, heads, ca), 2);
    EXPECT_EQ(g.addFrom(1, 4, heads, bad), 1);
    EXPECT_EQ(g.addFrom(3, 1, heads, ca), 0);
    EXPECT_EQ(g.arcs(), 6);
    EXPECT_FALSE(g.tailOrdered());
}

TEST(KalderaGraph, ARunOfArcsStopsWhereSingleArcsWouldWhateverItsLength) {
    // A run is checked several arcs at a time: one odd arc at each place of runs of every
    // length up to three times that, each kind of odd arc, as a block and as a fan, after
    // arcs of another call or none. The graph must hold what single arcs added up to the first
    // refused one would give, and the same search.
    struct Odd {
        const char* id;
        int64_t from, to;   // -1: the run's own (to: from + 2)
        double cost;
    } odds[] = {
        {"none", -1, -1, 1.5},
        {"head-past-the-last-node", -1, 20, 1.0},
        {"negative-head", -1, -3, 1.0},
        {"head-of-more-than-32-bits", -1, ((int64_t)1 << 32) + 5, 1.0},
        {"tail-past-the-last-node", 20, 21, 1.0},
        {"tail-of-more-than-32-bits", ((int64_t)1 << 32) + 2, 5, 1.0},
        {"falling-tail", 0, 5, 1.0},
        {"backward", -1, 1, 1.0},
        {"self-loop", -1, -2, 1.0},   // -2: the tail itself
        {"negative-cost", -1, -1, -0.5},
        {"infinite-cost", -1, -1, INFINITY},
        {"missing-cost", -1, -1, std::nan("")},
        {"negative-zero", -1, -1, -0.0},
        {"largest-cost", -1, -1, DBL_MAX},
    };
    // Node 20 is the first outside. The two large numbers keep only 5 and 2 in their low 32 bits,
    // both good nodes, so a check made after narrowing would let them through.
    const int64_t n = 20;
    for (const Odd& odd : odds)
        for (int before = 0; before < 2; ++before)
            for (int64_t len = 1; len <= 13; ++len)
                for (int64_t at = 0; at < len; ++at) {
                    // Tails rise by one every second arc from node 2 (as a fan: all from node 2).
                    for (int fan = 0; fan < 2; ++fan) {
                        std::vector<int64_t> from, to;
                        std::vector<double> cost;
                        for (int64_t e = 0; e < len; ++e) {
                            // A block has the tails 2, 2, 3, 3, 4 and so on, with heads one to
                            // three above. The longest run ends at tail 8, so its regular arcs
                            // stay well inside the graph.
                            const int64_t a = fan ? 2 : 2 + e / 2;
                            from.push_back(a);
                            to.push_back(a + 1 + e % 3);
                            cost.push_back(0.25 * (double)(e % 4));
                        }
                        const int64_t a = from[(size_t)at];
                        if (odd.from >= 0) {
                            if (fan) continue;   // a fan has one tail
                            from[(size_t)at] = odd.from;
                        }
                        // -1 stands for a head two past the tail and -2 for the tail itself; other
                        // numbers are used as they are, which is why the negative head in the list
                        // above is -3.
                        to[(size_t)at] = odd.to == -1 ? a + 2 : odd.to == -2 ? a : odd.to;
                        if (odd.to == -1) to[(size_t)at] = from[(size_t)at] + 2 < n ? from[(size_t)at] + 2 : 0;
                        cost[(size_t)at] = odd.cost;
                        if (fan && (to[(size_t)at] > INT32_MAX || to[(size_t)at] < INT32_MIN)) continue;
                        const std::string id = std::string(odd.id) + (fan ? " fan" : " block") + " before " +
                                               std::to_string(before) + " length " + std::to_string(len) + " at " +
                                               std::to_string(at);
                        kldr::Graph g(n), single(n);
                        // With two arcs already there the run starts further along in the graph,
                        // and its first tail has an earlier one to be in order with: falling-tail
                        // at place 0 falls only in this case.
                        if (before) {
                            g.add(0, 1, 1.0);
                            g.add(1, 2, 1.0);
                            single.add(0, 1, 1.0);
                            single.add(1, 2, 1.0);
                        }
                        int64_t took;
                        if (fan) {
                            const std::vector<int32_t> to32(to.begin(), to.end());
                            took = g.addFrom(2, len, to32.data(), cost.data());
                        } else {
                            took = g.add(len, from.data(), to.data(), cost.data());
                        }
                        int64_t fine = 0;
                        for (; fine < len; ++fine) {
                            // As unsigned numbers negative nodes become huge, so one comparison
                            // covers both ends. !(c >= 0) is also true for a missing cost, where c
                            // < 0 would be false; -0.0 passes, and so does DBL_MAX but not
                            // infinity.
                            const uint64_t f = (uint64_t)from[(size_t)fine], t = (uint64_t)to[(size_t)fine];
                            const double c = cost[(size_t)fine];
                            if (f >= (uint64_t)n || t >= (uint64_t)n || !(c >= 0) || !(c <= DBL_MAX)) break;
                            single.add(from[(size_t)fine], to[(size_t)fine], c);
                        }
                        ASSERT_EQ(took, fine) << id;
                        ASSERT_EQ(g.arcs(), single.arcs()) << id;
                        for (int64_t k = 0; k < g.arcs(); ++k) {
                            const kldr::Arc x = g.arc(k), y = single.arc(k);
                            EXPECT_EQ(x.from, y.from) << id << " arc " << k;
                            EXPECT_EQ(x.to, y.to) << id << " arc " << k;
                            EXPECT_EQ(std::memcmp(&x.cost, &y.cost, sizeof(double)), 0) << id << " arc " << k;
                        }
                        EXPECT_EQ(g.tailOrdered(), single.tailOrdered()) << id;
                        // Whether one pass is possible depends on the source: an arc from 2 back
                        // to 1 is allowed when the search starts at node 2, but not from 0 or 3.
                        for (int64_t s : {0, 2, 3}) {
                            EXPECT_EQ(g.forwardFrom(s), single.forwardFrom(s)) << id;
                            expectSameSearch(kldr::shortestPaths(g, s, true, kUnreach),
                                             kldr::shortestPaths(single, s, true, kUnreach), id);
                        }
                    }
                }
}

TEST(KalderaGraph, UnreachableNodesHaveALargeFiniteDistance) {
    kldr::Graph g(3);
    g.add(0, 1, 2.5);
    auto sp = kldr::shortestPaths(g, 0, true, kUnreach);
    EXPECT_TRUE(std::isfinite(sp.dist[2]));
    EXPECT_GT(sp.dist[2], 1e18);
    EXPECT_EQ(sp.reached, 2);
    EXPECT_EQ(sp.dist[1], 2.5);
}

// ---- the extension through the host's loader -----------------------------------------------

std::vector<std::pair<int, std::string>> g_messages;   // (level, text) the handler received

int recordMsg(KLDR_LOGHANDLER*, int level, int id, va_list ap) {
    // The arguments in ap are only good during the call, so the text is formatted here and kept as
    // a string. The list is shared by the tests that use g_recorder, so they clear it before the
    // calls whose messages they count.
    g_messages.emplace_back(level, zavh::formatCode((uint32_t)id, ap));
    return 0;
}
// Messages sent by this route are dropped, so the counts in the tests cover only those that go
// through recordMsg.
int recordMsgEx(KLDR_LOGHANDLER*, int, const char16_t*, int64_t, va_list) { return 0; }
int recordQuery(KLDR_LOGHANDLER*, int) { return 0; }
KLDR_LOGHANDLER g_recorder = {recordMsg, recordMsgEx, recordQuery};

// Holds the loaded extension and one instance for the length of a test. If loading fails, both
// pointers stay null and no instance is created; the first test below asserts on both.
struct Loaded {
    void** ext = nullptr;
    KLDR_INSTANCE* in = nullptr;
    Loaded() {
        zavh::hostInit();
        ext = vqExtensionLoad(zavh::toolkit(), u"kaldera", 7, nullptr);
        if (ext) in = KLDR_Create(ext, 0);
    }
    ~Loaded() {
        // The instance was created in the extension and has to be freed while that is still
        // loaded.
        KLDR_Free(in);
        vqExtensionUnload(ext);
    }
};

}  // namespace

TEST(KalderaExtension, LoadsByNameAndSendsItsVersionNoteThroughTheHandler) {
    Loaded k;
    ASSERT_NE(k.ext, nullptr);
    ASSERT_NE(k.in, nullptr);
    int a = -1, b = -1, c = -1;
    EXPECT_EQ(KLDR_GetVersion(k.ext, &a, &b, &c), 0);
    EXPECT_EQ(a * 10000 + b * 100 + c, KLDR_VERSION_MAJOR * 10000 + KLDR_VERSION_MINOR * 100 + KLDR_VERSION_PATCH);
    // Emptied first, because other tests may have left messages. Installing a handler then sends
    // one note, and taking it away sends none, so the count stays 1.
    g_messages.clear();
    EXPECT_EQ(KLDR_SetLogHandler(k.in, &g_recorder), 0);
    EXPECT_EQ(KLDR_GetLogHandler(k.in), &g_recorder);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].first, KLDR_LOG_NOTE);
    EXPECT_EQ(g_messages[0].second, "KALDERA 1.0.0: shortest paths on directed graphs with non-negative arc costs.");
    EXPECT_EQ(KLDR_SetLogHandler(k.in, nullptr), 0);
    EXPECT_EQ(KLDR_GetLogHandler(k.in), nullptr);
    EXPECT_EQ(g_messages.size(), 1u) << "uninstalling sends nothing";

    bool found = false;
    for (auto& v : zavh::moduleVersions())
        if (v.file == "libkaldera.so") found = std::strcmp(v.rec.proc, "KALDERA graph extension") == 0;
    EXPECT_TRUE(found) << "the version query names the extension";
}

TEST(KalderaExtension, SolvesAndReadsThePathTargetFirst) {
    Loaded k;
    int code = -1;
    KLDR_GRAPHPARMS* gp = KLDR_GraphParms_Create(k.in, &code);
    ASSERT_EQ(code, 0);
    for (int id : {KLDR_GP_DIRECTED, KLDR_GP_MULTIARCS, KLDR_GP_CHECKARCS})
        EXPECT_EQ(KLDR_GraphParms_SetInt(gp, id, 1), 0);
    KLDR_GRAPH* g = KLDR_Graph_Create(gp, 5, &code);
    ASSERT_EQ(code, 0);
    const double arcs[][3] = {{0, 1, 1}, {1, 2, 1}, {0, 2, 3}, {2, 3, 0.5}, {0, 3, 5}, {2, 3, 0.25}};
    for (int a = 0; a < 6; ++a) {
        // The return value is the number of the arc, counted from 0. The second arc from 2 to 3
        // gets a number of its own, 5, as parallel arcs are switched on.
        EXPECT_EQ(KLDR_Graph_AddArc(g, (int64_t)arcs[a][0], (int64_t)arcs[a][1], arcs[a][2], 0, &code), a);
        EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(KLDR_Graph_ArcCount(g), 6);
    KLDR_SPPARMS* pp = KLDR_ShortPathParms_Create(k.in, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(KLDR_ShortPathParms_SetInt(pp, KLDR_SP_PATHS, 1), 0);
    // From node 0, going through 1 costs 1 + 1 = 2 to node 2 and beats the direct 3; the cheaper
    // of the two parallel arcs adds 0.25, so node 3 is at 2.25 and beats the direct 5. Node 4 has
    // no arcs.
    KLDR_SPRESULT* r = KLDR_ShortPath_Solve(g, pp, 0, &code);
    ASSERT_EQ(code, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(KLDR_ShortPath_GetPath(r, 0, 3), 0);
    ASSERT_EQ(KLDR_ShortPath_PathLength(r), 4);
    const int64_t* nodes = KLDR_ShortPath_PathNodes(r);
    EXPECT_EQ(std::vector<int64_t>(nodes, nodes + 4), (std::vector<int64_t>{3, 2, 1, 0}));
    const double* d = KLDR_ShortPath_Distances(r);
    EXPECT_EQ(d[3], 2.25);
    EXPECT_GT(d[4], 1e18);
    EXPECT_TRUE(std::isfinite(d[4]));
    // An unreachable target selects an empty path; the code is still 0.
    EXPECT_EQ(KLDR_ShortPath_GetPath(r, 0, 4), 0);
    EXPECT_EQ(KLDR_ShortPath_PathLength(r), 0);
    EXPECT_EQ(KLDR_ShortPath_PathNodes(r), nullptr);
    EXPECT_EQ(KLDR_ShortPath_Free(r), 0);
    EXPECT_EQ(KLDR_ShortPath_Free(nullptr), 0);
    EXPECT_EQ(KLDR_Graph_Free(g), 0);
    EXPECT_EQ(KLDR_Graph_Free(nullptr), 0);
}

TEST(KalderaExtension, RefusedCallsGiveTheirCodesAndMessages) {
    Loaded k;
    KLDR_SetLogHandler(k.in, &g_recorder);
    int code = 0;
    KLDR_GRAPHPARMS* gp = KLDR_GraphParms_Create(k.in, &code);
    EXPECT_EQ(KLDR_GraphParms_SetInt(gp, KLDR_GP_CHECKARCS, 1), 0);
    KLDR_GRAPH* g = KLDR_Graph_Create(gp, 3, &code);
    ASSERT_EQ(code, 0);
    struct Case {
        const char* id;
        int64_t from, to;
        double cost;
        int code;
        const char* message;
    } cases[] = {
        {"negative", 0, 1, -1.0, KLDR_E_COST,
         "KALDERA: the arc from node 0 to node 1 has the cost -1, which is negative, infinite or missing."},
        {"infinite", 0, 1, INFINITY, KLDR_E_COST, nullptr},
        {"missing", 0, 1, std::nan(""), KLDR_E_COST, nullptr},
        {"from-outside", 3, 1, 1.0, KLDR_E_NODE, "KALDERA KLDR_Graph_AddArc: node 3 is outside the graph of 3 nodes."},
        {"to-negative", 0, -1, 1.0, KLDR_E_NODE, "KALDERA KLDR_Graph_AddArc: node -1 is outside the graph of 3 nodes."},
    };
    for (const Case& c : cases) {
        g_messages.clear();
        code = 0;
        // A refused arc returns -1 instead of its number, writes the code and sends exactly one
        // error message. Where message is null only the code, the count and the level are checked.
        EXPECT_EQ(KLDR_Graph_AddArc(g, c.from, c.to, c.cost, 0, &code), -1) << c.id;
        EXPECT_EQ(code, c.code) << c.id;
        ASSERT_EQ(g_messages.size(), 1u) << c.id;
        EXPECT_EQ(g_messages[0].first, KLDR_LOG_ERROR) << c.id;
        if (c.message) {
            EXPECT_EQ(g_messages[0].second, c.message) << c.id;
        }
    }
    EXPECT_EQ(KLDR_Graph_ArcCount(g), 0);

    g_messages.clear();
    EXPECT_EQ(KLDR_GraphParms_SetInt(gp, 999, 1), KLDR_E_PARM);
    EXPECT_EQ(KLDR_GraphParms_SetInt(gp, KLDR_GP_DIRECTED, 2), KLDR_E_PARM);
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0].second, "KALDERA KLDR_GraphParms_SetInt: parameter 999 cannot take the value 1.");

    KLDR_SPPARMS* pp = KLDR_ShortPathParms_Create(k.in, &code);
    EXPECT_EQ(KLDR_ShortPathParms_SetInt(pp, 7, 1), KLDR_E_PARM);
    // The search is told to keep no paths. That leaves the solve itself valid, but a later GetPath
    // has nothing to read and answers KLDR_E_STATE.
    EXPECT_EQ(KLDR_ShortPathParms_SetInt(pp, KLDR_SP_PATHS, 0), 0);
    code = 0;
    // Three nodes are numbered 0 to 2, so 3 is one too many. code was set to 0 just before, so the
    // value found is from this call.
    EXPECT_EQ(KLDR_ShortPath_Solve(g, pp, 3, &code), nullptr);
    EXPECT_EQ(code, KLDR_E_NODE);
    KLDR_SPRESULT* r = KLDR_ShortPath_Solve(g, pp, 0, &code);
    ASSERT_EQ(code, 0);
    g_messages.clear();
    EXPECT_EQ(KLDR_ShortPath_GetPath(r, 0, 2), KLDR_E_STATE) << "paths were not kept";
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].second,
              "KALDERA KLDR_ShortPath_GetPath: no path was selected, or the search kept no paths.");
    EXPECT_EQ(KLDR_ShortPath_GetPath(r, 1, 2), KLDR_E_NODE) << "another source than the solve's";
    EXPECT_EQ(KLDR_ShortPath_PathLength(r), 0);
    EXPECT_EQ(KLDR_Graph_Create(gp, -1, &code), nullptr);
    EXPECT_EQ(code, KLDR_E_ARG);
    // The graph and the result are left to the instance, which frees them with itself.
}

TEST(KalderaExtension, ABlockOfArcsIsAddedAsSingleCallsWouldAddIt) {
    Loaded k;
    KLDR_SetLogHandler(k.in, &g_recorder);
    int code = 0;
    KLDR_GRAPHPARMS* gp = KLDR_GraphParms_Create(k.in, &code);
    EXPECT_EQ(KLDR_GraphParms_SetInt(gp, KLDR_GP_CHECKARCS, 1), 0);
    // The tails 0, 0, 1, 2, 1, 3, 2 fall twice, so tail order is not taken for granted. Node 4
    // ends at distance 3 by way of 1, 2 and 3: 1 + 0.5 + 0.5 + 1, less than the 1.5 + 3 straight
    // from node 2.
    const int64_t from[] = {0, 0, 1, 2, 1, 3, 2}, to[] = {1, 2, 3, 3, 2, 4, 4};
    const double cost[] = {1, 2, 2, 0.5, 0.5, 1, 3};
    KLDR_GRAPH* one = KLDR_Graph_Create(gp, 5, &code);
    KLDR_GRAPH* block = KLDR_Graph_Create(gp, 5, &code);
    for (int a = 0; a < 7; ++a) KLDR_Graph_AddArc(one, from[a], to[a], cost[a], 0, &code);
    code = -1;
    // The result is the number of arcs this call took, not the total: 3 here and 4 for the next
    // block, whose arrays simply start three places further on.
    EXPECT_EQ(KLDR_Graph_AddArcs(block, 3, from, to, cost, 0, &code), 3);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(KLDR_Graph_AddArcs(block, 4, from + 3, to + 3, cost + 3, 0, &code), 4);
    EXPECT_EQ(KLDR_Graph_ArcCount(block), 7);
    KLDR_SPPARMS* pp = KLDR_ShortPathParms_Create(k.in, &code);
    KLDR_SPRESULT* r1 = KLDR_ShortPath_Solve(one, pp, 0, &code);
    KLDR_SPRESULT* r2 = KLDR_ShortPath_Solve(block, pp, 0, &code);
    for (int64_t t = 0; t < 5; ++t) {
        EXPECT_EQ(KLDR_ShortPath_Distances(r1)[t], KLDR_ShortPath_Distances(r2)[t]) << t;
        KLDR_ShortPath_GetPath(r1, 0, t);
        KLDR_ShortPath_GetPath(r2, 0, t);
        const int64_t n = KLDR_ShortPath_PathLength(r1);
        ASSERT_EQ(n, KLDR_ShortPath_PathLength(r2)) << t;
        if (n) {
            EXPECT_EQ(std::vector<int64_t>(KLDR_ShortPath_PathNodes(r1), KLDR_ShortPath_PathNodes(r1) + n),
                      std::vector<int64_t>(KLDR_ShortPath_PathNodes(r2), KLDR_ShortPath_PathNodes(r2) + n))
                << t;
        }
    }

    // The arcs before a refused one stay; the refused one is reported as a single call's would be.
    struct Case {
        const char* id;
        int64_t badFrom, badTo;
        double badCost;
        int code;
        const char* message;
    } cases[] = {
        {"cost", 1, 2, -2.0, KLDR_E_COST,
         "KALDERA: the arc from node 1 to node 2 has the cost -2, which is negative, infinite or missing."},
        {"node", 1, 9, 1.0, KLDR_E_NODE, "KALDERA KLDR_Graph_AddArcs: node 9 is outside the graph of 5 nodes."},
        // A tail outside the graph after the tail of the arc before it (both in one block).
        {"tail", 8, 2, 1.0, KLDR_E_NODE, "KALDERA KLDR_Graph_AddArcs: node 8 is outside the graph of 5 nodes."},
    };
    for (const Case& c : cases) {
        KLDR_GRAPH* g = KLDR_Graph_Create(gp, 5, &code);
        // The bad arc sits between two good ones. The call returns 1, so the first arc stays and
        // the third, though good, is not added.
        const int64_t f[] = {0, c.badFrom, 2}, t[] = {1, c.badTo, 3};
        const double w[] = {1, c.badCost, 1};
        g_messages.clear();
        code = 0;
        EXPECT_EQ(KLDR_Graph_AddArcs(g, 3, f, t, w, 0, &code), 1) << c.id;
        EXPECT_EQ(code, c.code) << c.id;
        EXPECT_EQ(KLDR_Graph_ArcCount(g), 1) << c.id;
        ASSERT_EQ(g_messages.size(), 1u) << c.id;
        EXPECT_EQ(g_messages[0].second, c.message) << c.id;
        KLDR_Graph_Free(g);
    }
    // The arcs out of one node: the same checks, named by their own call.
    for (const Case& c : cases) {
        if (c.badFrom >= 5) continue;   // the tail of all of them: below
        KLDR_GRAPH* g = KLDR_Graph_Create(gp, 5, &code);
        const int32_t t[] = {2, (int32_t)c.badTo, 3};
        const double w[] = {1, c.badCost, 1};
        g_messages.clear();
        code = 0;
        EXPECT_EQ(KLDR_Graph_AddArcsFrom(g, c.badFrom, 3, t, w, 0, &code), 1) << c.id;
        EXPECT_EQ(code, c.code) << c.id;
        EXPECT_EQ(KLDR_Graph_ArcCount(g), 1) << c.id;
        ASSERT_EQ(g_messages.size(), 1u) << c.id;
        std::string want = c.message;
        // Only the message about nodes carries the name of the call; the one about costs is the
        // same for both.
        if (c.code == KLDR_E_NODE) want.replace(want.find("AddArcs"), 7, "AddArcsFrom");
        EXPECT_EQ(g_messages[0].second, want) << c.id;
        KLDR_Graph_Free(g);
    }
    const int32_t heads[] = {1, 2};
    code = 0;
    // Bad arguments give -1, whereas a tail outside the graph gives 0 arcs taken with KLDR_E_NODE.
    // A count of 0 is fine even with null arrays.
    EXPECT_EQ(KLDR_Graph_AddArcsFrom(block, 0, 2, nullptr, cost, 0, &code), -1);
    EXPECT_EQ(code, KLDR_E_ARG);
    EXPECT_EQ(KLDR_Graph_AddArcsFrom(block, 0, 2, heads, cost, 1, &code), -1) << "flags must be 0";
    EXPECT_EQ(code, KLDR_E_ARG);
    EXPECT_EQ(KLDR_Graph_AddArcsFrom(block, 7, 2, heads, cost, 0, &code), 0) << "a tail outside the graph";
    EXPECT_EQ(code, KLDR_E_NODE);
    EXPECT_EQ(KLDR_Graph_AddArcsFrom(block, 0, 0, nullptr, nullptr, 0, &code), 0);
    EXPECT_EQ(code, 0);
    code = 0;
    EXPECT_EQ(KLDR_Graph_AddArcs(block, 2, nullptr, to, cost, 0, &code), -1);
    EXPECT_EQ(code, KLDR_E_ARG);
    EXPECT_EQ(KLDR_Graph_AddArcs(block, 1, from, to, cost, 1, &code), -1) << "flags must be 0";
    EXPECT_EQ(KLDR_Graph_AddArcs(block, 0, nullptr, nullptr, nullptr, 0, &code), 0);
    EXPECT_EQ(code, 0);
}

TEST(KalderaExtension, RangesOfTailsAreAddedAsTheirArcsOneByOneOrRefusedWhole) {
    Loaded k;
    KLDR_SetLogHandler(k.in, &g_recorder);
    int code = 0;
    KLDR_GRAPHPARMS* gp = KLDR_GraphParms_Create(k.in, &code);
    EXPECT_EQ(KLDR_GraphParms_SetInt(gp, KLDR_GP_CHECKARCS, 1), 0);
    // Tails 1, 0, 2 into heads 3 (from the prefix 1, 0 and none of the suffix) and 4 (tail 1,
    // and the suffix 2); the source 0 reaches 1 and 2.
    const int32_t tails[] = {1, 0, 2}, heads[] = {3, 4}, below[] = {2, 1}, from[] = {3, 2};
    const double cost[] = {1, 0.5};
    const int64_t f[] = {0, 0, 1, 0, 1, 2}, t[] = {1, 2, 3, 3, 4, 4};
    const double c[] = {1, 2, 1, 1, 0.5, 0.5};
    KLDR_SPPARMS* pp = KLDR_ShortPathParms_Create(k.in, &code);
    // The switches are set on the shared parameters before the graphs are made, so the four rounds
    // cover directed or not and with or without parallel arcs.
    for (int directed : {1, 0}) {
        for (int multi : {1, 0}) {
            EXPECT_EQ(KLDR_GraphParms_SetInt(gp, KLDR_GP_DIRECTED, directed), 0);
            EXPECT_EQ(KLDR_GraphParms_SetInt(gp, KLDR_GP_MULTIARCS, multi), 0);
            KLDR_GRAPH* one = KLDR_Graph_Create(gp, 5, &code);
            KLDR_GRAPH* ranged = KLDR_Graph_Create(gp, 5, &code);
            for (int a = 0; a < 6; ++a) KLDR_Graph_AddArc(one, f[a], t[a], c[a], 0, &code);
            // (A block of arcs in a graph of one arc per pair once read each arc after checking
            // it, and refused good arcs.)
            EXPECT_EQ(KLDR_Graph_AddArcs(ranged, 2, f, t, c, 0, &code), 2) << directed << multi;
            EXPECT_EQ(code, 0);
            code = -1;
            // The result is 4 in all four rounds: it counts the arcs given, while the arc count of
            // an undirected graph has each of them both ways. That count is only compared with the
            // other graph's.
            EXPECT_EQ(KLDR_Graph_AddArcRanges(ranged, 3, tails, 2, heads, below, from, cost, 0, &code), 4);
            EXPECT_EQ(code, 0);
            EXPECT_EQ(KLDR_Graph_ArcCount(ranged), KLDR_Graph_ArcCount(one));
            KLDR_SPRESULT* r1 = KLDR_ShortPath_Solve(one, pp, 0, &code);
            KLDR_SPRESULT* r2 = KLDR_ShortPath_Solve(ranged, pp, 0, &code);
            for (int64_t v = 0; v < 5; ++v) {
                EXPECT_EQ(KLDR_ShortPath_Distances(r1)[v], KLDR_ShortPath_Distances(r2)[v]) << v;
                KLDR_ShortPath_GetPath(r1, 0, v);
                KLDR_ShortPath_GetPath(r2, 0, v);
                const int64_t n = KLDR_ShortPath_PathLength(r1);
                ASSERT_EQ(n, KLDR_ShortPath_PathLength(r2)) << v;
                if (n) {
                    EXPECT_EQ(std::vector<int64_t>(KLDR_ShortPath_PathNodes(r1), KLDR_ShortPath_PathNodes(r1) + n),
                              std::vector<int64_t>(KLDR_ShortPath_PathNodes(r2), KLDR_ShortPath_PathNodes(r2) + n))
                        << v;
                }
            }
        }
    }
    // Whatever is refused, nothing is added.
    EXPECT_EQ(KLDR_GraphParms_SetInt(gp, KLDR_GP_DIRECTED, 1), 0);
    EXPECT_EQ(KLDR_GraphParms_SetInt(gp, KLDR_GP_MULTIARCS, 1), 0);
    KLDR_GRAPH* g = KLDR_Graph_Create(gp, 5, &code);
    // Node 5 is one past the last. In overlap head 4 has a prefix of 3 places but a suffix from
    // place 2, so they would share one; in pastEnd its suffix starts at 4 in a list of 3. A suffix
    // start of 3, as for head 3, is allowed and means no suffix.
    const int32_t badTails[] = {1, 5, 2}, badHeads[] = {3, -1}, overlap[] = {2, 3}, pastEnd[] = {3, 4};
    const double badCost[] = {1, -2};
    struct Case {
        const char* id;
        const int32_t *tails, *heads, *below, *from;
        const double* cost;
        int code;
        const char* message;
    } cases[] = {
        {"tail outside", badTails, heads, below, from, cost, KLDR_E_NODE,
         "KALDERA KLDR_Graph_AddArcRanges: node 5 is outside the graph of 5 nodes."},
        {"head outside", tails, badHeads, below, from, cost, KLDR_E_NODE,
         "KALDERA KLDR_Graph_AddArcRanges: node -1 is outside the graph of 5 nodes."},
        {"negative cost", tails, heads, below, from, badCost, KLDR_E_COST,
         "KALDERA: the arc from node 1 to node 4 has the cost -2, which is negative, infinite or missing."},
        {"prefix past the suffix", tails, heads, overlap, from, cost, KLDR_E_ARG, nullptr},
        {"suffix past the list", tails, heads, below, pastEnd, cost, KLDR_E_ARG, nullptr},
    };
    for (const Case& x : cases) {
        g_messages.clear();
        code = 0;
        // A block keeps the arcs before a bad one; ranges are all or nothing, so the answer is -1
        // and g, shared by the cases, still has no arcs at the end. The bad cost belongs to head
        // 4, and the message names its first tail, 1.
        EXPECT_EQ(KLDR_Graph_AddArcRanges(g, 3, x.tails, 2, x.heads, x.below, x.from, x.cost, 0, &code), -1) << x.id;
        EXPECT_EQ(code, x.code) << x.id;
        if (x.message) {
            ASSERT_EQ(g_messages.size(), 1u) << x.id;
            EXPECT_EQ(g_messages[0].second, x.message) << x.id;
        }
    }
    EXPECT_EQ(KLDR_Graph_AddArcRanges(g, 3, tails, 2, heads, below, from, cost, 1, &code), -1);
    EXPECT_EQ(code, KLDR_E_ARG) << "flags other than 0";
    EXPECT_EQ(KLDR_Graph_ArcCount(g), 0);
}

TEST(KalderaExtension, AGraphOfMoreNodesThanItsNumbersHoldIsRefused) {
    Loaded k;
    int code = 0;
    KLDR_GRAPHPARMS* gp = KLDR_GraphParms_Create(k.in, &code);
    // 2^31 nodes are refused and one fewer is accepted, so the largest count is 2147483647. The
    // refusal comes as KLDR_NOMEM and not as KLDR_E_ARG, the code for a negative count.
    EXPECT_EQ(KLDR_Graph_Create(gp, (int64_t)1 << 31, &code), nullptr);
    EXPECT_EQ(code, KLDR_NOMEM);
    EXPECT_NE(KLDR_Graph_Create(gp, ((int64_t)1 << 31) - 1, &code), nullptr);
    EXPECT_EQ(code, 0);
}

TEST(KalderaExtension, GraphSwitchesForUndirectedAndSingleArcs) {
    Loaded k;
    int code = 0;
    KLDR_GRAPHPARMS* gp = KLDR_GraphParms_Create(k.in, &code);
    EXPECT_EQ(KLDR_GraphParms_SetInt(gp, KLDR_GP_DIRECTED, 0), 0);
    EXPECT_EQ(KLDR_GraphParms_SetInt(gp, KLDR_GP_MULTIARCS, 0), 0);
    KLDR_GRAPH* g = KLDR_Graph_Create(gp, 3, &code);
    // The arcs point towards node 0, yet the search starts there: node 2 can be reached only
    // because the graph is undirected. Its distance is 3 from 0 to 1 plus 1 for the replaced arc,
    // 4 in all; with the first cost kept it would be 7.
    KLDR_Graph_AddArc(g, 2, 1, 4.0, 0, &code);
    KLDR_Graph_AddArc(g, 1, 0, 3.0, 0, &code);
    KLDR_Graph_AddArc(g, 2, 1, 1.0, 0, &code);   // the same pair, cheaper: replaces
    KLDR_Graph_AddArc(g, 2, 1, 9.0, 0, &code);   // dearer: kept as it was
    EXPECT_EQ(KLDR_Graph_ArcCount(g), 4);         // two pairs, each both ways
    KLDR_SPPARMS* pp = KLDR_ShortPathParms_Create(k.in, &code);
    KLDR_SPRESULT* r = KLDR_ShortPath_Solve(g, pp, 0, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(KLDR_ShortPath_Distances(r)[2], 4.0);
    KLDR_ShortPath_Free(r);
    KLDR_Graph_Free(g);
}

TEST(KalderaExtension, CountsTheInstancesAliveAndAnswersTheVersionQuery) {
    zavh::hostInit();
    void** ext = vqExtensionLoad(zavh::toolkit(), u"kaldera", 7, nullptr);
    ASSERT_NE(ext, nullptr);
    // The later counts are taken relative to this one, as other instances may be alive in the same
    // process.
    const int64_t before = KLDR_LiveInstances(ext);
    KLDR_INSTANCE* a = KLDR_Create(ext, 0);
    KLDR_INSTANCE* b = KLDR_Create(ext, 0);
    EXPECT_EQ(KLDR_LiveInstances(ext), before + 2);
    KLDR_Free(a);
    KLDR_Free(b);
    EXPECT_EQ(KLDR_Free(nullptr), 0);
    EXPECT_EQ(KLDR_LiveInstances(ext), before);
    vqExtensionUnload(ext);
}
