// Degenerate BY groups of likelihood models: a group whose target has one usable level, or no
// usable observation at all, keeps its start values, turns its own selection off (514-516) and
// lets the later groups be fitted exactly as steps of their own; the NOINT checks of the training
// pass (675,12; 509/510) and the note of a model without effects (243).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "mlrun.h"

namespace {

// lowbw.csv with a BY variable g: group A (made by the case) before group B (every lowbw row).
std::string groupB() {
    std::istringstream f(mltest::oracleText("lowbw.csv"));
    std::string line, text;
    std::getline(f, line);
    while (std::getline(f, line))
        if (!line.empty()) text += "B," + line + "\n";
    return text;
}
const char* const kHeader = "g,id,low,age,lwt,race,smoke,bwc\n";
// Group A: every target value "no" (one level used).
const char* const kOneLevel = "A,1,no,19,182,black,no,c2\nA,2,no,33,155,other,no,c2\nA,3,no,20,105,white,yes,c1\n";
// Group A: no usable observation (age missing everywhere).
const char* const kNoneUsable = "A,1,no,,182,black,no,c2\nA,2,yes,,155,other,no,c2\nA,3,no,,105,white,yes,c1\n";

const char* const kCatalog =
    "proc tirn data=t.d catalog=work.c; class low race smoke; var age lwt; target low; run;\n";

struct Case {
    const char* id;
    const char* groupA;                 // rows of group A
    const char* options;                // MODEL options after the slash ("" none)
    std::vector<const char*> log;       // lines the log must hold, in this order
};

const char* const kOneUsedNote = "WARNING: Every usable observation falls in one level of the target; the model is not fitted.";
const char* const kNoneNote =
    "WARNING: The BY group has no usable training observation; the level shares and start values come from the "
    "catalog, and selection is turned off.";

const Case kCases[] = {
    {"one-level-used", kOneLevel, "", {"WARNING: Target low has no observations at level yes.", kOneUsedNote}},
    {"one-level-used-stepwise", kOneLevel, "selection=stepwise",
     {kOneUsedNote, "WARNING: Stepwise selection is turned off: the target has too few levels with observations."}},
    {"one-level-used-forward", kOneLevel, "selection=forward",
     {kOneUsedNote, "WARNING: Forward selection is turned off: the target has too few levels with observations."}},
    {"one-level-used-backward", kOneLevel, "selection=backward",
     {kOneUsedNote, "WARNING: Backward elimination is turned off: the target has too few levels with observations."}},
    {"none-usable", kNoneUsable, "", {"NOTE: 3 observations were not used", kNoneNote}},
    {"none-usable-stepwise", kNoneUsable, "selection=stepwise choose=sbc",
     {kNoneNote, "WARNING: Stepwise selection is turned off: the target has too few levels with observations."}},
};

class Degenerate : public testing::TestWithParam<Case> {};

// The OUTEST= rows of BY group g (its first column), as texts.
std::vector<std::vector<std::string>> groupRows(const lstest::Table& t, const std::string& g) {
    std::vector<std::vector<std::string>> rows;
    for (size_t r = 0; r < t.size(); ++r)
        if (t.text(r, "g") == g) rows.push_back(t.cells[r]);
    return rows;
}

// A degenerate first group used to end the whole step (no model of the selection had a CHOOSE=
// value, 1012) or the group with an ERROR (112); now it warns and the second group is fitted
// exactly as a step of its own.
TEST_P(Degenerate, SecondGroupAsAStepOfItsOwn) {
    const Case& c = GetParam();
    mltest::Lib lib;
    const std::string b = groupB();
    lib.write("d.csv", std::string(kHeader) + c.groupA + b);
    lib.write("b.csv", std::string(kHeader) + b);
    const std::string opts = *c.options ? std::string(" / ") + c.options : "";
    auto step = [&](const char* data, const char* out) {
        return std::string("proc korva data=t.") + data + " tirncat=work.c outest=t." + out +
               ";\n  by g;\n  class low race smoke;\n  model low = age lwt race smoke" + opts + ";\nrun;\n";
    };
    const e2e::ZavRun both = e2e::runZav(lib, kCatalog + step("d", "estd"));
    const e2e::ZavRun alone = e2e::runZav(lib, kCatalog + step("b", "estb"));
    size_t at = 0;
    for (const char* line : c.log) {
        const size_t p = both.log.find(line, at);
        ASSERT_NE(p, std::string::npos) << c.id << ": no line \"" << line << "\" in\n" << both.log;
        at = p + 1;
    }
    EXPECT_TRUE(e2e::errorLines(both.log).empty()) << c.id << "\n" << both.log;
    EXPECT_NE(both.log.find("WARNING: PROCEDURE KORVA ended with completion code 4"), std::string::npos)
        << c.id << "\n" << both.log;
    const lstest::Table estb = e2e::outData(lib, "estb");
    ASSERT_GE(estb.size(), 1u) << c.id << "\n" << alone.log;
    const lstest::Table estd = e2e::outData(lib, "estd");
    EXPECT_EQ(groupRows(estd, "B"), estb.cells) << c.id << "\n" << both.log;
    // The unfitted group has its rows too: PARMS with its start values, T and P.
    const auto a = groupRows(estd, "A");
    ASSERT_EQ(a.size(), 3u) << c.id;
    EXPECT_EQ(a[0][(size_t)estd.col("_TYPE_")], "PARMS") << c.id;
    // The second group's selection (when asked for) ran as it does alone, after the unfitted
    // group's one table of its start values.
    EXPECT_EQ(both.all("Pelto.Korva.ParameterEstimates").size(), alone.all("Pelto.Korva.ParameterEstimates").size() + 1)
        << c.id;
}

std::string caseName(const testing::TestParamInfo<Case>& i) {
    std::string s = i.param.id;
    for (char& ch : s)
        if (ch == '-') ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Groups, Degenerate, testing::ValuesIn(kCases), caseName);

// A whole step whose target has one level in the data with stepwise selection: it used to end
// with "No model of the selection has a usable value of the CHOOSE= criterion" and 1012.
TEST(DegenerateStep, OneLevelTargetWithSelectionWarnsAndEnds) {
    e2e::Scratch lib;
    lib.write("d.csv", "y,x\na,1\na,2\na,3\n");
    const e2e::ZavRun run = e2e::runZav(lib,
                                        "proc tirn data=t.d catalog=work.c; class y; var x; target y; run;\n"
                                        "proc korva data=t.d tirncat=work.c outest=t.e; class y;\n"
                                        "  model y = x / selection=stepwise;\nrun;\n");
    EXPECT_NE(run.log.find("WARNING: The target has a single level; the model is not fitted."), std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("WARNING: Stepwise selection is turned off: the target has too few levels with observations."),
              std::string::npos)
        << run.log;
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    EXPECT_NE(run.log.find("WARNING: PROCEDURE KORVA ended with completion code 4"), std::string::npos) << run.log;
}

// Without a catalog the target levels have no frequencies to fall back on: a group without a
// usable observation cannot be used (112), and the next group is fitted.
TEST(DegenerateStep, NoUsableObservationWithoutCatalogIsAnError) {
    e2e::Scratch lib;
    lib.write("d.csv", "g,y,x\nA,a,\nA,b,\nB,a,1\nB,b,2\nB,a,3\nB,b,1\n");
    const e2e::ZavRun run = e2e::runZav(lib, "proc korva data=t.d; by g; class y; model y = x;\nrun;\n");
    EXPECT_NE(run.log.find("ERROR: No observation of the BY group can be used."), std::string::npos) << run.log;
    EXPECT_EQ(run.all("Pelto.Korva.ParameterEstimates").size(), 1u) << run.log;
}

// A degenerate group after a fitted one: its OUTTERMS= rows and scoring code are its own start
// values (every observation in level a: the cut point +1e30, the slope 0). They repeated the
// previous group's estimates.
TEST(DegenerateStep, LaterGroupScoresWithItsOwnStartValues) {
    e2e::Scratch lib;
    lib.write("d.csv", "g,y,x\nA,a,1\nA,b,2\nA,a,3\nA,b,5\nA,a,2\nB,a,4\nB,a,1\n");
    const e2e::ZavRun run = e2e::runZav(lib,
                                        "proc tirn data=t.d catalog=work.c; class y; var x; target y; run;\n"
                                        "proc korva data=t.d tirncat=work.c outterms=t.terms; by g; class y; model y = x;\n"
                                        "  code file='" + lib.dir() + "/code.txt';\nrun;\n");
    ASSERT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    const lstest::Table t = e2e::outData(lib, "terms");
    ASSERT_EQ(t.size(), 4u) << run.log;
    EXPECT_NE(t.num(0, "Coefficient"), t.num(2, "Coefficient"));   // group A's own fit
    EXPECT_EQ(t.num(2, "Coefficient"), 1e30);
    EXPECT_EQ(t.num(3, "Coefficient"), 0.0);
    EXPECT_TRUE(std::isnan(t.num(3, "tValue")));
}

struct NointCase {
    const char* id;
    const char* data;
    const char* model;
    const char* line;        // the log line
    const char* completion;  // the completion-code line
};

// NOINT checks of the likelihood training pass: one usable observation (675,12), a nominal target
// (509; it used to say 510, the message of a cumulative target), more than two ordered levels (510).
const NointCase kNoint[] = {
    {"one-observation", "y,x\na,1\nb,\n", "class y; model y = x / noint;",
     "ERROR: A model without intercept cannot be fitted to a single usable observation.",
     "ERROR: PROCEDURE KORVA ended with completion code 112"},
    {"nominal", "y,x\na,1\nb,2\nc,3\na,2\nb,3\nc,1\n", "class y; model y = x / noint link=mlogit;",
     "ERROR: A model without intercepts cannot be fitted for a nominal target.",
     "ERROR: PROCEDURE KORVA ended with completion code 112"},
    {"ordinal", "y,x\na,1\nb,2\nc,3\na,2\nb,3\nc,1\n", "class y; model y = x / noint;",
     "ERROR: A model without intercepts cannot be fitted for a target of more than two levels.",
     "ERROR: PROCEDURE KORVA ended with completion code 112"},
};

TEST(NoInt, TrainingPassChecks) {
    for (const NointCase& c : kNoint) {
        e2e::Scratch lib;
        lib.write("d.csv", c.data);
        const e2e::ZavRun run = e2e::runZav(lib, std::string("proc tirn data=t.d catalog=work.c; class y; var x; target y; run;\n"
                                                             "proc korva data=t.d tirncat=work.c; ") +
                                                     c.model + "\nrun;\n");
        EXPECT_NE(run.log.find(c.line), std::string::npos) << c.id << "\n" << run.log;
        EXPECT_NE(run.log.find(c.completion), std::string::npos) << c.id << "\n" << run.log;
    }
}

// A likelihood model without effects notes -2 log L of the intercept-only model (243): for y with
// two levels of 2 and 3 observations, -2 (2 log 2/5 + 3 log 3/5).
TEST(NoEffects, NotesTheInterceptOnlyCriterion) {
    e2e::Scratch lib;
    lib.write("d.csv", "y,x\na,1\na,2\nb,3\nb,4\nb,5\n");
    const e2e::ZavRun run = e2e::runZav(lib,
                                        "proc tirn data=t.d catalog=work.c; class y; var x; target y; run;\n"
                                        "proc korva data=t.d tirncat=work.c; class y; model y = ;\nrun;\n");
    const double m2ll = -2.0 * (2.0 * std::log(2.0 / 5.0) + 3.0 * std::log(3.0 / 5.0));
    const std::string note = "The model has no effects: -2 Log L = ";
    const size_t at = run.listing.find(note);
    ASSERT_NE(at, std::string::npos) << run.listing << run.log;
    EXPECT_NEAR(std::strtod(run.listing.c_str() + at + note.size(), nullptr), m2ll, 1e-12) << run.listing;
}

}  // namespace
