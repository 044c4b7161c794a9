// PROC KORVA effect selection of binary logit models through the zav runner: every entry score
// chi-square equals R's add1(glm, test = "Rao") at that step's model, every removal Wald
// chi-square the one the oracle computes from the observed information, and the steps, the stop
// note and the final estimates equal the path the oracle rebuilt
// (tests/oracles/korva_select/make_korva_mlselect.R).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "selpath.h"

using lstest::JsonTable;
using seltest::closeTo;
using seltest::Path;
using seltest::PathRow;

namespace {

// The estimates converge to the optimizer's criterion, not to the last digit: the statistics at
// them agree with R's to this share, and the p-values (whose relative change is the chi-square's
// times about half the chi-square) to kRelP.
constexpr double kRel = 1e-6;
constexpr double kRelP = 1e-5;

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One step's EffectToEnter or EffectToRemove table against the oracle's candidates.
void expectCandidates(const JsonTable& t, const std::vector<PathRow>& cand, const char* stat, const std::string& what) {
    ASSERT_EQ(t.rows.size(), cand.size()) << what;
    for (size_t i = 0; i < cand.size(); ++i) {
        const std::string at = what + " " + cand[i].effect;
        EXPECT_EQ(trimmed(t.text(i, "Effect")), cand[i].effect) << at;
        EXPECT_EQ(t.num(i, "DF"), cand[i].df) << at;
        EXPECT_TRUE(closeTo(t.num(i, stat), cand[i].v1, kRel, at + " " + stat));
        EXPECT_TRUE(closeTo(t.num(i, "ProbChiSq"), cand[i].v2, kRelP, at + " p"));
    }
}

std::vector<PathRow> stepsOf(const Path& p) {
    std::vector<PathRow> out;
    for (const auto& r : p.rows)
        if (r.kind == "enter" || r.kind == "remove") out.push_back(r);
    return out;
}

// The step numbers at which the oracle has rows of a kind, in order.
std::vector<int> stepsWith(const Path& p, const std::string& kind) {
    std::vector<int> out;
    for (const auto& r : p.rows)
        if (r.kind == kind && (out.empty() || out.back() != r.step)) out.push_back(r.step);
    return out;
}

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
    const auto enter = r.all("Pelto.Korva.EffectToEnter");
    const auto entrySteps = stepsWith(p, "cand");
    ASSERT_EQ(enter.size(), entrySteps.size()) << r.listing;
    for (size_t i = 0; i < enter.size(); ++i)
        expectCandidates(*enter[i], p.of("cand", entrySteps[i]), "ScoreChiSq",
                         std::string(c.id) + " entry at step " + std::to_string(entrySteps[i]));
    const auto remove = r.all("Pelto.Korva.EffectToRemove");
    const auto removalSteps = stepsWith(p, "rcand");
    ASSERT_EQ(remove.size(), removalSteps.size()) << r.listing;
    for (size_t i = 0; i < remove.size(); ++i)
        expectCandidates(*remove[i], p.of("rcand", removalSteps[i]), "WaldChiSq",
                         std::string(c.id) + " removal at step " + std::to_string(removalSteps[i]));
    const auto summary = r.all(c.summary);
    ASSERT_EQ(summary.size(), 1u);
    const auto steps = stepsOf(p);
    const JsonTable& t = *summary[0];
    ASSERT_EQ(t.rows.size(), steps.size()) << c.id;
    for (size_t i = 0; i < steps.size(); ++i) {
        const PathRow& s = steps[i];
        const std::string at = std::string(c.id) + " step " + std::to_string(s.step);
        EXPECT_EQ(t.num(i, "Step"), s.step) << at;
        const bool entry = s.kind == "enter";
        EXPECT_EQ(trimmed(t.text(i, entry ? "EffectEntered" : "EffectRemoved")), s.effect) << at;
        EXPECT_EQ(t.num(i, "DF"), s.df) << at;
        EXPECT_TRUE(closeTo(t.num(i, entry ? "ScoreChiSq" : "WaldChiSq"), s.v1, kRel, at + " chi-square"));
        EXPECT_TRUE(closeTo(t.num(i, "ProbChiSq"), s.v2, kRelP, at + " p"));
    }
    EXPECT_TRUE(has(r.listing, c.note)) << r.listing;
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
        expectCandidates(*enter[i], p.of("cand", entrySteps[i]), "ScoreChiSq",
                         "ordinal entry at step " + std::to_string(entrySteps[i]));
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
// predictions), and the chosen step's model is refitted, reported, scored and written to OUTEST=.
struct MlChooseCase {
    const char* id;
    const char* choose;   // CHOOSE= value
    const char* column;   // the summary's criterion column
    const char* kind;     // the oracle's rows of the criterion
    bool second;          // the criterion is the rows' second value
    const char* label;    // the criterion's name in the note
};
const MlChooseCase kChoose[] = {
    {"aic", "AIC", "_AIC_", "crit", false, "Akaike's Information Criterion"},
    {"sbc", "SBC", "_SBC_", "crit", true, "Schwarz's Bayesian Criterion"},
    {"xerror", "XERROR", "_XERROR_", "xerr", false, "Cross Validation Error"},
    {"xmisc", "XMISC", "_XMISC_", "xmisc", false, "Cross Validation Misclassification Rate"},
};

class KorvaMlChoose : public ::testing::TestWithParam<MlChooseCase> {};

TEST_P(KorvaMlChoose, PicksTheOracleStep) {
    const MlChooseCase& c = GetParam();
    seltest::Library lib;
    const e2e::ZavRun r = e2e::runZav(lib, seltest::tirnMlBw() +
        "proc korva data=t.mlbw tirncat=work.mlbw outest=t.est;\n"
        "  class low race smoke;\n"
        "  model low = age lwt race smoke ptl ht ui ftv / selection=forward slentry=0.3 choose=" + std::string(c.choose) + ";\n"
        "  nloptions gconv=1e-12;\n"
        "  score data=t.mlbw out=t.scored;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const Path p("fwd", "mlpath_");
    const auto summary = r.all("Pelto.Korva.ForwardSummary");
    ASSERT_EQ(summary.size(), 1u);
    const JsonTable& sum = *summary[0];
    for (size_t i = 0; i < sum.rows.size(); ++i) {
        const int step = (int)sum.num(i, "Step");
        const auto crit = p.of(c.kind, step);
        ASSERT_EQ(crit.size(), 1u) << c.id << " step " << step;
        EXPECT_TRUE(closeTo(sum.num(i, c.column), c.second ? crit[0].v2 : crit[0].v1, kRel,
                            std::string(c.id) + " step " + std::to_string(step)));
    }
    int step = -1;
    for (const auto& ch : p.of("chosen"))
        if (ch.effect == c.choose) step = ch.step;
    ASSERT_GE(step, 0);
    const std::string note = "The model of step " + std::to_string(step) + " is selected by the " + c.label + " criterion.";
    EXPECT_TRUE(has(r.listing, note)) << note << "\n" << r.listing;
    const auto pe = r.all("Pelto.Korva.ParameterEstimates");
    ASSERT_FALSE(pe.empty());
    seltest::expectEstimates(*pe.back(), p.of(std::string("est") + c.choose), std::string(c.id) + " chosen model", kRel);
    // OUT= holds the chosen model's predictions once, stamped with its step.
    const lstest::Table scored = e2e::outData(lib, "scored");
    ASSERT_EQ(scored.size(), 189u);
    for (size_t i = 0; i < scored.size(); ++i) ASSERT_EQ(scored.num(i, "_STEP_"), step) << i;
    // OUTEST=: one PARMS row marked with the criterion, at the chosen step.
    const lstest::Table est = e2e::outData(lib, "est");
    size_t marked = 0;
    for (size_t i = 0; i < est.size(); ++i)
        if (trimmed(est.text(i, "_CHOSEN_")) == c.choose && trimmed(est.text(i, "_TYPE_")) == "PARMS") {
            ++marked;
            EXPECT_EQ(est.num(i, "_STEP_"), step) << c.id;
        }
    EXPECT_EQ(marked, 1u) << c.id;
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
    EXPECT_TRUE(has(r.listing, "The model of step 5 is selected by the Cross Validation Misclassification Rate criterion."))
        << r.listing;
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
