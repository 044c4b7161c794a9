// Input statistics, replacement values and standardisation of input-variable records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/ipstats.h"
#include "codegen/stdize.h"
#include "frame/catalog/qmcatalog.h"
#include "stdize_fixture.h"
#include "zav/calls.h"

namespace {

// A class input over its class entry, with a code matrix of dim columns.
struct ClassInput {
    // zv and ent point into this same object: the frequencies, the codes and the name are not
    // copied. The object must therefore outlive every call that is given zv.
    ZQMCLSENT ent{};
    std::vector<double> freq;
    std::vector<double> codes;
    ZIPVAR zv{};
    char name[9] = "X       ";
    // There is one frequency per level, so its length sets both nlevels and cats. value holds one
    // row of dim codes per level, rows one after another: three levels with dim 3 need nine
    // numbers.
    ClassInput(std::vector<double> f, int32_t level, std::vector<double> value, int32_t dim) : freq(std::move(f)), codes(std::move(value)) {
        ent.rec.nlevels = (int32_t)freq.size();
        ent.rec.type = 1;
        ent.dbls = freq.data();
        zv.name = {32, 1, name};
        zv.meta = &ent;
        zv.cats = (int32_t)freq.size();
        zv.levmiss = -1;
        zv.level = level;
        zv.dums = dim;
        zv.dim = dim;
        // An empty vector may still return a non-null data(), so the null pointer is set
        // explicitly.
        zv.value = codes.empty() ? nullptr : codes.data();
    }
};

// The writer's temporary pool for one test.
struct Pool {
    // Each test declares its Pool first, so the pool is destroyed last, after the inputs whose
    // records were filled with its help.
    ZALLOC* p;
    Pool() {
        stdz::useTheHost();
        p = xpoolnew(0, 1024, 0);
    }
    ~Pool() { xpooldel(p); }
};

// Matches whole lines only; a test that needs a prefix does its own comparison.
bool has(const std::vector<std::string>& log, const std::string& line) {
    for (auto& l : log)
        if (l == line) return true;
    return false;
}

// Joins the log for failure output.
std::string joined(const std::vector<std::string>& log) {
    std::string r;
    for (auto& l : log) r += l + "\n";
    return r;
}

TEST(InputStats, TwoModesThatSmoothingCannotSeparate) {
    Pool pool;
    // Symmetric about its middle: every round keeps two equal highest frequencies.
    ClassInput in({10, 0, 0, 10}, ZIPL_ORDINAL, {0, 1, 2, 3}, 1);
    // Starts at -1, a status none of these tests expects, so a call that never ran cannot pass as
    // success.
    int st = -1;
    auto log = stdz::logOf([&] { st = zipsmooth(&in.zv, pool.p); });
    EXPECT_EQ(st, 0);
    EXPECT_EQ(in.zv.mode, 0);
    EXPECT_EQ(in.zv.nmodes, 2);
    // The threshold is 0.99 of the highest frequency, here 0.99 * 10. Levels at or above it count
    // as modes, so nearly equal frequencies tie.
    EXPECT_EQ(in.zv.maxfq, 9.9);
    EXPECT_TRUE(has(log, "NOTE: Smoothing variable X 9 times yields 2 modes.")) << joined(log);
    EXPECT_TRUE(has(log, "NOTE: Smoothing variable X failed to produce a unique mode.")) << joined(log);
    EXPECT_EQ(in.zv.medlow, 0);    // the running frequency reaches half the total at the first level
    // Level 0 reaches exactly half of the total 20, so the upper median is the next level that has
    // any frequency, 3; the empty levels 1 and 2 are passed over.
    EXPECT_EQ(in.zv.medhigh, 3);
}

// Frequencies 10, 0, 10: the end levels lose an eighth of their frequency each round, so after
// (7.5, 2.5, 7.5), (5.94, 3.75, 5.94) and (4.92, 4.30, 4.92) the middle level leads in round 4.
TEST(InputStats, SmoothingTwoEndModesMovesTheModeToTheMiddle) {
    Pool pool;
    // The numbers above fit a round that keeps three quarters of each level and passes an eighth
    // to each neighbour, with the share beyond an end lost. Round 4 gives about 4.23, 4.45 and
    // 4.23, and 4.23 is below 0.99 * 4.45, so one mode is left.
    ClassInput in({10, 0, 10}, ZIPL_ORDINAL, {0, 1, 2}, 1);
    auto log = stdz::logOf([&] { zipsmooth(&in.zv, pool.p); });
    EXPECT_EQ(in.zv.mode, 1);
    EXPECT_EQ(in.zv.nmodes, 1);
    EXPECT_TRUE(has(log, "NOTE: Smoothing variable X 4 times yields 1 modes.")) << joined(log);
}

TEST(InputStats, SmoothingFindsOneModeAndColumnStatistics) {
    Pool pool;
    // One round turns the frequencies into 5, 8.125, 2.5, 7.875 and 3.5. The threshold is 0.99 *
    // 8.125 = 8.04, so level 3 drops out and level 1 is the only mode.
    ClassInput in({5, 10, 0, 10, 3}, ZIPL_ORDINAL, {0, 1, 2, 3, 4}, 1);
    int st = -1;
    auto log = stdz::logOf([&] { st = zipsmooth(&in.zv, pool.p); });
    EXPECT_EQ(st, 0);
    EXPECT_EQ(in.zv.mode, 1);
    EXPECT_EQ(in.zv.nmodes, 1);
    EXPECT_TRUE(has(log, "NOTE: Smoothing variable X 1 times yields 1 modes.")) << joined(log);
    // The running frequency is 5 and then 15, which passes half of 28 inside level 1, so both
    // medians are the same level.
    EXPECT_EQ(in.zv.medlow, 1);
    EXPECT_EQ(in.zv.medhigh, 1);
    // The column statistics use the original frequencies, not the smoothed ones: 10 + 30 + 12 = 52
    // over 28. The standard deviation divides by T - 1.
    const double T = 28, mean = 52 / T;
    double var = 0;
    for (int l = 0; l < 5; ++l) var += in.freq[l] / T * (l - mean) * (l - mean);
    EXPECT_DOUBLE_EQ(in.zv.meanx[0], mean);
    EXPECT_DOUBLE_EQ(in.zv.stdx[0], std::sqrt(var * T / (T - 1)));
    EXPECT_EQ(in.zv.minx[0], 0);
    EXPECT_EQ(in.zv.maxx[0], 4);
    EXPECT_EQ(in.zv.freqx[0], T);
    EXPECT_EQ(in.zv.weightx[0], T);
}

// Without any frequency there is nothing to scale by, so the call succeeds but resets std in the
// record itself. Code that runs afterwards must read std again and not rely on the method it had
// set.
TEST(InputStats, NoUsableFrequencySwitchesStandardisationOff) {
    Pool pool;
    ClassInput in({0, 0, 0}, ZIPL_ORDINAL, {0, 1, 2}, 1);
    in.zv.std = ZSDZ_STD;
    EXPECT_EQ(zipsmooth(&in.zv, pool.p), 0);
    EXPECT_EQ(in.zv.std, 0);
    EXPECT_EQ(in.zv.freqx[0], 0);
    EXPECT_EQ(in.zv.weightx[0], 0);
    EXPECT_EQ(in.zv.medlow, 0);
    EXPECT_EQ(in.zv.medhigh, 0);
}

TEST(InputStats, NominalModeAveragesTheModalLevelsAndWarns) {
    Pool pool;
    // 9.95 lies above 0.99 * 10 = 9.9, so levels 0 and 1 are both modes. The replacement is the
    // plain average of their code rows, (1,0,0) and (0,1,0), without weighting by frequency.
    // Status 4 marks the warning.
    ClassInput in({10, 9.95, 3}, ZIPL_NOMINAL, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 3);
    in.zv.miss = ZIPM_MODE;
    in.zv.unrec = ZIPM_IGNORE;
    std::vector<std::string> log;
    int st = -1;
    log = stdz::logOf([&] {
        // zipsmooth has to run first, because it determines the modes from which zipmiss forms the
        // replacement.
        zipsmooth(&in.zv, pool.p);
        st = zipmiss(&in.zv, pool.p);
    });
    EXPECT_EQ(st, 4);
    EXPECT_EQ(in.zv.nmodes, 2);   // never smoothed
    EXPECT_TRUE(has(log, "WARNING: Variable X does not have a unique mode.")) << joined(log);
    ASSERT_NE(in.zv.missv, nullptr);
    EXPECT_EQ(in.zv.missv[0], 0.5);
    EXPECT_EQ(in.zv.missv[1], 0.5);
    EXPECT_EQ(in.zv.missv[2], 0);
    // Ignored unrecognised values need no replacement, so no array is set up for them.
    EXPECT_EQ(in.zv.unrecv, nullptr);
}

TEST(InputStats, ReplacementRefusalsAndInconsistentRecords) {
    Pool pool;
    QM_INTREC rec{};
    std::memcpy(rec.name, "X", 1);
    // Only its address matters: it stands for an array that is already present in a record whose
    // settings call for none.
    double placeholder[1] = {0};
    struct Case {
        const char* id;
        bool interval;
        int32_t level, miss, unrec;
        double* missv;
        double* unrecv;
        int status;
        const char* line;   // exact line, or the start of an internal error
    } cases[] = {
        {"median-interval", true, ZIPL_INTERVAL, ZIPM_MEDIAN, 1, nullptr, nullptr, 2000,
         "ERROR: Variable X must be specified in a CLASS statement in PROC TIRN in order to be used with "
         "MISSING=MEDIAN, MISSING=MODE, UNREC=MEDIAN, or UNREC=MODE."},
        {"mode-unrec-interval", true, ZIPL_INTERVAL, 1, ZIPM_MODE, nullptr, nullptr, 2000,
         "ERROR: Variable X must be specified in a CLASS statement in PROC TIRN in order to be used with "
         "MISSING=MEDIAN, MISSING=MODE, UNREC=MEDIAN, or UNREC=MODE."},
        {"median-nominal", false, ZIPL_NOMINAL, ZIPM_MEDIAN, 1, nullptr, nullptr, 2000,
         "ERROR: Variable X must be specified as LEVEL=ORDINAL or INTERVAL in order to be used with "
         "MISSING=MEDIAN or UNREC=MEDIAN."},
        {"midrange-ordinal", false, ZIPL_ORDINAL, ZIPM_MIDRANGE, 1, nullptr, nullptr, 2000,
         "ERROR: Variable X must be specified as LEVEL=INTERVAL in order to be used with MISSING=MIDRANGE or "
         "UNREC=MIDRANGE."},
        {"missv-unwanted", false, ZIPL_ORDINAL, ZIPM_OMITCASE, 1, placeholder, nullptr, 9999,
         "ERROR: Internal error: zipmiss: zv->miss=1 and zv->miv=0 but zv->missv="},
        {"unrecv-unwanted", false, ZIPL_ORDINAL, ZIPM_MEAN, ZIPM_IGNORE, nullptr, placeholder, 9999,
         "ERROR: Internal error: zipmiss: zv->unrec=2 but zv->unrecv="},
    };
    for (auto& c : cases) {
        ClassInput in({4, 5}, c.level, {0, 1}, 1);
        // Turns the class record into an interval one: no categories, no codes, and meta pointing
        // at a QM_INTREC instead of a class entry.
        if (c.interval) {
            in.zv.cats = 0;
            in.zv.meta = &rec;
            in.zv.dums = 0;
            in.zv.trans = 1;
            in.zv.value = nullptr;
        }
        in.zv.miss = c.miss;
        in.zv.unrec = c.unrec;
        in.zv.missv = c.missv;
        in.zv.unrecv = c.unrecv;
        int st = -1;
        auto log = stdz::logOf([&] {
            zipsmooth(&in.zv, pool.p);
            st = zipmiss(&in.zv, pool.p);
        });
        EXPECT_EQ(st, c.status) << c.id;
        bool found = false;
        // A prefix comparison, because the internal errors end in a pointer value that changes
        // from run to run; rfind with position 0 can match only at the start.
        for (auto& l : log) found = found || l.rfind(c.line, 0) == 0;
        EXPECT_TRUE(found) << c.id << "\n" << joined(log);
    }
}

// With no derived columns the replacement is a single number in missnum instead of an array in
// missv. miss is left at zero here, which gives the lower median level for an ordinal input and
// the mean for an interval one.
TEST(InputStats, ReplacementNumberWithoutDerivedColumns) {
    Pool pool;
    // The total is 8 and the running frequency goes 1, 6, so half is reached at level 1.
    ClassInput ord({1, 5, 1, 1}, ZIPL_ORDINAL, {}, 0);
    ord.zv.dums = 0;
    zipsmooth(&ord.zv, pool.p);
    EXPECT_EQ(zipmiss(&ord.zv, pool.p), 0);
    EXPECT_EQ(ord.zv.missnum, 1);   // the lower median level
    QM_INTREC rec{};
    rec.n = 4;
    rec.sum = 10;
    ClassInput iv({}, ZIPL_INTERVAL, {}, 0);
    iv.zv.cats = 0;
    iv.zv.meta = &rec;
    EXPECT_EQ(zipmiss(&iv.zv, pool.p), 0);
    // The mean from the record's totals, 10 / 4.
    EXPECT_EQ(iv.zv.missnum, 2.5);
}

// A zeroed arena whose header carries the VARDEF= text and, when given, the totals.
struct Arena {
    // The header is filled through byte offsets, which must agree with the layout that zipstdize
    // reads. The VARDEF= text is a blank-padded field of eight bytes, so a longer string would run
    // over what follows it.
    ZQMARENA a{};
    Arena(const char* vardef, double total = 0, double nobs = 0) {
        char* h = reinterpret_cast<char*>(&a.info);
        std::memset(h + 384, ' ', 8);
        std::memcpy(h + 384, vardef, std::strlen(vardef));
        std::memcpy(h + 504, &total, 8);
        std::memcpy(h + 480, &nobs, 8);
    }
};

TEST(InputStandardise, ClassColumnByStdWithTheArenasVardef) {
    Pool pool;
    Arena arena("DF");
    ClassInput in({3, 1}, ZIPL_ORDINAL, {0, 1}, 1);
    in.zv.std = ZSDZ_STD;
    zipsmooth(&in.zv, pool.p);
    std::vector<double> scratch(4);
    EXPECT_EQ(zipstdize(&in.zv, pool.p, &arena.a, scratch.data()), 0);
    // The mean of three 0s and one 1 is 0.25. The squared deviations add up to 3 * 0.0625 + 0.5625
    // = 0.75, and the DF divisor 3 gives a standard deviation of 0.5.
    EXPECT_EQ(in.zv.location[0], 0.25);
    EXPECT_EQ(in.zv.unstdize[0], 0.5);
    EXPECT_EQ(in.zv.stdize[0], 2);
    // The code matrix is standardised in place: (0 - 0.25) / 0.5 = -0.5. stdize is the reciprocal
    // of unstdize.
    EXPECT_EQ(in.codes[0], -0.5);
    EXPECT_EQ(in.codes[1], 1.5);
}

TEST(InputStandardise, AZeroClassScaleBecomesAHundredthOfTheRange) {
    Pool pool;
    // Ten of the eleven observations sit at 0, so the median and the MAD are both 0. The range 1
    // divided by 100 gives the scale 0.01, and the code 1 becomes 100.
    ClassInput in({10, 1}, ZIPL_ORDINAL, {0, 1}, 1);
    in.zv.std = ZSDZ_MAD;
    zipsmooth(&in.zv, pool.p);
    int st = -1;
    auto log = stdz::logOf([&] { st = zipstdize(&in.zv, pool.p, nullptr, nullptr); });
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(has(log, "WARNING: The estimated scale for X is zero and will be replaced by the range divided by 100."))
        << joined(log);
    EXPECT_EQ(in.zv.location[0], 0);
    EXPECT_EQ(in.zv.unstdize[0], 0.01);
    EXPECT_EQ(in.zv.stdize[0], 100);
    EXPECT_EQ(in.codes[1], 100);
}

// An interval input of ten observations with two missing: sum 50, uncorrected sum of squares
// 300, corrected 50, values 1 to 9.
QM_INTREC intervalRecord() {
    QM_INTREC r{};
    std::memcpy(r.name, "X", 1);
    r.n = 10;
    r.nmiss = 2;
    r.sum = 50;
    r.uss = 300;
    r.css = 50;
    r.spread = std::sqrt(50.0 / 9);
    r.min = 1;
    r.max = 9;
    return r;
}

// The record is kept by pointer, so rec must outlive the input. An indicator adds a second column
// after the value itself.
ClassInput intervalInput(QM_INTREC* rec, int32_t std, bool indicator) {
    ClassInput in({}, ZIPL_INTERVAL, {}, indicator ? 2 : 1);
    in.zv.cats = 0;
    in.zv.meta = rec;
    in.zv.dums = 0;
    in.zv.trans = 1;
    in.zv.std = std;
    in.zv.miv = indicator;
    in.zv.mivx = 1;
    return in;
}

TEST(InputStandardise, IntervalColumns) {
    Pool pool;
    QM_INTREC rec = intervalRecord();
    struct Case {
        const char* id;
        int32_t std;
        double missv;        // 0: none
        double loc, scale;
    } cases[] = {
        {"std-stored", ZSDZ_STD, 0, 5, std::sqrt(50.0 / 9)},
        {"std-with-m", ZSDZ_STD, 7, 5 + 2.0 / 12 * 2, std::sqrt((50 + 2.0 / 12 * 4 * 10) / 12)},
        {"mean-with-m", ZSDZ_MEAN, 8, (2 * 8 + 50) / 12.0, 1},
        {"sum", ZSDZ_SUM, 0, 0, 50},
        {"euclen-with-m", ZSDZ_EUCLEN, 2, 0, std::sqrt(2 * 4 + 300.0)},
        {"ustd", ZSDZ_USTD, 0, 0, std::sqrt(30.0)},
        {"range-m-above", ZSDZ_RANGE, 12, 1, 11},
        {"range-m-below", ZSDZ_RANGE, -3, -3, 12},
        {"midrange-m-above", ZSDZ_MIDRANGE, 13, 7, 6},
        {"maxabs-with-m", ZSDZ_MAXABS, -20, 0, 20},
    };
    // A replacement value enters the statistics as if the two missing observations had it. Mean
    // with m = 8 is (16 + 50) / 12 = 5.5; for the range, m = 12 replaces the maximum 9 and gives
    // 12 - 1 = 11, while m = -3 becomes the new minimum and so the location.
    for (auto& c : cases) {
        ClassInput in = intervalInput(&rec, c.std, false);
        in.zv.dim = 1;
        double m[1] = {c.missv};
        if (c.missv != 0) in.zv.missv = m;
        zipsmooth(&in.zv, pool.p);
        EXPECT_EQ(zipstdize(&in.zv, pool.p, nullptr, nullptr), 0) << c.id;
        EXPECT_NEAR(in.zv.location[0], c.loc, 1e-14) << c.id;
        EXPECT_NEAR(in.zv.unstdize[0], c.scale, 1e-14) << c.id;
        EXPECT_NEAR(in.zv.stdize[0], 1 / c.scale, 1e-14) << c.id;
        // The replacement is itself rewritten in standardised units, so it matches the transformed
        // column: for range-m-above, (12 - 1) / 11 = 1.
        if (c.missv != 0) {
            EXPECT_NEAR(m[0], (c.missv - c.loc) / c.scale, 1e-14) << c.id;
        }
    }
}

TEST(InputStandardise, IntervalIndicatorColumnAndHeaderTotals) {
    Pool pool;
    QM_INTREC rec = intervalRecord();
    ClassInput in = intervalInput(&rec, ZSDZ_STD, true);
    zipsmooth(&in.zv, pool.p);
    EXPECT_EQ(zipstdize(&in.zv, pool.p, nullptr, nullptr), 0);
    // The indicator column has mean p, the share of missing observations, 2 of 12, and the
    // standard deviation of a 0/1 variable. With an indicator present, both columns' scales are
    // multiplied by sqrt(2).
    const double p = 2.0 / 12;
    EXPECT_NEAR(in.zv.location[1], p, 1e-15);
    EXPECT_NEAR(in.zv.unstdize[1], std::sqrt(p * (1 - p)) * std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(in.zv.unstdize[0], std::sqrt(50.0 / 9) * std::sqrt(2.0), 1e-14);

    // Totals from the header: 20 observations, so 10 missing.
    Arena arena("N", 20, 20);
    ClassInput mean = intervalInput(&rec, ZSDZ_MEAN, false);
    double m[1] = {3};
    mean.zv.missv = m;
    zipsmooth(&mean.zv, pool.p);
    EXPECT_EQ(zipstdize(&mean.zv, pool.p, &arena.a, nullptr), 0);
    // The header's 20 observations take precedence over the record's nmiss of 2: 20 - 10 = 10
    // missing, so the mean is (30 + 50) / 20 = 4.
    EXPECT_EQ(mean.zv.location[0], (10 * 3 + 50) / 20.0);
}

// A refused method returns 2000 but still leaves usable arrays: both columns, value and indicator,
// get location 0 and scale 1, the identity. The undefined number 25 is logged without the ERROR
// prefix.
TEST(InputStandardise, MethodsIntervalInputsCannotUse) {
    Pool pool;
    QM_INTREC rec = intervalRecord();
    struct Case {
        int32_t std;
        const char* line;
    } cases[] = {{ZSDZ_MAD, "ERROR: STDIZE=MAD does not work yet for VAR variables"},
                 {ZSDZ_LEASTP, "ERROR: STDIZE=LEASTP does not work yet for VAR variables"},
                 {25, "std=25? not working yet"}};
    for (auto& c : cases) {
        ClassInput in = intervalInput(&rec, c.std, true);
        int st = -1;
        auto log = stdz::logOf([&] {
            zipsmooth(&in.zv, pool.p);
            st = zipstdize(&in.zv, pool.p, nullptr, nullptr);
        });
        EXPECT_EQ(st, 2000) << c.std;
        EXPECT_TRUE(has(log, c.line)) << joined(log);
        for (int col = 0; col < 2; ++col) {
            EXPECT_EQ(in.zv.location[col], 0);
            EXPECT_EQ(in.zv.unstdize[col], 1);
            EXPECT_EQ(in.zv.stdize[col], 1);
        }
    }
}

}  // namespace
