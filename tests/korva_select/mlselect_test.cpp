// PROC KORVA effect selection of binary logit models through the zav runner: every entry score
// chi-square equals R's add1(glm, test = "Rao") at that step's model, every removal Wald
// chi-square the one the oracle computes from the observed information, and the steps, the stop
// note and the final estimates equal the path the oracle rebuilt
// (tests/oracles/korva_select/make_korva_mlselect.R).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fitting/scoresum.h"
#include "fitting/selecttest.h"
#include "selpath.h"

using lstest::JsonTable;
using seltest::closeTo;
using seltest::has;
using seltest::Path;
using seltest::PathRow;
using seltest::stepsOf;
using seltest::stepsWith;
using seltest::trimmed;

namespace {

// The estimates converge to the optimizer's criterion, not to the last digit: the statistics at
// them agree with R's to this share, and the p-values (whose relative change is the chi-square's
// times about half the chi-square) to kRelP.
constexpr double kRel = 1e-6;
constexpr double kRelP = 1e-5;

struct MlPathCase {
    const char* id;         // oracle path file mlpath_<id>.csv
    const char* effects;    // the MODEL statement's effects
    const char* options;    // MODEL options
    const char* summary;    // the summary's template
    const char* note;       // the note that ends the selection
};
const MlPathCase kPaths[] = {
    {"fwd", "age lwt race smoke ptl ht ui ftv", "selection=forward slentry=0.3", "Pelto.Korva.ForwardSummary",
     "No (additional) effects met the 0.3 significance level for entry into the model."},
    {"back", "age lwt race smoke ptl ht ui ftv", "selection=backward slstay=0.1", "Pelto.Korva.BackwardSummary",
     "No (additional) effects met the 0.1 significance level for removal from the model."},
    // ptl enters first, leaves at step 7, enters again at step 8 and leaves at once.
    {"stepwise", "age lwt race smoke ptl ht ui ftv", "selection=stepwise slentry=0.3 slstay=0.1", "Pelto.Korva.StepwiseSummary",
     "The effect just entered is the one removed; the selection stops."},
    // The same path stopped by MAXSTEP= after ptl's second entry.
    {"maxstep", "age lwt race smoke ptl ht ui ftv", "selection=stepwise slentry=0.3 slstay=0.1 maxstep=8", "Pelto.Korva.StepwiseSummary",
     "The number of steps has reached MAXSTEP=8."},
    // RULE=MULTIPLE: age*smoke is tested with age and smoke, which it contains, as one group
    // ("<=age*smoke"), until they are in; the selection ends with every effect in the model.
    {"multiple", "lwt age smoke age*smoke ht", "selection=forward slentry=0.3 rule=multiple", "Pelto.Korva.ForwardSummary",
     "Every effect is in the model; no further effect can enter."},
    // RULE=MULTIPLE backward: age*smoke is tested alone and with age and smoke as one group (the
    // joint Wald chi-square of their columns); alone it leaves first.
    {"multiback", "lwt age smoke age*smoke ht", "selection=backward slstay=0.05 rule=multiple",
     "Pelto.Korva.BackwardSummary", "No (additional) effects met the 0.05 significance level for removal from the model."},
};

class KorvaMlSelect : public ::testing::TestWithParam<MlPathCase> {};

TEST_P(KorvaMlSelect, StepsEqualRaoAndWaldTests) {
    const MlPathCase& c = GetParam();
    seltest::Library lib;
    const e2e::ZavRun r = e2e::runZav(lib, seltest::tirnMlBw() +
        "proc korva data=t.mlbw tirncat=work.mlbw;\n"
        "  class low race smoke;\n"
        "  model low = " + std::string(c.effects) + " / " + std::string(c.options) + " details;\n"
        "  nloptions gconv=1e-12;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const Path p(c.id, "mlpath_");
    seltest::expectChiPath(r, p, c.summary, c.note, c.id, kRel, kRelP);
    const auto pe = r.all("Pelto.Korva.ParameterEstimates");
    ASSERT_FALSE(pe.empty());
    seltest::expectEstimates(*pe.back(), p.of("est"), std::string(c.id) + " final model", kRel);
}

INSTANTIATE_TEST_SUITE_P(Paths, KorvaMlSelect, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.id); });

// An ordinal target (the cumulative logit model of bwc): every entry score chi-square equals the
// one the oracle computes from the analytic gradient and observed information, and the path and
// the final estimates (two intercepts) equal the oracle's.
TEST(KorvaMlSelectOrdinal, ForwardStepsEqualTheScoreTests) {
    seltest::Library lib;
    const e2e::ZavRun r = e2e::runZav(lib,
        "proc tirn data=t.mlbw catalog=work.ord; class bwc race smoke; var age lwt ptl ht ui; target bwc; run;\n"
        "proc korva data=t.mlbw tirncat=work.ord;\n"
        "  class bwc race smoke;\n"
        "  model bwc = age lwt race smoke ptl ht ui / selection=forward slentry=0.2 details;\n"
        "  nloptions gconv=1e-12;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const Path p("ordinal", "mlpath_");
    const auto enter = r.all("Pelto.Korva.EffectToEnter");
    const auto entrySteps = stepsWith(p, "cand");
    ASSERT_EQ(enter.size(), entrySteps.size()) << r.listing;
    for (size_t i = 0; i < enter.size(); ++i)
        seltest::expectChiCandidates(*enter[i], p.of("cand", entrySteps[i]), "ScoreChiSq",
                                     "ordinal entry at step " + std::to_string(entrySteps[i]), kRel, kRelP);
    const auto summary = r.all("Pelto.Korva.ForwardSummary");
    ASSERT_EQ(summary.size(), 1u);
    const auto steps = stepsOf(p);
    ASSERT_EQ(summary[0]->rows.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(trimmed(summary[0]->text(i, "EffectEntered")), steps[i].effect) << i;
    EXPECT_TRUE(has(r.listing, "No (additional) effects met the 0.2 significance level for entry into the model."))
        << r.listing;
    const auto pe = r.all("Pelto.Korva.ParameterEstimates");
    ASSERT_FALSE(pe.empty());
    const JsonTable& last = *pe.back();
    for (const auto& e : p.of("est")) {
        if (e.effect.rfind("Intercept", 0) != 0) continue;
        const std::string level = e.effect == "Intercept1" ? "c1" : "c2";
        bool found = false;
        for (size_t i = 0; i < last.rows.size(); ++i)
            if (last.text(i, "Parameter") == "Intercept" && trimmed(last.text(i, "ClassVal0")) == level) {
                found = true;
                EXPECT_TRUE(closeTo(last.num(i, "Estimate"), e.v1, kRel, "ordinal " + e.effect));
            }
        EXPECT_TRUE(found) << e.effect << "\n" << r.listing;
    }
}

// CHOOSE= of a likelihood selection: the criterion of every step in the summary equals the
// oracle's (AIC and SBC from -2 log L; XERROR and XMISC from the one-step leave-one-out
// predictions; VALIDATA and VMISC on the validation data; TDECDATA, VDECDATA and XDECDATA the
// decisions' total profit or loss on the training data, the validation data and at the one-step
// leave-one-out predictions), and the chosen step's model is refitted, reported, scored and
// written to OUTEST=.
struct MlChooseCase {
    const char* id;
    const char* choose;   // CHOOSE= value
    const char* column;   // the summary's criterion column
    const char* kind;     // the oracle's rows of the criterion
    int value;            // which value of those rows (1 to 3)
    const char* label;    // the criterion's name in the note
    const char* oracle;   // the oracle's name of the criterion (its chosen and est rows)
    const char* chosen;   // OUTEST='s _CHOSEN_
    const char* matrix;   // the decisions: "profit", "loss", "revenue" (with costs) or none
};
const MlChooseCase kChoose[] = {
    {"aic", "AIC", "_AIC_", "crit", 1, "Akaike's Information Criterion", "AIC", "AIC", ""},
    {"sbc", "SBC", "_SBC_", "crit", 2, "Schwarz's Bayesian Criterion", "SBC", "SBC", ""},
    {"xerror", "XERROR", "_XERROR_", "xerr", 1, "Cross Validation Error", "XERROR", "XERROR", ""},
    {"xmisc", "XMISC", "_XMISC_", "xmisc", 1, "Cross Validation Misclassification Rate", "XMISC", "XMISC", ""},
    {"validata", "VALIDATA", "_VERROR_", "vcrit", 1, "Validation Error", "VERROR", "VERROR", ""},
    {"vmisc", "VMISC", "_VMISC_", "vcrit", 2, "Validation Misclassification Rate", "VMISC", "VMISC", ""},
    {"tprofit", "TDECDATA", "_TPROFIT_", "dec", 1, "Training Profit", "TPROFIT", "TDECDATA", "profit"},
    {"tloss", "TDECDATA", "_TLOSS_", "dec", 1, "Training Loss", "TLOSS", "TDECDATA", "loss"},
    {"vprofit", "VDECDATA", "_VPROFIT_", "dec", 2, "Validation Profit", "VPROFIT", "VDECDATA", "profit"},
    {"vloss", "VDECDATA", "_VLOSS_", "dec", 2, "Validation Loss", "VLOSS", "VDECDATA", "loss"},
    {"xprofit", "XDECDATA", "_XPROFIT_", "dec", 3, "Cross Validation Profit", "XPROFIT", "XDECDATA", "profit"},
    {"xloss", "XDECDATA", "_XLOSS_", "dec", 3, "Cross Validation Loss", "XLOSS", "XDECDATA", "loss"},
    // Revenues less an investment cost per decision, one of them a variable of the data.
    {"trevenue", "TDECDATA", "_TPROFIT_", "dec", 1, "Training Profit", "TREVENUE", "TDECDATA", "revenue"},
    {"xrevenue", "XDECDATA", "_XPROFIT_", "dec", 3, "Cross Validation Profit", "XREVENUE", "XDECDATA", "revenue"},
};

class KorvaMlChoose : public ::testing::TestWithParam<MlChooseCase> {};

TEST_P(KorvaMlChoose, PicksTheOracleStep) {
    const MlChooseCase& c = GetParam();
    seltest::Library lib;
    const std::string m = c.matrix;
    lib.write("dec0.csv", m == "profit"    ? "low,treat,watch,none\nno,-5,1,2\nyes,40,12,-30\n"
                          : m == "revenue" ? "low,buy,rent\nno,20,10\nyes,90,35\n"
                                           : "low,a,b\nno,0,6\nyes,10,1\n");
    const std::string decision = m.empty()        ? ""
                                 : m == "profit"  ? "  decision decdata=work.dec decvars=treat watch none;\n"
                                 : m == "revenue" ? "  decision decdata=work.dec decvars=buy rent cost=30 cv;\n"
                                                  : "  decision decdata=work.dec decvars=a b;\n";
    const e2e::ZavRun r = e2e::runZav(lib, (m == "revenue" ? "data t.mlbw; set t.mlbw; cv = age / 5; run;\n" : "") +
        seltest::tirnMlBw() + (m.empty() ? "" : "data work.dec(type=" + m + "); set t.dec0; run;\n") +
        "proc korva data=t.mlbw tirncat=work.mlbw validata=t.mlbwv outest=t.est;\n"
        "  class low race smoke;\n"
        "  model low = age lwt race smoke ptl ht ui ftv / selection=forward slentry=0.3 choose=" + std::string(c.choose) + ";\n"
        "  nloptions gconv=1e-12;\n" + decision +
        "  score data=t.mlbw out=t.scored;\n"
        "run;\n");
    // The revenues' cost variable is missing for some observations: a WARNING, exit status 1.
    ASSERT_EQ(r.status, m == "revenue" ? 1 : 0) << r.log;
    const Path p("fwd", "mlpath_");
    const auto summary = r.all("Pelto.Korva.ForwardSummary");
    ASSERT_EQ(summary.size(), 1u);
    const JsonTable& sum = *summary[0];
    ASSERT_EQ(sum.rows.size(), 6u);
    for (size_t i = 0; i < sum.rows.size(); ++i) {
        const int step = (int)sum.num(i, "Step");
        std::vector<PathRow> crit;
        for (const auto& row : p.of(c.kind, step))
            if (m.empty() || row.effect == m) crit.push_back(row);
        ASSERT_EQ(crit.size(), 1u) << c.id << " step " << step;
        const double want = c.value == 1 ? crit[0].v1 : c.value == 2 ? crit[0].v2 : crit[0].v3;
        EXPECT_TRUE(closeTo(sum.num(i, c.column), want, kRel, std::string(c.id) + " step " + std::to_string(step)));
    }
    const int step = seltest::oracleStep(p, c.oracle);
    ASSERT_GE(step, 0);
    const std::string note = "The model of step " + std::to_string(step) + " is selected by CHOOSE= (" + c.label + ").";
    EXPECT_TRUE(has(r.listing, note)) << note << "\n" << r.listing;
    const auto pe = r.all("Pelto.Korva.ParameterEstimates");
    ASSERT_FALSE(pe.empty());
    seltest::expectEstimates(*pe.back(), p.of(std::string("est") + c.oracle), std::string(c.id) + " chosen model", kRel);
    // OUT= holds the chosen model's predictions once, stamped with its step.
    const lstest::Table scored = e2e::outData(lib, "scored");
    ASSERT_EQ(scored.size(), 189u);
    for (size_t i = 0; i < scored.size(); ++i) ASSERT_EQ(scored.num(i, "_STEP_"), step) << i;
    // OUTEST=: one PARMS row marked with the criterion, at the chosen step.
    const lstest::Table est = e2e::outData(lib, "est");
    const auto marked = seltest::chosenRows(est);
    ASSERT_EQ(marked.size(), 1u) << c.id;
    EXPECT_EQ(marked[0], std::make_pair(std::string(c.chosen), step)) << c.id;
    // A leave-one-out criterion of the chosen step is on its marked row as on the step's own row
    // (the marked row used to have it missing).
    const std::string x = c.choose;
    if (x == "XERROR" || x == "XMISC" || x == "XDECDATA") {
        const std::string col = x == "XERROR" ? "_XERR_" : x == "XMISC" ? "_XMISC_" : m == "loss" ? "_XLOSS_" : "_XPROF_";
        std::vector<PathRow> crit;
        for (const auto& row : p.of(c.kind, step))
            if (m.empty() || row.effect == m) crit.push_back(row);
        ASSERT_EQ(crit.size(), 1u) << c.id;
        const double want = c.value == 1 ? crit[0].v1 : c.value == 2 ? crit[0].v2 : crit[0].v3;
        size_t rows = 0;
        for (size_t i = 0; i < est.size(); ++i) {
            if (est.text(i, "_TYPE_") != "PARMS" || (int)est.num(i, "_STEP_") != step) continue;
            ++rows;
            EXPECT_TRUE(closeTo(est.num(i, col), want, kRel, std::string(c.id) + " OUTEST= " + col + " row " + std::to_string(i)));
        }
        EXPECT_EQ(rows, 2u) << c.id;   // the step's row and the chosen model's
    }
}

INSTANTIATE_TEST_SUITE_P(Criteria, KorvaMlChoose, ::testing::ValuesIn(kChoose),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace

namespace {

// A class target fitted by least squares with frequencies, CHOOSE=XMISC: every step's leave-one-out
// misclassification rate equals the oracle's (the prediction y - r / (1 - f q) rounded to the
// nearest level, the correct count weighted by the frequency), and the smallest rate is chosen.
TEST(KorvaLeastSquaresXmisc, EveryStepEqualsTheOracle) {
    seltest::Library lib;
    const e2e::ZavRun r = e2e::runZav(lib,
        "proc tirn data=t.mlbw catalog=work.ls; class low race smoke; var lwt ht ui; freq fw; target low; run;\n"
        "proc korva data=t.mlbw tirncat=work.ls;\n"
        "  class low race smoke;\n"
        "  freq fw;\n"
        "  model low = lwt race smoke ht ui / error=normal selection=forward sequential slentry=1 choose=xmisc;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const Path p("lsxmisc", "mlpath_");
    const auto summary = r.all("Pelto.Korva.ForwardSummary");
    ASSERT_EQ(summary.size(), 1u);
    const JsonTable& sum = *summary[0];
    ASSERT_EQ(sum.rows.size(), 5u);
    for (size_t i = 0; i < sum.rows.size(); ++i) {
        const int step = (int)sum.num(i, "Step");
        const auto x = p.of("xmisc", step);
        ASSERT_EQ(x.size(), 1u);
        EXPECT_TRUE(closeTo(sum.num(i, "_XMISC_"), x[0].v1, 1e-12, "XMISC of step " + std::to_string(step)));
    }
    EXPECT_TRUE(has(r.listing, "The model of step 5 is selected by CHOOSE= (Cross Validation Misclassification Rate)."))
        << r.listing;
}

}  // namespace

namespace {

// One-pass leave-one-out criteria of a binary logit model whose training data have missing inputs
// (lwt of every 7th birth, ptl of every 11th): the fit uses the complete observations; an
// observation whose missing input is in the model is predicted as the most frequent training level,
// one whose missing input is not was not in the fit and is predicted at its fitted predictor. Every
// step's XERROR and XMISC equal the oracle's (make_korva_xvmiss.R); observations were skipped before.
TEST(KorvaMlLeaveOneOut, ObservationsWithUnusableInputs) {
    for (const char* choose : {"xerror", "xmisc"}) {
        const bool misc = std::string(choose) == "xmisc";
        seltest::Library lib;
        const e2e::ZavRun r = e2e::runZav(lib,
            "proc tirn data=t.xvmiss catalog=work.xv; class low; var age lwt ptl; target low; run;\n"
            "proc korva data=t.xvmiss tirncat=work.xv;\n"
            "  class low;\n"
            "  model low = age lwt ptl / selection=forward sequential slentry=1 choose=" + std::string(choose) + ";\n"
            "  nloptions gconv=1e-14;\n"
            "run;\n");
        ASSERT_EQ(r.status, 0) << r.log;
        const Path p("xvmiss", "mlpath_");
        const auto summary = r.all("Pelto.Korva.ForwardSummary");
        ASSERT_EQ(summary.size(), 1u) << choose;
        const JsonTable& sum = *summary[0];
        ASSERT_EQ(sum.rows.size(), 3u) << choose;
        for (size_t i = 0; i < sum.rows.size(); ++i) {
            const int step = (int)sum.num(i, "Step");
            const auto x = p.of(misc ? "xmisc" : "xerr", step);
            ASSERT_EQ(x.size(), 1u);
            EXPECT_TRUE(closeTo(sum.num(i, misc ? "_XMISC_" : "_XERROR_"), x[0].v1, misc ? 1e-12 : kRel,
                                std::string(choose) + " of step " + std::to_string(step)));
        }
    }
}

}  // namespace

namespace {

// CHOOSE= by the decisions' profit or loss needs decisions: without a DECISION statement the step
// ends at set-up with its message, before any fit.
TEST(KorvaMlSelectDecisions, DecisionCriteriaNeedADecisionStatement) {
    for (const char* choose : {"tdecdata", "xdecdata"}) {
        seltest::Library lib;
        const e2e::ZavRun r = e2e::runZav(lib, seltest::tirnMlBw() +
            "proc korva data=t.mlbw tirncat=work.mlbw;\n"
            "  class low race smoke;\n"
            "  model low = age lwt race / selection=forward choose=" + std::string(choose) + ";\n"
            "run;\n");
        EXPECT_TRUE(has(r.log, "ERROR: CHOOSE=TDECDATA, VDECDATA or XDECDATA needs a DECISION statement with decisions."))
            << choose << "\n" << r.log;
        EXPECT_TRUE(has(r.log, "PROCEDURE KORVA ended with completion code 1012")) << choose << "\n" << r.log;
        EXPECT_TRUE(r.all("Pelto.Korva.ParameterEstimates").empty()) << choose;
    }
}

}  // namespace

namespace {

// SEQUENTIAL with candidates that cannot be tested: the constant k (step 1) and lwt2, a multiple of
// lwt (step 2, once lwt is in), are passed over with their notes; lwt enters with R's score test
// and age, the next in the order, does not meet SLENTRY=.
TEST(KorvaMlSelectSequential, PassesOverUntestableCandidates) {
    seltest::Library lib;
    const e2e::ZavRun r = e2e::runZav(lib,
        "data t.m2; set t.mlbw; k = 1; lwt2 = 2 * lwt; run;\n"
        "proc tirn data=t.m2 catalog=work.m2; class low; var k lwt lwt2 age; target low; run;\n"
        "proc korva data=t.m2 tirncat=work.m2;\n"
        "  class low;\n"
        "  model low = k lwt lwt2 age / selection=forward sequential;\n"
        "  nloptions gconv=1e-12;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "Effect k cannot be tested at step 1: it is passed over.")) << r.log;
    EXPECT_TRUE(has(r.log, "Effect lwt2 cannot be tested at step 2: it is passed over.")) << r.log;
    EXPECT_TRUE(has(r.listing, "No effect met the 0.05 significance level for entry in the sequential order.")) << r.listing;
    const auto summary = r.all("Pelto.Korva.ForwardSummary");
    ASSERT_EQ(summary.size(), 1u);
    ASSERT_EQ(summary[0]->rows.size(), 1u);
    EXPECT_EQ(trimmed(summary[0]->text(0, "EffectEntered")), "lwt");
    // add1(glm(low == "no" ~ 1), ~ lwt, test = "Rao") (mlpath_multiple.csv, step 1).
    const Path p("multiple", "mlpath_");
    const auto lwt = p.of("cand", 1);
    ASSERT_EQ(lwt[0].effect, "lwt");
    EXPECT_TRUE(closeTo(summary[0]->num(0, "ScoreChiSq"), lwt[0].v1, kRel, "lwt score"));
}

}  // namespace

namespace {

// The log p-value that orders the candidates, also where the p-value underflows: R's
// pchisq(x, df, lower.tail = FALSE, log.p = TRUE).
TEST(ChiSquareTest, LogPValueBeyondUnderflow) {
    struct Case {
        const char* id;
        double chi, df, logp;
    } cases[] = {
        {"plain", 3.84, 1, -2.9948622271800254},
        {"two-df", 50, 2, -25},
        {"near-underflow", 1400, 1, -703.84861812512236},
        {"underflow-3df", 1500, 3, -746.56851515781955},
        {"underflow-2df", 3000, 2, -1500},
        {"underflow-10df", 2000, 10, -975.54302871710206},
    };
    for (const Case& c : cases) {
        ZSELTEST t{};
        zchitest(c.chi, c.df, &t);
        EXPECT_NEAR(t.logp, c.logp, 1e-9 * std::fabs(c.logp)) << c.id;
        EXPECT_EQ(t.df, c.df) << c.id;
        EXPECT_EQ(t.compete, 1) << c.id;
    }
    ZSELTEST none{};
    zchitest(0.0, 0, &none);
    EXPECT_EQ(none.compete, 0);
    EXPECT_TRUE(std::isnan(none.prob));
}

}  // namespace
