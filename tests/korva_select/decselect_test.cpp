// The decisions' fit statistics and the final-model choice by them. _PROF_ and _APROF_ (or
// _LOSS_ and _ALOSS_ for a loss matrix) of the training, validation and test data in OUTFIT= and
// OUTEST= equal the totals that tests/oracles/korva_decision/make_decision.R computes from glm's
// and polr's posteriors, with and without priors; CHOOSE= by the decisions with BY groups, by
// default, and for least-squares models show the criterion of every step that the oracles of
// tests/oracles/korva_select compute and pick the step they pick (the likelihood criteria of
// one path are in mlselect_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "results/mlfitstat.h"
#include "selpath.h"

using lstest::JsonTable;
using seltest::closeTo;
using seltest::has;
using seltest::Path;
using seltest::trimmed;

namespace {

std::string oracleText(const std::string& file) {
    std::ifstream f(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/" + file, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Every third observation of a CSV text from the first, with its header.
std::string everyThird(const std::string& csv) {
    std::stringstream in(csv);
    std::string line, out;
    std::getline(in, line);
    out = line + "\n";
    for (int i = 0; std::getline(in, line); ++i)
        if (i % 3 == 0) out += line + "\n";
    return out;
}

bool hasColumn(const lstest::Table& t, const std::string& name) {
    return std::find(t.header.begin(), t.header.end(), name) != t.header.end();
}

// The oracle's total and average of a case's decisions on "train" or "valid" data.
std::pair<double, double> decstats(const std::string& id, const std::string& data) {
    const lstest::Table t = lstest::readTable("korva_decision/expected_decstats.csv");
    for (size_t r = 0; r < t.size(); ++r)
        if (t.text(r, "case") == id && t.text(r, "data") == data)
            return {std::stod(t.text(r, "total")), std::stod(t.text(r, "average"))};
    ADD_FAILURE() << "no oracle row " << id << " " << data;
    return {0, 0};
}

struct StatCase {
    const char* id;          // the oracle's case
    const char* target;      // low or bwc
    const char* type;        // TYPE= of the decision data
    const char* csv;         // the decision data
    const char* statement;   // the DECISION statement after DECDATA=
    bool profit;             // the names are _PROF_, else _LOSS_
};

const StatCase kStats[] = {
    {"profit", "low", "profit", "low,treat,watch,none\nyes,40,12,-30\nno,-5,1,2\n", "decvars=treat watch none", true},
    {"loss", "bwc", "loss", "bwc,a,b\nc1,0,9\nc2,3,2\nc3,8,0.5\n", "decvars=a b", false},
    {"revenue", "low", "revenue", "low,buy,rent\nno,20,10\nyes,90,35\n", "decvars=buy rent cost=30 cv", true},
    {"prior", "low", "profit", "low,treat,watch,none,pr\nno,-5,1,2,17\nyes,40,12,-30,3\n",
     "decvars=treat watch none priorvar=pr", true},
    {"ordprior", "bwc", "loss", "bwc,a,b,pr\nc1,0,9,0.5\nc2,3,2,0.3\nc3,8,0.5,0.2\n", "decvars=a b priorvar=pr", false},
};

class DecisionFitStats : public ::testing::TestWithParam<StatCase> {};

TEST_P(DecisionFitStats, EqualTheOracle) {
    const StatCase& c = GetParam();
    e2e::Scratch lib;
    const std::string low = oracleText("korva_ml/lowbw.csv");
    lib.write("low0.csv", low);
    lib.write("lowv0.csv", everyThird(low));
    lib.write("dec0.csv", c.csv);
    const std::string tg = c.target;
    const e2e::ZavRun r = e2e::runZav(lib,
        "data t.lowbw; set t.low0; cv = age / 5; run;\n"
        "data t.lowv; set t.lowv0; cv = age / 5; run;\n"
        "data t.lowt; set t.lowv; run;\n"
        "data work.dec(type=" + std::string(c.type) + "); set t.dec0; run;\n"
        "proc tirn data=t.lowbw catalog=work.bw; class " + tg + " race smoke; var age lwt; target " + tg + "; run;\n"
        "proc korva data=t.lowbw tirncat=work.bw validata=t.lowv testdata=t.lowt outest=t.est noprint; class " + tg + " race smoke;\n"
        " model " + tg + " = age lwt race smoke;\n nloptions gconv=1e-12;\n"
        " decision decdata=work.dec " + c.statement + ";\n"
        " score data=t.lowbw role=train outfit=t.tfit;\n"
        " score data=t.lowv outfit=t.vfit;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const std::string total = c.profit ? "PROF_" : "LOSS_", average = c.profit ? "APROF_" : "ALOSS_";
    const auto train = decstats(c.id, "train"), valid = decstats(c.id, "valid");
    const lstest::Table tfit = e2e::outData(lib, "tfit"), vfit = e2e::outData(lib, "vfit"), est = e2e::outData(lib, "est");
    ASSERT_EQ(tfit.size(), 1u);
    ASSERT_EQ(vfit.size(), 1u);
    ASSERT_GE(est.size(), 1u);
    // The posteriors converge to the optimizer's criterion: a decision whose expected profits are
    // this close could differ, none of these is.
    const double rel = 1e-9;
    for (const lstest::Table* t : {&tfit, &est}) {
        EXPECT_TRUE(closeTo(t->num(0, "_" + total), train.first, rel, std::string(c.id) + " _" + total));
        EXPECT_TRUE(closeTo(t->num(0, "_" + average), train.second, rel, std::string(c.id) + " _" + average));
    }
    for (const lstest::Table* t : {&vfit, &est}) {
        EXPECT_TRUE(closeTo(t->num(0, "_V" + total), valid.first, rel, std::string(c.id) + " _V" + total));
        EXPECT_TRUE(closeTo(t->num(0, "_V" + average), valid.second, rel, std::string(c.id) + " _V" + average));
    }
    // The test data are the validation observations under another name.
    EXPECT_TRUE(closeTo(est.num(0, "_T" + total), valid.first, rel, std::string(c.id) + " _T" + total));
    EXPECT_TRUE(closeTo(est.num(0, "_T" + average), valid.second, rel, std::string(c.id) + " _T" + average));
    // The other kind's names are not there.
    EXPECT_FALSE(hasColumn(tfit, c.profit ? "_LOSS_" : "_PROF_")) << c.id;
}

INSTANTIATE_TEST_SUITE_P(Cases, DecisionFitStats, ::testing::ValuesIn(kStats),
                         [](const auto& info) { return std::string(info.param.id); });

// A decision record with priors alone (no decisions) adds no profit or loss columns.
TEST(DecisionFitStatsColumns, PriorsWithoutDecisionsAddNone) {
    e2e::Scratch lib;
    lib.write("low0.csv", oracleText("korva_ml/lowbw.csv"));
    lib.write("dec0.csv", "low,pr\nno,17\nyes,3\n");
    const e2e::ZavRun r = e2e::runZav(lib,
        "data work.dec(type=profit); set t.dec0; run;\n"
        "proc tirn data=t.low0 catalog=work.bw; class low race smoke; var age lwt; target low; run;\n"
        "proc korva data=t.low0 tirncat=work.bw noprint; class low race smoke;\n"
        " model low = age lwt race smoke;\n"
        " decision decdata=work.dec priorvar=pr;\n"
        " score data=t.low0 role=train outfit=t.tfit;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const lstest::Table t = e2e::outData(lib, "tfit");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_TRUE(hasColumn(t, "_MISC_"));
    for (const char* name : {"_PROF_", "_APROF_", "_LOSS_", "_ALOSS_"}) EXPECT_FALSE(hasColumn(t, name)) << name;
}

}  // namespace

namespace {

// The profit rule of the passes and of XDECDATA: per-level sums into the total and average.
struct RuleCase {
    const char* id;
    std::vector<double> prof, cnt, pi;   // pi empty: no priors
    double total, average;               // NaN: missing
};

TEST(DecisionRule, TotalsAndAverages) {
    const double NaN = std::nan("");
    const RuleCase cases[] = {
        {"no-priors", {30, -6}, {10, 2}, {}, 24, 2},
        {"no-priors-nothing-counted", {0, 0}, {0, 0}, {}, NaN, NaN},
        // A = 0.8 * 3 + 0.2 * -3 = 1.8, T = 12.
        {"priors", {30, -6}, {10, 2}, {0.8, 0.2}, 21.6, 1.8},
        // The level without observations is passed over while its prior is not 0.
        {"priors-empty-level-passed-over", {30, 0, -6}, {10, 0, 2}, {0.5, 0.3, 0.2}, 0.9 * 12, 0.9},
        // An empty level of prior 0 leaves both missing (once 1.0 in the leave-one-out criterion).
        {"priors-empty-level-prior-zero", {30, 0, -6}, {10, 0, 2}, {0.8, 0, 0.2}, NaN, NaN},
    };
    for (const RuleCase& c : cases) {
        double total = 0, average = 0;
        zdecrule(c.prof.data(), c.cnt.data(), (int32_t)c.prof.size(), c.pi.empty() ? nullptr : c.pi.data(), &total,
                 &average);
        if (std::isnan(c.total)) {
            EXPECT_TRUE(std::isnan(total) && std::isnan(average)) << c.id;
        } else {
            EXPECT_NEAR(total, c.total, 1e-12) << c.id;
            EXPECT_NEAR(average, c.average, 1e-12) << c.id;
        }
    }
}

}  // namespace

namespace {

// Two BY groups: each group's forward path has the criteria of its own data (the validation
// rows of its group), and each group's final model is its own oracle step.
TEST(KorvaDecisionChooseBy, EachGroupPicksItsOracleStep) {
    struct Case {
        const char* choose;
        const char* matrix;
        int value;            // 1 training, 2 validation, 3 leave-one-out
        const char* oracle;   // the oracle's name of the criterion
        const char* label;
    };
    for (const Case c : {Case{"tdecdata", "profit", 1, "TPROFIT", "Training Profit"},
                         Case{"vdecdata", "loss", 2, "VLOSS", "Validation Loss"},
                         Case{"xdecdata", "loss", 3, "XLOSS", "Cross Validation Loss"}}) {
        seltest::Library lib;
        const std::string m = c.matrix;
        lib.write("dec0.csv", m == "profit" ? "low,treat,watch,none\nno,-5,1,2\nyes,40,12,-30\n" : "low,a,b\nno,0,6\nyes,10,1\n");
        const e2e::ZavRun r = e2e::runZav(lib, seltest::tirnMlBw() +
            "data work.dec(type=" + m + "); set t.dec0; run;\n"
            "proc korva data=t.mlbw tirncat=work.mlbw validata=t.mlbwv outest=t.est;\n"
            "  by grp;\n"
            "  class low race smoke;\n"
            "  model low = age lwt race smoke ptl ht ui ftv / selection=forward slentry=0.3 choose=" + c.choose + ";\n"
            "  nloptions gconv=1e-12;\n"
            "  decision decdata=work.dec decvars=" + (m == "profit" ? "treat watch none" : "a b") + ";\n"
            "run;\n");
        ASSERT_EQ(r.status, 0) << c.choose << "\n" << r.log;
        const auto summary = r.all("Pelto.Korva.ForwardSummary");
        ASSERT_EQ(summary.size(), 2u) << c.choose;
        size_t from = 0;
        std::vector<int> chosen;
        for (int g = 0; g < 2; ++g) {
            const Path p(std::string("fwd_g") + (g == 0 ? "A" : "B"), "mlpath_");
            const JsonTable& sum = *summary[(size_t)g];
            for (size_t i = 0; i < sum.rows.size(); ++i) {
                const int step = (int)sum.num(i, "Step");
                double want = NAN;
                for (const auto& row : p.of("dec", step))
                    if (row.effect == m) want = c.value == 1 ? row.v1 : c.value == 2 ? row.v2 : row.v3;
                EXPECT_TRUE(closeTo(sum.num(i, "_" + std::string(c.oracle) + "_"), want, 1e-6,
                                    std::string(c.choose) + " group " + std::to_string(g) + " step " + std::to_string(step)));
            }
            const int step = seltest::oracleStep(p, c.oracle);
            chosen.push_back(step);
            const std::string note =
                "The model of step " + std::to_string(step) + " is selected by CHOOSE= (" + c.label + ").";
            const size_t at = r.listing.find(note, from);
            ASSERT_NE(at, std::string::npos) << c.choose << " group " << g << ": " << note << "\n" << r.listing;
            from = at + note.size();
        }
        std::vector<int> marked;
        for (const auto& m : seltest::chosenRows(e2e::outData(lib, "est"))) marked.push_back(m.second);
        EXPECT_EQ(marked, chosen) << c.choose;
    }
}

}  // namespace

namespace {

// A selection without CHOOSE= and with two or more decisions chooses by their profit: on the
// validation data when VALIDATA= is given, else on the training data; with a single decision it
// keeps the criterion it had (the validation error, or the last step).
TEST(KorvaDecisionChooseDefault, ProfitOfTheDecisionsWithoutChoose) {
    struct Case {
        const char* id;
        bool valid;             // VALIDATA= given
        const char* csv;        // the decision data
        const char* decvars;
        const char* oracle;     // the oracle's chosen criterion, or "" for the last step
        const char* label;
    };
    for (const Case c : {Case{"training", false, "low,treat,watch,none\nno,-5,1,2\nyes,40,12,-30\n", "treat watch none",
                              "TPROFIT", "Training Profit"},
                         Case{"validation", true, "low,treat,watch,none\nno,-5,1,2\nyes,40,12,-30\n", "treat watch none",
                              "VPROFIT", "Validation Profit"},
                         Case{"one-decision-valid", true, "low,treat\nno,-5\nyes,40\n", "treat", "VERROR", "Validation Error"},
                         Case{"one-decision", false, "low,treat\nno,-5\nyes,40\n", "treat", "", ""}}) {
        seltest::Library lib;
        lib.write("dec0.csv", c.csv);
        const e2e::ZavRun r = e2e::runZav(lib, seltest::tirnMlBw() +
            "data work.dec(type=profit); set t.dec0; run;\n"
            "proc korva data=t.mlbw tirncat=work.mlbw" + (c.valid ? " validata=t.mlbwv" : "") + ";\n"
            "  class low race smoke;\n"
            "  model low = age lwt race smoke ptl ht ui ftv / selection=forward slentry=0.3;\n"
            "  nloptions gconv=1e-12;\n"
            "  decision decdata=work.dec decvars=" + c.decvars + ";\n"
            "run;\n");
        ASSERT_EQ(r.status, 0) << c.id << "\n" << r.log;
        const Path p("fwd", "mlpath_");
        const int step = *c.oracle ? seltest::oracleStep(p, c.oracle) : 6;
        const std::string note = *c.oracle ? "The model of step " + std::to_string(step) + " is selected by CHOOSE= (" +
                                                 c.label + ")."
                                           : "The selected model is the model of the last step (step 6).";
        EXPECT_TRUE(has(r.listing, note)) << c.id << ": " << note << "\n" << r.listing;
    }
}

}  // namespace

namespace {

// A least-squares model of birth weight with profits at knots of the target: CHOOSE=TDECDATA
// and XDECDATA show every step's total profit (on the fitted values, on the leave-one-out
// predictions) as tests/oracles/korva_select/make_korva_lsdecision.R computes it, and pick its
// step; OUTEST= carries _PROF_ and _XPROF_. With a frequency the totals weigh each observation
// by it (the leave-one-out total once left it out).
TEST(KorvaLeastSquaresDecisionChoose, PicksTheOracleStep) {
    struct Case {
        const char* id;        // the oracle's path lsdec_<id>.csv
        const char* choose;
        const char* column;
        int value;
        const char* oracle;
        const char* label;
    };
    const std::string fwd = seltest::tirnBw() +
        "proc korva data=t.bw tirncat=work.bw outest=t.est;\n"
        "  class race smoke;\n"
        "  model bwt = age lwt race smoke ptl ht ui ftv / selection=forward slentry=0.2 choose=";
    const std::string freq =
        "proc tirn data=t.bwf catalog=work.bwf; class race smoke; var bwt lwt ht ui; freq fw; target bwt; run;\n"
        "proc korva data=t.bwf tirncat=work.bwf outest=t.est;\n"
        "  class race smoke;\n  freq fw;\n"
        "  model bwt = ui race smoke ht lwt / selection=forward sequential slentry=1 choose=";
    for (const Case c : {Case{"fwd", "tdecdata", "_TPROFIT_", 1, "TPROFIT", "Training Profit"},
                         Case{"fwd", "xdecdata", "_XPROFIT_", 2, "XPROFIT", "Cross Validation Profit"},
                         Case{"freq", "tdecdata", "_TPROFIT_", 1, "TPROFIT", "Training Profit"},
                         Case{"freq", "xdecdata", "_XPROFIT_", 2, "XPROFIT", "Cross Validation Profit"}}) {
        const std::string at = std::string(c.id) + " " + c.choose;
        seltest::Library lib;
        lib.write("knots.csv", "bwt,early,usual,late\n1500,100,20,-10\n2500,40,30,5\n3500,-20,25,30\n4500,-60,10,45\n");
        const e2e::ZavRun r = e2e::runZav(lib,
            "data work.dec(type=profit); set t.knots; run;\n" + (std::string(c.id) == "fwd" ? fwd : freq) + c.choose +
            ";\n  decision decdata=work.dec decvars=early usual late;\nrun;\n");
        ASSERT_EQ(r.status, 0) << at << "\n" << r.log;
        const Path p(c.id, "lsdec_");
        const auto summary = r.all("Pelto.Korva.ForwardSummary");
        ASSERT_EQ(summary.size(), 1u);
        const JsonTable& sum = *summary[0];
        ASSERT_EQ(sum.rows.size(), 5u) << at;
        for (size_t i = 0; i < sum.rows.size(); ++i) {
            const int step = (int)sum.num(i, "Step");
            const auto rows = p.of("dec", step);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_TRUE(closeTo(sum.num(i, c.column), c.value == 1 ? rows[0].v1 : rows[0].v2, 1e-9,
                                at + " step " + std::to_string(step)));
        }
        const int step = seltest::oracleStep(p, c.oracle);
        const std::string note = "The model of step " + std::to_string(step) + " is selected by CHOOSE= (" + c.label + ").";
        EXPECT_TRUE(has(r.listing, note)) << at << ": " << note << "\n" << r.listing;
        const lstest::Table est = e2e::outData(lib, "est");
        size_t marked = 0;
        for (size_t i = 0; i < est.size(); ++i)
            if (trimmed(est.text(i, "_TYPE_")) == "PARMS" && !trimmed(est.text(i, "_CHOSEN_")).empty()) {
                ++marked;
                EXPECT_EQ(est.num(i, "_STEP_"), step) << at;
                const auto rows = p.of("dec", step);
                ASSERT_EQ(rows.size(), 1u);
                EXPECT_TRUE(closeTo(est.num(i, "_PROF_"), rows[0].v1, 1e-9, at + " _PROF_"));
                if (c.value == 2) {
                    EXPECT_TRUE(closeTo(est.num(i, "_XPROF_"), rows[0].v2, 1e-9, at + " _XPROF_"));
                }
            }
        EXPECT_EQ(marked, 1u) << at;
    }
}

}  // namespace
