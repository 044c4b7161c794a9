// The integration engine on integrals with known values.
#include "numeric/integrate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Small integrands with known integrals are handed to zinteg through a settings record, which also
// carries results back, such as the halvings used and the last relative change. An integrand
// writes its value through the pointer and returns 0, or nonzero to report failure. Two of them
// also write to the record itself, so their context must point to the very record being
// integrated.
int32_t exp_minus(double x, void*, double* v) {
    *v = std::exp(-x);
    return 0;
}

int32_t gauss(double x, void*, double* v) {
    *v = std::exp(-x * x / 2);
    return 0;
}

// e^(-x^2/2 - 1000) reported as a mantissa with its exponent in the record (the context).
int32_t gauss_scaled(double x, void* ctx, double* v) {
    auto* r = static_cast<ZINTEGREC*>(ctx);
    double e = -x * x / 2 - 1000;
    // The exponent only rises once set, and the mantissa is taken relative to it. If x = 1 comes
    // first, e = -1000.5 gives exponent -1000 and mantissa e^-0.5; unscaled, e^-1000 would
    // underflow to 0.
    if (r->exponent == ZINTEG_NOEXP || e > r->exponent) r->exponent = static_cast<int32_t>(std::trunc(e));
    *v = std::exp(e - r->exponent);
    return 0;
}

int32_t failing(double, void*, double*) { return 1; }

int32_t stopping(double x, void* ctx, double* v) {
    *v = std::exp(-x);
    // The value is still valid and the return still 0, so the flag alone has to make the
    // integration fail.
    if (x > 3) static_cast<ZINTEGREC*>(ctx)->stop = 1;
    return 0;
}

// The record is returned by value with its context null, so a caller whose integrand needs the
// record sets the context afterwards, to its own copy.
ZINTEGREC half_line(ZINTEGRAND f, double eps) {
    ZINTEGREC r{};
    r.eps = eps;
    r.kind = ZINTEG_HALF;
    r.a = 0;
    r.start = 1;
    r.h0 = 0.5;
    r.maxhalv = 12;
    r.convkind = 1;
    r.integrand = f;
    return r;
}

}  // namespace

TEST(Integrate, KnownIntegrals) {
    struct Case {
        const char* id;
        ZINTEGREC rec;
        double want;
    };
    ZINTEGREC line{};
    line.eps = 1e-12;
    line.kind = ZINTEG_LINE;
    // The start lies off the peak at 0, so the result does not lean on a symmetric placement of
    // points.
    line.start = 0.3;
    line.h0 = 0.5;
    line.maxhalv = 12;
    line.integrand = gauss;
    ZINTEGREC interval{};
    interval.eps = 1e-12;
    interval.kind = ZINTEG_INTERVAL;
    interval.a = 0;
    interval.b = 2;
    interval.start = 1;
    interval.h0 = 0.5;
    interval.maxhalv = 12;
    interval.convkind = 1;
    interval.integrand = exp_minus;
    Case cases[] = {
        {"exp-half-line", half_line(exp_minus, 1e-12), 1.0},
        {"gauss-line", line, std::sqrt(2 * M_PI)},
        {"exp-interval", interval, 1 - std::exp(-2.0)},
    };
    for (Case& c : cases) {
        double v = 0;
        ASSERT_EQ(zinteg(&c.rec, &v), 0) << c.id;
        EXPECT_NEAR(v, c.want, 1e-12 * c.want) << c.id;
        EXPECT_GE(c.rec.nhalv, 1) << c.id;  // the stop test compares two estimates
    }
}

TEST(Integrate, LogScaledResult) {
    ZINTEGREC r{};
    r.eps = 1e-14;
    r.kind = ZINTEG_LINE;
    r.h0 = 0.5;
    r.maxhalv = 12;
    r.convkind = 1;
    r.logscaled = 1;
    r.integrand = gauss_scaled;
    r.context = &r;
    double v = 0;
    ASSERT_EQ(zinteg(&r, &v), 0);
    // The result is the log of the integral, about 0.919 - 1000 = -999.081.
    EXPECT_NEAR(v, 0.5 * std::log(2 * M_PI) - 1000, 1e-12);
}

TEST(Integrate, ZeroHalvingsAlwaysFail) {
    ZINTEGREC r = half_line(exp_minus, 1e-8);
    r.maxhalv = 0;
    double v;
    EXPECT_EQ(zinteg(&r, &v), 1);
}

TEST(Integrate, AccuracySwitchTightensTheStopTest) {
    const double eps = 1e-10;
    ZINTEGREC plain = half_line(exp_minus, eps);
    plain.accuracy = 7;  // any value but the switch leaves sqrt(eps)
    ZINTEGREC tight = half_line(exp_minus, eps);
    tight.accuracy = ZINTEG_TIGHT;
    double v1, v2;
    ASSERT_EQ(zinteg(&plain, &v1), 0);
    ASSERT_EQ(zinteg(&tight, &v2), 0);
    EXPECT_LT(plain.relchange, std::sqrt(eps));
    // For eps = 1e-10 the limit falls from 1e-5 to about 3.2e-8, which may take more halvings but
    // not fewer.
    EXPECT_LT(tight.relchange, std::pow(eps, 0.75));
    EXPECT_GE(tight.nhalv, plain.nhalv);
}

TEST(Integrate, PointLimitRaised) {
    ZINTEGREC r = half_line(exp_minus, 1e-8);
    r.maxpoints = 100;
    double v;
    ASSERT_EQ(zinteg(&r, &v), 0);
    EXPECT_EQ(r.maxpoints, 32767);
}

TEST(Integrate, IntegrandFailureAndStopFlag) {
    ZINTEGREC r = half_line(failing, 1e-8);
    double v;
    EXPECT_EQ(zinteg(&r, &v), 1);
    ZINTEGREC s = half_line(stopping, 1e-8);
    s.context = &s;
    EXPECT_EQ(zinteg(&s, &v), 1);
}
