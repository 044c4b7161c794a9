// The generalized-logit objective pass on small cached rows: the gradient and the Hessian against
// central differences of the objective, the intercept-only start, a predictor of 800 and the
// tangent guard of log p below 1e-10.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fitting/mlfit.h"
#include "fitting/mlglogit.h"
#include "fitting/mlrows.h"

namespace {

// Rows of two design columns with their levels and frequencies, fitted with k response functions
// (levels 0..k-1, the reference level k) and an intercept.
struct Rows {
    std::vector<double> x;
    std::vector<int32_t> level;
    std::vector<double> freq;
    std::vector<int32_t> act{0, 1}, resp, lvresp;
    ZMLROWS rows{};
    ZMLFIT fit{};
    Rows(int32_t k, int32_t m, bool intercept = true) {
        for (int32_t l = 0; l <= k; ++l) {
            resp.push_back(l);
            lvresp.push_back(l);
        }
        fit.nfun = k;
        fit.nlev = k + 1;
        fit.ref = k;
        fit.m = m;
        fit.nicpt = intercept ? k : 0;
        fit.n = k * ((intercept ? 1 : 0) + m);
    }
    void add(double a, double b, int32_t lev, double f) {
        x.push_back(a);
        x.push_back(b);
        level.push_back(lev);
        freq.push_back(f);
    }
    const ZMLFIT* done() {
        rows.nobs = (int64_t)level.size();
        rows.width = 2;
        rows.x = x.data();
        rows.level = level.data();
        rows.freq = freq.data();
        fit.rows = &rows;
        fit.act = act.data();
        fit.resp = resp.data();
        fit.lvresp = lvresp.data();
        return &fit;
    }
};

double objective(const ZMLFIT* fit, const std::vector<double>& b) {
    double f = NAN;
    EXPECT_EQ(zobjglogit(fit, b.data(), &f, nullptr, nullptr), 0);
    return f;
}

TEST(Glogit, DerivativesEqualCentralDifferences) {
    Rows r(2, 2);
    const double data[][4] = {{0.5, 1.0, 0, 1}, {-1.2, 0.3, 1, 2}, {0.8, -0.7, 2, 1}, {1.5, 2.0, 0, 3},
                              {-0.4, -1.1, 1, 1}, {0.0, 0.6, 2, 2}, {2.2, -0.3, 1, 1}, {-1.7, 1.4, 0, 1}};
    for (const auto& d : data) r.add(d[0], d[1], (int32_t)d[2], d[3]);
    const ZMLFIT* fit = r.done();
    const int32_t N = fit->n;
    ASSERT_EQ(N, 6);
    const std::vector<double> b = {0.3, -0.2, 0.5, 0.1, -0.4, 0.7};
    std::vector<double> g((size_t)N), h((size_t)(N * (N + 1) / 2));
    double f = NAN;
    ASSERT_EQ(zobjglogit(fit, b.data(), &f, g.data(), h.data()), 0);
    EXPECT_DOUBLE_EQ(f, objective(fit, b));
    const double e = 1e-5;
    for (int32_t a = 0; a < N; ++a) {
        std::vector<double> up = b, dn = b;
        up[(size_t)a] += e;
        dn[(size_t)a] -= e;
        EXPECT_NEAR(g[(size_t)a], (objective(fit, up) - objective(fit, dn)) / (2 * e), 1e-8) << "gradient " << a;
        std::vector<double> gu((size_t)N), gd((size_t)N);
        double fu, fd;
        zobjglogit(fit, up.data(), &fu, gu.data(), nullptr);
        zobjglogit(fit, dn.data(), &fd, gd.data(), nullptr);
        for (int32_t c = 0; c <= a; ++c)
            EXPECT_NEAR(h[(size_t)(a * (a + 1) / 2 + c)], (gu[(size_t)c] - gd[(size_t)c]) / (2 * e), 1e-7)
                << "Hessian " << a << "," << c;
    }
}

TEST(Glogit, EdgeCasesOfTheProbabilities) {
    struct Case {
        const char* id;
        std::vector<double> b;   // intercepts of the two response functions (no slopes)
        int32_t level;           // the one row's level (frequency 2)
        double want;             // -log L
    };
    const double logit12 = std::log((1 - 1e-12) / 1e-12);   // p_ref = 1e-12 for one response
    const Case cases[] = {
        {"zero-predictors", {0.0, 0.0}, 1, 2 * std::log(3.0)},
        {"predictor-800-observed", {800.0, 0.0}, 0, 0.0},
        // The reference level's probability underflows to 0: the tangent at 1e-10 gives log 1e-10 - 1.
        {"predictor-800-reference", {800.0, 0.0}, 2, 2 * 24.025850929940457},
        {"p-below-guard", {logit12, -800.0}, 2, -2 * (1e-12 * 1e10 - 24.025850929940457)},
    };
    for (const Case& c : cases) {
        Rows r(2, 0);
        r.add(0, 0, c.level, 2);
        const ZMLFIT* fit = r.done();
        std::vector<double> g(2), h(3);
        double f = NAN;
        ASSERT_EQ(zobjglogit(fit, c.b.data(), &f, g.data(), h.data()), 0) << c.id;
        EXPECT_NEAR(f, c.want, 1e-9 * std::max(1.0, std::fabs(c.want))) << c.id;
        for (double v : g) EXPECT_TRUE(std::isfinite(v)) << c.id;
        for (double v : h) EXPECT_TRUE(std::isfinite(v)) << c.id;
    }
}

// No usable row: the objective, gradient and Hessian are zero.
TEST(Glogit, NoRows) {
    Rows r(2, 2);
    const ZMLFIT* fit = r.done();
    std::vector<double> b(6, 0.5), g(6, 9.0), h(21, 9.0);
    double f = NAN;
    ASSERT_EQ(zobjglogit(fit, b.data(), &f, g.data(), h.data()), 0);
    EXPECT_EQ(f, 0.0);
    for (double v : g) EXPECT_EQ(v, 0.0);
    for (double v : h) EXPECT_EQ(v, 0.0);
}

}  // namespace
