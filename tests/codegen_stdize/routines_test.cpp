// The shared routines of the estimators: quantile positions, the VARDEF= divisor, the sorts,
// the order-statistic selection, the pair heap and the internal-error report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "stdize_fixture.h"

namespace {

// The expected lo and hi count from 0. For definition 1 with n = 10 and p = 0.25, n p = 2.5 falls
// between the 2nd and 3rd values, so lo = 1, hi = 2 and g = 0.5. Definition 5 with n = 3 and p =
// 0.01 gives 0.03, below the first value, so both positions are held at 0. Definition 6 keeps
// fractional positions a little either side of n p.
TEST(StdizeRoutines, QuantilePositions) {
    struct Case {
        const char* id;
        int def;
        double n, p, lo, hi, g;
    } cases[] = {
        {"def2-between-even", 2, 5, 0.5, 1, 1, 0},      // 2.5 lies between: the even one, 2
        {"def2-between-odd", 2, 7, 0.5, 3, 3, 0},       // 3.5: fmod(3.5, 2) >= 1 takes 4
        {"def2-nearest", 2, 10, 0.33, 2, 2, 0},         // 3.3 rounds to 3
        {"def1-interpolate", 1, 10, 0.25, 1, 2, 0.5},
        {"def3-step", 3, 10, 0.25, 1, 2, 1},
        {"def3-exact", 3, 8, 0.25, 1, 2, 0},
        {"def4-n-plus-1", 4, 9, 0.25, 1, 2, 0.5},       // p (n + 1) = 2.5
        {"def5-average", 5, 4, 0.5, 1, 2, 0.5},
        {"def5-step", 5, 5, 0.5, 1, 2, 1},
        {"def5-clamped-low", 5, 3, 0.01, 0, 0, 1},
        {"def5-clamped-high", 5, 3, 1.0, 2, 2, 0.5},
        {"def6-unclamped", 6, 5, 0.5, 2.5 - 5 * ZSDZ_WEPS, 2.5 + 5 * ZSDZ_WEPS, 0.5},
        {"undefined", 9, 5, 0.5, 0, 0, 0},
    };
    for (auto& c : cases) {
        // Starting at -1 shows that both outputs are written even where the expected position is
        // 0, as for the undefined definition.
        double lo = -1, hi = -1;
        double g = zuqpos(c.def, c.n, c.p, &lo, &hi);
        EXPECT_DOUBLE_EQ(lo, c.lo) << c.id;
        EXPECT_DOUBLE_EQ(hi, c.hi) << c.id;
        EXPECT_DOUBLE_EQ(g, c.g) << c.id;
    }
}

// The option text is eight characters padded with blanks, and all blanks count as N. DF gives 10 -
// 1 = 9, and WDF gives 7.5 - 1 = 6.5. A divisor that would be negative becomes 0, as does the tiny
// remainder of WDF at 1 + 1e-13.
TEST(StdizeRoutines, VardefDivisors) {
    struct Case {
        const char* text;
        double n, lost, sumw, expected;
    } cases[] = {
        {"N       ", 10, 1, 7.5, 10}, {"        ", 10, 1, 7.5, 10}, {"DF      ", 10, 1, 7.5, 9},
        {"DF      ", 0.5, 1, 7.5, 0}, {"WDF     ", 10, 1, 7.5, 6.5}, {"WDF     ", 10, 1, 1, 0},
        {"WDF     ", 10, 1, 1 + 1e-13, 0}, {"WEIGHT  ", 10, 1, 7.5, 7.5}, {"WGT     ", 10, 1, 7.5, 7.5},
        {"WGT     ", 10, 1, -2, 0},
    };
    for (auto& c : cases) EXPECT_EQ(zvardef(c.text, c.n, c.lost, c.sumw), c.expected) << c.text;
    // Zero bytes after the N must work like blank padding.
    char withNul[8] = {'N', 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(zvardef(withNul, 4, 1, 3), 4);
}

// Each companion is computed from its key, so any pair separated by the sort shows up in the check
// afterwards. Both bounds are inclusive, hence n - 1.
TEST(StdizeRoutines, SortsKeepTheCompanionAlongside) {
    std::mt19937 rng(19);
    for (int n : {1, 2, 8, 9, 40, 1000}) {
        std::vector<double> x(n), c(n);
        for (int i = 0; i < n; ++i) x[i] = (double)(rng() % 50), c[i] = x[i] * 10 + 0.5;
        EXPECT_EQ(zusortd(x.data(), c.data(), 0, n - 1), 0);
        EXPECT_TRUE(std::is_sorted(x.begin(), x.end())) << n;
        for (int i = 0; i < n; ++i) EXPECT_EQ(c[i], x[i] * 10 + 0.5);
    }
    // Eight equal values are insertion-sorted only: their companions keep their order.
    std::vector<double> eq(8, 1.0), order = {0, 1, 2, 3, 4, 5, 6, 7};
    zusortd(eq.data(), order.data(), 0, 7);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    std::vector<double> part = {5, 3, 9, 1}, tag = {50, 30, 90, 10};
    zuinsortd(part.data(), tag.data(), 1, 3);   // a part only
    // The 5 at index 0 lies outside the inclusive range 1 to 3, so it stays ahead of the smaller
    // 1.
    EXPECT_EQ(part, (std::vector<double>{5, 1, 3, 9}));
    EXPECT_EQ(tag, (std::vector<double>{50, 10, 30, 90}));
}

TEST(StdizeRoutines, SelectionFindsEveryRequestedOrderStatistic) {
    stdz::useTheHost();
    std::mt19937 rng(7);
    for (int m : {2, 11, 12, 13, 100, 5000}) {
        std::vector<double> x(m);
        for (auto& v : x) v = (double)(rng() % 97);   // heavy ties
        std::vector<double> sorted = x;
        std::sort(sorted.begin(), sorted.end());
        // Positions count from 0 and need be neither distinct nor ascending: m = 2 asks for 0, 0,
        // 0, 1, 0, 1, while m = 12 asks for 0, 2, 5, 6, 8, 11 once 2.75 is floored.
        double t[6] = {0, (m - 1) / 4.0, (double)((m - 1) / 2), (double)(m / 2), (double)(3 * (m - 1) / 4), (double)(m - 1)};
        for (auto& v : t) v = std::floor(v);
        int32_t out[6];
        ASSERT_EQ(zsdzqstat(x.data(), m, m, nullptr, t, 6, 0, out), 0);
        // The results are indexes into x as the call leaves it. Values are compared, not indexes,
        // because with ties several elements can hold the same order statistic.
        for (int k = 0; k < 6; ++k) EXPECT_EQ(x[out[k]], sorted[(size_t)t[k]]) << m << " " << k;
    }
}

// A whole weight w stands for w copies of its value: values 5 and 2 with weights 2 and 3 expand to
// 2 2 2 5 5, where position 3 holds 5. Positions therefore run over the total weight n, while m
// counts the stored elements.
TEST(StdizeRoutines, WeightedSelectionAgainstTheExpandedSample) {
    stdz::useTheHost();
    std::mt19937 rng(11);
    for (int m : {3, 12, 40, 700}) {
        std::vector<double> x(m), w(m), expanded;
        for (int i = 0; i < m; ++i) {
            x[i] = (double)(rng() % 31);
            w[i] = 1 + (double)(rng() % 4);
            for (int k = 0; k < (int)w[i]; ++k) expanded.push_back(x[i]);
        }
        std::sort(expanded.begin(), expanded.end());
        double n = (double)expanded.size();
        double t[4] = {0, std::floor(n / 3), std::floor(n / 2), n - 1};
        int32_t out[4];
        ASSERT_EQ(zsdzqstat(x.data(), m, n, w.data(), t, 4, 1, out), 0);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(x[out[k]], expanded[(size_t)t[k]]) << m << " " << k;
    }
    double x[2] = {1, 2};
    double t[1] = {0};
    int32_t out[1];
    EXPECT_EQ(zsdzqstat(x, 2, 2, nullptr, t, 1, 1, out), 2);   // weighted without weights
}

TEST(StdizeRoutines, PairHeapPopsLargestFirstAndANewcomerGoesAboveAnEqualKey) {
    // The heap receives the addresses of these nodes, so the vector gets its full size first;
    // growing it later would move them.
    std::vector<ZPAIRNODE> nodes(200);
    std::mt19937 rng(3);
    ZPAIRNODE* root = nullptr;
    for (int i = 0; i < 200; ++i) {
        nodes[i] = ZPAIRNODE{};
        nodes[i].key = (double)(rng() % 20);
        nodes[i].i = i;
        zuheapmerge(&root, &nodes[i]);
    }
    ZPAIRNODE* top = nullptr;
    zuheapget(&root, &top);
    ASSERT_NE(top, nullptr);
    // A newcomer with the top's key goes above it.
    ZPAIRNODE tied{};
    tied.key = top->key;
    zuheapmerge(&root, &tied);
    ZPAIRNODE* now = nullptr;
    zuheapget(&root, &now);
    EXPECT_EQ(now, &tied);
    double last = INFINITY;
    // 200 nodes and the tied one make 201 pops. All must succeed, which also shows that the two
    // zuheapget calls above looked at the top without removing it.
    for (int k = 0; k < 201; ++k) {
        ZPAIRNODE* n = nullptr;
        zuheappop(&root, &n);
        ASSERT_NE(n, nullptr);
        if (k == 0) {
            EXPECT_EQ(n, &tied);
        }
        EXPECT_LE(n->key, last);
        last = n->key;
    }
    // Starts non-null so that the check proves an empty heap writes null.
    ZPAIRNODE* none = &nodes[0];
    zuheappop(&root, &none);
    EXPECT_EQ(none, nullptr);
}

// A report with a detail logs two lines, the detail second; an empty detail leaves one. A leading
// %3z marks the detail as a NOTE and %2z as a WARNING, and without either it has no prefix. The
// 150 characters must arrive on one line, neither cut nor wrapped.
TEST(StdizeRoutines, InternalErrorReport) {
    auto lines = stdz::logOf([] { EXPECT_EQ(ztkj(nullptr, u"%3zshort detail %i", 5), 0); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "NOTE: short detail 5");
    std::u16string longText(150, u'x');
    lines = stdz::logOf([&] { ztkj(nullptr, u"%2z%S", longText.c_str()); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "WARNING: " + std::string(150, 'x'));
    lines = stdz::logOf([] { ztkj(nullptr, u""); });
    EXPECT_EQ(lines.size(), 1u);
    // The detail is an argument of the last write: a percent sign in it stays as it is.
    lines = stdz::logOf([] { ztkj(nullptr, u"rate %s", "100%d"); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "rate 100%d");
}

}  // namespace
