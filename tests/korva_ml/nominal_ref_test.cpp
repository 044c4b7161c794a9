// A nominal target whose reference level has no usable observations (FREQ 0 on every observation
// of it, or a BY group without it): Age of MASS::quine on Days and Sex. The group's reference is
// the highest level it has, and the absent level is one of its response functions with intercept
// -1e30 and slopes 0 in ParameterEstimates, OUTEST=, the scoring code and the PMML document,
// which give OUT='s probabilities (0 for the absent level). Against nnet::multinom on the data
// without the level (tests/oracles/korva_ml/make_nominal_ref.R); an empty level that is not the
// reference keeps the step's reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "mlrun.h"
#include "tests/codegen_pmml/pmml_fixture.h"

namespace {

const lstest::Table& oracle() {
    static const lstest::Table t = lstest::readTable("korva_ml/expected_nominal_ref.csv");
    return t;
}

double want(const std::string& fit, const std::string& kind, const std::string& key, const char* col = "v1") {
    const lstest::Table& t = oracle();
    for (size_t r = 0; r < t.size(); ++r)
        if (t.text(r, "fit") == fit && t.text(r, "kind") == kind && t.text(r, "key") == key) return t.num(r, col);
    ADD_FAILURE() << "no expected " << fit << " " << kind << " " << key;
    return NAN;
}

::testing::AssertionResult near(double got, double w, double tol, const std::string& what) {
    if (std::fabs(got - w) <= tol * std::max(std::fabs(w), 1.0)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": got " << got << ", want " << w;
}

// One BY group's fit: the oracle's fit, the levels of its response functions in order (the
// group's reference left out) and the level without observations ("" when none).
struct Group {
    const char* fit;
    const char* lrn;           // the BY group's value of Lrn ("" without BY groups)
    std::vector<const char*> layout;
    const char* empty;
    const char* ref;
};

const Group kF3{"f3", "", {"F0", "F1", "F3"}, "F3", "F2"};
const Group kF1{"f1", "", {"F0", "F1", "F2"}, "F1", "F3"};
const Group kAL{"AL", "AL", {"F0", "F1", "F2"}, "", "F3"};
const Group kSL{"SL", "SL", {"F0", "F1", "F3"}, "F3", "F2"};

struct Case {
    const char* id;
    bool catalog;              // PROC TIRN makes a catalog
    const char* statements;    // FREQ or BY (the data sorted by it)
    std::vector<Group> groups;
};

const Case kCases[] = {
    {"freq0-reference-catalog", true, "freq f;", {kF3}},
    {"freq0-reference-no-catalog", false, "freq f;", {kF3}},
    {"by-reference-absent-catalog", true, "by Lrn;", {kAL, kSL}},
    {"by-reference-absent-no-catalog", false, "by Lrn;", {kAL, kSL}},
    // The group without the reference first: the next group has the step's reference again.
    {"by-reference-absent-first", true, "by descending Lrn;", {kSL, kAL}},
    {"freq0-not-reference", true, "freq g;", {kF1}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.id; }

// The design columns: the oracle's keys and the parameter names before the level.
const char* const kCols[] = {"Intercept", "Days", "SexF"};

class NominalReference : public testing::TestWithParam<Case> {};

TEST_P(NominalReference, EveryOutputHasTheGroupsLayout) {
    const Case& c = GetParam();
    const std::string id = c.id;
    const std::string stmts = c.statements;
    const bool by = stmts.rfind("by", 0) == 0;
    const Group& last = c.groups.back();
    const std::string lastLrn = last.lrn;
    mltest::Lib lib;
    lib.write("quine.csv", mltest::oracleText("quine.csv"));
    // The rows of the last group (the PMML document holds the last group's model).
    std::istringstream all(mltest::oracleText("quine.csv"));
    std::string line, lastGroup;
    for (bool head = true; std::getline(all, line); head = false)
        if (head || !by || line.find("," + lastLrn + ",") != std::string::npos) lastGroup += line + "\n";
    lib.write("last.csv", lastGroup);
    const std::string data = by ? "qs" : "quine";
    const std::string code = lib.dir() + "/code.zav", doc = lib.dir() + "/model.xml";
    std::string program = by ? "proc sort data=t.quine out=t.qs; " + stmts + " run;\n" : "";
    if (c.catalog) program += "proc tirn data=t.quine catalog=work.q; class Age Sex; var Days; target Age; run;\n";
    program += "proc korva data=t." + data + (c.catalog ? " tirncat=work.q" : "") +
               " outest=t.est covout outterms=t.terms;\n  class Age Sex;\n  model Age = Days Sex / link=mlogit;\n  " + c.statements +
               "\n  nloptions gconv=1e-20 absgconv=1e-10;\n  score data=t." + data +
               " out=t.scored;\n  code file='" + code + "';\n  code file='" + doc + "' pmml;\nrun;\n"
               "data t.coded; set t." + data + "; %include '" + code + "'; run;\n";
    const e2e::ZavRun run = e2e::runZav(lib, program);
    // An empty target level is a WARNING, and so is a PMML document of BY groups.
    ASSERT_EQ(run.status, 1) << run.log;
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;

    const auto global = run.all("Pelto.Korva.GlobalTest");
    const auto parms = run.all("Pelto.Korva.ParameterEstimates");
    ASSERT_EQ(parms.size(), c.groups.size());
    ASSERT_EQ(global.size(), c.groups.size());
    const lstest::Table est = e2e::outData(lib, "est");
    std::vector<size_t> parmRows;
    for (size_t r = 0; r < est.size(); ++r)
        if (est.text(r, "_TYPE_") == "PARMS") parmRows.push_back(r);
    ASSERT_EQ(parmRows.size(), c.groups.size());
    // OUTTERMS=: nine rows per group (Sex has one row per parameter), the level of each response.
    const lstest::Table terms = e2e::outData(lib, "terms");
    ASSERT_EQ(terms.size(), 9 * c.groups.size());
    for (size_t g = 0; g < c.groups.size(); ++g) {
        const Group& grp = c.groups[g];
        const std::string at = id + " " + grp.fit;
        EXPECT_TRUE(near(global[g]->num(0, "Neg2LogLike"), want(grp.fit, "fit", "m2ll"), 1e-8, at + " -2 log L"));
        // ParameterEstimates and OUTEST=: per column one row for each response function of the
        // group, the absent level's with -1e30 or 0, DF 0 and no test.
        const lstest::JsonTable& pe = *parms[g];
        ASSERT_EQ(pe.rows.size(), 9u) << at;
        const size_t row = parmRows[g];
        size_t cov = 0;
        for (size_t col = 0; col < 3; ++col)
            for (size_t r = 0; r < 3; ++r) {
                const size_t i = col * 3 + r;
                const std::string level = grp.layout[r], key = std::string(kCols[col]) + ":" + level;
                const std::string name = std::string(kCols[col]) + "_" + level;
                EXPECT_EQ(pe.text(i, "Response"), level) << at << " " << key;
                EXPECT_EQ(terms.text(9 * g + i, "TargetLevel"), level) << at << " OUTTERMS " << key;
                if (level == grp.empty) {
                    const double fixed = col == 0 ? -1e30 : 0.0;
                    EXPECT_EQ(pe.num(i, "Estimate"), fixed) << at << " " << key;
                    EXPECT_EQ(pe.num(i, "DF"), 0) << at << " " << key;
                    EXPECT_TRUE(pe.at(i, "StdErr").missing()) << at << " " << key;
                    EXPECT_EQ(est.num(row, name.c_str()), fixed) << at << " OUTEST " << name;
                    EXPECT_EQ(terms.num(9 * g + i, "Coefficient"), fixed) << at << " OUTTERMS " << key;
                    continue;
                }
                EXPECT_TRUE(near(pe.num(i, "Estimate"), want(grp.fit, "parm", key), 1e-6, at + " " + key));
                EXPECT_TRUE(near(pe.num(i, "StdErr"), want(grp.fit, "parm", key, "v2"), 1e-6, at + " se " + key));
                EXPECT_EQ(pe.num(i, "DF"), 1) << at << " " << key;
                EXPECT_TRUE(near(est.num(row, name.c_str()), want(grp.fit, "parm", key), 1e-6, at + " OUTEST " + name));
                // COVOUT: the row of each estimated parameter follows the PARMS row, in order.
                EXPECT_EQ(est.text(row + 1 + cov++, "_NAME_"), name) << at << " COV row";
            }
        // The group's reference has no parameters: a column of that name (made for another
        // group's layout) is missing in this group's row.
        const std::string refcol = std::string("Intercept_") + grp.ref;
        if (std::find(est.header.begin(), est.header.end(), refcol) != est.header.end()) {
            EXPECT_TRUE(std::isnan(est.num(row, refcol.c_str()))) << at << " " << refcol;
        }
    }

    // OUT=: R's probabilities, 0 for the absent level; the scoring code run in the DATA step gives
    // the same values and levels.
    const lstest::Table out = e2e::outData(lib, "scored"), coded = e2e::outData(lib, "coded");
    ASSERT_EQ(out.size(), 146u);
    ASSERT_EQ(coded.size(), 146u);
    const char* const levels[] = {"F0", "F1", "F2", "F3"};
    const char* const vcols[] = {"v1", "v2", "v3", "v4"};
    for (size_t r = 0; r < out.size(); ++r) {
        const std::string key = out.text(r, "id");
        std::string fit = c.groups[0].fit;
        for (const Group& g : c.groups)
            if (by && out.text(r, "Lrn") == g.lrn) fit = g.fit;
        ASSERT_EQ(coded.text(r, "id"), key);
        for (size_t l = 0; l < 4; ++l) {
            const std::string p = std::string("P_Age") + levels[l];
            EXPECT_TRUE(near(out.num(r, p.c_str()), want(fit, "prob", key, vcols[l]), 1e-6, id + " " + p + " id " + key));
            EXPECT_TRUE(near(coded.num(r, p.c_str()), out.num(r, p.c_str()), 1e-12, id + " code " + p + " id " + key));
        }
        EXPECT_EQ(coded.text(r, "I_Age"), out.text(r, "I_Age")) << id << " id " << key;
    }

    // The PMML document of the last group: the absent level's table has intercept -1e30, the
    // group's reference closes the document with intercept 0, and an independent scorer gives
    // OUT='s values.
    const std::string text = slurp(doc);
    EXPECT_NE(text.find(std::string("<RegressionTable intercept=\"0\" targetCategory=\"") + last.ref + "\"/>"),
              std::string::npos)
        << id << "\n" << text;
    if (*last.empty) {
        EXPECT_NE(text.find(std::string("<RegressionTable intercept=\"-1E+30\" targetCategory=\"") + last.empty + "\">"),
                  std::string::npos)
            << id << "\n" << text;
    }
    expectValid(doc, id);
    const Scored scored = scorePmml(doc, lib.dir() + "/last.csv");
    std::vector<size_t> rows;
    for (size_t r = 0; r < out.size(); ++r)
        if (!by || out.text(r, "Lrn") == lastLrn) rows.push_back(r);
    ASSERT_EQ(scored.rows.size(), rows.size()) << id;
    size_t compared = 0;
    for (size_t f = 0; f < scored.names.size(); ++f) {
        const std::string& name = scored.names[f];
        if (name.rfind("P_Age", 0) != 0 && name != "I_Age") continue;
        ++compared;
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string& g = scored.rows[i][f];
            const std::string at = id + " PMML " + name + " id " + out.text(rows[i], "id");
            if (name == "I_Age")
                EXPECT_EQ(g, out.text(rows[i], "I_Age")) << at;
            else
                EXPECT_TRUE(near(std::strtod(g.c_str(), nullptr), out.num(rows[i], name.c_str()), 1e-12, at));
        }
    }
    EXPECT_EQ(compared, 5u) << id;
}

INSTANTIATE_TEST_SUITE_P(Cases, NominalReference, testing::ValuesIn(kCases), [](const auto& info) {
    std::string id = info.param.id;
    std::replace(id.begin(), id.end(), '-', '_');
    return id;
});

}  // namespace

namespace {

// A group whose observations all fall in one level is not fitted; its start values give that
// level probability 1, so it is the group's reference and the other levels are its response
// functions at -1e30 in OUTTERMS= (the reference they are relative to used to be the step's,
// which then seemed to have probability 1).
TEST(NominalOneLevel, UsedLevelIsTheGroupsReference) {
    e2e::Scratch lib;
    lib.write("g.csv", "grp,y,x\nA,a,1\nA,b,2\nA,d,3\nA,a,4\nA,b,5\nA,d,6\nA,a,2\nA,b,6\nA,d,1\nA,b,3\n"
                       "C,a,1\nC,a,2\nC,a,3\n");
    const e2e::ZavRun run = e2e::runZav(
        lib, "proc korva data=t.g outterms=t.terms noprint; class y; model y = x / link=mlogit; by grp; run;\n");
    ASSERT_EQ(run.status, 1) << run.log;
    const lstest::Table terms = e2e::outData(lib, "terms");
    ASSERT_EQ(terms.size(), 8u);
    // Group A: every level, the reference d; group C: only a.
    const char* const want[] = {"a", "b", "a", "b", "b", "d", "b", "d"};
    for (size_t r = 0; r < 8; ++r) EXPECT_EQ(terms.text(r, "TargetLevel"), want[r]) << r;
    for (size_t r = 4; r < 8; ++r) EXPECT_EQ(terms.num(r, "Coefficient"), r < 6 ? -1e30 : 0.0) << r;
}

}  // namespace
