/*
 * Loads reference selection paths from CSV files and checks the tables of a zav run against them
 * with GoogleTest expectations. A Path keeps its file's rows in file order, and the filters below
 * pick rows by kind and step without reordering them. The comparison helpers then pair those rows
 * with table rows mostly by position, so order matters on both sides. Numbers go through closeTo,
 * except counts, degrees of freedom and step numbers, which must be equal. A fatal assertion ends
 * just the helper it stands in, and the calling test goes on.
 */
#include "selpath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace seltest {

namespace {

// An empty cell becomes NaN, which equals no number, so a comparison against it fails instead of
// passing as zero. Text that doesn't start with a number gives 0.
double number(const std::string& s) { return s.empty() ? NAN : std::strtod(s.c_str(), nullptr); }

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string.
std::string oracleFile(const std::string& name) {
    std::ifstream f(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_select/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

Path::Path(const std::string& id, const std::string& prefix) {
    lstest::Table t = lstest::readTable("korva_select/" + prefix + id + ".csv");
    for (size_t r = 0; r < t.size(); ++r) {
        PathRow p;
        p.kind = t.text(r, "kind");
        const std::string step = t.text(r, "step");
        // An empty step cell becomes -1, which keeps such rows apart from step 0, the model before
        // the first entry.
        p.step = step.empty() ? -1 : std::atoi(step.c_str());
        p.effect = t.text(r, "effect");
        p.df = number(t.text(r, "df"));
        p.v1 = number(t.text(r, "v1"));
        p.v2 = number(t.text(r, "v2"));
        p.v3 = number(t.text(r, "v3"));
        rows.push_back(p);
    }
}

std::vector<PathRow> Path::of(const std::string& kind) const {
    std::vector<PathRow> out;
    for (const auto& r : rows)
        if (r.kind == kind) out.push_back(r);
    return out;
}

std::vector<PathRow> Path::of(const std::string& kind, int step) const {
    std::vector<PathRow> out;
    for (const auto& r : rows)
        if (r.kind == kind && r.step == step) out.push_back(r);
    return out;
}

std::vector<PathRow> stepsOf(const Path& p) {
    std::vector<PathRow> out;
    for (const auto& r : p.rows)
        if (r.kind == "enter" || r.kind == "remove") out.push_back(r);
    return out;
}

// Just neighbouring repeats are dropped, so rows of one kind must be grouped by step: steps 0, 0,
// 1, 1 give 0, 1, but 0, 1, 0 would stay as three. Rows of other kinds in between don't matter.
std::vector<int> stepsWith(const Path& p, const std::string& kind) {
    std::vector<int> out;
    for (const auto& r : p.rows)
        if (r.kind == kind && (out.empty() || out.back() != r.step)) out.push_back(r.step);
    return out;
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// An empty part is found in every text.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void expectChiCandidates(const lstest::JsonTable& t, const std::vector<PathRow>& cand, const char* stat,
                         const std::string& what, double rel, double relP) {
    // The loop indexes the table by candidate number, so unequal sizes must stop here. Candidates
    // have to be in the same order as the table's rows.
    ASSERT_EQ(t.rows.size(), cand.size()) << what;
    for (size_t i = 0; i < cand.size(); ++i) {
        const std::string at = what + " " + cand[i].effect;
        EXPECT_EQ(trimmed(t.text(i, "Effect")), cand[i].effect) << at;
        // In candidate rows df is the degrees of freedom, v1 the chi-square and v2 its p-value.
        EXPECT_EQ(t.num(i, "DF"), cand[i].df) << at;
        EXPECT_TRUE(closeTo(t.num(i, stat), cand[i].v1, rel, at + " " + stat));
        EXPECT_TRUE(closeTo(t.num(i, "ProbChiSq"), cand[i].v2, relP, at + " p"));
    }
}

void expectForwardMany(const e2e::ZavRun& r, const Path& p, double rel, double relP) {
    // One EffectToEnter table per model the tests were made at: step 0 to the last.
    const auto steps = stepsOf(p);
    const auto enter = r.all("Pelto.Korva.EffectToEnter");
    // Table i holds the tests at the model after i entries, so three entries need four tables, the
    // last one tested without a further entry. The step numbers used as indexes below rely on this
    // and must not exceed the number of entries.
    ASSERT_EQ(enter.size(), steps.size() + 1) << r.listing;
    const auto tested = stepsWith(p, "cand");
    ASSERT_EQ(tested.size(), 4u);
    for (int step : tested)
        expectChiCandidates(*enter[(size_t)step], p.of("cand", step), "ScoreChiSq",
                            "entry tests at the model of step " + std::to_string(step), rel, relP);
    // Every step's tests: their number and the sum of their chi-squares.
    for (const PathRow& c : p.of("chi2")) {
        const lstest::JsonTable& t = *enter[(size_t)c.step];
        double sum = 0;
        for (size_t i = 0; i < t.rows.size(); ++i) sum += t.num(i, "ScoreChiSq");
        EXPECT_EQ((double)t.rows.size(), c.df) << "tests at the model of step " << c.step;
        EXPECT_TRUE(closeTo(sum, c.v1, rel, "the chi-squares at the model of step " + std::to_string(c.step)));
    }
    const auto summary = r.all("Pelto.Korva.ForwardSummary");
    ASSERT_EQ(summary.size(), 1u);
    const lstest::JsonTable& t = *summary[0];
    ASSERT_EQ(t.rows.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string at = "step " + std::to_string(steps[i].step);
        EXPECT_EQ(trimmed(t.text(i, "EffectEntered")), steps[i].effect) << at;
        EXPECT_EQ(t.num(i, "DF"), steps[i].df) << at;
        EXPECT_TRUE(closeTo(t.num(i, "ScoreChiSq"), steps[i].v1, rel, at + " chi-square"));
        EXPECT_TRUE(closeTo(t.num(i, "ProbChiSq"), steps[i].v2, relP, at + " p"));
    }
}

void expectChiPath(const e2e::ZavRun& r, const Path& p, const std::string& summary, const std::string& note,
                   const std::string& what, double rel, double relP) {
    const auto enter = r.all("Pelto.Korva.EffectToEnter");
    const auto entrySteps = stepsWith(p, "cand");
    ASSERT_EQ(enter.size(), entrySteps.size()) << r.listing;
    // Tables pair with steps by position, not by step number: with candidates at steps 0, 1 and 3,
    // the third table is compared with step 3.
    for (size_t i = 0; i < enter.size(); ++i)
        expectChiCandidates(*enter[i], p.of("cand", entrySteps[i]), "ScoreChiSq",
                            what + " entry at step " + std::to_string(entrySteps[i]), rel, relP);
    const auto remove = r.all("Pelto.Korva.EffectToRemove");
    // Removal tests have their own list of steps, since a step may have entry tests without
    // removal tests, or the reverse.
    const auto removalSteps = stepsWith(p, "rcand");
    ASSERT_EQ(remove.size(), removalSteps.size()) << r.listing;
    for (size_t i = 0; i < remove.size(); ++i)
        expectChiCandidates(*remove[i], p.of("rcand", removalSteps[i]), "WaldChiSq",
                            what + " removal at step " + std::to_string(removalSteps[i]), rel, relP);
    const auto tables = r.all(summary);
    ASSERT_EQ(tables.size(), 1u) << what;
    const auto steps = stepsOf(p);
    const lstest::JsonTable& t = *tables[0];
    ASSERT_EQ(t.rows.size(), steps.size()) << what;
    for (size_t i = 0; i < steps.size(); ++i) {
        const PathRow& s = steps[i];
        const std::string at = what + " step " + std::to_string(s.step);
        EXPECT_EQ(t.num(i, "Step"), s.step) << at;
        // The kind of step picks the columns: an entry is read from EffectEntered and ScoreChiSq,
        // a removal from EffectRemoved and WaldChiSq.
        const bool entry = s.kind == "enter";
        EXPECT_EQ(trimmed(t.text(i, entry ? "EffectEntered" : "EffectRemoved")), s.effect) << at;
        EXPECT_EQ(t.num(i, "DF"), s.df) << at;
        EXPECT_TRUE(closeTo(t.num(i, entry ? "ScoreChiSq" : "WaldChiSq"), s.v1, rel, at + " chi-square"));
        EXPECT_TRUE(closeTo(t.num(i, "ProbChiSq"), s.v2, relP, at + " p"));
    }
    EXPECT_TRUE(has(r.listing, note)) << r.listing;
}

int oracleStep(const Path& p, const std::string& criterion) {
    int step = -1;
    // The criterion's name is in the effect column. If several rows match, the last one wins.
    for (const auto& ch : p.of("chosen"))
        if (ch.effect == criterion) step = ch.step;
    return step;
}

std::vector<std::pair<std::string, int>> chosenRows(const lstest::Table& est) {
    auto trim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    std::vector<std::pair<std::string, int>> out;
    for (size_t i = 0; i < est.size(); ++i) {
        const std::string chosen = trim(est.text(i, "_CHOSEN_"));
        // A row whose mark is all blanks trims to empty and is left out.
        if (trim(est.text(i, "_TYPE_")) == "PARMS" && !chosen.empty()) out.emplace_back(chosen, (int)est.num(i, "_STEP_"));
    }
    return out;
}

// The file name without .csv is the data set name in the programs: bw.csv is read as t.bw in
// tirnBw.
Library::Library() {
    write("bw.csv", oracleFile("bw.csv"));
    write("swap.csv", oracleFile("swap.csv"));
    write("bwt.csv", oracleFile("bwt.csv"));
    write("bwv.csv", oracleFile("bwv.csv"));
    write("mlbw.csv", oracleFile("mlbw.csv"));
    write("mlbwv.csv", oracleFile("mlbwv.csv"));
    write("bwf.csv", oracleFile("bwf.csv"));
    write("xvmiss.csv", oracleFile("xvmiss.csv"));
}

// R numbers these class coefficients, while the table names the level, so race1 becomes race with
// black. Other names pass unchanged with an empty level; a new class effect needs its own line
// here, or expectEstimates will look for a parameter with R's name.
std::pair<std::string, std::string> korvaParm(const std::string& rname) {
    if (rname == "(Intercept)") return {"Intercept", ""};
    if (rname == "race1") return {"race", "black"};
    if (rname == "race2") return {"race", "other"};
    if (rname == "smoke1") return {"smoke", "no"};
    if (rname == "age:smoke1") return {"age*smoke", "no"};
    return {rname, ""};
}

::testing::AssertionResult closeTo(double got, double want, double rel, const std::string& what) {
    // The tolerance scales with the expected value: 250 at rel 1e-8 allows 2.5e-6. The floor keeps
    // it above zero when 0 is expected, yet so small that in practice the result must be 0 too.
    // NaN on either side fails.
    if (std::fabs(got - want) <= rel * std::max(std::fabs(want), 1e-300)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": got " << got << ", R " << want;
}

void expectEstimates(const lstest::JsonTable& pe, const std::vector<PathRow>& est, const std::string& what, double rel) {
    size_t withEstimate = 0;
    for (size_t r = 0; r < pe.rows.size(); ++r)
        if (!pe.at(r, "Estimate").missing() && pe.num(r, "DF") != 0) ++withEstimate;
    EXPECT_EQ(withEstimate, est.size()) << what;
    // Without a ClassVal0 column, rows are matched by parameter name alone.
    const bool classCol = std::find(pe.columns.begin(), pe.columns.end(), "ClassVal0") != pe.columns.end();
    for (const auto& e : est) {
        const auto [name, level] = korvaParm(e.effect);
        bool found = false;
        for (size_t r = 0; r < pe.rows.size(); ++r) {
            if (pe.text(r, "Parameter") != name || (classCol && pe.text(r, "ClassVal0") != level)) continue;
            found = true;
            // The search doesn't stop at the first match, so each row that fits the name and level
            // must agree.
            EXPECT_TRUE(closeTo(pe.num(r, "Estimate"), e.v1, rel, what + " " + e.effect));
        }
        EXPECT_TRUE(found) << what << ": no row " << e.effect;
    }
}

// The interval target is listed under var. The text ends in a newline so that the next step can be
// appended, which has to name the same catalog.
std::string tirnBw() {
    return "proc tirn data=t.bw catalog=work.bw; class race smoke; var bwt age lwt ptl ht ui ftv;"
           " target bwt; run;\n";
}

// Here the target low is a class variable, so it is listed under class instead of var.
std::string tirnMlBw() {
    return "proc tirn data=t.mlbw catalog=work.mlbw; class low bwc race smoke; var age lwt ptl ht ui ftv;"
           " target low; run;\n";
}

// The catalog is work.sw, not named after the data set as in the other two.
std::string tirnSwap() {
    return "proc tirn data=t.swap catalog=work.sw; var y x1 x2 x3 x4 k; target y; run;\n";
}

}  // namespace seltest
