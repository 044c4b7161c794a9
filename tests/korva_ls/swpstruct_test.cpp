// The sweep of a class input's columns by the structure of their block against the one-pivot
// host sweep: GLM, reference and effect coding, continuous inputs before and after the class
// input, no intercept, an empty level, an aliased level column, weights; the same pivots swept
// and the same matrix within rounding. And the form is refused where it does not hold.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fitting/swpblock.h"
#include "fitting/swpstruct.h"
#include "frame/support/modglobals.h"
#include "host/core/commands.h"
#include "host/core/vector.h"
#include "zav/calls.h"

namespace {

inline size_t pk(int i, int j) { return i >= j ? (size_t)i * (i + 1) / 2 + j : (size_t)j * (j + 1) / 2 + i; }

void useHost() {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zavh::toolkit();
}

enum Coding { kGlm, kRef, kEffect, kCrossX };

struct Case {
    const char* id;
    Coding coding;
    int levels;         // levels of the class input
    int before, after;  // continuous inputs before and after its columns
    int rows;
    bool intercept;     // an intercept column, swept first
    int empty;          // a level with no rows (-1: none)
    bool weights;       // weights 0.5 .. 3 on the rows
    bool alias;         // a last column equal to the first level's indicator
};

// The crossproducts [intercept, before, class columns, after, alias, y] of the case's rows, their
// order in *order, the first class column in *first and the class column count in *cols.
std::vector<double> crossproducts(const Case& c, int* order, int* first, int* cols) {
    const int k = c.coding == kGlm ? c.levels : c.levels - 1;
    const int ic = c.intercept ? 1 : 0;
    const int n = ic + c.before + k + c.after + (c.alias ? 1 : 0) + 1;
    *order = n;
    *first = ic + c.before;
    *cols = k;
    std::vector<double> a((size_t)n * (n + 1) / 2, 0.0), x((size_t)n);
    std::mt19937_64 rng(4137);
    std::normal_distribution<double> z(0.0, 1.0);
    std::uniform_real_distribution<double> u(0.5, 3.0);
    std::vector<int> nz;
    for (int r = 0; r < c.rows; ++r) {
        int l = (int)(rng() % (unsigned)c.levels);
        if (r < c.levels) l = r;   // every level seen (but the empty one)
        if (l == c.empty) l = (l + 1) % c.levels;
        std::fill(x.begin(), x.end(), 0.0);
        if (c.intercept) x[0] = 1.0;
        for (int j = 0; j < c.before; ++j) x[(size_t)(ic + j)] = z(rng);
        const double cx = c.coding == kCrossX ? z(rng) : 1.0;
        double* cl = x.data() + *first;
        if (c.coding == kGlm) cl[l] = 1.0;
        else if (l < k) cl[l] = cx;
        else if (c.coding != kRef)
            for (int j = 0; j < k; ++j) cl[j] = -cx;
        for (int j = 0; j < c.after; ++j) x[(size_t)(*first + k + j)] = z(rng);
        if (c.alias) x[(size_t)n - 2] = cl[0];
        x[(size_t)n - 1] = 0.01 * l + (c.before ? x[(size_t)ic] : 0.0) + z(rng);
        const double w = c.weights ? u(rng) : 1.0;
        nz.clear();
        for (int i = 0; i < n; ++i)
            if (x[(size_t)i] != 0.0) nz.push_back(i);
        for (size_t p = 0; p < nz.size(); ++p)
            for (size_t q = 0; q <= p; ++q) a[pk(nz[p], nz[q])] += w * x[(size_t)nz[p]] * x[(size_t)nz[q]];
    }
    return a;
}

const Case kCases[] = {
    {"glm", kGlm, 300, 0, 2, 3000, true, -1, false, false},
    {"reference", kRef, 300, 0, 2, 3000, true, -1, false, false},
    {"effect", kEffect, 300, 0, 2, 3000, true, -1, false, false},
    {"effect-weights", kEffect, 250, 0, 3, 2500, true, -1, true, false},
    {"effect-inputs-before", kEffect, 260, 3, 1, 2600, true, -1, false, false},
    {"glm-inputs-before", kGlm, 260, 2, 0, 2600, true, -1, true, false},
    {"effect-no-intercept", kEffect, 200, 0, 2, 2000, false, -1, false, false},
    {"glm-no-intercept", kGlm, 200, 1, 1, 2000, false, -1, false, false},
    {"glm-empty-level", kGlm, 300, 0, 2, 3000, true, 17, false, false},
    {"reference-empty-level", kRef, 300, 0, 2, 3000, true, 17, false, false},
    {"effect-aliased-column", kEffect, 300, 0, 1, 3000, true, -1, false, true},
    {"class-by-continuous", kCrossX, 220, 0, 2, 2600, true, -1, false, false},
};

class StructuredSweep : public testing::TestWithParam<Case> {};

TEST_P(StructuredSweep, SamePivotsAndMatrixAsOnePivotAtATime) {
    useHost();
    const Case& c = GetParam();
    int n = 0, first = 0, cols = 0;
    std::vector<double> a = crossproducts(c, &n, &first, &cols);
    std::vector<double> tol((size_t)n);
    for (int k = 0; k < n; ++k) tol[(size_t)k] = a[pk(k, k)] > 0 ? a[pk(k, k)] * 1e-7 : 1e-7;
    const std::vector<double> a0 = a;
    std::vector<double> b = a, work((size_t)n);
    std::string sa((size_t)n, '0'), sb = sa;
    const int lo = c.intercept ? 1 : 0;
    if (c.intercept) {
        xsweep(a.data(), 0, n, sa.data(), work.data(), tol[0]);
        xsweep(b.data(), 0, n, sb.data(), work.data(), tol[0]);
    }
    std::vector<int32_t> cand;
    int swept = 0;
    for (int k = lo; k < n - 1; ++k) {
        if (c.empty >= 0 && c.coding != kEffect && k == first + c.empty) {
            // An empty level's column: all zero, never a pivot to sweep.
            ASSERT_EQ(a[pk(k, k)], 0.0) << c.id;
        }
        cand.push_back(k);
        swept += xsweep(a.data(), k, n, sa.data(), work.data(), tol[(size_t)k]) == 1;
    }
    // The class columns form one run once the pivots before them are swept.
    {
        std::vector<double> s = b;
        std::string ss = sb;
        for (int k = lo; k < first; ++k) xsweep(s.data(), k, n, ss.data(), work.data(), tol[(size_t)k]);
        const int32_t len = zswpsrun(s.data(), n, cand.data() + (first - lo), (int32_t)cand.size() - (first - lo), ss.data());
        EXPECT_GE(len, cols) << c.id;
        // The run is swept by its form (not handed back to the dense sweep).
        EXPECT_GE(zswpsrunsweep(s.data(), n, cand.data() + (first - lo), len, tol.data(), ss.data()), 0) << c.id;
    }
    EXPECT_EQ(zswpblocked(b.data(), n, cand.data(), (int32_t)cand.size(), tol.data(), sb.data(), 1), swept) << c.id;
    EXPECT_EQ(sb, sa) << c.id;
    int bad = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            const double want = a[pk(i, j)], got = b[pk(i, j)];
            // Rounding relative to the entry, or to the data's scale where the entry cancels.
            const double scale = std::max(std::fabs(want), 1e-2 * std::sqrt(std::fabs(a0[pk(i, i)] * a0[pk(j, j)])));
            if (!(std::fabs(got - want) <= 1e-10 * scale) && ++bad <= 5)
                ADD_FAILURE() << c.id << " (" << i << ", " << j << "): " << got << ", one pivot at a time " << want;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, StructuredSweep, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) {
                             std::string s = i.param.id;
                             for (char& ch : s)
                                 if (ch == '-') ch = '_';
                             return s;
                         });

// A block without the form (two class inputs crossed: their cells' columns are not indicators
// of one input's levels against the intercept) is not taken for a run; neither are swept
// pivots among the candidates.
TEST(StructuredSweep, FormRefusedWhereItDoesNotHold) {
    useHost();
    const int n = 40;
    std::mt19937_64 rng(7);
    std::normal_distribution<double> z(0.0, 1.0);
    std::vector<double> a((size_t)n * (n + 1) / 2, 0.0), x((size_t)n);
    for (int r = 0; r < 400; ++r) {
        for (double& v : x) v = z(rng);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) a[pk(i, j)] += x[(size_t)i] * x[(size_t)j];
    }
    std::vector<int32_t> cand;
    for (int k = 0; k < n - 1; ++k) cand.push_back(k);
    std::string stat((size_t)n, '0');
    EXPECT_LT(zswpsrun(a.data(), n, cand.data(), (int32_t)cand.size(), stat.data()), 3);
    // A diagonal block (indicator columns) is a run; with one of its pivots swept it is not.
    std::vector<double> d((size_t)n * (n + 1) / 2, 0.0);
    for (int k = 0; k < n; ++k) d[pk(k, k)] = 1.0 + k;
    EXPECT_EQ(zswpsrun(d.data(), n, cand.data(), (int32_t)cand.size(), stat.data()), n - 1);
    stat[5] = '1';
    EXPECT_EQ(zswpsrun(d.data(), n, cand.data(), (int32_t)cand.size(), stat.data()), 5);
}

}  // namespace
