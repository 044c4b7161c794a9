// Inputs whose spread is small beside their level, through the zav runner against R
// (tests/oracles/korva_offsets/make_offsets.R): a calendar year (Melanoma's yr2 = 10 year +
// 20000), a date written as YYYYMMDD (Aids2's date of diagnosis) and an identifier with a large
// offset (1000000 + the row of Boston). A column counts as a combination of the others when
// what is left of its spread about the mean, after the columns before it, is below SINGULAR=
// of that spread: such inputs are ordinary inputs, as they are to lm, glm, polr and multinom,
// in least squares, binary, ordinal and nominal fits, their Type 3 tests and the selection
// steps, with and without a catalog. A column that is an exact combination of others is still
// left out (DF 0, as lm's NA) with a NOTE that names it and the columns it combines, and a
// likelihood fit does not take it for separation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../korva_e2e/zavrun.h"

namespace {

namespace fs = std::filesystem;

const lstest::Table& oracle() {
    static const lstest::Table t = lstest::readTable("korva_offsets/expected.csv");
    return t;
}

// The oracle's rows of a case and kind, in order: (key, v1, v2).
struct Row {
    std::string key, v1, v2;
};
std::vector<Row> rowsOf(const std::string& c, const std::string& kind) {
    const lstest::Table& t = oracle();
    std::vector<Row> out;
    for (size_t r = 0; r < t.size(); ++r)
        if (t.text(r, "case") == c && t.text(r, "kind") == kind) out.push_back({t.text(r, "key"), t.text(r, "v1"), t.text(r, "v2")});
    return out;
}
double want(const std::string& c, const std::string& kind, const std::string& key, int v = 1) {
    for (const Row& r : rowsOf(c, kind))
        if (r.key == key) return std::stod(v == 1 ? r.v1 : r.v2);
    ADD_FAILURE() << "no expected " << c << " " << kind << " " << key;
    return NAN;
}

// The oracle's parameter name as e2e::parameterKey writes a ParameterEstimates row: the class
// level after "|", the response level after "#", in lower case.
std::string keyOf(std::string k) {
    std::replace(k.begin(), k.end(), ' ', '|');
    std::replace(k.begin(), k.end(), ':', '#');
    return e2e::lower(k);
}

::testing::AssertionResult near(double got, double w, double rel, const std::string& what) {
    if (std::fabs(got - w) <= rel * std::max(std::fabs(w), 1e-300)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": got " << got << ", R has " << w << " (relative "
                                         << std::fabs(got - w) / std::fabs(w) << ")";
}

// A scratch library with the oracle's data sets.
struct Lib : e2e::Scratch {
    Lib() {
        const fs::path src = fs::path(ZAV_SOURCE_DIR) / "tests/oracles/korva_offsets";
        for (const char* f : {"melanoma.csv", "boston.csv", "aids.csv"}) fs::copy_file(src / f, fs::path(dir()) / f);
    }
};

// The estimates the likelihood fits are compared at: the optimizer run to full precision.
const char* const kFull = "  nloptions gconv=0 absgconv=1e-9;\n";

struct FitCase {
    const char* id;
    const char* oracle;                  // the case in expected.csv
    const char* data;                    // the training data set
    const char* classes;                 // the CLASS variables ("" none)
    const char* vars;                    // the interval variables PROC TIRN summarizes
    const char* target;
    const char* model;                   // the MODEL statement's text
    bool likelihood;
    std::vector<const char*> aliased;    // parameters (as e2e::parameterKey) of columns left out, DF 0,
                                         // and effects whose Type 3 row has DF 0
    std::vector<const char*> notes;      // the NOTEs that name them and the columns they combine
    std::vector<const char*> glmref;     // columns the GLM coding leaves out (DF 0, no NOTE)
    // With the catalog the levels of a class input are in ascending order, without it in the
    // order they are met: the oracle's column of a two-level input under the effect coding (its
    // first level against the second) is the other level's with the opposite sign.
    const char* otherlevel[2] = {nullptr, nullptr};
};

const FitCase kFits[] = {
    // The year of the issue: lm's slope -21.151 (standard error 2.673), no longer DF 0.
    {"ls-year", "ls-melanoma-yr2", "melanoma", "", "time yr2", "time", "time = yr2", false, {}, {}, {}},
    {"ls-identifier", "ls-boston-id", "boston", "", "medv lstat rm idn", "medv", "medv = lstat rm idn", false, {}, {}, {}},
    {"ls-date", "ls-aids-date", "aids", "", "days diag8 age", "days", "days = diag8 age", false, {}, {}, {}},
    // Without intercept the raw diagonal decides, as before.
    {"ls-noint", "ls-boston-noint", "boston", "", "medv lstat idn", "medv", "medv = lstat idn / noint", false, {}, {}, {}},
    // SINGULAR= stays a share of the spread: lstat keeps 62% of its spread beside rm.
    {"ls-singular", "ls-boston-rm", "boston", "", "medv rm lstat", "medv", "medv = rm lstat / singular=0.7", false,
     {"lstat"}, {"lstat is a linear combination of Intercept and rm"}, {}},
    // Exact combinations, with and without an offset.
    {"ls-alias-offset", "ls-boston-alias-offset", "boston", "", "medv lstat idn idx2", "medv", "medv = lstat idn idx2",
     false, {"idx2"}, {"idx2 is a linear combination of Intercept and idn"}, {}},
    {"ls-alias", "ls-boston-alias", "boston", "", "medv lstat rm lin", "medv", "medv = lstat rm lin", false, {"lin"},
     {"lin is a linear combination of Intercept and lstat"}, {}},
    // CODING=GLM: the sweep record of the Type 3 tests judges the identifier as the fit does.
    {"ls-glm-type3", "ls-boston-glm", "boston", "chas", "medv lstat idn", "medv", "medv = lstat idn chas / coding=glm",
     false, {}, {}, {"chas|yes"}},
    // Binary: the event D of Aids2 on age and the date of diagnosis; Melanoma's death of the
    // melanoma on yr2 and thickness.
    {"binary-date", "bin-aids-date", "aids", "status", "age diag8", "status", "status = age diag8", true, {}, {}, {}},
    {"binary-date-type3", "bin-aids-sex", "aids", "status sex", "age diag8", "status", "status = age diag8 sex", true, {},
     {}, {}, {"sex M", "sex F"}},
    {"binary-year", "bin-melanoma-yr2", "melanoma", "died", "yr2 thickness", "died", "died = yr2 thickness", true, {},
     {}, {}},
    // An exact combination of the date and the intercept: left out with the NOTE, and not taken
    // for separation.
    {"binary-alias", "bin-aids-date", "aids", "status", "age diag8 diag8b", "status", "status = age diag8 diag8b", true,
     {"diag8b"}, {"diag8b is a linear combination of Intercept and diag8"}, {}},
    {"ordinal-identifier", "ord-boston-id", "boston", "medv3", "lstat idn", "medv3", "medv3 = lstat idn", true, {}, {}, {}},
    {"ordinal-alias", "ord-boston-id", "boston", "medv3", "lstat idn idx2", "medv3", "medv3 = lstat idn idx2", true,
     {"idx2"}, {"idx2 is a linear combination of Intercept and idn"}, {}},
    // The nominal fit of the issue: multinom's standard errors and Type 3 test of year.
    {"nominal-year", "nom-melanoma-year", "melanoma", "status", "year", "status", "status = year / link=mlogit", true, {},
     {}, {}},
    {"nominal-date", "nom-aids-date", "aids", "state", "age diag8", "state", "state = age diag8 / link=mlogit", true, {},
     {}, {}},
    {"nominal-alias", "nom-aids-date", "aids", "state", "age diag8 diag8b", "state",
     "state = age diag8 diag8b / link=mlogit", true, {"diag8b", "diag8b#nsw", "diag8b#other", "diag8b#qld"},
     {"diag8b is a linear combination of Intercept and diag8"}, {}},
};

std::string program(const FitCase& c, bool catalog) {
    std::string p;
    std::string cls = c.classes;
    if (catalog) {
        p += std::string("proc tirn data=t.") + c.data + " catalog=work.c;";
        if (!cls.empty()) p += " class " + cls + ";";
        p += std::string(" var ") + c.vars + "; target " + c.target + "; run;\n";
    }
    p += std::string("proc korva data=t.") + c.data + (catalog ? " tirncat=work.c" : "") +
         (c.likelihood && c.oracle[0] == 'b' ? " descending" : "") + ";\n";
    if (!cls.empty()) p += "  class " + cls + ";\n";
    p += std::string("  model ") + c.model + ";\n";
    if (c.likelihood) p += kFull;
    return p + "run;\n";
}

bool contains(const std::vector<const char*>& v, const std::string& s) {
    for (const char* x : v)
        if (e2e::lower(x) == s) return true;
    return false;
}

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.id; }

class KorvaOffsets : public testing::TestWithParam<FitCase> {};

TEST_P(KorvaOffsets, FitsAsR) {
    const FitCase& c = GetParam();
    Lib lib;
    for (const bool catalog : {false, true}) {
        const std::string at = std::string(c.id) + (catalog ? " (catalog)" : "");
        const e2e::ZavRun run = e2e::runZav(lib, program(c, catalog));
        ASSERT_EQ(run.status, 0) << at << "\n" << run.log;
        EXPECT_EQ(run.log.find("WARNING"), std::string::npos) << at << "\n" << run.log;
        const auto pes = run.all("Pelto.Korva.ParameterEstimates");
        ASSERT_EQ(pes.size(), 1u) << at;
        const lstest::JsonTable& pe = *pes[0];
        const double rel = c.likelihood ? 1e-6 : 1e-7;
        size_t matched = 0;
        std::vector<Row> parms = rowsOf(c.oracle, "parm");
        for (Row& r : parms)
            if (catalog && c.otherlevel[0] && r.key == c.otherlevel[0]) {
                r.key = c.otherlevel[1];
                char negated[32];
                std::snprintf(negated, sizeof negated, "%.17g", -std::stod(r.v1));
                r.v1 = negated;
            }
        for (const Row& r : parms) {
            const std::string key = keyOf(r.key);
            size_t row = pe.rows.size();
            for (size_t i = 0; i < pe.rows.size(); ++i)
                if (e2e::parameterKey(pe, i) == key) row = i;
            ASSERT_LT(row, pe.rows.size()) << at << ": no row " << key;
            ++matched;
            if (r.v1 == "NA") {
                // lm leaves it out: not estimated, and a NOTE names the combination.
                EXPECT_EQ(pe.num(row, "DF"), 0) << at << " " << key;
                EXPECT_EQ(pe.num(row, "Estimate"), 0) << at << " " << key;
                EXPECT_TRUE(pe.at(row, "StdErr").missing()) << at << " " << key;
                continue;
            }
            EXPECT_EQ(pe.num(row, "DF"), 1) << at << " " << key;
            EXPECT_TRUE(near(pe.num(row, "Estimate"), std::stod(r.v1), rel, at + " estimate of " + key));
            EXPECT_TRUE(near(pe.num(row, "StdErr"), std::stod(r.v2), rel, at + " standard error of " + key));
        }
        // Every other row: a column the fit sets aside (an exact combination that R's likelihood
        // fits were not given, or a GLM reference level).
        for (size_t i = 0; i < pe.rows.size(); ++i) {
            const std::string key = e2e::parameterKey(pe, i);
            bool known = false;
            for (const Row& r : parms) known |= keyOf(r.key) == key;
            if (known) continue;
            ++matched;
            EXPECT_TRUE(contains(c.aliased, key) || contains(c.glmref, key)) << at << ": row " << key;
            EXPECT_EQ(pe.num(i, "DF"), 0) << at << " " << key;
            EXPECT_TRUE(pe.at(i, "StdErr").missing()) << at << " " << key;
        }
        EXPECT_EQ(matched, pe.rows.size()) << at;

        // The NOTE for each column left out, naming the columns it combines; none otherwise.
        for (const char* n : c.notes) {
            const std::string note = std::string("NOTE: ") + n + ": its parameter is not estimated.";
            EXPECT_NE(run.log.find(note), std::string::npos) << at << ": " << note << "\n" << run.log;
        }
        size_t notes = 0;
        for (size_t p = run.log.find("is a linear combination"); p != std::string::npos;
             p = run.log.find("is a linear combination", p + 1))
            ++notes;
        EXPECT_EQ(notes, c.notes.size()) << at << "\n" << run.log;

        // The fit.
        if (c.likelihood) {
            const auto g = run.all("Pelto.Korva.GlobalTest");
            ASSERT_EQ(g.size(), 1u) << at;
            EXPECT_TRUE(near(g[0]->num(0, "Neg2LogLike"), want(c.oracle, "fit", "m2ll"), 1e-10, at + " -2 log L"));
        } else {
            const auto an = run.all("Pelto.Korva.Anova");
            ASSERT_EQ(an.size(), 1u) << at;
            EXPECT_EQ(an[0]->text(1, "Source"), "Error");
            EXPECT_TRUE(near(an[0]->num(1, "SS"), want(c.oracle, "fit", "sse"), 1e-9, at + " error SS"));
            EXPECT_EQ(an[0]->num(1, "DF"), want(c.oracle, "fit", "dfe")) << at;
        }
        // Type 3 tests where the oracle has them.
        const std::vector<Row> t3 = rowsOf(c.oracle, "type3");
        if (!t3.empty()) {
            const auto t = run.all("Pelto.Korva.Type3Analysis");
            ASSERT_EQ(t.size(), 1u) << at;
            // An effect whose columns are all left out has a row of DF 0.
            size_t e = 0;
            for (size_t row = 0; row < t[0]->rows.size(); ++row) {
                if (e < t3.size() && t[0]->text(row, "Effect") == t3[e].key) {
                    EXPECT_EQ(t[0]->num(row, "DF"), std::stod(t3[e].v2)) << at << " " << t3[e].key;
                    const double stat = t[0]->num(row, c.likelihood ? "WaldChiSq" : "FValue");
                    EXPECT_TRUE(near(stat, std::stod(t3[e].v1), rel, at + " Type 3 " + t3[e].key));
                    ++e;
                    continue;
                }
                EXPECT_TRUE(contains(c.aliased, e2e::lower(t[0]->text(row, "Effect"))))
                    << at << ": Type 3 row " << t[0]->text(row, "Effect");
                EXPECT_EQ(t[0]->num(row, "DF"), 0) << at << " " << t[0]->text(row, "Effect");
            }
            EXPECT_EQ(e, t3.size()) << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fits, KorvaOffsets, testing::ValuesIn(kFits), [](const auto& info) {
    std::string n = info.param.id;
    std::replace(n.begin(), n.end(), '-', '_');
    return n;
});

// Forward selection of least squares on Boston: the identifier competes as an ordinary input,
// its F test that of R's add1 at the last step (it was set aside, DF 0, by a tolerance on its
// raw sum of squares).
TEST(KorvaOffsetsSelection, LeastSquaresForwardAsAdd1) {
    Lib lib;
    for (const bool catalog : {false, true}) {
        const std::string tirn = catalog ? "proc tirn data=t.boston catalog=work.c; var medv lstat rm crim idn; target medv; run;\n" : "";
        const e2e::ZavRun run = e2e::runZav(lib, tirn + "proc korva data=t.boston" + (catalog ? " tirncat=work.c" : "") +
                                                     ";\n  model medv = lstat rm crim idn / selection=forward slentry=0.5;\nrun;\n");
        ASSERT_EQ(run.status, 0) << run.log;
        const auto sum = run.all("Pelto.Korva.ForwardSummary");
        ASSERT_EQ(sum.size(), 1u);
        const std::vector<Row> steps = rowsOf("ls-boston-forward", "entryF");
        ASSERT_EQ(sum[0]->rows.size(), steps.size()) << run.listing;
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(std::to_string(i + 1) + ":" + sum[0]->text(i, "EffectEntered"), steps[i].key);
            EXPECT_TRUE(near(sum[0]->num(i, "FValue"), std::stod(steps[i].v1), 1e-7, "F of " + steps[i].key));
        }
    }
}

// Forward selection of a binary target on Aids2's age and date of diagnosis: the score
// chi-squares of the candidates equal R's score tests at each step, and the date enters first.
TEST(KorvaOffsetsSelection, BinaryScoreTestsAsR) {
    Lib lib;
    const e2e::ZavRun run = e2e::runZav(lib, std::string("proc korva data=t.aids descending;\n  class status;\n"
                                                         "  model status = age diag8 / selection=forward details;\n") +
                                                 kFull + "run;\n");
    ASSERT_EQ(run.status, 0) << run.log;
    const auto enter = run.all("Pelto.Korva.EffectToEnter");
    ASSERT_EQ(enter.size(), 2u) << run.listing;
    ASSERT_EQ(enter[0]->rows.size(), 2u);
    EXPECT_EQ(enter[0]->text(0, "Effect"), "age");
    EXPECT_TRUE(near(enter[0]->num(0, "ScoreChiSq"), want("bin-aids-forward", "score", "1:age"), 1e-6, "age at step 1"));
    EXPECT_EQ(enter[0]->text(1, "Effect"), "diag8");
    EXPECT_TRUE(near(enter[0]->num(1, "ScoreChiSq"), want("bin-aids-forward", "score", "1:diag8"), 1e-6, "diag8 at step 1"));
    ASSERT_EQ(enter[1]->rows.size(), 1u);
    EXPECT_TRUE(near(enter[1]->num(0, "ScoreChiSq"), want("bin-aids-forward", "score", "2:age"), 1e-6, "age beside diag8"));
    const auto sum = run.all("Pelto.Korva.ForwardSummary");
    ASSERT_EQ(sum.size(), 1u);
    ASSERT_EQ(sum[0]->rows.size(), 2u);
    EXPECT_EQ(sum[0]->text(0, "EffectEntered"), "diag8");
    EXPECT_EQ(sum[0]->text(1, "EffectEntered"), "age");
}

// The stepwise selection of the issue: Melanoma's status (three levels) on year. Year enters on
// its score test (R's 8.896 with 2 DF, where a tolerance on the raw information gave 13.52) and
// stays on its Wald test (multinom's 8.563 with 2 DF, where the covariance lost year's pivot
// and the test had 1 DF and a WARNING blamed separation).
TEST(KorvaOffsetsSelection, NominalStepwiseKeepsTheYear) {
    Lib lib;
    for (const bool catalog : {false, true}) {
        const std::string tirn =
            catalog ? "proc tirn data=t.melanoma catalog=work.c; class status; var year; target status; run;\n" : "";
        const e2e::ZavRun run = e2e::runZav(lib, tirn + "proc korva data=t.melanoma" + (catalog ? " tirncat=work.c" : "") +
                                                     ";\n  class status;\n  model status = year / link=mlogit "
                                                     "selection=stepwise details;\n" + kFull + "run;\n");
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_EQ(run.log.find("WARNING"), std::string::npos) << run.log;
        const auto sum = run.all("Pelto.Korva.StepwiseSummary");
        ASSERT_EQ(sum.size(), 1u);
        ASSERT_EQ(sum[0]->rows.size(), 1u) << run.listing;
        EXPECT_EQ(sum[0]->text(0, "EffectEntered"), "year");
        EXPECT_EQ(sum[0]->num(0, "DF"), 2);
        EXPECT_TRUE(near(sum[0]->num(0, "ScoreChiSq"), want("nom-melanoma-year", "score", "1:year"), 1e-6, "score of year"));
        const auto remove = run.all("Pelto.Korva.EffectToRemove");
        ASSERT_FALSE(remove.empty());
        EXPECT_EQ(remove.back()->num(0, "DF"), 2);
        EXPECT_TRUE(near(remove.back()->num(0, "WaldChiSq"), want("nom-melanoma-year", "type3", "year"), 1e-6, "Wald of year"));
        const auto pe = run.all("Pelto.Korva.ParameterEstimates");
        ASSERT_FALSE(pe.empty());
        for (const Row& r : rowsOf("nom-melanoma-year", "parm"))
            for (size_t i = 0; i < pe.back()->rows.size(); ++i) {
                if (e2e::parameterKey(*pe.back(), i) != keyOf(r.key)) continue;
                EXPECT_TRUE(near(pe.back()->num(i, "StdErr"), std::stod(r.v2), 1e-6, "standard error of " + r.key));
            }
    }
}

}  // namespace
