// CODE ... PMML for likelihood models: binary targets under each link (one table per level, the
// link's normalisation) and ordinal targets (cumulative links: one table per cut point with the
// shared slopes, the last level's table closing the cumulative shares). Every document validates
// with the schema, and the independent scorer gives OUT='s probabilities and predicted levels to
// 1e-10 for every observation of the training data and of new data with unseen levels and
// missing inputs.
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>

#include "tests/codegen_pmml/pmml_fixture.h"

namespace {

// New data of MASS::birthwt's columns: an unseen race (4), missing age, race, lwt and smoke.
const char* kBirthNew =
    "low,age,lwt,race,smoke,ptl,ht,ui,ftv,bwt,f\n"
    "0,19,182,4,0,0,0,1,0,2523,2\n"
    "0,,155,3,0,0,0,0,3,2551,3\n"
    "0,20,105,,1,0,0,0,1,2557,1\n"
    "0,21,,1,,0,0,1,2,2594,2\n"
    "1,25,130,1,1,0,1,1,0,2000,1\n"
    "1,35,90,2,1,1,1,0,0,1900,1\n";

// New data of lowbw.csv's columns: an unseen race, a level in other case, missing inputs.
const char* kLowNew =
    "id,low,age,lwt,race,smoke,bwc\n"
    "1,no,19,182,asian,no,c2\n"
    "2,no,,155,other,no,c2\n"
    "3,yes,20,105,White,yes,c1\n"
    "4,no,21,,white,yes,c3\n"
    "5,no,25,120,black,,c2\n"
    "6,yes,30,130,black,yes,\n"
    "7,yes,17,95,other,yes,c1\n";

struct MlCase {
    const char* id;
    const char* data;     // birthwt or lowbw
    const char* target;   // the target
    const char* cls;      // the CLASS statement's list (without the target)
    const char* model;    // the MODEL statement's effects and options
    const char* norm;     // the document's normalizationMethod
    const char* optype;   // the Target element's optype
    int tables;           // RegressionTables
    const char* last;     // a table's opening tag (the last one's, or the first one's without intercept)
};

const MlCase kCases[] = {
    {"logit-effect", "birthwt", "low", "race smoke ht ui", "race smoke race*smoke age age*race lwt / coding=effect",
     "softmax", "categorical", 2, "<RegressionTable intercept=\"0\" targetCategory=\"1\"/>"},
    {"probit-reference", "birthwt", "low", "race(param=ref) smoke(param=ref ref=first) ht ui",
     "race smoke race*smoke lwt*smoke / link=probit", "probit", "ordinal", 2,
     "<RegressionTable intercept=\"120\" targetCategory=\"1\"/>"},
    {"cloglog-orthogonal", "birthwt", "low", "race(param=orthref) smoke(param=ortheffect) ht ui",
     "race smoke age*race / link=cloglog", "cloglog", "ordinal", 2,
     "<RegressionTable intercept=\"120\" targetCategory=\"1\"/>"},
    {"logit-glm-nested", "birthwt", "low", "race smoke ht ui", "race smoke(race) lwt / coding=glm", "softmax",
     "categorical", 2, "<RegressionTable intercept=\"0\" targetCategory=\"1\"/>"},
    {"logit-noint", "birthwt", "low", "", "age lwt / noint", "softmax", "categorical", 2,
     "<RegressionTable intercept=\"0\" targetCategory=\"0\">"},
    {"logit-descending", "lowbw", "low", "race smoke", "age lwt race smoke / link=logit", "softmax", "categorical",
     2, "<RegressionTable intercept=\"0\" targetCategory=\"NO\"/>"},
    {"ordinal-logit", "lowbw", "bwc", "race smoke", "age lwt race smoke race*smoke", "logit", "ordinal", 3,
     "<RegressionTable intercept=\"120\" targetCategory=\"C3\"/>"},
    {"ordinal-probit-ref", "lowbw", "bwc", "race(param=ref) smoke(param=ref)", "age race smoke lwt*race / link=probit",
     "probit", "ordinal", 3, "<RegressionTable intercept=\"120\" targetCategory=\"C3\"/>"},
    {"ordinal-forward", "lowbw", "bwc", "race smoke", "age lwt race smoke race*smoke / selection=forward", "logit",
     "ordinal", 3, "<RegressionTable intercept=\"120\" targetCategory=\"C3\"/>"},
    {"ordinal-cloglog", "lowbw", "bwc", "race smoke", "age lwt race smoke / link=cloglog", "cloglog", "ordinal", 3,
     "<RegressionTable intercept=\"120\" targetCategory=\"C3\"/>"},
    {"nominal-glogit", "lowbw", "bwc", "race smoke", "age lwt race smoke / link=glogit", "softmax", "categorical", 3,
     "<RegressionTable intercept=\"0\" targetCategory=\"C3\"/>"},
};

void PrintTo(const MlCase& m, std::ostream* os) { *os << m.id; }

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class PmmlLikelihood : public PmmlTest {
public:
    void SetUp() override {
        PmmlTest::SetUp();
        const std::string oracles = std::string(ZAV_SOURCE_DIR) + "/tests/oracles/";
        std::filesystem::copy_file(oracles + "korva_ls/birthwt.csv", path("birthwt.csv"));
        std::filesystem::copy_file(oracles + "korva_ml/lowbw.csv", path("lowbw.csv"));
        write("birthwtnew.csv", kBirthNew);
        write("lowbwnew.csv", kLowNew);
    }
    // Summarize the data, fit the model, score the training and the new data, write the document.
    int fit(const MlCase& m, const std::string& file, const std::string& korvaopts = "") {
        const std::string data(m.data), y(m.target);
        const std::string inputs = data == "birthwt" ? "race smoke ht ui" : "race smoke";
        return run("proc tirn data=t." + data + " catalog=work.c; class " + y + " " + inputs +
                   "; var age lwt; target " + y + "; run;\n"
                   "proc korva data=t." + data + " tirncat=work.c noprint " + korvaopts + "; class " + y + " " + m.cls +
                   "; model " + y + " = " + m.model + ";\n"
                   " score data=t." + data + " role=train out=t.outtrain;\n"
                   " score data=t." + data + "new role=score out=t.outnew;\n"
                   " code file='" + file + "' pmml;\nrun;\n");
    }
};

class PmmlLikelihoodKinds : public PmmlLikelihood, public testing::WithParamInterface<MlCase> {};

TEST_P(PmmlLikelihoodKinds, ScorerReproducesProbabilitiesAndLevels) {
    const MlCase& m = GetParam();
    const std::string doc = path(std::string(m.id) + ".xml");
    const std::string opts = std::string(m.id) == "logit-descending" ? "descending" : "";
    ASSERT_EQ(fit(m, doc, opts), 0) << m.id << "\n" << allLog();
    ASSERT_TRUE(std::filesystem::exists(doc)) << m.id;
    const std::string text = slurp(doc);
    EXPECT_NE(text.find("functionName=\"classification\""), std::string::npos);
    EXPECT_NE(text.find("normalizationMethod=\"" + std::string(m.norm) + "\""), std::string::npos);
    EXPECT_NE(text.find("<Target field=\"" + std::string(m.target) + "\" optype=\"" + m.optype + "\">"),
              std::string::npos);
    EXPECT_EQ(count(text, "<RegressionTable "), (size_t)m.tables);
    EXPECT_NE(text.find(m.last), std::string::npos) << text;
    const std::string y = m.target, data = m.data;
    const std::string into = "I_" + y;
    compare(m.id, doc, data + ".csv", "outtrain", into.c_str());
    compare(m.id, doc, data + "new.csv", "outnew", into.c_str());
    expectValid(doc, m.id);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PmmlLikelihoodKinds, testing::ValuesIn(kCases), [](const auto& info) {
    std::string id = info.param.id;
    for (char& ch : id)
        if (ch == '-') ch = '_';
    return id;
});

// A target with one level is not fitted: its document would hold no RegressionTable, which the
// schema refuses, so none is written and the step ends with a warning.
TEST_F(PmmlLikelihood, SingleLevelTargetWritesNoDocument) {
    write("one.csv", "y,x,g\nA,1,a\nA,2,b\nA,3,a\nA,5,b\n");
    const std::string doc = path("one.xml");
    EXPECT_EQ(run("proc tirn data=t.one catalog=work.c; class y g; var x; target y; run;\n"
                  "proc korva data=t.one tirncat=work.c noprint; class y g; model y = x g;\n"
                  " code file='" + doc + "' pmml;\nrun;\n"),
              4)
        << allLog();
    EXPECT_FALSE(std::filesystem::exists(doc));
    EXPECT_TRUE(errors().empty()) << allLog();
    EXPECT_TRUE(logHas("WARNING: The target has fewer than two levels with observations; the PMML document is not "
                       "written."))
        << allLog();
}

// Golden documents of a binary and an ordinal model: any change of the document shows here.
TEST_F(PmmlLikelihood, GoldenDocuments) {
    const struct {
        const char* id;
        const char* golden;
    } cases[] = {{"probit-reference", "binary_probit.xml"}, {"ordinal-logit", "ordinal_logit.xml"}};
    for (const auto& c : cases) {
        const MlCase* m = std::find_if(std::begin(kCases), std::end(kCases),
                                       [&](const MlCase& k) { return std::string(k.id) == c.id; });
        ASSERT_NE(m, std::end(kCases)) << c.id;
        const std::string doc = path("golden.xml");
        ASSERT_EQ(fit(*m, doc), 0) << c.id << "\n" << allLog();
        matchesGolden(c.id, doc, c.golden);
    }
}

}  // namespace
