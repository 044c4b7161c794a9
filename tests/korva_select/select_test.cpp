// PROC KORVA effect selection of least-squares models through the zav runner: every forward,
// backward and stepwise step equals the path the oracle rebuilt from R's add1(lm, test = "F") and
// drop1(lm, test = "F") (tests/oracles/korva_select), and so do the step summaries, the stop
// notes, the CHOOSE= criteria, and the chosen model's estimates, OUT= and OUTEST= rows, also per
// BY group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "selpath.h"

using lstest::close;
using lstest::JsonTable;
using seltest::has;
using seltest::Path;
using seltest::PathRow;
using seltest::stepsOf;
using seltest::stepsWith;
using seltest::trimmed;

namespace {

// The candidate tests of one step's EffectToEnter or EffectToRemove table against the oracle.
void expectCandidates(const JsonTable& t, const std::vector<PathRow>& cand, const std::string& what) {
    ASSERT_EQ(t.rows.size(), cand.size()) << what;
    for (size_t i = 0; i < cand.size(); ++i) {
        const std::string at = what + " " + cand[i].effect;
        EXPECT_EQ(t.text(i, "Effect"), cand[i].effect) << at;
        EXPECT_EQ(t.num(i, "DF"), cand[i].df) << at;
        if (std::isnan(cand[i].v1)) {
            EXPECT_TRUE(t.at(i, "FValue").missing()) << at;
            continue;
        }
        EXPECT_TRUE(close(t.num(i, "FValue"), cand[i].v1, at + " F"));
        EXPECT_TRUE(close(t.num(i, "ProbF"), cand[i].v2, at + " p"));
    }
}

// The summary rows against the oracle's steps (enter and remove rows in step order).
void expectSummary(const JsonTable& t, const std::vector<PathRow>& steps, const std::string& what) {
    ASSERT_EQ(t.rows.size(), steps.size()) << what;
    for (size_t i = 0; i < steps.size(); ++i) {
        const PathRow& s = steps[i];
        const std::string at = what + " step " + std::to_string(s.step);
        EXPECT_EQ(t.num(i, "Step"), s.step) << at;
        const std::string col = s.kind == "enter" ? "EffectEntered" : "EffectRemoved";
        EXPECT_EQ(trimmed(t.text(i, col)), s.effect) << at;
        EXPECT_EQ(t.num(i, "DF"), s.df) << at;
        EXPECT_TRUE(close(t.num(i, "FValue"), s.v1, at + " F"));
        EXPECT_TRUE(close(t.num(i, "ProbF"), s.v2, at + " p"));
    }
}

// The criterion column of a summary against the oracle's rows of a kind at each step (value v1,
// or v2 with second).
void expectCriterion(const JsonTable& sum, const Path& p, const std::string& kind, const std::string& column,
                     const std::string& what, bool second = false) {
    for (size_t i = 0; i < sum.rows.size(); ++i) {
        const int step = (int)sum.num(i, "Step");
        const auto crit = p.of(kind, step);
        ASSERT_EQ(crit.size(), 1u) << what << " step " << step;
        EXPECT_TRUE(close(sum.num(i, column), second ? crit[0].v2 : crit[0].v1,
                          what + " " + column + " of step " + std::to_string(step)));
    }
}

// The last ParameterEstimates of a run (the final model's) against the oracle's rows.
void expectFinalEstimates(const e2e::ZavRun& r, const std::vector<PathRow>& est, const std::string& what) {
    const auto pe = r.all("Pelto.Korva.ParameterEstimates");
    ASSERT_FALSE(pe.empty()) << what;
    seltest::expectEstimates(*pe.back(), est, what);
}

TEST(KorvaSelect, ForwardStepsEqualAdd1) {
    seltest::Library lib;
    const e2e::ZavRun r = e2e::runZav(lib, seltest::tirnBw() +
        "proc korva data=t.bw tirncat=work.bw outest=t.est;\n"
        "  class race smoke;\n"
        "  model bwt = age lwt race smoke ptl ht ui ftv / selection=forward slentry=0.2 details;\n"
        "  score data=t.bw out=t.scored;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const Path p("fwd");
    const auto enter = r.all("Pelto.Korva.EffectToEnter");
    ASSERT_EQ(enter.size(), 6u);
    for (int s = 1; s <= 6; ++s) expectCandidates(*enter[(size_t)s - 1], p.of("cand", s), "step " + std::to_string(s));
    const auto summary = r.all("Pelto.Korva.ForwardSummary");
    ASSERT_EQ(summary.size(), 1u);
    expectSummary(*summary[0], stepsOf(p), "summary");
    for (size_t i = 0; i < summary[0]->rows.size(); ++i) EXPECT_EQ(summary[0]->num(i, "NumberInModel"), (double)i + 1);
    // CHOOSE= not given: the last step's model, without a criterion column.
    EXPECT_EQ(std::find(summary[0]->columns.begin(), summary[0]->columns.end(), "_AIC_"), summary[0]->columns.end());
    expectFinalEstimates(r, p.of("est"), "final model");
    EXPECT_TRUE(has(r.listing, "No (additional) effects met the 0.2 significance level for entry into the model."))
        << r.listing;
    EXPECT_TRUE(has(r.listing, "The selected model is the model of the last step (step 5).")) << r.listing;
}

// The data of the oracle's many-input selection (make_korva_manyinputs.R): 400 rows of y and
// x1..x300 drawn by the Park-Miller sequence, every value an exact binary fraction.
std::string manyInputsCsv(int n, int p) {
    std::string csv = "y";
    for (int j = 1; j <= p; ++j) csv += ",x" + std::to_string(j);
    csv += "\n";
    double s = 20261216;
    auto draw = [&s] {
        s = std::fmod(16807.0 * s, 2147483647.0);
        return (std::floor(s / 32768.0) - 32768.0) / 4096.0;
    };
    std::vector<double> x((size_t)p);
    char cell[40];
    for (int i = 0; i < n; ++i) {
        double sum = 0;
        for (int j = 0; j < p; ++j) {
            x[(size_t)j] = draw();
            if (j < 10) sum += x[(size_t)j];
        }
        std::snprintf(cell, sizeof cell, "%.17g", 1.0 + 0.5 * sum + draw());
        csv += cell;
        for (int j = 0; j < p; ++j) {
            std::snprintf(cell, sizeof cell, ",%.17g", x[(size_t)j]);
            csv += cell;
        }
        csv += "\n";
    }
    return csv;
}

// Forward selection over 300 candidate inputs: every step's entry, F value and p-value, the
// error SS of every step's model and the last model's estimates equal R's add1 path. Each step
// sweeps only the pivot that entered into the previous step's matrix.
TEST(KorvaSelect, ForwardOverManyInputsEqualsAdd1) {
    e2e::Scratch s;
    s.write("many.csv", manyInputsCsv(400, 300));
    std::string inputs;
    for (int j = 1; j <= 300; ++j) inputs += " x" + std::to_string(j);
    const e2e::ZavRun r = e2e::runZav(s, "proc korva data=t.many; model y =" + inputs +
                                             " / selection=forward slentry=0.05; run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const Path p("path", "manyinputs_");
    const auto steps = stepsOf(p);
    ASSERT_EQ(steps.size(), 24u);
    const auto summary = r.all("Pelto.Korva.ForwardSummary");
    ASSERT_EQ(summary.size(), 1u);
    expectSummary(*summary[0], steps, "many inputs");
    const auto anova = r.all("Pelto.Korva.Anova");
    ASSERT_GE(anova.size(), steps.size() + 1);
    for (const PathRow& c : p.of("crit"))
        EXPECT_TRUE(close(anova[(size_t)c.step]->num(1, "SS"), c.v1, "error SS of step " + std::to_string(c.step)));
    expectFinalEstimates(r, p.of("est"), "many inputs final model");
}

// The tables of one template that follow the n-th table of another (the tables of a BY group
// after its summary).
const JsonTable* after(const e2e::ZavRun& r, const std::string& anchor, size_t n, const std::string& templ) {
    size_t seen = 0;
    bool on = false;
    const JsonTable* found = nullptr;
    for (const auto& t : r.tables) {
        if (t.template_ == anchor) on = seen++ == n;
        else if (on && !found && t.template_ == templ) found = &t;
    }
    return found;
}

// CHOOSE= per BY group: the criterion of every step in the summary equals the oracle's, and the
// chosen model (its note, its estimates, its OUTEST= row) is the step the oracle picks.
struct ChooseCase {
    const char* id;
    const char* choose;   // CHOOSE= value
    const char* column;   // the summary's criterion column
    const char* label;    // the criterion's name in the note
};
const ChooseCase kChoose[] = {
    {"aic", "AIC", "_AIC_", "Akaike's Information Criterion"},
    {"sbc", "SBC", "_SBC_", "Schwarz's Bayesian Criterion"},
    {"xerror", "XERROR", "_XERROR_", "Cross Validation Error"},
};

class KorvaChoose : public ::testing::TestWithParam<ChooseCase> {};

TEST_P(KorvaChoose, PicksTheOracleStepPerGroup) {
    const ChooseCase& c = GetParam();
    seltest::Library lib;
    const e2e::ZavRun r = e2e::runZav(lib, seltest::tirnBw() +
        "proc korva data=t.bw tirncat=work.bw outest=t.est outterms=t.terms;\n"
        "  by grp;\n"
        "  class race smoke;\n"
        "  model bwt = age lwt race smoke ptl ht ui / selection=forward slentry=0.3 choose=" + std::string(c.choose) + ";\n"
        "  score data=t.bw out=t.scored;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const auto summaries = r.all("Pelto.Korva.ForwardSummary");
    ASSERT_EQ(summaries.size(), 2u);
    const lstest::Table est = e2e::outData(lib, "est");
    const char* groups[] = {"A", "B"};
    for (size_t g = 0; g < 2; ++g) {
        const Path p(std::string("fwd_g") + groups[g]);
        const std::string what = std::string(c.id) + " group " + groups[g];
        const JsonTable& sum = *summaries[g];
        expectSummary(sum, stepsOf(p), what);
        expectCriterion(sum, p, std::string(c.choose) == "XERROR" ? "press" : "crit", c.column, what,
                        std::string(c.choose) == "SBC");
        const auto chosen = p.of("chosen");
        int step = -1;
        for (const auto& ch : chosen)
            if (ch.effect == c.choose) step = ch.step;
        const std::string note = "The model of step " + std::to_string(step) + " is selected by CHOOSE= (" + c.label + ").";
        EXPECT_TRUE(has(r.listing, note)) << what << ": " << note;
        const JsonTable* pe = after(r, "Pelto.Korva.ForwardSummary", g, "Pelto.Korva.ParameterEstimates");
        ASSERT_NE(pe, nullptr) << what;
        seltest::expectEstimates(*pe, p.of(std::string("est") + c.choose), what);
        // OUTEST=: the g-th PARMS row marked with the criterion is the group's, at its chosen step.
        std::vector<size_t> marked;
        for (size_t i = 0; i < est.size(); ++i)
            if (trimmed(est.text(i, "_CHOSEN_")) == c.choose && trimmed(est.text(i, "_TYPE_")) == "PARMS") marked.push_back(i);
        ASSERT_EQ(marked.size(), 2u) << what;
        EXPECT_EQ(est.num(marked[g], "_STEP_"), step) << what;
        // OUTTERMS=: the g-th block of terms (each starts at term 0) holds the group's own chosen
        // estimates of the intercept and its interval inputs.
        const lstest::Table terms = e2e::outData(lib, "terms");
        int block = -1;
        size_t matched = 0, wanted = 0;
        for (const auto& e : p.of(std::string("est") + c.choose)) wanted += seltest::korvaParm(e.effect).second.empty();
        for (size_t i = 0; i < terms.size(); ++i) {
            if (terms.num(i, "Term") == 0) ++block;
            if (block != (int)g) continue;
            for (const auto& e : p.of(std::string("est") + c.choose))
                if (seltest::korvaParm(e.effect).second.empty() &&
                    trimmed(terms.text(i, "Variable")) == seltest::korvaParm(e.effect).first) {
                    ++matched;
                    EXPECT_TRUE(close(terms.num(i, "Coefficient"), e.v1, what + " OUTTERMS= " + e.effect));
                }
        }
        EXPECT_EQ(matched, wanted) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Criteria, KorvaChoose, ::testing::ValuesIn(kChoose),
                         [](const auto& info) { return std::string(info.param.id); });

TEST(KorvaSelect, BackwardStepsEqualDrop1) {
    seltest::Library lib;
    const e2e::ZavRun r = e2e::runZav(lib, seltest::tirnBw() +
        "proc korva data=t.bw tirncat=work.bw;\n"
        "  class race smoke;\n"
        "  model bwt = age lwt race smoke ptl ht ui ftv / selection=backward slstay=0.1 details;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const Path p("back");
    const auto remove = r.all("Pelto.Korva.EffectToRemove");
    ASSERT_EQ(remove.size(), 4u);
    for (int s = 1; s <= 4; ++s) expectCandidates(*remove[(size_t)s - 1], p.of("rcand", s), "step " + std::to_string(s));
    const auto summary = r.all("Pelto.Korva.BackwardSummary");
    ASSERT_EQ(summary.size(), 1u);
    expectSummary(*summary[0], stepsOf(p), "summary");
    for (size_t i = 0; i < summary[0]->rows.size(); ++i) EXPECT_EQ(summary[0]->num(i, "NumberInModel"), 7.0 - (double)i);
    expectFinalEstimates(r, p.of("est"), "final model");
    EXPECT_TRUE(has(r.listing, "No (additional) effects met the 0.1 significance level for removal from the model."))
        << r.listing;
}

// Stepwise paths on the generated data: the steps, the note that ends them and the final model.
struct StepwiseCase {
    const char* id;       // path file
    const char* options;  // MODEL options
    const char* note;     // the stop note
};
const StepwiseCase kStepwise[] = {
    // x1 enters, x2 and x3 enter, x1 leaves, x4 enters, x1 enters again and leaves at once.
    {"swap", "selection=stepwise slentry=0.3 slstay=0.25", "The effect just entered is the one removed; the selection stops."},
    {"swap_max", "selection=stepwise slentry=0.3 slstay=0.25 maxstep=2", "The number of steps has reached MAXSTEP=2."},
};

class KorvaStepwise : public ::testing::TestWithParam<StepwiseCase> {};

TEST_P(KorvaStepwise, StepsAndStopNoteEqualTheOracle) {
    const StepwiseCase& c = GetParam();
    seltest::Library lib;
    const e2e::ZavRun r = e2e::runZav(lib, seltest::tirnSwap() +
        "proc korva data=t.swap tirncat=work.sw;\n"
        "  model y = x1 x2 x3 x4 / " + std::string(c.options) + ";\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const Path p(c.id);
    const auto summary = r.all("Pelto.Korva.StepwiseSummary");
    ASSERT_EQ(summary.size(), 1u);
    expectSummary(*summary[0], stepsOf(p), c.id);
    EXPECT_TRUE(has(r.listing, c.note)) << r.listing;
    expectFinalEstimates(r, p.of("est"), c.id);
}

INSTANTIATE_TEST_SUITE_P(Paths, KorvaStepwise, ::testing::ValuesIn(kStepwise),
                         [](const auto& info) { return std::string(info.param.id); });

// SEQUENTIAL: the constant k first in the MODEL statement cannot be tested; it is passed over
// with its note and x2, the next in the order, enters (the step neither stops nor enters k).
TEST(KorvaSelect, SequentialPassesOverAnUntestableEffect) {
    seltest::Library lib;
    const e2e::ZavRun r = e2e::runZav(lib, seltest::tirnSwap() +
        "proc korva data=t.swap tirncat=work.sw;\n"
        "  model y = k x2 x4 x1 x3 / selection=forward sequential;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const Path p("seq");
    const auto summary = r.all("Pelto.Korva.ForwardSummary");
    ASSERT_EQ(summary.size(), 1u);
    expectSummary(*summary[0], stepsOf(p), "seq");
    EXPECT_TRUE(has(r.log, "Effect k cannot be tested at step 1: it is passed over.")) << r.log;
    EXPECT_TRUE(has(r.listing, "No effect met the 0.05 significance level for entry in the sequential order.")) << r.listing;
    expectFinalEstimates(r, p.of("est"), "seq");
}

// The step numbers at which the oracle has rows of a kind, in order.
// Paths with DETAILS: every EffectToEnter and EffectToRemove table, the summary, a note and the
// final model equal the oracle's.
struct DetailCase {
    const char* id;        // path file
    const char* program;   // PROC KORVA step (after the catalog step)
    bool swap;             // the generated data (else bw)
    const char* summary;   // the summary's template
    const char* note;      // a note of the listing
};
const DetailCase kDetails[] = {
    // INCLUDE=1 keeps x1 in every model: x2, x3 and x4 enter and x1 is never a removal candidate.
    {"include", "model y = x1 x2 x3 x4 / selection=stepwise slentry=0.3 slstay=0.25 include=1 details;", true,
     "Pelto.Korva.StepwiseSummary", "The following effects are included in every model:"},
    // START=2: age and lwt are in the starting model and stay there in forward selection.
    {"start", "class race smoke; model bwt = age lwt race smoke ptl ht ui ftv / selection=forward slentry=0.2 start=2 details;",
     false, "Pelto.Korva.ForwardSummary", "The starting model holds the following effects:"},
    // RULE=SINGLE: age*smoke is never tested while age is out; lwt*race is once lwt and race are in.
    {"single",
     "class race smoke; model bwt = age lwt smoke race age*smoke lwt*race / selection=stepwise slentry=0.2 slstay=0.15 "
     "rule=single details;",
     false, "Pelto.Korva.StepwiseSummary", "No (additional) effects met the 0.2 significance level for entry into the model."},
    // RULE=MULTIPLE: age*smoke enters with age and smoke, listed as "<=age*smoke".
    {"multiple",
     "class race smoke; model bwt = lwt race age smoke age*smoke / selection=forward slentry=0.2 rule=multiple details;",
     false, "Pelto.Korva.ForwardSummary", "Step 1. The following effects are entered:"},
};

class KorvaDetails : public ::testing::TestWithParam<DetailCase> {};

TEST_P(KorvaDetails, EveryTestEqualsTheOracle) {
    const DetailCase& c = GetParam();
    seltest::Library lib;
    const std::string data = c.swap ? "t.swap tirncat=work.sw" : "t.bw tirncat=work.bw";
    const e2e::ZavRun r = e2e::runZav(lib, (c.swap ? seltest::tirnSwap() : seltest::tirnBw()) +
                                               "proc korva data=" + data + ";\n  " + c.program + "\nrun;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const Path p(c.id);
    const auto enter = r.all("Pelto.Korva.EffectToEnter");
    const auto entries = stepsWith(p, "cand");
    ASSERT_EQ(enter.size(), entries.size()) << c.id;
    for (size_t i = 0; i < entries.size(); ++i)
        expectCandidates(*enter[i], p.of("cand", entries[i]), std::string(c.id) + " entry at step " + std::to_string(entries[i]));
    const auto remove = r.all("Pelto.Korva.EffectToRemove");
    const auto removals = stepsWith(p, "rcand");
    ASSERT_EQ(remove.size(), removals.size()) << c.id;
    for (size_t i = 0; i < removals.size(); ++i)
        expectCandidates(*remove[i], p.of("rcand", removals[i]), std::string(c.id) + " removal at step " + std::to_string(removals[i]));
    const auto summary = r.all(c.summary);
    ASSERT_EQ(summary.size(), 1u);
    expectSummary(*summary[0], stepsOf(p), c.id);
    EXPECT_TRUE(has(r.listing, c.note)) << r.listing;
    expectFinalEstimates(r, p.of("est"), c.id);
}

INSTANTIATE_TEST_SUITE_P(Paths, KorvaDetails, ::testing::ValuesIn(kDetails),
                         [](const auto& info) { return std::string(info.param.id); });

// CHOOSE=VALIDATA: the validation error SS of every step equals R's, the step with the smallest
// one is chosen although a later step was fitted, and the validation data's OUT= rows are the
// chosen model's predictions.
TEST(KorvaSelect, ValidationErrorChoosesAnEarlierStep) {
    seltest::Library lib;
    const e2e::ZavRun r = e2e::runZav(lib,
        "proc tirn data=t.bwt catalog=work.bwt; class race smoke; var bwt age lwt ptl ht ui ftv; target bwt; run;\n"
        "proc korva data=t.bwt tirncat=work.bwt validata=t.bwv;\n"
        "  class race smoke;\n"
        "  model bwt = age lwt race smoke ptl ht ui ftv / selection=forward slentry=0.7 choose=validata;\n"
        "  score data=t.bwv out=t.vscored;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const Path p("valid");
    const auto summary = r.all("Pelto.Korva.ForwardSummary");
    ASSERT_EQ(summary.size(), 1u);
    expectSummary(*summary[0], stepsOf(p), "valid");
    expectCriterion(*summary[0], p, "verr", "_VERROR_", "valid");
    EXPECT_TRUE(has(r.listing, "The model of step 5 is selected by CHOOSE= (Validation Error).")) << r.listing;
    const auto est = p.of("estVALIDATA");
    expectFinalEstimates(r, est, "valid");
    // OUT= of the validation data: the chosen model's prediction of every row.
    auto b = [&](const std::string& name) {
        for (const auto& e : est)
            if (e.effect == name) return e.v1;
        return 0.0;
    };
    const lstest::Table v = lstest::readTable("korva_select/bwv.csv");
    const lstest::Table out = e2e::outData(lib, "vscored");
    ASSERT_EQ(out.size(), v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        const std::string race = v.text(i, "race"), smoke = v.text(i, "smoke");
        const double r1 = race == "black" ? 1 : race == "white" ? -1 : 0;
        const double r2 = race == "other" ? 1 : race == "white" ? -1 : 0;
        const double s1 = smoke == "no" ? 1 : -1;
        const double want = b("(Intercept)") + b("lwt") * v.num(i, "lwt") + b("race1") * r1 + b("race2") * r2 +
                            b("smoke1") * s1 + b("ht") * v.num(i, "ht") + b("ui") * v.num(i, "ui");
        EXPECT_TRUE(close(out.num(i, "P_bwt"), want, "P_bwt of row " + std::to_string(i)));
    }
}

// NOPRINT: no table at all, and still the final model: its OUTEST= row carries the criterion
// and the estimates of the chosen step.
TEST(KorvaSelect, NoprintStillChoosesTheFinalModel) {
    seltest::Library lib;
    const e2e::ZavRun r = e2e::runZav(lib, seltest::tirnBw() +
        "proc korva data=t.bw tirncat=work.bw outest=t.est noprint;\n"
        "  class race smoke;\n"
        "  model bwt = age lwt race smoke ptl ht ui ftv / selection=forward slentry=0.2 choose=sbc;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(r.tables.empty());
    const Path p("fwd");
    const lstest::Table est = e2e::outData(lib, "est");
    int rows = 0;
    for (size_t i = 0; i < est.size(); ++i) {
        if (trimmed(est.text(i, "_CHOSEN_")) != "SBC" || trimmed(est.text(i, "_TYPE_")) != "PARMS") continue;
        ++rows;
        EXPECT_EQ(est.num(i, "_STEP_"), p.of("chosen").at(1).step);
        for (const auto& e : p.of("estSBC")) {
            if (e.effect != "lwt" && e.effect != "ht" && e.effect != "ui") continue;
            EXPECT_TRUE(close(est.num(i, e.effect), e.v1, "OUTEST= " + e.effect));
        }
    }
    EXPECT_EQ(rows, 1);
}

// CHOOSE=XERROR with a frequency: the leave-one-out residual of an observation that counts f
// times leaves out all f copies, r / (1 - f q); the leverage once lacked the frequency, and the
// criterion of every step was then too small.
TEST(KorvaSelect, CrossValidationErrorWeighsTheLeverageByTheFrequency) {
    seltest::Library lib;
    const e2e::ZavRun r = e2e::runZav(lib,
        "proc tirn data=t.swap catalog=work.swf; var y x1 x2 x3 x4; freq f; target y; run;\n"
        "proc korva data=t.swap tirncat=work.swf;\n"
        "  freq f;\n"
        "  model y = x1 x2 x3 x4 / selection=forward slentry=0.3 choose=xerror;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const Path p("freq");
    const auto summary = r.all("Pelto.Korva.ForwardSummary");
    ASSERT_EQ(summary.size(), 1u);
    expectSummary(*summary[0], stepsOf(p), "freq");
    expectCriterion(*summary[0], p, "press", "_XERROR_", "freq");
    EXPECT_TRUE(has(r.listing, "Every effect is in the model; no further effect can enter.")) << r.listing;
    EXPECT_TRUE(has(r.listing, "The model of step 4 is selected by CHOOSE= (Cross Validation Error).")) << r.listing;
    expectFinalEstimates(r, p.of("estXERROR"), "freq");
}

}  // namespace
