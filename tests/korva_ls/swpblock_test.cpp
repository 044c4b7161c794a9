// The panel sweep against the pivot-by-pivot host sweep (the same pivots swept, the same matrix
// within rounding, with earlier swept pivots, pivots left alone, on one thread and on four), and
// the crossproducts of sparse design rows against the blocked rank-k updates of dense ones.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fitting/cpaccum.h"
#include "fitting/swpblock.h"
#include "frame/support/modglobals.h"
#include "host/core/commands.h"
#include "host/core/vector.h"
#include "zav/calls.h"

namespace {

inline size_t pk(int i, int j) { return i >= j ? (size_t)i * (i + 1) / 2 + j : (size_t)j * (j + 1) / 2 + i; }

void useHost() {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zavh::toolkit();   // the thread pool of the row products
}

// Crossproducts of rows rows x n: a class input of `levels` effect-coded columns (the last level
// -1 across them), an intercept first, `dense` normal columns, a response last; columns listed
// in `copies` repeat column 1 (an aliased column the sweep must leave alone).
std::vector<double> crossproducts(int levels, int dense, int rows, const std::vector<int>& copies, int* order) {
    const int n = 1 + (levels - 1) + dense + (int)copies.size() + 1;
    *order = n;
    std::vector<double> a((size_t)n * (n + 1) / 2, 0.0), x((size_t)n);
    std::mt19937_64 rng(37);
    std::normal_distribution<double> z(0.0, 1.0);
    for (int r = 0; r < rows; ++r) {
        std::fill(x.begin(), x.end(), 0.0);
        x[0] = 1.0;
        const int l = r % levels;
        for (int j = 1; j < levels; ++j) x[(size_t)j] = l == levels - 1 ? -1.0 : (l == j - 1 ? 1.0 : 0.0);
        for (int j = 0; j < dense; ++j) x[(size_t)(levels + j)] = z(rng);
        for (size_t c = 0; c < copies.size(); ++c) x[(size_t)(levels + dense) + c] = x[1];
        x[(size_t)n - 1] = 0.3 * l - x[(size_t)levels] + z(rng);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) a[pk(i, j)] += x[(size_t)i] * x[(size_t)j];
    }
    return a;
}

struct Case {
    const char* id;
    int levels, dense, rows;
    std::vector<int> copies;  // aliased columns (copies of column 1)
    int threads;
    bool interceptFirst;      // the intercept swept one pivot at a time before the panels
};

class PanelSweep : public testing::TestWithParam<Case> {};

TEST_P(PanelSweep, SamePivotsAndMatrixAsOnePivotAtATime) {
    useHost();
    const Case& c = GetParam();
    int n = 0;
    std::vector<double> a = crossproducts(c.levels, c.dense, c.rows, c.copies, &n);
    std::vector<double> tol((size_t)n);
    for (int k = 0; k < n; ++k) tol[(size_t)k] = a[pk(k, k)] > 0 ? a[pk(k, k)] * 1e-7 : 1e-7;
    std::vector<double> b = a, work((size_t)n);
    std::string sa((size_t)n, '0'), sb = sa;
    const int first = c.interceptFirst ? 1 : 0;
    if (c.interceptFirst) {
        xsweep(a.data(), 0, n, sa.data(), work.data(), tol[0]);
        xsweep(b.data(), 0, n, sb.data(), work.data(), tol[0]);
    }
    std::vector<int32_t> cand;
    int swept = 0;
    for (int k = first; k < n - 1; ++k) {
        cand.push_back(k);
        swept += xsweep(a.data(), k, n, sa.data(), work.data(), tol[(size_t)k]) == 1;
    }
    EXPECT_EQ(zswpblocked(b.data(), n, cand.data(), (int32_t)cand.size(), tol.data(), sb.data(), c.threads), swept) << c.id;
    EXPECT_EQ(sb, sa) << c.id;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            const double want = a[pk(i, j)];
            EXPECT_NEAR(b[pk(i, j)], want, 1e-9 * std::max(1.0, std::fabs(want))) << c.id << " (" << i << ", " << j << ")";
        }
}

const Case kCases[] = {
    {"levels-200-one-thread", 200, 3, 1400, {}, 1, true},
    {"levels-200-four-threads", 200, 3, 1400, {}, 4, true},
    {"aliased-columns", 150, 4, 1200, {0, 1}, 2, true},
    {"no-intercept-first", 90, 2, 900, {}, 1, false},
    {"panel-edge", 64, 0, 640, {}, 3, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PanelSweep, testing::ValuesIn(kCases), [](const testing::TestParamInfo<Case>& i) {
    std::string s = i.param.id;
    for (char& ch : s)
        if (ch == '-') ch = '_';
    return s;
});

TEST(PanelSweep, RefusesUnsortedOrSweptCandidates) {
    useHost();
    std::vector<double> a = {4, 1, 3, 0.5, 0.2, 2};
    std::vector<double> tol(3, 1e-9);
    std::string stat = "000";
    const int32_t unsorted[] = {1, 0};
    EXPECT_EQ(zswpblocked(a.data(), 3, unsorted, 2, tol.data(), stat.data(), 1), -1);
    stat = "100";
    const int32_t swept[] = {0, 1};
    EXPECT_EQ(zswpblocked(a.data(), 3, swept, 2, tol.data(), stat.data(), 1), -1);
    EXPECT_EQ(a[0], 4.0);
}

// Sparse rows (one class level of many, a weight) and dense rows mixed: the same sums as a
// plain row-by-row accumulation.
TEST(SparseCrossproducts, SparseAndDenseRowsAddUp) {
    useHost();
    const int n = 300;
    ZCPACC acc;
    ASSERT_TRUE(zcpinit(&acc, zav_host->alloc, n));
    std::vector<double> h((size_t)n * (n + 1) / 2, 0.0), want = h, x((size_t)n);
    std::mt19937_64 rng(41);
    std::normal_distribution<double> z(0.0, 1.0);
    for (int r = 0; r < 2000; ++r) {
        std::fill(x.begin(), x.end(), 0.0);
        x[0] = 1.0;
        if (r % 97 == 0)
            for (int j = 1; j < n; ++j) x[(size_t)j] = z(rng);   // a dense row
        else
            x[(size_t)(1 + r % (n - 3))] = 1.0, x[(size_t)n - 2] = z(rng), x[(size_t)n - 1] = z(rng);
        const double w = r % 5 == 0 ? 2.5 : 1.0;
        EXPECT_EQ(zcpadd(&acc, x.data(), w), 1);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) want[pk(i, j)] += w * x[(size_t)i] * x[(size_t)j];
    }
    zcpfinish(&acc, h.data());
    for (size_t q = 0; q < h.size(); ++q) EXPECT_NEAR(h[q], want[q], 1e-9 * std::max(1.0, std::fabs(want[q]))) << q;
}

// Dense rows of a small order fill whole blocks (added by the rank-k update) and leave a partial
// one (added row by row into the packed sums), weights joining after the first block: the same
// sums as a row-by-row accumulation, and a second round after the first starts from zero.
TEST(SparseCrossproducts, FullAndPartialBlocksAddUp) {
    useHost();
    const int n = 40;
    ZCPACC acc;
    ASSERT_TRUE(zcpinit(&acc, zav_host->alloc, n));
    const int rows = 2 * acc.cap + acc.cap / 3;
    std::mt19937_64 rng(43);
    std::normal_distribution<double> z(0.0, 1.0);
    std::vector<double> x((size_t)n);
    for (int round = 0; round < 2; ++round) {
        std::vector<double> h((size_t)n * (n + 1) / 2, 0.0), want = h;
        for (int r = 0; r < rows; ++r) {
            for (double& v : x) v = z(rng);
            const double w = r > acc.cap && r % 3 == 0 ? 0.25 : 1.0;
            EXPECT_EQ(zcpadd(&acc, x.data(), w), 1);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j <= i; ++j) want[pk(i, j)] += w * x[(size_t)i] * x[(size_t)j];
        }
        zcpfinish(&acc, h.data());
        for (size_t q = 0; q < h.size(); ++q)
            EXPECT_NEAR(h[q], want[q], 1e-9 * std::max(1.0, std::fabs(want[q]))) << "round " << round << " " << q;
    }
}

// The sums of several threads finished together: each thread's partial block, a thread that
// only ever saw sparse rows and a few dense ones (its sums never used), a thread without rows,
// all added in thread order on the threads: the same sums as one row-by-row accumulation, and
// the same bits on a second run; a second round starts from zero.
TEST(SparseCrossproducts, ThreadsSumsFinishedTogetherAddUp) {
    useHost();
    const int n = 90, T = 5;
    std::vector<ZCPACC> accs((size_t)T);
    std::vector<ZCPACC*> list;
    for (ZCPACC& a : accs) {
        ASSERT_TRUE(zcpinit(&a, zav_host->alloc, n));
        list.push_back(&a);
    }
    std::vector<double> x((size_t)n);
    std::vector<double> first;
    for (int round = 0; round < 2; ++round) {
        std::mt19937_64 rng(47);
        std::normal_distribution<double> z(0.0, 1.0);
        std::vector<double> h((size_t)n * (n + 1) / 2, 0.0), want = h;
        const int rows[T] = {3 * accs[0].cap + 5, 2 * accs[0].cap, 40, 0, accs[0].cap - 1};
        for (int t = 0; t < T; ++t)
            for (int r = 0; r < rows[t]; ++r) {
                std::fill(x.begin(), x.end(), 0.0);
                x[0] = 1.0;
                if (t == 2 && r % 10 != 0)
                    x[(size_t)(1 + r % (n - 1))] = z(rng);   // a sparse row
                else
                    for (int j = 1; j < n; ++j) x[(size_t)j] = z(rng);
                const double w = (t + r) % 4 == 0 ? 1.5 : 1.0;
                EXPECT_EQ(zcpadd(&accs[(size_t)t], x.data(), w), 1);
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j <= i; ++j) want[pk(i, j)] += w * x[(size_t)i] * x[(size_t)j];
            }
        zcpfinishall(list.data(), T, h.data());
        for (size_t q = 0; q < h.size(); ++q)
            EXPECT_NEAR(h[q], want[q], 1e-9 * std::max(1.0, std::fabs(want[q]))) << "round " << round << " " << q;
        if (round == 0) first = h;
        else EXPECT_EQ(h, first);
    }
}

}  // namespace
