// PROC KORVA's CODE statement with PMML writes a PMML 4.4 RegressionModel document that the
// schema accepts and from which an independent scorer (score_pmml.py, written from the PMML
// standard) reproduces the SCORE statement's OUT= predictions to 1e-10 on the training data and
// on new data with unseen levels and missing inputs.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/codegen_pmml/pmml_fixture.h"
#include "tests/korva_code/birthwt_newdata.h"

namespace {

struct ModelCase {
    const char* id;
    const char* cls;      // the CLASS statement's list
    const char* model;    // the MODEL statement after "bwt ="
};
const ModelCase kModels[] = {
    {"effect-crossed", "race smoke ht ui", "race smoke race*smoke age age*race lwt / coding=effect"},
    {"glm-nested", "race smoke ht ui", "race smoke(race) lwt ht*ui*race / coding=glm"},
    {"reference", "race(param=ref) smoke(param=ref ref=first) ht ui", "race smoke race*smoke lwt*smoke"},
    {"orthogonal", "race(param=orthref) smoke(param=ortheffect) ht ui", "race smoke age*race"},
    {"continuous-only", "race smoke ht ui", "age lwt age*lwt"},
    {"no-intercept", "race smoke ht ui", "age lwt / noint"},
};

class PmmlE2E : public PmmlTest {
public:
    void SetUp() override {
        PmmlTest::SetUp();
        std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ls/birthwt.csv", path("birthwt.csv"));
        write("newdata.csv", kBirthwtNewData);
    }
    int fit(const ModelCase& m, const std::string& file, const std::string& codeopts = "") {
        return run("proc tirn data=t.birthwt catalog=work.bw; class race smoke ht ui; var bwt age lwt; target bwt; run;\n"
                   "proc korva data=t.birthwt tirncat=work.bw noprint; class " + std::string(m.cls) +
                   "; model bwt = " + m.model + ";\n"
                   " score data=t.birthwt role=train out=t.outtrain;\n"
                   " score data=t.newdata role=score out=t.outnew;\n"
                   " code file='" + file + "' pmml " + codeopts + ";\nrun;\n");
    }
    void compare(const std::string& id, const std::string& doc, const std::string& csv, const std::string& out,
                 const char* want = "P_bwt") {
        PmmlTest::compare(id, doc, csv, out, want);
    }
};

TEST_F(PmmlE2E, ScorerReproducesPredictionsAndSchemaAccepts) {
    for (const ModelCase& m : kModels) {
        const std::string doc = path(std::string(m.id) + ".xml");
        ASSERT_EQ(fit(m, doc), 0) << m.id << "\n" << allLog();
        ASSERT_TRUE(std::filesystem::exists(doc)) << m.id;
        struct stat sb{};
        ASSERT_EQ(stat(doc.c_str(), &sb), 0);
        expectValid(doc, m.id);
        compare(m.id, doc, "birthwt.csv", "outtrain");
        compare(m.id, doc, "newdata.csv", "outnew");
    }
}

// A character class input whose level texts hold markup characters: the document escapes them,
// the schema accepts it and the scorer finds every level (an unseen level and a missing value
// give the training mean).
TEST_F(PmmlE2E, CharacterLevelsWithMarkupAreEscaped) {
    write("chars.csv", "y,x,g\n1,1,a<b\n2,3,c&d\n4,2,e>f'\n3,5,a<b\n7,4,c&d\n6,6,e>f'\n5,2,a<b\n9,8,c&d\n");
    write("charsnew.csv", "y,x,g\n1,1,a<b\n2,3,zz\n4,2,\n3,,c&d\n5,2,e>f'\n");
    const std::string doc = path("chars.xml");
    ASSERT_EQ(run("proc tirn data=t.chars catalog=work.ch; class g; var y x; target y; run;\n"
                  "proc korva data=t.chars tirncat=work.ch noprint; class g; model y = g x g*x;\n"
                  " score data=t.chars role=train out=t.outtrain;\n"
                  " score data=t.charsnew role=score out=t.outnew;\n"
                  " code file='" + doc + "' pmml;\nrun;\n"),
              0)
        << allLog();
    const std::string text = slurp(doc);
    EXPECT_NE(text.find("<From>A&lt;B</From>"), std::string::npos) << text;
    EXPECT_NE(text.find("<From>C&amp;D</From>"), std::string::npos) << text;
    expectValid(doc, "chars");
    compare("chars", doc, "chars.csv", "outtrain", "P_y");
    compare("chars", doc, "charsnew.csv", "outnew", "P_y");
}

// A numeric class input shown with decimals (format 8.2): its levels are the texts "1.50", "2.25",
// "3.00", and the document formats the input with the format's decimals, so the scorer finds
// every level as OUT= does.
TEST_F(PmmlE2E, ClassInputWithDecimalsFormat) {
    write("dec.csv", "y,x,g\n1,1,1.5\n2,3,2.25\n4,2,1.5\n3,5,2.25\n7,4,3\n6,6,3\n5,2,1.5\n9,8,2.25\n");
    write("decnew.csv", "y,x,g\n1,1,3\n2,3,2.25\n4,2,4\n3,,1.5\n5,2,\n");
    const std::string doc = path("dec.xml");
    ASSERT_EQ(run("data t.dec; set t.dec; format g 8.2; run;\n"
                  "data t.decnew; set t.decnew; format g 8.2; run;\n"
                  "proc tirn data=t.dec catalog=work.dc; class g; var y x; target y; run;\n"
                  "proc korva data=t.dec tirncat=work.dc noprint; class g; model y = g x;\n"
                  " score data=t.dec role=train out=t.outtrain;\n"
                  " score data=t.decnew role=score out=t.outnew;\n"
                  " code file='" + doc + "' pmml;\nrun;\n"),
              0)
        << allLog();
    const std::string text = slurp(doc);
    EXPECT_NE(text.find("<From>1.50</From>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Apply function=\"ZAV-FORMAT-BESTw\">\n            <Constant>8</Constant>\n"
                        "            <Constant>2</Constant>"),
              std::string::npos)
        << text;
    expectValid(doc, "decimals");
    compare("decimals", doc, "dec.csv", "outtrain", "P_y");
    compare("decimals", doc, "decnew.csv", "outnew", "P_y");
}

// A class input whose format has no PMML form ends the statement with its messages and writes no
// document.
TEST_F(PmmlE2E, ClassInputFormatWithoutPmmlForm) {
    write("comma.csv", "y,x,g\n1,1,1500\n2,3,2250\n4,2,1500\n3,5,2250\n7,4,3000\n6,6,3000\n");
    const std::string doc = path("comma.xml");
    EXPECT_EQ(run("data t.comma; set t.comma; format g comma8.; run;\n"
                  "proc tirn data=t.comma catalog=work.cm; class g; var y x; target y; run;\n"
                  "proc korva data=t.comma tirncat=work.cm noprint; class g; model y = g x;\n"
                  " code file='" + doc + "' pmml;\nrun;\n"),
              2000)
        << allLog();
    EXPECT_FALSE(std::filesystem::exists(doc));
    for (const char* line : {"NOTE: (PMML error) The format \"COMMA\" for the variable g is not supported in PMML.",
                             "ERROR: The variable g has no PMML form.", "ERROR: The PMML document is not written."})
        EXPECT_TRUE(logHas(line)) << line << "\n" << allLog();
}

// Golden documents of two models: any change of the document shows here.
TEST_F(PmmlE2E, GoldenDocuments) {
    const struct {
        ModelCase m;
        const char* golden;
    } cases[] = {{kModels[0], "effect_crossed.xml"}, {kModels[2], "reference.xml"}};
    for (const auto& c : cases) {
        const std::string doc = path("golden.xml");
        ASSERT_EQ(fit(c.m, doc), 0) << c.m.id << "\n" << allLog();
        matchesGolden(c.m.id, doc, c.golden);
    }
}

// A destination that cannot be written ends the step with its message and leaves no file behind.
TEST_F(PmmlE2E, UnwritableDestinationLeavesNoFile) {
    const std::string dir = path("no_such_dir");
    EXPECT_EQ(fit(kModels[4], dir + "/m.xml"), 1020) << allLog();
    EXPECT_FALSE(std::filesystem::exists(dir));
    const std::vector<std::string> e = errors();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e[0].rfind("ERROR: The code cannot be written to the file " + dir + "/m.xml: ", 0), 0u) << e[0];
}

}  // namespace
