// The own exponential, the bit-level scaling routines and the floating-point guard around BLAS.
#include "raise_hook.h"

#include "numeric/blas_kernels.h"
#include "numeric/exp.h"
#include "numeric/missing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>
#include <xmmintrin.h>

using zavtest::raised_kinds;

namespace {

class ExpTest : public zavtest::RaiseHookTest {};
class GuardTest : public zavtest::RaiseHookTest {};

constexpr double INF = std::numeric_limits<double>::infinity();

}  // namespace

TEST_F(ExpTest, EdgeValues) {
    struct Case {
        const char* id;
        double x;
        double want;
    };
    const Case cases[] = {
        {"zero", 0.0, 1.0},
        {"below-tiny", 1e-21, 1.0},
        {"one-ulp-above-e", 1.0, 2.7182818284590455},
        {"underflow", -709.0, 0.0},
        {"underflow-threshold", -708.3964186, 0.0},
        {"far-negative", -1e300, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zexp(c.x), c.want) << c.id;
    }
    EXPECT_TRUE(raised_kinds().empty());
}

TEST_F(ExpTest, LargestFiniteDoesNotRaise) {
    double v = zexp(709.78);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_GT(v, 1.7e308);
    EXPECT_TRUE(raised_kinds().empty());
}

TEST_F(ExpTest, OverflowSignalledOnce) {
    struct Case {
        const char* id;
        double x;
    };
    // 709.782712893386 lies between log(DBL_MAX) and the threshold 709.78271289339: its result
    // overflows too and is signalled once like the others.
    const Case cases[] = {{"710", 710.0}, {"threshold-gap", 709.782712893386}, {"1000", 1000.0}, {"huge", 1e300}, {"inf", INF}};
    for (const Case& c : cases) {
        raised_kinds().clear();
        EXPECT_EQ(zexp(c.x), INF) << c.id;
        ASSERT_EQ(raised_kinds().size(), 1u) << c.id;
        EXPECT_EQ(raised_kinds()[0], ZFP_OVERFLOW) << c.id;
    }
}

TEST_F(ExpTest, WithoutHookNothingIsSignalled) {
    ZFPRAISE mine = zfpsetraise(nullptr);
    EXPECT_EQ(zexp(800.0), INF);
    zfpsetraise(mine);
    EXPECT_TRUE(raised_kinds().empty());
}

TEST_F(ExpTest, MissingValuePassesThrough) {
    double v = zexp(ZMISSING);
    EXPECT_EQ(std::bit_cast<uint64_t>(v), ZMISSING_BITS);
    EXPECT_TRUE(raised_kinds().empty());
}

TEST(Uscal2, Table) {
    struct Case {
        const char* id;
        double x;
        int32_t n;
        double want;
    };
    const Case cases[] = {
        {"three", 0.75, 3, 6.0},
        {"underflow", 0.75, -2000, 0.0},
        {"zero-ignores-n", 0.0, 5, 0.0},
        {"negative", -0.75, 2, -3.0},
        {"halve", 3.0, -1, 1.5},
        {"into-subnormal", 1.0, -1023, std::ldexp(1.0, -1023)},
        {"largest", 0.5, 1024, std::ldexp(0.5, 1024) /* = 2^1023 */},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zuscal2(c.x, c.n), c.want) << c.id;
    }
    EXPECT_FALSE(std::signbit(zuscal2(0.75, -2000)));
}

// The overflow of the scaling is signalled through the host's hook (it set only the status flag,
// which the host, running with the traps masked, never looks at); once, also for a negative x.
TEST_F(ExpTest, Uscal2OverflowIsSignalledThroughTheHook) {
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(zuscal2(0.75, 2000), INF);
    EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
    ASSERT_EQ(raised_kinds().size(), 1u);
    EXPECT_EQ(raised_kinds()[0], ZFP_OVERFLOW);
    raised_kinds().clear();
    EXPECT_EQ(zuscal2(-0.75, 2000), -INF);
    EXPECT_EQ(raised_kinds().size(), 1u);
    raised_kinds().clear();
    EXPECT_EQ(zuscal2(0.5, 1024), std::ldexp(0.5, 1024));   // the largest exponent: no overflow
    EXPECT_TRUE(raised_kinds().empty());
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(Usplit2, Table) {
    struct Case {
        const char* id;
        double x;
        double mant;
        int32_t e;
    };
    const Case cases[] = {
        {"twelve", 12.0, 0.75, 4},
        {"negative", -0.3, -0.6, -1},
        {"zero", 0.0, 0.0, 0},
        {"one", 1.0, 0.5, 1},
        {"subnormal", std::ldexp(1.0, -1070), 0.5, -1069},
    };
    for (const Case& c : cases) {
        int32_t e = 99;
        EXPECT_EQ(zusplit2(c.x, &e), c.mant) << c.id;
        EXPECT_EQ(e, c.e) << c.id;
    }
    EXPECT_EQ(zufabs(-2.5), 2.5);
}

TEST_F(GuardTest, OverflowInDotSignalledOnceEvenWithInvalid) {
    // Partial sums overflow, and inf * 0 is an invalid operation in the same call: one overflow only.
    std::vector<double> x = {1e308, 1e308, INF, 1e308};
    std::vector<double> y = {10.0, 10.0, 0.0, 10.0};
    double v = zddot(x.data(), y.data(), 4);
    EXPECT_TRUE(std::isnan(v) || std::isinf(v));
    ASSERT_EQ(raised_kinds().size(), 1u);
    EXPECT_EQ(raised_kinds()[0], ZFP_OVERFLOW);
}

TEST_F(GuardTest, InvalidAloneSignalsInvalid) {
    std::vector<double> x = {INF, 1.0, 1.0};
    std::vector<double> y = {0.0, 1.0, 1.0};
    EXPECT_TRUE(std::isnan(zddot(x.data(), y.data(), 3)));
    ASSERT_EQ(raised_kinds().size(), 1u);
    EXPECT_EQ(raised_kinds()[0], ZFP_INVALID);
}

TEST_F(GuardTest, CleanDotSignalsNothing) {
    std::vector<double> x = {1.0, 2.0, 3.0, 4.0};
    std::vector<double> y = {4.0, 3.0, 2.0, 1.0};
    EXPECT_EQ(zddot(x.data(), y.data(), 4), 20.0);
    EXPECT_TRUE(raised_kinds().empty());
}

TEST_F(GuardTest, CallerStateRestored) {
    // The caller's status flags (a division by zero it had) and its control word survive a guarded
    // call that overflowed; the overflow flag of the call does not leak out.
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile double zero = 0.0;
    volatile double dz = 1.0 / zero;
    (void)dz;
    unsigned before = _mm_getcsr();
    std::vector<double> x = {1e308, 1e308, 1e308};
    std::vector<double> y = {10.0, 10.0, 10.0};
    zddot(x.data(), y.data(), 3);
    EXPECT_EQ(_mm_getcsr(), before);
    EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW));
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST_F(GuardTest, ShortVectorsStayInline) {
    // Length 2 never reaches the guard: no signal, and the overflow shows only in the caller's flags.
    std::feclearexcept(FE_ALL_EXCEPT);
    unsigned before = _mm_getcsr();
    double x[2] = {1e308, 1e308}, y[2] = {10.0, 10.0};
    EXPECT_EQ(zddot(x, y, 2), INF);
    EXPECT_TRUE(raised_kinds().empty());
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, before & ~0x3Fu);
    EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(zddot(x, y, 0), 0.0);
}

TEST_F(GuardTest, AxpyOverflowSignalled) {
    std::vector<double> y = {1e308, 1.0, 1.0};
    std::vector<double> x = {1e308, 1.0, 1.0};
    zdaxpy(y.data(), x.data(), 3, 10.0);
    EXPECT_EQ(y[0], INF);
    ASSERT_EQ(raised_kinds().size(), 1u);
    EXPECT_EQ(raised_kinds()[0], ZFP_OVERFLOW);
}

TEST_F(GuardTest, LongVectorOverflowInLastPieceSignalledOnce) {
    std::vector<double> x(20000, 1.0), y(20000, 1.0);
    EXPECT_EQ(zddot(x.data(), y.data(), 20000), 20000.0);
    EXPECT_TRUE(raised_kinds().empty());
    x[19999] = 1e308;
    y[19999] = 1e10;
    EXPECT_EQ(zddot(x.data(), y.data(), 20000), INF);
    ASSERT_EQ(raised_kinds().size(), 1u);
    EXPECT_EQ(raised_kinds()[0], ZFP_OVERFLOW);
}

namespace {
void throwing_raise(int) { throw std::runtime_error("floating overflow"); }
}  // namespace

TEST(GuardUnwind, ControlRestoredWhenTheRaiseRoutineUnwinds) {
    ZFPRAISE old = zfpsetraise(throwing_raise);
    std::feclearexcept(FE_ALL_EXCEPT);
    unsigned before = _mm_getcsr();
    std::vector<double> x = {1e308, 1e308, 1e308};
    std::vector<double> y = {10.0, 10.0, 10.0};
    EXPECT_THROW(zddot(x.data(), y.data(), 3), std::runtime_error);
    EXPECT_EQ(_mm_getcsr(), before);
    zfpsetraise(old);
}

// The block exponential gives zexp's bits for every argument, across the range where it runs
// zexp's arithmetic on several arguments at once and at and beyond its edges (where it takes
// zexp itself), and signals overflow as zexp does.
TEST_F(ExpTest, BlockEqualsZexpBitForBit) {
    std::vector<double> x = {0.0, -0.0, 1e-21, -1e-21, 2.710505e-20, 1e-10, -0.3465, 0.3466, -1.0, 1.0, -37.5,
                             -699.99, -700.0, -700.0000001, -708.3964185, -708.3964186, -745.2, -1e300, 699.9,
                             700.0, 709.78, std::nan(""), -INF};
    for (int i = 0; i < 4000; ++i) x.push_back(-720.0 + 0.357 * i);   // both signs, every lane position
    std::vector<double> got(x.size());
    zexps(x.data(), got.data(), (int32_t)x.size());
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(std::bit_cast<uint64_t>(got[i]), std::bit_cast<uint64_t>(zexp(x[i]))) << "x = " << x[i];
    EXPECT_TRUE(raised_kinds().empty());
    const double over[] = {1.0, 710.0, 2.0};
    double out[3];
    zexps(over, out, 3);
    EXPECT_EQ(out[1], INF);
    EXPECT_EQ(raised_kinds().size(), 1u);
}

// Arguments all within zexp's range or near 0 (a softmax's, whose largest is 0 in every row): the
// block exponential takes no argument to zexp itself, and 0, -0 and those below 2.710505e-20 in
// magnitude still give zexp's 1 and the others zexp's bits, in every lane position.
TEST_F(ExpTest, BlockEqualsZexpNearZeroWithoutFarArguments) {
    std::vector<double> x;
    const double near[] = {0.0, -0.0, 1e-300, -1e-21, 2.7105049e-20, 2.710505e-20, -2.710505e-20, 2.7105051e-20, 1e-19};
    for (int lane = 0; lane < 8; ++lane)
        for (double v : near) {
            for (int i = 0; i < lane; ++i) x.push_back(-0.25 * (i + 1));
            x.push_back(v);
        }
    for (int i = 0; i < 300; ++i) x.push_back(-699.5 + 4.66 * i);   // up to 699.5
    std::vector<double> got(x.size());
    zexps(x.data(), got.data(), (int32_t)x.size());
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(std::bit_cast<uint64_t>(got[i]), std::bit_cast<uint64_t>(zexp(x[i]))) << "x = " << x[i] << " at " << i;
    EXPECT_TRUE(raised_kinds().empty());
}
