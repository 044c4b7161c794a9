// PROC KORVA effect selection of a nominal target (generalized logit of bwc: c1 and c2 against
// c3) through the zav runner: every entry score chi-square and every removal Wald chi-square, with
// (columns) x 2 degrees of freedom, equals the one the oracle computes from the analytic gradient
// and information of the multinomial likelihood, and the steps, the stop note, the chosen step and
// the final estimates equal the path the oracle rebuilt
// (tests/oracles/korva_select/make_korva_nomselect.R).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "selpath.h"

using lstest::JsonTable;
using seltest::closeTo;
using seltest::Path;
using seltest::PathRow;
using seltest::trimmed;

namespace {

// The estimates converge to the optimizer's criterion: statistics agree to this share, p-values to
// kRelP.
constexpr double kRel = 1e-6;
constexpr double kRelP = 1e-5;

// The nominal estimates of a ParameterEstimates table against the oracle's rows
// ("<level>:<R coefficient>"): one row per parameter and response function.
void expectNominalEstimates(const JsonTable& pe, const std::vector<PathRow>& est, const std::string& what) {
    size_t withEstimate = 0;
    for (size_t r = 0; r < pe.rows.size(); ++r)
        if (!pe.at(r, "Estimate").missing() && pe.num(r, "DF") != 0) ++withEstimate;
    EXPECT_EQ(withEstimate, est.size()) << what;
    for (const auto& e : est) {
        const size_t colon = e.effect.find(':');
        const std::string level = e.effect.substr(0, colon);
        const auto [name, value] = seltest::korvaParm(e.effect.substr(colon + 1));
        bool found = false;
        for (size_t r = 0; r < pe.rows.size(); ++r) {
            if (pe.text(r, "Parameter") != name || trimmed(pe.text(r, "Response")) != level ||
                trimmed(pe.text(r, "ClassVal0")) != value)
                continue;
            found = true;
            // A coefficient near 0 converges to the optimizer's criterion in absolute terms.
            EXPECT_NEAR(pe.num(r, "Estimate"), e.v1, kRel * std::max(std::fabs(e.v1), 0.1)) << what << " " << e.effect;
        }
        EXPECT_TRUE(found) << what << ": no row " << e.effect;
    }
}

std::string tirnNominal() {
    return "proc tirn data=t.mlbw catalog=work.nom; class bwc race smoke; var age lwt ptl ht ui ftv; target bwc; run;\n";
}

const char* const kAll = "age lwt race smoke ptl ht ui ftv";

struct NomPathCase {
    const char* id;         // oracle path file nompath_<id>.csv
    const char* effects;    // the MODEL statement's effects
    const char* options;    // MODEL options
    const char* summary;    // the summary's template
    const char* note;       // the note that ends the selection
};
const NomPathCase kPaths[] = {
    {"fwd", kAll, "selection=forward slentry=0.3", "Pelto.Korva.ForwardSummary",
     "No (additional) effects met the 0.3 significance level for entry into the model."},
    {"back", kAll, "selection=backward slstay=0.1", "Pelto.Korva.BackwardSummary",
     "No (additional) effects met the 0.1 significance level for removal from the model."},
    // ptl enters at step 6 and leaves at once.
    {"stepwise", kAll, "selection=stepwise slentry=0.3 slstay=0.1", "Pelto.Korva.StepwiseSummary",
     "The effect just entered is the one removed; the selection stops."},
    // RULE=MULTIPLE: age*smoke is tested with the effects it contains that are out as one group
    // ("<=age*smoke", 6 DF, then 4 once smoke is in).
    {"multiple", "lwt age smoke age*smoke ht", "selection=forward slentry=0.3 rule=multiple",
     "Pelto.Korva.ForwardSummary", "No (additional) effects met the 0.3 significance level for entry into the model."},
    // RULE=MULTIPLE backward: age*smoke is tested alone and with age and smoke (the joint Wald
    // chi-square of their 6 coefficients); alone it leaves first.
    {"multiback", "lwt age smoke age*smoke ht", "selection=backward slstay=0.05 rule=multiple",
     "Pelto.Korva.BackwardSummary", "No (additional) effects met the 0.05 significance level for removal from the model."},
};

class KorvaNomSelect : public ::testing::TestWithParam<NomPathCase> {};

TEST_P(KorvaNomSelect, StepsEqualScoreAndWaldTests) {
    const NomPathCase& c = GetParam();
    seltest::Library lib;
    const e2e::ZavRun r = e2e::runZav(lib, tirnNominal() +
        "proc korva data=t.mlbw tirncat=work.nom;\n"
        "  class bwc race smoke;\n"
        "  model bwc = " + std::string(c.effects) + " / link=glogit " + std::string(c.options) + " details;\n"
        "  nloptions gconv=1e-14;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const Path p(c.id, "nompath_");
    seltest::expectChiPath(r, p, c.summary, c.note, c.id, kRel, kRelP);
    const auto pe = r.all("Pelto.Korva.ParameterEstimates");
    ASSERT_FALSE(pe.empty());
    expectNominalEstimates(*pe.back(), p.of("est"), std::string(c.id) + " final model");
}

INSTANTIATE_TEST_SUITE_P(Paths, KorvaNomSelect, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.id); });

// A BY group without observations of one target level (c2) has one response function: the first
// step's scores are those of the binary logit of c1 against c3, with one DF per column.
TEST(KorvaNomSelect, GroupWithAnEmptyLevel) {
    seltest::Library lib;
    const e2e::ZavRun r = e2e::runZav(lib, tirnNominal() +
        "data t.m3; set t.mlbw; if grp = 'B' and bwc = 'c2' then delete; run;\n"
        "data t.m3b; set t.m3; if grp = 'A' then delete; run;\n"
        "proc korva data=t.m3b tirncat=work.nom;\n"
        "  class bwc race smoke;\n"
        "  model bwc = age lwt race smoke ptl / link=glogit selection=forward slentry=0.05 details;\n"
        "  nloptions gconv=1e-14;\n"
        "run;\n");
    ASSERT_EQ(r.status, 1) << r.log;   // the WARNING that level c2 has no observations
    const Path p("emptylevel", "nompath_");
    const auto enter = r.all("Pelto.Korva.EffectToEnter");
    ASSERT_FALSE(enter.empty()) << r.listing;
    seltest::expectChiCandidates(*enter[0], p.of("cand", 1), "ScoreChiSq", "empty level, step 1", kRel, kRelP);
    const auto summary = r.all("Pelto.Korva.ForwardSummary");
    ASSERT_EQ(summary.size(), 1u);
    ASSERT_GE(summary[0]->rows.size(), 1u);
    EXPECT_EQ(trimmed(summary[0]->text(0, "EffectEntered")), "age");
}

// CHOOSE=AIC and SBC of a nominal selection pick the oracle's step (SBC counting the 2 N
// responses), and the chosen model is the one reported last, with OUTEST= marked at its step.
struct NomChooseCase {
    const char* id;         // oracle path
    const char* options;    // MODEL options
    const char* choose;     // CHOOSE= and the oracle's criterion
    const char* label;      // the criterion's name in the note
};
const NomChooseCase kChoose[] = {
    {"back", "selection=backward slstay=0.1", "AIC", "Akaike's Information Criterion"},
    {"fwd", "selection=forward slentry=0.3", "AIC", "Akaike's Information Criterion"},
    {"fwd", "selection=forward slentry=0.3", "SBC", "Schwarz's Bayesian Criterion"},
};

TEST(KorvaNomSelectChoose, PicksTheOracleStep) {
    for (const NomChooseCase& c : kChoose) {
        const std::string id = std::string(c.id) + "-" + c.choose;
        seltest::Library lib;
        const e2e::ZavRun r = e2e::runZav(lib, tirnNominal() +
            "proc korva data=t.mlbw tirncat=work.nom outest=t.est;\n"
            "  class bwc race smoke;\n"
            "  model bwc = age lwt race smoke ptl ht ui ftv / link=glogit " + std::string(c.options) +
            " choose=" + c.choose + ";\n"
            "  nloptions gconv=1e-14;\n"
            "run;\n");
        ASSERT_EQ(r.status, 0) << id << "\n" << r.log;
        const Path p(c.id, "nompath_");
        const int step = seltest::oracleStep(p, c.choose);
        ASSERT_GE(step, 0) << id;
        const std::string note = "The model of step " + std::to_string(step) + " is selected by CHOOSE= (" + c.label + ").";
        EXPECT_TRUE(seltest::has(r.listing, note)) << id << ": " << note << "\n" << r.listing;
        const auto pe = r.all("Pelto.Korva.ParameterEstimates");
        ASSERT_FALSE(pe.empty()) << id;
        expectNominalEstimates(*pe.back(), p.of(std::string("est") + c.choose), id + " chosen model");
        const auto marked = seltest::chosenRows(e2e::outData(lib, "est"));
        ASSERT_EQ(marked.size(), 1u) << id;
        EXPECT_EQ(marked[0], std::make_pair(std::string(c.choose), step)) << id;
    }
}

}  // namespace
