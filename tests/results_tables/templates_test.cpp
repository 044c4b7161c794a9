// Result-table templates of the procedure, delivered through the real requests: GlobalTest,
// ParameterEstimates and OddsRatios, the CovB and CorrB matrix tables, and the column sets the
// templates make for each kind of model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "frame/support/dispatch.h"
#include "host/output/output.h"
#include "results/tabreq.h"
#include "results/tabtemplates.h"
#include "tables_fixture.h"

namespace {

// One fitted parameter: estimate, standard error, Wald chi-square, its p-value, limits, exp.
struct Fit {
    // The seven numbers of a fit depend on each other, so a changed estimate needs the rest worked
    // out again: chi is (est / se) squared, p its upper tail with one degree of freedom, lo and hi
    // are est -/+ 1.959964 * se, and exp is e to the power est. For kX1, 0.8 / 0.2 = 4 gives 16,
    // the limits 0.8 -/+ 0.392 give 0.408 and 1.192, and e^0.8 is 2.2255.
    double est, se, chi, p, lo, hi, exp;
};
const Fit kIntercept{-0.4, 0.3, 1.7777777777777781, 0.1824224394517357, -0.9879891953620162, 0.1879891953620162,
                     0.6703200460356393};
const Fit kX1{0.8, 0.2, 16.0, 6.334248366623977e-05, 0.40800720309198923, 1.1919927969080109, 2.225540928492468};
const Fit kBlue{0.5, 0.25, 4.0, 0.045500263896358396, 0.010009003864986488, 0.9899909961350135, 1.6487212707001282};
const Fit kGreen{-0.3, 0.26, 1.3313609467455618, 0.24856324821718223, -0.8095906359804141, 0.2095906359804141,
                 0.7408182206817179};
const Fit kBlueX1{0.2, 0.1, 4.0, 0.045500263896358396, 0.004003601545994606, 0.3959963984540054,
                  1.2214027581601699};
const Fit kGreenX1{-0.15, 0.12, 1.5625, 0.2112995473337105, -0.3851956781448065, 0.08519567814480647,
                   0.8607079764250578};

// The design of the examples: x1 (interval), color (class, levels blue, green, red), color*x1.
const int32_t kColor[1] = {0};
// The width is that of the longest level text, "green". The class-only case below gets its char5
// ClassVal0 column from it.
const int32_t kColorWidth[1] = {5};
const ZTABEFF kEffects[3] = {{"x1", 0, nullptr, 1, nullptr}, {"color", 1, kColor, 0, nullptr}, {"color*x1", 1, kColor, 1, nullptr}};
const ZTABDES kDesign = {3, kEffects, kColorWidth, 8, 1};

// A likelihood row of ParameterEstimates as the results printer fills it.
void estimateRow(TableState& t, const Fit& f, double standardized) {
    // Cells 0 to 7 are filled below, so this leaves 8 and 9 missing and keeps anything from the
    // row before out of them.
    for (double& c : t.row) c = miss();
    t.row[0] = f.est;
    t.row[1] = f.se;
    t.row[2] = f.chi;
    t.row[3] = f.p;
    t.row[4] = standardized;
    t.row[5] = 1;
    t.row[6] = f.lo;
    t.row[7] = f.hi;
    // The exponentiated estimate does not travel in the row cells but in two fields of the state,
    // which must be set before the row is sent.
    t.st.expest = t.st.expfull = f.exp;
    ztreqrow(t.st.pe.tabparms);
}

// Put the effect name and class value into the Parameter and class-value fields.
void parameter(TableState& t, const char* effect, const char* level) {
    // The field is the name part of parmw characters followed by one slot per class value. These
    // widths are read from the state, so the test calls ztabodds first.
    int32_t w = t.st.pe.parmw + t.st.pe.nclassval * kDesign.classvalw;
    // The copies below bring no terminating zero and no padding, so the whole field is blanked
    // first. Otherwise "color" written over "Intercept" would read "colorcept".
    std::memset(t.st.pe.parmtext, ' ', (size_t)w);
    std::memcpy(t.st.pe.parmtext, effect, std::strlen(effect));
    if (level) std::memcpy(t.st.pe.parmtext + t.st.pe.parmw, level, std::strlen(level));
}

// The columns of a table object as "name:type[width]=label", one per column.
std::string columns(const ZOUTOBJ* t) {
    zavh::out::Table x;
    // A table that cannot be described becomes a text no expected column list equals, so the
    // comparison fails with a readable message.
    if (!zavh::out::describeTable(t, &x)) return "(no table)";
    std::string s;
    for (const auto& c : x.columns) {
        if (!s.empty()) s += ", ";
        s += c.name + ":";
        switch (c.type) {
            // The width is written for character columns alone, as it is what the templates work
            // out from names and level texts.
            case zavh::out::ColType::Char: s += "char" + std::to_string(c.width); break;
            case zavh::out::ColType::Int: s += "int"; break;
            case zavh::out::ColType::Control: s += "control"; break;
            default: s += "double";
        }
        // A column without a label and one whose label is blank are told apart: ExpEst appears as
        // "ExpEst:double", while ClassVal0 appears as "ClassVal0:char5= " with the blank after the
        // equals sign.
        if (c.hasLabel) s += "=" + c.label;
        if (!c.generic.empty()) s += "/" + c.generic;
    }
    return s;
}

}  // namespace

// Sends the same template twice, each time as a table of its own with open, row and end, so that
// both a full row and one with missing values are in the expected files.
TEST(ResultTables, GlobalTest) {
    Delivered d = deliver([](ZOUTOBJ* mgr) {
        TableState t(mgr);
        ztabglobal(&t.st);
        ZOUTOBJ* h = ztreqopen(mgr, t.st.tabanova, "Pelto.Korva.GlobalTest");
        // The cells agree with each other: 138.6294 - 116.4 = 22.2294, and with 2 degrees of
        // freedom the p-value is exp(-22.2294 / 2) = 1.489e-05.
        t.row[0] = 138.62943611198907;
        t.row[1] = 116.4;
        t.row[2] = 22.22943611198906;
        t.row[3] = 2;
        t.row[4] = 1.4891528615486159e-05;
        ztreqrow(t.st.tabanova);
        ztreqend(mgr, t.st.tabanova, h);
        // The intercept-only fit is missing: no chi-square and no p-value.
        h = ztreqopen(mgr, t.st.tabanova, "Pelto.Korva.GlobalTest");
        // Cells 1 and 3 are left alone and still hold 116.4 and 2 from the first table.
        t.row[0] = miss();
        t.row[2] = miss();
        t.row[4] = miss();
        ztreqrow(t.st.tabanova);
        ztreqend(mgr, t.st.tabanova, h);
    });
    EXPECT_EQ(d.code, 0);
    // The message after the macro is evaluated only when the check fails, that is when the log has
    // a line, so front() is not called on an empty vector.
    EXPECT_TRUE(d.log.empty()) << d.log.front();
    expectFiles("globaltest", d);
}

TEST(ResultTables, ParameterEstimatesAndOddsRatios) {
    Delivered d = deliver([](ZOUTOBJ* mgr) {
        TableState t(mgr);
        // The design and the model settings have to be in the state before ztabodds, which chooses
        // columns and field widths from them. Here clparm asks for the limit columns, and link 0
        // is the value that goes with an odds ratio table.
        t.st.des = &kDesign;
        t.st.nparm = 1;
        t.st.lvwidth = 1;
        t.st.clparm = 1;
        t.st.link = 0;
        ztabodds(&t.st, &t.st.pe);
        // The level goes with the limits in the fits, which use the 95 percent normal quantile.
        // Another level here would need other lo and hi values.
        OUTITEM conf = outDouble(OUTK_VALUE, 95);
        ZOUTOBJ* h = ztreqopen(mgr, t.st.pe.tabparms, "Pelto.Korva.ParameterEstimates", xtlit("Confidence", -1), &conf);
        parameter(t, "Intercept", nullptr);
        // The special missing value '_' stands in the standardized cell of the intercept and of
        // the parameters that involve color; only x1 gets a number there.
        estimateRow(t, kIntercept, miss('_'));
        parameter(t, "x1", nullptr);
        // The standardized value is 0.8 * 2 * sqrt(3) / pi = 0.88213, the estimate scaled by 2 and
        // by the logistic standard deviation pi / sqrt(3).
        estimateRow(t, kX1, 0.8821262326748673);
        parameter(t, "color", "blue");
        estimateRow(t, kBlue, miss('_'));
        parameter(t, "color", "green");
        estimateRow(t, kGreen, miss('_'));
        // The reference level's dropped column.
        parameter(t, "color", "red");
        // This row bypasses estimateRow because only the estimate and the degrees of freedom have
        // values, both 0. Clearing the cells removes the numbers of the green row.
        for (double& c : t.row) c = miss();
        t.row[0] = 0;
        t.row[5] = 0;
        // The exponentiated value lives outside the cells, so it is cleared separately; otherwise
        // this row would repeat 0.7408 from green.
        t.st.expest = t.st.expfull = miss();
        ztreqrow(t.st.pe.tabparms);
        parameter(t, "color*x1", "blue");
        estimateRow(t, kBlueX1, miss('_'));
        parameter(t, "color*x1", "green");
        estimateRow(t, kGreenX1, miss('_'));
        ztreqend(mgr, t.st.pe.tabparms, h);

        // The odds ratio table was made by the same ztabodds call as the estimates, so it is only
        // opened here, after the first table has been ended.
        h = ztreqopen(mgr, t.st.pe.tabodds, "Pelto.Korva.OddsRatios");
        auto odds = [&](const char* effect, const char* cmp, double v) {
            std::memset(t.st.pe.oddstext, ' ', (size_t)t.st.pe.oddsw);
            std::memcpy(t.st.pe.oddstext, effect, std::strlen(effect));
            // The comparison starts right after the name part, at oddsnamew, and brings its own
            // leading blank as the separator.
            if (cmp) std::memcpy(t.st.pe.oddstext + t.st.pe.oddsnamew, cmp, std::strlen(cmp));
            t.st.expest = t.st.expfull = v;
            ztreqrow(t.st.pe.tabodds);
        };
        // The ratios are the exp values of the fits, so this table and the estimates table show
        // the same numbers for x1, blue and green.
        odds("x1", nullptr, kX1.exp);
        odds("color", " blue vs red", kBlue.exp);
        odds("color", " green vs red", kGreen.exp);
        ztreqend(mgr, t.st.pe.tabodds, h);
    });
    EXPECT_EQ(d.code, 0);
    EXPECT_TRUE(d.log.empty()) << d.log.front();
    expectFiles("parameterestimates", d);
}

TEST(ResultTables, CovBAndCorrBMatrices) {
    Delivered d = deliver([](ZOUTOBJ* mgr) {
        // Packed lower triangle of order 3 and the names of the three parameters, width 9.
        static double cov[6] = {0.09, -0.012, 0.04, 0.021, 0.003, 0.0625};
        // The names stand end to end without separators, each padded to 9 characters: "Intercept"
        // at 0, "x1" with seven blanks at 9, "colorblue" at 18. A name of another length would
        // shift those after it.
        static const char names[] = "Interceptx1       colorblue";
        int32_t n = 3, w = 9;
        // The array length and the count given to ztreqsend must both match the number of items.
        // Unlike the CorrB list, this one has two style items, a null decimals pointer and no
        // column heading.
        OUTITEM covb[19] = {outTextObj(OUTK_PATH, xtlit("Pelto.Korva.CovB", -1)),
                            outTextObj(OUTK_NAME, xtlit("CovB", -1)),
                            outTextObj(OUTK_LABEL, xtmsg(675, 212)),
                            outPtr(OUTK_MATRIX, OUTT_DOUBLES, cov),
                            outText(OUTK_STYLE, "sa"),
                            outPtr(OUTK_DECIMALS, OUTT_INTPTR, nullptr),
                            outInt(OUTK_ELTSIZE, 8),
                            outInt(OUTK_NROWS, n),
                            outInt(OUTK_NCOLS, n),
                            outText(OUTK_STYLE, "sb"),
                            outPtr(OUTK_ROWNAMES, OUTT_NAMES, names),
                            outInt(OUTK_ROWNAMEW, w),
                            outPtr(OUTK_COLNAMES, OUTT_NAMES, names),
                            outInt(OUTK_COLNAMEW, w),
                            outInt(OUTK_SPACE, 2),
                            outTextObj(OUTK_CONTENTS, xtmsg(675, 241)),
                            outInt(OUTK_MATFLAG280, 1),
                            outInt(OUTK_MATFLAG366, 1),
                            outTextObj(OUTK_ROWHEAD, xtmsg(675, 74))};
        EXPECT_EQ(ztreqsend(mgr, OUTREQ_MATRIX, 19, covb), 0);
        // Correlations in place, as the CorrB writer leaves them.
        static double corr[6] = {1, -0.2, 1, 0.28, 0.06, 1};
        // CorrB passes its decimals by address. The correlations themselves follow from cov:
        // -0.012 / (0.3 * 0.2) = -0.2, 0.021 / (0.3 * 0.25) = 0.28 and 0.003 / (0.2 * 0.25) =
        // 0.06.
        static int32_t decimals = 5;
        OUTITEM corrb[19] = {outTextObj(OUTK_PATH, xtlit("Pelto.Korva.CorrB", -1)),
                             outTextObj(OUTK_NAME, xtlit("CorrB", -1)),
                             outTextObj(OUTK_LABEL, xtmsg(675, 213)),
                             outPtr(OUTK_MATRIX, OUTT_DOUBLES, corr),
                             outInt(OUTK_ELTSIZE, 8),
                             outInt(OUTK_NROWS, n),
                             outInt(OUTK_NCOLS, n),
                             outText(OUTK_STYLE, "sfa"),
                             outPtr(OUTK_DECIMALS, OUTT_INTPTR, &decimals),
                             outPtr(OUTK_ROWNAMES, OUTT_NAMES, names),
                             outInt(OUTK_ROWNAMEW, w),
                             outPtr(OUTK_COLNAMES, OUTT_NAMES, names),
                             outInt(OUTK_COLNAMEW, w),
                             outInt(OUTK_SPACE, 2),
                             outTextObj(OUTK_CONTENTS, xtmsg(675, 242)),
                             outInt(OUTK_MATFLAG280, 1),
                             outInt(OUTK_MATFLAG366, 1),
                             outTextObj(OUTK_ROWHEAD, xtmsg(675, 74)),
                             outTextObj(OUTK_COLHEAD, xtmsg(675, 74))};
        EXPECT_EQ(ztreqsend(mgr, OUTREQ_MATRIX, 19, corrb), 0);
    });
    EXPECT_EQ(d.code, 0);
    EXPECT_TRUE(d.log.empty()) << d.log.front();
    expectFiles("covb", d);
}

// The column sets of the templates, one case per kind of model the templates tell apart.
struct ColumnCase {
    const char* id;
    uint8_t linear, nominal, clparm;
    // In the cases below link 0 goes with ExpEst and an odds ratio table, links 1 and 3 with
    // neither. An nparm of 2 brings a ClassVal0 column even when the design has no class effect.
    int32_t link, nparm;
    bool interval;            // the design: interval effects only, else one class effect
    const char* parms;        // ParameterEstimates columns
    const char* odds;         // OddsRatios columns, or "" when there is no such table
};

TEST(ResultTables, ParameterEstimatesColumnsByModel) {
    // The interval-only design has no class variable; the single zero is there because an array
    // needs at least one element.
    static const int32_t kNoWidths[1] = {0};
    static const ZTABEFF kInterval[2] = {{"x1", 0, nullptr, 1, nullptr}, {"x2", 0, nullptr, 1, nullptr}};
    static const ZTABDES kIntervalOnly = {2, kInterval, kNoWidths, 8, 2};
    static const ZTABEFF kClass[1] = {{"color", 1, kColor, 0, nullptr}};
    static const ZTABDES kClassOnly = {1, kClass, kColorWidth, 8, 0};
    // Widths in the expected texts follow from the inputs. Parameter is char9 for "Intercept"; the
    // odds ratio Effect is the name plus 5 plus two level texts, so 2 + 5 = 7 for x1 and 5 + 5 + 2
    // * 5 = 20 for color. Response, Target and the ClassVal0 of the interval-only designs take
    // lvwidth, 3.
    const ColumnCase cases[] = {
        {"binary-interval-only", 0, 0, 0, 0, 1, true,
         "Parameter:char9=Parameter, DF:double=DF, Estimate:double=Estimate, StdErr:double=Standard Error, "
         "WaldChiSq:double=Wald Chi-Square, ProbChiSq:double=Pr > ChiSq, StandardizedEst:double=Standardized "
         "Estimate, ExpEst:double",
         "Effect:char7=Effect, OddsRatioEst:double=Point Estimate"},
        {"ordinal-interval-only", 0, 0, 0, 0, 2, true,
         "Parameter:char9=Parameter, ClassVal0:char3= /GenericClassValue, DF:double=DF, Estimate:double=Estimate, "
         "StdErr:double=Standard Error, WaldChiSq:double=Wald Chi-Square, ProbChiSq:double=Pr > ChiSq, "
         "StandardizedEst:double=Standardized Estimate, ExpEst:double",
         "Effect:char7=Effect, OddsRatioEst:double=Point Estimate"},
        {"nominal", 0, 1, 0, 0, 2, true,
         "Parameter:char9=Parameter, ClassVal0:char3= /GenericClassValue, Response:char3=Grade, DF:double=DF, "
         "Estimate:double=Estimate, StdErr:double=Standard Error, WaldChiSq:double=Wald Chi-Square, "
         "ProbChiSq:double=Pr > ChiSq, StandardizedEst:double=Standardized Estimate, ExpEst:double",
         "Effect:char7=Effect, Target:char3=Grade, OddsRatioEst:double=Point Estimate"},
        {"probit-clparm", 0, 0, 1, 1, 1, true,
         "Parameter:char9=Parameter, DF:double=DF, Estimate:double=Estimate, StdErr:double=Standard Error, "
         "WaldChiSq:double=Wald Chi-Square, ProbChiSq:double=Pr > ChiSq, StandardizedEst:double=Standardized "
         "Estimate, Lower:double=Lower, Upper:double=Upper",
         ""},
        {"class-only", 0, 0, 0, 0, 1, false,
         "Parameter:char9=Parameter, ClassVal0:char5= /GenericClassValue, DF:double=DF, Estimate:double=Estimate, "
         "StdErr:double=Standard Error, WaldChiSq:double=Wald Chi-Square, ProbChiSq:double=Pr > ChiSq, "
         "ExpEst:double",
         "Effect:char20=Effect, OddsRatioEst:double=Point Estimate"},
        {"linear-clparm", 1, 0, 1, 3, 1, false,
         "Parameter:char9=Parameter, ClassVal0:char5= /GenericClassValue, DF:double=DF, Estimate:double=Estimate, "
         "StdErr:double=Standard Error, tValue:double, Probt:double, Lower:double=Lower, Upper:double=Upper",
         ""},
    };
    for (const ColumnCase& c : cases) {
        std::string parms, odds;
        ZOUTOBJ* oddsObj = reinterpret_cast<ZOUTOBJ*>(1);
        char lv[3] = {};
        Delivered d = deliver([&](ZOUTOBJ* mgr) {
            TableState t(mgr);
            t.st.des = c.interval ? &kIntervalOnly : &kClassOnly;
            t.st.linear = c.linear;
            t.st.nominal = c.nominal;
            t.st.clparm = c.clparm;
            t.st.link = c.link;
            t.st.nparm = c.nparm;
            // This must agree with the size of lv, the buffer that lvcell points to.
            t.st.lvwidth = 3;
            t.st.lvcell = lv;
            // The target name shows up as the label of the Response and Target columns, which only
            // the nominal case has.
            t.st.targetname = "Grade";
            t.st.targetnamelen = 5;
            ztabodds(&t.st, &t.st.pe);
            // The columns are turned into text inside the body, while the table state and the
            // manager are still there; only strings are compared afterwards.
            parms = columns(t.st.pe.tabparms);
            oddsObj = t.st.pe.tabodds;
            // A null tabodds means that the template made no such table, and it becomes the empty
            // text the probit and linear cases expect.
            odds = oddsObj ? columns(oddsObj) : "";
        });
        EXPECT_EQ(d.code, 0) << c.id;
        EXPECT_EQ(parms, c.parms) << c.id;
        EXPECT_EQ(odds, c.odds) << c.id;
    }
}

TEST(ResultTables, EffectTablesAndNoint) {
    struct Case {
        const char* id;
        int kind;
        uint8_t linear;
        int32_t hierrule, effnamewidth;
        const char* want;
    };
    // Kinds 0, 1 and 2 are the type 3, enter and remove tables. With hierrule 2 the last two widen
    // Effect by 2 up to a limit of 200: 12 becomes 14, and 199 becomes 200 rather than 201. Kind 0
    // keeps 199.
    const Case cases[] = {
        {"type3-likelihood", 0, 0, 0, 12,
         "Effect:char12=Effect, DF:double=DF, WaldChiSq:double=Wald Chi-Square, ProbChiSq:double=Pr > ChiSq"},
        {"enter-multiple-wider", 1, 0, 2, 12,
         "Effect:char14=Effect, DF:double=DF, ScoreChiSq:double=Score Chi-Square, ProbChiSq:double=Pr > ChiSq"},
        {"remove-multiple-capped", 2, 0, 2, 199,
         "Effect:char200=Effect, DF:double=DF, WaldChiSq:double=Wald Chi-Square, ProbChiSq:double=Pr > ChiSq"},
        {"type3-multiple-not-wider", 0, 0, 2, 199,
         "Effect:char199=Effect, DF:double=DF, WaldChiSq:double=Wald Chi-Square, ProbChiSq:double=Pr > ChiSq"},
        {"type3-linear", 0, 1, 0, 8,
         "Effect:char8=Effect, DF:double=DF, SS:double, FValue:double=F Value, ProbF:double=Pr > F"},
        {"enter-linear", 1, 1, 0, 8,
         "Effect:char8=Effect, Tolerance:double=Tolerance, ModelRSq:double=Model R-Square, FValue:double=F Value, "
         "DF:double=DF, ProbF:double=Pr > F"},
        {"remove-linear", 2, 1, 0, 8,
         "Effect:char8=Effect, ModelRSq:double=Model R-Square, FValue:double=F Value, DF:double=DF, "
         "ProbF:double=Pr > F"},
    };
    for (const Case& c : cases) {
        std::string got;
        Delivered d = deliver([&](ZOUTOBJ* mgr) {
            TableState t(mgr);
            t.st.linear = c.linear;
            t.st.hierrule = c.hierrule;
            t.st.effnamewidth = c.effnamewidth;
            got = columns(ztabtype3(&t.st, c.kind));
        });
        EXPECT_EQ(d.code, 0) << c.id;
        EXPECT_EQ(got, c.want) << c.id;
    }
    std::string noint;
    deliver([&](ZOUTOBJ* mgr) {
        TableState t(mgr);
        // The flag has to be set before ztabglobal, since it decides the label of the first
        // column: "Zero Model" is expected for a model without an intercept.
        t.st.noint = 1;
        ztabglobal(&t.st);
        noint = columns(t.st.tabanova);
    });
    EXPECT_EQ(noint,
              "Neg2LogLike0:double=-2 Log L Zero Model, Neg2LogLike:double=-2 Log L Covariates, "
              "ChiSq:double=Likelihood Ratio Chi-Square, DF:double, ProbChiSq:double=Pr > ChiSq");
}

TEST(ResultTables, OddsRatioFieldBeyondTheStateArea) {
    // An effect name of 200 characters and level texts of 40: the field (200 + 5 + 80) does not
    // fit the 256-byte area of the state and is allocated.
    static std::string longName(200, 'a');
    static const int32_t width[1] = {40};
    static const int32_t member[1] = {0};
    static ZTABEFF eff[1];
    // The name pointer comes from a string built at run time, so the effect is filled in here; des
    // refers to the array and sees the values.
    eff[0] = {longName.c_str(), 1, member, 0, nullptr};
    static const ZTABDES des = {1, eff, width, 40, 0};
    int32_t oddsw = 0;
    // Both results start at values that fail the checks below, so the test cannot pass if the body
    // is not run.
    bool inState = true;
    deliver([&](ZOUTOBJ* mgr) {
        TableState t(mgr);
        t.st.des = &des;
        t.st.nparm = 1;
        ztabodds(&t.st, &t.st.pe);
        oddsw = t.st.pe.oddsw;
        // Comparing addresses shows whether the field lies in the label area of the state or in
        // storage of its own.
        inState = t.st.pe.oddstext == t.st.labtext;
    });
    // The 5 between the name and the two level texts is a leading blank plus the four characters
    // of " vs ".
    EXPECT_EQ(oddsw, 285);
    EXPECT_FALSE(inState);
}
