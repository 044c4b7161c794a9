// The estimators' documented behaviour on degenerate samples: no observations, unusable
// weights, every value missing, one value, zero scales, tuning defaults, VARDEF= rules and the
// messages and statuses of each failure.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/memory.h"
#include "stdize_fixture.h"

namespace {

using stdz::Ask;
using stdz::Got;
using stdz::miss;
using stdz::run;

// has() compares whole lines, so the run of blanks after "or" is part of the expected text and
// must stay as it is.
const std::string kFreqWeight =
    "X1 has freq/weight that is either missing or      nonpositive on every observation.";

// A log line matches only if it is equal from end to end; a line with the same text behind another
// prefix does not count.
bool has(const Got& g, const std::string& line) {
    for (auto& l : g.log)
        if (l == line) return true;
    return false;
}

// ---- samples without anything to estimate ----------------------------------------------------

TEST(StdizeDegenerate, NoObservationsOrNoUsableWeightGive108WithTheFreqWeightMessage) {
    const double bad = miss();
    struct Case {
        const char* id;
        std::vector<double> values;
        std::optional<std::vector<double>> weights;
    } cases[] = {
        {"nval-0", {}, std::nullopt},
        {"weights-missing", {1, 2}, std::vector<double>{bad, bad}},
        {"weights-tiny", {1, 2}, std::vector<double>{1.110223024625157e-13, 0}},
        {"weights-negative-or-infinite", {1, 2}, std::vector<double>{-3, INFINITY}},
    };
    // The message speaks of missing or nonpositive weights, but the cases show a wider rule: a
    // positive weight of about 1.1e-13 and an infinite one are unusable too. Both weights of a
    // sample must be unusable, since a single usable one would leave something to estimate.
    for (auto& c : cases) {
        for (uint32_t m = 1; m <= 11; ++m) {
            SCOPED_TRACE(std::string(c.id) + " method " + std::to_string(m));
            Got g = run({m, 0, c.values, c.weights});
            EXPECT_EQ(g.status, 108);
            EXPECT_TRUE(has(g, kFreqWeight)) << g.all();
            EXPECT_TRUE(stdz::isMiss(g.loc) && stdz::isMiss(g.scale));
        }
    }
}

// NAN and INFINITY among the values are treated like the missing value. No weights are passed, so
// the failure comes from the values alone and must not be reported with status 108 or the weight
// message.
TEST(StdizeDegenerate, UsableWeightsButEveryValueMissing) {
    std::vector<double> v = {miss(), NAN, INFINITY};
    for (uint32_t m : {1u, 3u, 5u, 6u}) {
        Got g = run({m, 0, v});
        EXPECT_EQ(g.status, 0) << m;
        EXPECT_TRUE(stdz::isMiss(g.loc) && stdz::isMiss(g.scale)) << m;
    }
    // This method measures from the origin, so its location is 0 even when no value is left; only
    // the scale depends on the data.
    Got e = run({ZSDZ_EUCLEN, 0, v});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.loc, 0);
    EXPECT_TRUE(stdz::isMiss(e.scale));
    // Methods 7 to 11 return status 1 and write nothing to the log, so a caller learns of the
    // failure from the status alone.
    for (uint32_t m = 7; m <= 11; ++m) {
        Got g = run({m, 0, v});
        EXPECT_EQ(g.status, 1) << m;
        EXPECT_TRUE(stdz::isMiss(g.loc) && stdz::isMiss(g.scale)) << m;
        EXPECT_TRUE(g.log.empty()) << g.all();
    }
}

// With one value the deviation is 0, yet the scale is not 0 everywhere: median and mean centre
// only and keep the neutral scale 1, while sum and maximum absolute value keep location 0 and put
// the value itself into the scale. The spread measures give 0.
TEST(StdizeDegenerate, OneValue) {
    struct Case {
        uint32_t method;
        double loc, scale;
    } cases[] = {{ZSDZ_MEDIAN, 4.25, 1}, {ZSDZ_RANGE, 4.25, 0}, {ZSDZ_MIDRANGE, 4.25, 0},
                 {ZSDZ_IQR, 4.25, 0},    {ZSDZ_MAD, 4.25, 0},   {ZSDZ_MAXABS, 0, 4.25},
                 {ZSDZ_MEAN, 4.25, 1},   {ZSDZ_SUM, 0, 4.25}};
    for (auto& c : cases) {
        Got g = run({c.method, 0, {4.25}});
        EXPECT_EQ(g.status, 0) << c.method;
        EXPECT_EQ(g.loc, c.loc) << c.method;
        EXPECT_EQ(g.scale, c.scale) << c.method;
    }
    // VARDEF=DF with one value of weight 1: the divisor is 0, and so is the standard deviation.
    Got s = run({ZSDZ_STD, 0, {4.25}, std::vector<double>{1}, "DF"});
    EXPECT_EQ(s.loc, 4.25);
    EXPECT_EQ(s.scale, 0);
    // VARDEF=WDF with weights summing to exactly 1: the divisor is 0.
    Got w = run({ZSDZ_STD, 0, {1, 3}, std::vector<double>{0.5, 0.5}, "WDF"});
    // The weighted mean is 0.5 * 1 + 0.5 * 3 = 2; the zero divisor affects the scale only.
    EXPECT_EQ(w.loc, 2);
    EXPECT_EQ(w.scale, 0);
}

TEST(StdizeDegenerate, QuartilesOfOneToFourAndAWeightedMedian) {
    // The values are passed unsorted on purpose. In order they are 1, 2, 3, 4, with quartiles 1.5
    // and 3.5, each halfway between two neighbours, and the median 2.5 as location.
    Got iqr = run({ZSDZ_IQR, 0, {4, 1, 3, 2}});
    EXPECT_EQ(iqr.loc, 2.5);
    EXPECT_EQ(iqr.scale, 2);   // 3.5 - 1.5
    // Weights 1 and 3: the running weight of 20 is the first to reach 2 and 3.
    Got med = run({ZSDZ_MEDIAN, 0, {10, 20}, std::vector<double>{1, 3}});
    EXPECT_EQ(med.loc, 20);
}

// The deviations are 0.25 either side, so the plain result would be sqrt(0.125 / 1), about 0.354.
// Against a mean of 1e9 that is a ratio of about 3.5e-10, and the estimator returns exactly 0
// instead.
TEST(StdizeDegenerate, AStandardDeviationNegligibleAgainstTheMeanIsZero) {
    Got g = run({ZSDZ_STD, 0, {1e9, 1e9 + 0.5}, std::nullopt, "DF"});
    EXPECT_EQ(g.loc, 1e9 + 0.25);
    EXPECT_EQ(g.scale, 0);
}

TEST(StdizeDegenerate, AnUnknownVardefIsReportedAndTheDfDivisorUsed) {
    Got g = run({ZSDZ_STD, 0, {1, 2, 3}, std::nullopt, "XY"});
    // The bad option is logged as an error but the status stays 0, so the status does not tell a
    // caller that the divisor was replaced.
    EXPECT_EQ(g.status, 0);
    EXPECT_DOUBLE_EQ(g.scale, 1.0);   // sum of squares 2 over 3 - 1
    // An ASSERT, because the checks below index the first two lines.
    ASSERT_EQ(g.log.size(), 2u) << g.all();
    EXPECT_EQ(g.log[0],
              "ERROR: A bug in Zav was encountered. Please include the following information if you contact "
              "Technical Support.");
    // The option is an eight-character field and is printed with its padding: XY, six blanks, then
    // the full stop.
    EXPECT_EQ(g.log[1], "ERROR: invalid VARDEF=XY      .");
}

// 1e200 squared exceeds the largest double, so the sum of squares becomes infinite. That infinity
// is the expected scale and is not turned into a missing value, unlike an infinite input value,
// which counts as missing.
TEST(StdizeDegenerate, HugeSumsStayInfinite) {
    Got e = run({ZSDZ_EUCLEN, 0, {1e200, 1e200, 3}});
    EXPECT_EQ(e.scale, INFINITY);
    Got u = run({ZSDZ_USTD, 0, {1e200, 1e200, 3}});
    EXPECT_EQ(u.scale, INFINITY);
}

// ---- M-estimators ------------------------------------------------------------------------------

TEST(StdizeMEstimates, TuningDefaultsAreWrittenBack) {
    struct Case {
        uint32_t method;
        double tune, expected;
    } cases[] = {{ZSDZ_AHUBER, 0, 1.5},          {ZSDZ_AHUBER, miss(), 1.5},
                 {ZSDZ_ABW, 0, 9.0},             {ZSDZ_ABW, 1e-14, 9.0},
                 {ZSDZ_AWAVE, 0, 6.5973445725385655}, {ZSDZ_AHUBER, 2.5, 2.5}};
    // A tuning value of 0, a missing one and one as small as 1e-14 are all replaced by the
    // method's default; 2.5 is kept. The value is read back from the request after the call, so
    // callers can see which constant was used.
    for (auto& c : cases) {
        Got g = run({c.method, c.tune, {1, 2, 4, 8, 9}});
        EXPECT_EQ(g.status, 0);
        EXPECT_EQ(g.tune, c.expected) << c.method;
    }
}

TEST(StdizeMEstimates, AConstantColumnHasNoStartScale) {
    for (uint32_t m : {ZSDZ_ABW, ZSDZ_AHUBER, ZSDZ_AWAVE}) {
        // The median is 3 and every deviation from it is 0, so the MAD that would start the
        // iteration is 0.
        Got g = run({m, 0, {3, 3, 3, 3}});
        EXPECT_EQ(g.status, 112) << m;
        EXPECT_TRUE(has(g, "ERROR: The median absolute deviation of X1 is zero; the M-estimate has no start value."))
            << g.all();
    }
    // Tiny magnitudes: a MAD at or below the weight threshold counts as zero.
    Got t = run({ZSDZ_AHUBER, 0, {1e-20, 2e-20, 4e-20}});
    EXPECT_EQ(t.status, 112);
}

// An empty sample gives 112 here and not the 108 of methods 1 to 11. The weight message is still
// logged, followed by the M-estimator's own error.
TEST(StdizeMEstimates, NoStartValuesWithoutObservations) {
    Got g = run({ZSDZ_AHUBER, 0, {}});
    EXPECT_EQ(g.status, 112);
    EXPECT_TRUE(has(g, kFreqWeight)) << g.all();
    EXPECT_TRUE(has(g, "ERROR: The M-estimate of X1 has no start values.")) << g.all();
}

// The weights add up to 0.5 + 0.5 = 1, which leaves a DF divisor of 0. Status 4 is a warning: the
// location 2 is still a result, only the scale is forced to 0.
TEST(StdizeMEstimates, VardefDfWithWeightsSummingToOneGivesScaleZeroAndAWarning) {
    Got g = run({ZSDZ_AHUBER, 0, {1, 3}, std::vector<double>{0.5, 0.5}, "DF"});
    EXPECT_EQ(g.status, 4);
    EXPECT_EQ(g.loc, 2);
    EXPECT_EQ(g.scale, 0);
    EXPECT_TRUE(has(g, "WARNING: The weights of X1 sum to at most 1; VARDEF=DF gives the scale 0.")) << g.all();
}

TEST(StdizeMEstimates, AllValuesBeyondTheCutOffKeepTheStartValues) {
    // Biweight with c small: every residual lies at |u| >= 1, the sum of psi' is 0, so the
    // median and MAD stay.
    Got g = run({ZSDZ_ABW, 0.5, {0, 0, 20, 20}});
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.loc, 10);
    EXPECT_EQ(g.scale, 10);
}

// ---- spacing family ---------------------------------------------------------------------------

TEST(StdizeSpacing, ShortestHalfOfFiveValues) {
    // Sorted, the values are 1, 2, 3, 10, 11, and half of five needs a window of three. The
    // windows are 2, 8 and 8 wide, so 1 to 3 wins: its centre 2 is the location and its width 2
    // the scale.
    Got g = run({ZSDZ_SPACING, 0.5, {10, 1, 11, 3, 2}});
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.loc, 2);
    EXPECT_EQ(g.scale, 2);
}

// Both cases end with status 0, location 0 and scale DBL_MAX. A caller has to test for DBL_MAX,
// since the status does not show that no window was found.
TEST(StdizeSpacing, NoWindowReachesMoreThanAllTheWeightOrNoWeightAtAll) {
    for (double p : {1.5, 1e-20}) {   // K above the total weight; K = 0
        Got g = run({ZSDZ_SPACING, p, {1, 2, 3}});
        EXPECT_EQ(g.status, 0) << p;
        EXPECT_EQ(g.loc, 0) << p;
        EXPECT_EQ(g.scale, DBL_MAX) << p;
    }
}

// A window of weight 1 (or any single value heavy enough) is one value wide. The window used to
// take the newest value's weight off before storing it and looped for ever.
TEST(StdizeSpacing, AWindowOfOneValueEnds) {
    Got g = run({ZSDZ_SPACING, 0.1, {5, 1, 3, 4, 2}});   // K = 1
    EXPECT_EQ(g.status, 0);
    // Every window of one value has width 0, so all five tie and the first in sorted order, the
    // value 1, is kept.
    EXPECT_EQ(g.loc, 1);
    EXPECT_EQ(g.scale, 0);
    // The weights total 11 and half of that is 5.5. The value 3 carries 9, so it fills the window
    // alone with width 0, while 1 and 5 need a neighbour.
    Got h = run({ZSDZ_SPACING, 0.5, {5, 1, 3}, std::vector<double>{1, 1, 9}});   // 3 alone weighs K
    EXPECT_EQ(h.loc, 3);
    EXPECT_EQ(h.scale, 0);
}

// Zero, negative and missing proportions are refused by both methods with the same message. The
// tiny 1e-20 used above is positive and therefore passes this check.
TEST(StdizeSpacing, AProportionThatIsNotPositiveIsRefused) {
    for (double p : {0.0, -0.5, miss()}) {
        for (uint32_t m : {ZSDZ_SPACING, ZSDZ_AGK}) {
            Got g = run({m, p, {1, 2, 3}});
            EXPECT_EQ(g.status, 112);
            EXPECT_TRUE(has(g, "ERROR: The spacing parameter of the estimate must be positive.")) << g.all();
        }
    }
}

// Status 1012 comes without a log line, so the status is the only sign of this failure.
TEST(StdizeSpacing, NoUsableValueFailsWithoutMessage) {
    Got g = run({ZSDZ_SPACING, 0.5, {miss(), miss()}});
    EXPECT_EQ(g.status, 1012);
    EXPECT_TRUE(g.log.empty()) << g.all();
}

TEST(StdizeAgk, AConstantColumnHasScaleZero) {
    Got g = run({ZSDZ_AGK, 0.5, {7, 7, 7, 7}});
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.loc, 7);
    EXPECT_EQ(g.scale, 0);
}

TEST(StdizeAgk, TooFewPairsLeaveTheScaleMissing) {
    // Four values form 4 * 3 / 2 = 6 pairs, and 0.01 of them is 0.06 pairs. The location needs no
    // pairs and is still delivered, with status 0.
    Got g = run({ZSDZ_AGK, 0.01, {1, 2, 3, 4}});   // K = floor(0.06) = 0
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.loc, 2.5);
    EXPECT_TRUE(stdz::isMiss(g.scale));
    EXPECT_TRUE(has(g, "WARNING: Too few pairs for the AGK estimate; its scale is missing.")) << g.all();
}

// Over all pairs the mean half squared difference is the variance: p = 1 and any larger p give
// the standard deviation. A proportion above 1 used to divide by K pairs where fewer exist.
TEST(StdizeAgk, AllPairsGiveTheStandardDeviation) {
    // The squared differences of the six pairs are 1, 1, 1, 4, 4 and 9, together 20; half their
    // mean is 20 / 12 = 5/3. The same comes from the squared deviations, 5 over the DF divisor 3.
    const double sd = std::sqrt(5.0 / 3.0);
    for (double p : {1.0, 2.0}) {
        Got g = run({ZSDZ_AGK, p, {1, 2, 3, 4}, std::nullopt, "DF"});
        EXPECT_EQ(g.status, 0);
        EXPECT_NEAR(g.scale, sd, 1e-15) << p;
        // Unit weights must give the same scale as no weights.
        Got w = run({ZSDZ_AGK, p, {1, 2, 3, 4}, std::vector<double>{1, 1, 1, 1}, "DF"});
        EXPECT_NEAR(w.scale, sd, 1e-15) << p;
    }
}

// The request is built by hand because the check is on the caller's array: values points at v, and
// the estimator overwrites v in place. A caller that still needs the raw values must copy them
// first.
TEST(StdizeAgk, RewritesTheValuesCentredAndStandardised) {
    std::vector<double> v = {1, 2, 3, 4};
    ZSDZREQ r{};
    r.method = ZSDZ_AGK;
    r.tune = 0.5;
    r.nval = 4;
    r.values = v.data();
    std::memcpy(r.vardef, "DF      ", 8);
    stdz::useTheHost();
    EXPECT_EQ(zsdzmeth(&r), 0);
    const double sd = std::sqrt(5.0 / 3.0);
    // The centre is 2.5, so 1 becomes (1 - 2.5) / sd and 4 becomes (4 - 2.5) / sd.
    EXPECT_DOUBLE_EQ(v[0], -1.5 / sd);
    EXPECT_DOUBLE_EQ(v[3], 1.5 / sd);
}

// ---- L(p) ---------------------------------------------------------------------------------------

TEST(StdizeLeastP, ExactPowers) {
    // The mean is 16 / 4 = 4, the squared deviations 9, 4, 1 and 36 add up to 50, and DF divides
    // by 3.
    Got two = run({ZSDZ_LEASTP, 2, {1, 2, 3, 10}, std::nullopt, "DF"});
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(two.loc, 4);
    EXPECT_NEAR(two.scale, std::sqrt(50.0 / 3), 1e-14);
    // A negative power gives the same result as power 2.
    Got neg = run({ZSDZ_LEASTP, -3, {1, 2, 3, 10}, std::nullopt, "DF"});
    EXPECT_EQ(neg.loc, 4);
    EXPECT_NEAR(neg.scale, std::sqrt(50.0 / 3), 1e-14);
    // Power 0 gives the midrange and half the range: (1 + 10) / 2 = 5.5 and (10 - 1) / 2 = 4.5.
    Got zero = run({ZSDZ_LEASTP, 0, {1, 2, 10}});
    EXPECT_EQ(zero.loc, 5.5);
    EXPECT_EQ(zero.scale, 4.5);
}

TEST(StdizeLeastP, PowerOneSettlesNearTheMedian) {
    Got g = run({ZSDZ_LEASTP, 1, {1, 2, 3, 4, 100}});
    EXPECT_EQ(g.status, 0);
    EXPECT_NEAR(g.loc, 3, 1e-3);
    // The sum of absolute deviations from the centre over the VARDEF=N divisor, no root.
    EXPECT_NEAR(g.scale, (2 + 1 + 0 + 1 + 97) / 5.0, 1e-3);
}

// The location is not pinned to a number and a warning status is accepted. The scale is instead
// checked against the returned location: the mean of sqrt(|v - loc|) over the six values, with a
// relative tolerance of 0.002.
TEST(StdizeLeastP, PowerBelowOneTakesNoRoot) {
    std::vector<double> x = {1, 2, 2.5, 3, 4, 9};
    Got g = run({ZSDZ_LEASTP, 0.5, x});
    EXPECT_LE(g.status, 4);
    double s = 0;
    for (double v : x) s += std::sqrt(std::fabs(v - g.loc));
    EXPECT_NEAR(g.scale, s / 6, 2e-3 * s / 6);
}

// Identical values: the norm is 0 before the first pass, every deviation is 0. Under p = 1 the
// final step weighed each value by 1/|d| and gave 0/0 for the location.
TEST(StdizeLeastP, IdenticalValuesHaveScaleZero) {
    for (double p : {0.0, 0.5, 1.0, 1.5, 2.0, 3.0}) {
        Got g = run({ZSDZ_LEASTP, p, {7, 7, 7}});
        EXPECT_EQ(g.status, 0) << p;
        EXPECT_EQ(g.loc, 7) << p;
        EXPECT_EQ(g.scale, 0) << p;
    }
}

// The two failures stay apart: no value to work with gives status 1, no usable weight gives 108,
// each with its own message.
TEST(StdizeLeastP, EveryValueMissingOrNoUsableWeight) {
    Got g = run({ZSDZ_LEASTP, 1.5, {miss(), miss()}});
    EXPECT_EQ(g.status, 1);
    EXPECT_TRUE(stdz::isMiss(g.loc) && stdz::isMiss(g.scale));
    EXPECT_TRUE(has(g, "ERROR: No observation of X1 reached the seed.")) << g.all();
    Got w = run({ZSDZ_LEASTP, 1.5, {1, 2}, std::vector<double>{0, miss()}});
    EXPECT_EQ(w.status, 108);
    EXPECT_TRUE(has(w, "ERROR: No observation of X1 has a usable weight.")) << w.all();
}

// ---- dispatcher and storage -------------------------------------------------------------------

TEST(StdizeDispatch, MethodZeroAndUndefinedMethods) {
    // Method 0 leaves data unchanged, since location 0 and scale 1 are the identity; an undefined
    // number gives missing results instead.
    Got none = run({ZSDZ_NONE, 0, {5, 6}});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.loc, 0);
    EXPECT_EQ(none.scale, 1);
    Got bad = run({18, 0, {5, 6}});
    EXPECT_EQ(bad.status, 2000);
    EXPECT_TRUE(stdz::isMiss(bad.loc) && stdz::isMiss(bad.scale));
    EXPECT_TRUE(has(bad, "ERROR: Internal error: Undefined standardization method detected.")) << bad.all();
}

TEST(StdizeDispatch, WorkingCopiesThatCannotBeHadGive116) {
    stdz::useTheHost();
    zavh::failAllocationAfter(1);
    Got g = run({ZSDZ_MEDIAN, 0, {1, 2, 3}});
    // The setting goes back to 0 before any check, so the forced failure touches only the call
    // under test and not later tests.
    zavh::failAllocationAfter(0);
    EXPECT_EQ(g.status, 116);
    EXPECT_TRUE(has(g, "ERROR: No memory for a working copy of the values.")) << g.all();
    zavh::failAllocationAfter(1);
    Got s = run({ZSDZ_SPACING, 0.5, {1, 2, 3}});
    zavh::failAllocationAfter(0);
    EXPECT_EQ(s.status, 116);
    EXPECT_TRUE(has(s, "ERROR: No memory for the spacing estimate.")) << s.all();
}

}  // namespace
