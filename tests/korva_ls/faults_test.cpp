// Guards of the effect tests, the estimate rows and the fit statistics: a Wald statistic never
// below 0, an estimate row aligned when the first intercept is absent, missing values (never NaN
// or an infinity) where a form is negative, a variance is not positive or a total is 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "design/desrec.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "frame/state/zstate.h"
#include "host/core/commands.h"
#include "host/core/vector.h"
#include "numeric/gamma_beta.h"
#include "results/lsqfit.h"
#include "results/report.h"
#include "zav/calls.h"
#include "zav/missing.h"

namespace {

void useHost() {
    zavh::hostInit();
    zav_host = zavh::hostVector();
}

bool isOrdinaryMissing(double v) { return std::bit_cast<uint64_t>(v) == zavmiss::kOrdinaryBits; }

// A state with a design of one effect of one column and a likelihood fit of its parameter.
struct WaldState {
    std::unique_ptr<ZSTATE> st = std::make_unique<ZSTATE>();
    ZDESREC des{};
    ZMEFF meff{};
    ZEFFTEST tests[2]{};
    int32_t effcols[1] = {1};
    WaldState() {
        useHost();
        meff.mename = const_cast<char*>("x");
        meff.mencol = 1;
        des.ncols = 1;
        des.nmeff = 1;
        des.meff = &meff;
        ZSTATE* p = st.get();
        p->desctx.design = &des;
        p->nparm = 1;
        p->nresp = 1;
        p->singular = 1e-6;
        zfitalloc(p, zav_host->galloc, 1, 1);
        std::memset(p->effstat, '0', 1);
        p->efftests = reinterpret_cast<double*>(tests);
        ZFITWORK* fw = zfitwork(p);
        fw->nicpt = 0;
        fw->nactive = 1;
        fw->effcols = effcols;
        p->swpstat[0] = '1';
    }
};

// A covariance whose diagonal came out below 0 makes the tolerance negative, so the pivot is swept
// and the form turns negative: the Wald statistic stays at 0.
TEST(WaldStatistic, NegativeFormClampedAtZero) {
    WaldState w;
    double est[1] = {0.5};
    double cov[3] = {-1e-3, 0, 0};   // the packed matrix of order 1 and room for the border
    zwaldeff(w.st.get(), est, cov);
    EXPECT_EQ(w.tests[0].stat, 0.0);
    EXPECT_EQ(w.tests[0].df, 1);
    EXPECT_EQ(w.tests[0].prob, zchisqsdf(0.0, 1));
    // A positive variance gives the usual statistic.
    double cov2[3] = {0.25, 0, 0};
    zwaldeff(w.st.get(), est, cov2);
    EXPECT_DOUBLE_EQ(w.tests[0].stat, 1.0);
}

TEST(ResidualChiSquare, ClampedAndEmptySet) {
    useHost();
    double a[3] = {-2e-3, 0, 1};   // order 2, a negative first diagonal
    double v[2] = {1.0, 0.0};
    double diag[2] = {-2e-3, 1};
    char stat[3];
    double work[3], border[6];
    ZRESIDW w{0, 2, stat, v, a, diag, work, border};
    uint8_t flags[2] = {1, 0};
    double r[3];
    zresidchi(nullptr, &w, flags, r);
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(r[2], 1);
    uint8_t none[2] = {0, 0};
    zresidchi(nullptr, &w, none, r);
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(r[2], 0);
}

// An ordinal model of three levels without its first intercept: the two intercepts of the fit
// keep their own positions and statistics, next to the column's.
TEST(EstimateRow, NointWithSeveralInterceptsAligned) {
    useHost();
    auto st = std::make_unique<ZSTATE>();
    ZMEFF m{};
    m.mename = const_cast<char*>("x");
    m.mencol = 1;
    ZDESREC d{};
    d.ncols = 1;
    d.nmeff = 1;
    d.meff = &m;
    st->desctx.design = &d;
    st->nparm = 3;
    st->nresp = 1;
    st->noint = 1;
    zfitalloc(st.get(), zav_host->galloc, 3, 1);
    std::memset(st->effstat, '0', 1);
    ZFITWORK* fw = zfitwork(st.get());
    int32_t act[1] = {0};
    fw->actcols = act;
    fw->nactcols = 1;
    const double b[3] = {-1.5, 0.75, 2.0};          // intercepts 2 and 3, then the slope
    const double chi[3] = {9.0, 4.0, -1e-14};       // the slope's form is negative by rounding
    const double prob[3] = {0.0027, 0.0455, 1.0};
    std::memcpy(st->parmchi, chi, sizeof chi);
    std::memcpy(st->parmprob, prob, sizeof prob);
    const int N = 4;   // 3 intercepts and the column
    std::vector<double> r(3 * N + 1, 7.0);
    zestrow(st.get(), b, r.data(), 1);
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(r[1], -1.5);
    EXPECT_EQ(r[2], 0.75);
    EXPECT_EQ(r[3], 2.0);
    EXPECT_TRUE(isOrdinaryMissing(r[N]));
    EXPECT_TRUE(isOrdinaryMissing(r[N + 1]));        // the absent intercept
    EXPECT_EQ(r[N + 1 + 1], -3.0);                  // z of intercept 2: -sqrt(9)
    EXPECT_EQ(r[N + 1 + 2], 2.0);
    EXPECT_TRUE(isOrdinaryMissing(r[N + 1 + 3]));    // no root of a negative form
    EXPECT_EQ(r[2 * N + 1 + 1], 0.0027);
    EXPECT_EQ(r[2 * N + 1 + 2], 0.0455);
    EXPECT_TRUE(isOrdinaryMissing(r[2 * N + 1 + 3]));
}

// The statistics of a pass: missing where a total is 0 or a variance not positive.
TEST(PassStatistics, MissingWithoutCountOrVariance) {
    useHost();
    ZFITSTAT fs;
    std::memset(&fs, 0, sizeof fs);
    ZLSQSUMS none;
    zlsqtrainblock(&fs, none, 3, false);
    for (double* v = &fs.aic; v <= &fs.aprof; ++v) EXPECT_TRUE(isOrdinaryMissing(*v)) << v - &fs.aic;
    zlsqsecblock(&fs, none, true, false);
    for (double* v = &fs.tase; v <= &fs.taseu; ++v) EXPECT_TRUE(isOrdinaryMissing(*v)) << v - &fs.tase;
    // 250 test observations with equal squared errors: the limits of the ASE are missing.
    ZLSQSUMS flat;
    flat.n = flat.w = 250;
    flat.s2 = 250 * 4.0;
    flat.s4 = 250 * 16.0;
    flat.s6 = 250 * 64.0;
    flat.max = 2;
    zlsqsecblock(&fs, flat, true, false);
    EXPECT_EQ(fs.tase, 4.0);
    EXPECT_TRUE(isOrdinaryMissing(fs.tasel));
    EXPECT_TRUE(isOrdinaryMissing(fs.taseu));
    // Training: no error DF leaves the mean square and the criteria missing, the ASE present.
    ZLSQSUMS two;
    two.n = two.w = 3;
    two.s2 = 6;
    zlsqtrainblock(&fs, two, 3, false);
    EXPECT_EQ(fs.ase, 2.0);
    EXPECT_EQ(fs.dfe, 0.0);
    EXPECT_TRUE(isOrdinaryMissing(fs.mse));
    EXPECT_TRUE(isOrdinaryMissing(fs.aic));
    EXPECT_TRUE(isOrdinaryMissing(fs.sbc));
}

// The limits of the test ASE against R: qchisq(c(0.025, 0.975), nu) * mu / nu with the moments of
// the squared errors.
TEST(PassStatistics, AseLimitsFromMatchedChiSquare) {
    useHost();
    ZLSQSUMS s;
    s.n = s.w = 200;
    // 100 residuals of 1 and 100 of 3: squared errors 1 and 9.
    s.s2 = 100 * 1.0 + 100 * 9.0;
    s.s4 = 100 * 1.0 + 100 * 81.0;
    s.s6 = 100 * 1.0 + 100 * 729.0;
    ZFITSTAT fs;
    zlsqsecblock(&fs, s, true, false);
    // mu 5, v 16, skewness 0: a = 25/16, nu = 625; R: qchisq(c(.025,.975), 625) * 5 / 625.
    EXPECT_NEAR(fs.tasel, 557.61812110302105 * 5 / 625, 1e-9);
    EXPECT_NEAR(fs.taseu, 696.16961798413604 * 5 / 625, 1e-9);
}

}  // namespace
