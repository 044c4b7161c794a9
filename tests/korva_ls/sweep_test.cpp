// The host sweep xsweep and the module's sweep operations: inverse and regression coefficients,
// the tolerance rules, the same bits as the row update of a threaded sweep, the record of a
// pivot left unswept, the full-model sweep without intercept, and the pivoting solver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../results_tables/tables_fixture.h"
#include "fitting/fit.h"
#include "fitting/pivrule.h"
#include "fitting/sweep.h"
#include "frame/support/modglobals.h"
#include "host/core/commands.h"
#include "host/core/vector.h"
#include "ls_fixture.h"
#include "zav/calls.h"

namespace {

inline size_t at(int i, int j) { return i >= j ? (size_t)(i * (i + 1) / 2 + j) : (size_t)(j * (j + 1) / 2 + i); }

void useHost() {
    zavh::hostInit();
    zav_host = zavh::hostVector();
}

// The crossproducts [X'X X'y; y'X y'y] of a small regression: three columns (the first all
// ones) and a response.
std::vector<double> crossproducts() {
    const double x[6][3] = {{1, 2, 7}, {1, -1, 3}, {1, 4, 1}, {1, 0, 5}, {1, 3, -2}, {1, 6, 4}};
    const double y[6] = {3, 1, 8, 2, 5, 9};
    std::vector<double> a(10, 0.0);
    for (int r = 0; r < 6; ++r) {
        double row[4] = {x[r][0], x[r][1], x[r][2], y[r]};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j <= i; ++j) a[at(i, j)] += row[i] * row[j];
    }
    return a;
}

TEST(HostSweep, InverseCoefficientsAndRestore) {
    useHost();
    std::vector<double> a = crossproducts(), orig = a;
    char stat[5] = "0000";
    double work[4];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(xsweep(a.data(), k, 4, stat, work, 1e-9), 1);
    EXPECT_STREQ(stat, "1110");
    // The swept block times X'X is the identity.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int m = 0; m < 3; ++m) s += a[at(i, m)] * orig[at(m, j)];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
        }
    // The target row holds the coefficients: X'X b = X'y.
    for (int i = 0; i < 3; ++i) {
        double s = 0;
        for (int m = 0; m < 3; ++m) s += orig[at(i, m)] * a[at(3, m)];
        EXPECT_NEAR(s, orig[at(3, i)], 1e-10) << i;
    }
    // The corner is the residual sum of squares, never negative.
    EXPECT_GT(a[at(3, 3)], 0.0);
    // Sweeping the pivots again restores the matrix and the status text.
    for (int k = 2; k >= 0; --k) xsweep(a.data(), k, 4, stat, work, 1e-9);
    EXPECT_STREQ(stat, "0000");
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], orig[i], 1e-9 * std::fabs(orig[i]) + 1e-12) << i;
}

struct TolCase {
    const char* id;
    double pivot;
    double tol;
    bool swept;
};
const TolCase kTol[] = {
    {"positive-pivot-above", 2.0, 1e-12, true},
    {"pivot-at-tolerance", 1e-6, 1e-6, false},
    {"negative-pivot-positive-tolerance", -5.0, 1e-12, false},
    {"negative-pivot-negative-tolerance", -5.0, -1e-12, true},
    {"tiny-pivot-negative-tolerance", 1e-13, -1e-12, false},
    {"missing-pivot", NAN, 1e-12, false},
};

TEST(HostSweep, ToleranceRules) {
    useHost();
    for (const TolCase& c : kTol) {
        double a[3] = {c.pivot, 1.0, 3.0};   // order 2
        char stat[3] = "00";
        double work[2];
        int r = xsweep(a, 0, 2, stat, work, c.tol);
        EXPECT_EQ(r == 1, c.swept) << c.id;
        EXPECT_EQ(stat[0] == '1', c.swept) << c.id;
        if (!c.swept) {
            EXPECT_EQ(a[2], 3.0) << c.id;
        }
    }
    double a[3] = {1, 0, 1};
    char stat[3] = "00";
    double work[2];
    EXPECT_LT(xsweep(a, 2, 2, stat, work, 1e-12), 0);
    EXPECT_LT(xsweep(a, -1, 2, stat, work, 1e-12), 0);
    EXPECT_STREQ(stat, "00");
}

// The row update of a threaded sweep (the work items over all rows) gives exactly the bits of
// the host sweep.
TEST(HostSweep, SameBitsAsThreadedRowUpdate) {
    useHost();
    const int n = 9;
    std::vector<double> a((size_t)(n * (n + 1) / 2));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) a[at(i, j)] = (i == j ? 10.0 + i : 0.3 * std::sin(1.7 * i + 0.9 * j));
    std::string stat(n, '0');
    std::vector<double> host = a, mod = a;
    std::string hstat = stat, mstat = stat;
    std::vector<double> work((size_t)n);
    const int order[] = {2, 5, 0, 7, 5, 3};   // pivot 5 twice: swept, then restored
    for (int k : order) {
        ASSERT_EQ(xsweep(host.data(), k, n, hstat.data(), work.data(), 1e-12), 1);
        // The threaded form: the calling thread prepares w1, w2, the pivot row and column; the
        // items update the other rows.
        const double d = mod[at(k, k)];
        const bool b = mstat[(size_t)k] == '1';
        mstat[(size_t)k] = b ? '0' : '1';
        mod[at(k, k)] = 1.0 / d;
        std::vector<double> w1((size_t)n), w2((size_t)n);
        for (int j = 0; j < k; ++j) {
            double x = mod[at(k, j)];
            w1[(size_t)j] = x;
            w2[(size_t)j] = ((mstat[(size_t)j] == '1') == b) ? x / d : -x / d;
            mod[at(k, j)] = -x / d;
        }
        w1[(size_t)k] = 0;
        for (int i = k + 1; i < n; ++i) {
            double x = mod[at(i, k)];
            w1[(size_t)i] = ((mstat[(size_t)i] == '1') == b) ? x : -x;
            mod[at(i, k)] = w2[(size_t)i] = x / d;
        }
        ZSWPCHK items[2] = {{0, 4, (uint32_t)n, (uint32_t)k, mod.data(), w2.data(), w1.data()},
                            {4, (uint32_t)n, (uint32_t)n, (uint32_t)k, mod.data(), w2.data(), w1.data()}};
        EXPECT_EQ(zswptw(nullptr, &items[0]), 4);
        EXPECT_EQ(zswptw(nullptr, &items[1]), n - 4);
        EXPECT_EQ(hstat, mstat);
        EXPECT_EQ(std::memcmp(host.data(), mod.data(), host.size() * sizeof(double)), 0) << "pivot " << k;
    }
}

// A pivot that the host sweep leaves unswept: 0 returned, its row's elements above the tolerance
// recorded in the side matrix, its row and column cleared.
TEST(SweepRecord, UnsweptPivotClearedAndRecorded) {
    useHost();
    // Column 2 = column 0 + 2 column 1: aliased after pivots 0 and 1.
    std::vector<double> a(10, 0.0);
    const double x[4][3] = {{1, 1, 3}, {1, 2, 5}, {1, 4, 9}, {1, 7, 15}};
    for (auto& r : x)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j <= i; ++j) a[at(i, j)] += r[i] * r[j];
    a[at(3, 3)] = 1.0;
    ZDESREC d{};
    d.ncols = 3;
    std::vector<double> side(32, 0.0);
    std::vector<int32_t> flags(8, 0);
    ZSWPREC rec{&d, side.data(), flags.data(), 1e-8};
    char stat[5] = "0000";
    double work[4];
    EXPECT_EQ(zsweepk(a.data(), 0, 4, stat, work, 1e-9, &rec), 1);
    EXPECT_EQ(zsweepk(a.data(), 1, 4, stat, work, 1e-9, &rec), 1);
    EXPECT_EQ(zsweepk(a.data(), 2, 4, stat, work, 1e-7, &rec), 0);
    EXPECT_EQ(side[0 + 0 * 3], 1.0);
    EXPECT_EQ(side[1 + 1 * 3], 1.0);
    // Row 2 on the swept pivots: its coefficients 1 and 2.
    EXPECT_NEAR(side[2 + 0 * 3], 1.0, 1e-9);
    EXPECT_NEAR(side[2 + 1 * 3], 2.0, 1e-9);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(a[at(2, j)], 0.0) << j;
}

// The full-model sweep under NOINT never touches the intercept pivot; the record keeps a saved
// copy of its outcome.
TEST(SweepRecord, FullModelWithoutIntercept) {
    lstest::ModelDef model = lstest::interModel(true);
    model.noint = true;
    deliver([&](ZOUTOBJ* mgr) {
        lstest::LsRun run;
        run.build(model, mgr);
        const ZSWPREC* rec = zfitwork(run.st.get())->swprec;
        ASSERT_NE(rec, nullptr);
        const int32_t order = run.c + 2;
        EXPECT_EQ(rec->swflags[0], 0);
        EXPECT_EQ(run.st->swpstat2[0], '0');
        EXPECT_EQ(std::memcmp(rec->swflags, rec->swflags + order, sizeof(int32_t) * (size_t)order), 0);
        EXPECT_EQ(std::memcmp(rec->swside, rec->swside + (size_t)order * order, sizeof(double) * (size_t)order * order), 0);
        EXPECT_EQ(rec->swtol, 1e-8);
    });
}

// The solver takes the largest ratio; among ratios within 1.05e-8 of each other the first one.
TEST(SweepSolve, BestRatioFirstAndTies) {
    useHost();
    // Diagonal matrix: ratios 4, 4 + 1e-9 and 9 against a unit reference.
    std::vector<double> a = {4, 0, 4 + 1e-9, 0, 0, 9};
    std::vector<double> ref = {1, 1, 1};
    char stat[4] = "000";
    double work[3], logdet = 0;
    EXPECT_EQ(zswpsolve(a.data(), 0, 2, 3, stat, ref.data(), work, 1e-12, &logdet, "0", nullptr, 1), 3);
    EXPECT_STREQ(stat, "111");
    EXPECT_NEAR(logdet, std::log(4.0) + std::log(4 + 1e-9) + std::log(9.0), 1e-12);
    // Two collinear pivots whose ratios differ by less than the step: the earlier is swept, after
    // which the later one has nothing left.
    std::vector<double> b = {4, 4, 4 + 1e-9};
    char s2[3] = "00";
    EXPECT_EQ(zswpsolve(b.data(), 0, 1, 2, s2, nullptr, work, 1e-6, nullptr, "0", nullptr, 1), 1);
    EXPECT_STREQ(s2, "10");
    // A clear winner goes first: pivot 1.
    std::vector<double> c = {4, 4, 5};
    char s3[3] = "00";
    EXPECT_EQ(zswpsolve(c.data(), 0, 1, 2, s3, nullptr, work, 1e-6, nullptr, "0", nullptr, 1), 2);
    std::vector<double> e = {4, 4, 4 + 1e-9};
    char s4[3] = "00";
    EXPECT_EQ(zswpsolve(e.data(), 0, 1, 2, s4, nullptr, work, 1e-6, nullptr, "0z", nullptr, 1), 1);
    // 'z' clears the row and column of the pivot left unswept.
    EXPECT_EQ(e[1], 0.0);
    EXPECT_EQ(e[2], 0.0);
}

}  // namespace

namespace {

// The pivot rule: with intercepts the tolerance is SINGULAR= times the diagonal after the
// intercepts (the spread about the mean), never below the rounding of the sums' raw diagonal;
// without them SINGULAR= times the raw diagonal; and the ratio form that the covariance's
// pivoting sweep reads takes the same pivots.
TEST(PivotRule, TolerancesAndTheirRatioForm) {
    struct Case {
        const char* id;
        double raw, adj;
        bool icpt;
        double singular, nobs, tol;
    } cases[] = {
        // A year of 205 observations: spread 4.2e-7 of the raw diagonal, kept at 1e-6.
        {"year", 3.2e8, 134.0, true, 1e-6, 205, 1.34e-4},
        {"year-noint", 3.2e8, 134.0, false, 1e-6, 205, 320.0},
        // A constant: its spread is rounding, the floor 8 eps n of the raw diagonal decides.
        {"constant", 1e12, 1e-3, true, 1e-6, 1e4, 1e12 * 8 * 2.220446049250313e-16 * 1e4},
        {"singular-0", 1e12, 5.0, true, 0.0, 100, 1e12 * 8 * 2.220446049250313e-16 * 100},
        {"no-values", 0.0, 0.0, true, 1e-6, 100, 1e-6},
    };
    for (const Case& c : cases) {
        const double round = zpivround(c.nobs);
        const double tol = zpivtol(c.raw, c.adj, c.icpt, c.singular, round);
        EXPECT_NEAR(tol, c.tol, 1e-12 * c.tol) << c.id;
        double bar = 0;
        const double ref = zpivref(c.raw, c.adj, c.icpt, c.singular, round, &bar);
        if (!(c.raw > 0)) {
            EXPECT_EQ(ref, 0.0) << c.id;   // not a candidate of the pivoting sweep
            continue;
        }
        for (const double d : {0.5 * tol, 0.999 * tol, 1.001 * tol, 2 * tol, c.adj})
            EXPECT_EQ(d / ref > bar, d > tol) << c.id << " at " << d;
    }
}

}  // namespace
