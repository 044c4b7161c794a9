// The fitting set-up of a design without a summary catalog: the same design (level tables,
// reference levels, cells, names, labels, ranges and design rows) as the catalog path where the
// two orders of the levels agree; the reference level under the GLM coding, orthogonal coding
// matrices, quoted reference levels, the key-width warning and a design without levels.
#include <cmath>
#include <string>

#include "design/desctx.h"
#include "frame/state/zstate.h"
#include "host/core/program.h"
#include "lvfixture.h"
#include "zav/calls.h"
#include "tests/support/checked_run.h"

using namespace lvtest;

namespace {

bool has(const std::vector<std::string>& log, const std::string& text) {
    for (const auto& l : log)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// The catalog of birthwt made by PROC TIRN.
void bwtCatalog() {
    ASSERT_EQ(zavcheck::runProgram("proc tirn data=t.bwt catalog=t.bwsum; class smoke ht ui race; var age lwt bwt; target bwt; run;",
                               "t.zav")
                  .highest,
              0);
}

}  // namespace

// smoke, ht and ui are 0 more often than 1, so the descending-frequency order of a design without
// a catalog is the catalog's order of the values: under the effect, reference and GLM codings the
// two give the same design, names, labels and design rows of every observation.
TEST_F(LevelizeTest, WithoutACatalogTheDesignEqualsTheCatalogs) {
    writeOracleData();
    bwtCatalog();
    for (std::string coding : {"effect", "reference", "glm"})
        for (int threads : {0, 2}) {
            std::string id = coding + "/threads=" + std::to_string(threads);
            Spec s{"T.BWT", {"smoke", "ht", "ui"}, "smoke ht ui smoke*ui age lwt age*smoke ht*lwt", "bwt"};
            s.glm = coding == "glm";
            if (coding == "reference") s.opts = {{"smoke", {2, -1}}, {"ui", {2, -3, "1"}}};
            if (coding == "glm") s.opts = {{"ht", {0, -1}}};
            s.threads = threads;
            std::vector<std::pair<int32_t, std::vector<double>>> rowsNo, rowsCat;
            Result no = setUp(s, &rowsNo);
            s.catalog = "BWSUM";
            Result cat = setUp(s, &rowsCat);
            ASSERT_EQ(no.rc, 0) << id << "\n" << no.logText();
            ASSERT_EQ(cat.rc, 0) << id << "\n" << cat.logText();
            EXPECT_EQ(no.names, cat.names) << id;
            EXPECT_EQ(no.labels, cat.labels) << id;
            EXPECT_EQ(no.cells, cat.cells) << id;
            EXPECT_EQ(no.ncols, cat.ncols) << id;
            EXPECT_EQ(no.ref, cat.ref) << id;
            EXPECT_EQ(no.ranges, cat.ranges) << id;
            for (const auto& [var, levels] : cat.levels) {
                ASSERT_EQ(no.levels[var].size(), levels.size()) << id << " " << var;
                for (size_t l = 0; l < levels.size(); ++l) EXPECT_EQ(no.levels[var][l].text, levels[l].text) << id << " " << var;
            }
            ASSERT_EQ(rowsNo.size(), 189u) << id;
            EXPECT_EQ(rowsNo, rowsCat) << id;
            EXPECT_EQ(no.stepcode, 0) << id;
        }
}

// race is 1 (96), 3 (67), 2 (26) by frequency: without a catalog its levels come in that order,
// where the catalog keeps the order of the values; the levels and the columns are the same set.
TEST_F(LevelizeTest, WithoutACatalogLevelsFollowTheirFrequency) {
    writeOracleData();
    bwtCatalog();
    Spec s{"T.BWT", {"race"}, "race age", "bwt"};
    Result no = setUp(s);
    s.catalog = "BWSUM";
    Result cat = setUp(s);
    ASSERT_EQ(no.levels["race"].size(), 3u);
    EXPECT_EQ(no.levels["race"][0].text + no.levels["race"][1].text + no.levels["race"][2].text, "132");
    EXPECT_EQ(cat.levels["race"][0].text + cat.levels["race"][1].text + cat.levels["race"][2].text, "123");
    EXPECT_EQ(no.names, std::vector<std::string>({"Intercept", "race1", "race3", "age"}));
    EXPECT_EQ(cat.names, std::vector<std::string>({"Intercept", "race1", "race2", "age"}));
}

// Under the GLM coding the reference level moves to the last place and the reference index goes
// with it (it kept the old position before); under full-rank codings it stays where it is.
TEST_F(LevelizeTest, GlmReferenceFollowsItsLevel) {
    writeOracleData();
    struct Case {
        const char* id;
        bool glm;
        ClassOpt opt;
        std::string order;
        int32_t ref;
    };
    const Case cases[] = {
        {"glm-first", true, {0, -1}, "321", 2},
        {"glm-quoted", true, {0, -3, " 3 "}, "123", 2},
        {"glm-last", true, {0, -2}, "132", 2},
        {"effect-first", false, {0, -1}, "132", 0},
        {"reference-quoted", false, {2, -3, "3"}, "132", 1},
    };
    for (const Case& c : cases) {
        Spec s{"T.BWT", {"race"}, "race", "bwt"};
        s.glm = c.glm;
        s.opts = {{"race", c.opt}};
        Result r = setUp(s);
        ASSERT_EQ(r.rc, 0) << c.id << "\n" << r.logText();
        std::string order;
        for (const Level& l : r.levels["race"]) order += l.text;
        EXPECT_EQ(order, c.order) << c.id;
        EXPECT_EQ(r.ref["race"], c.ref) << c.id;
    }
}

// Orthogonal codings: the columns are orthogonal to each other and to the constant, each with a
// sum of squares equal to the number of levels; the design rows use them.
TEST_F(LevelizeTest, OrthogonalCodingMatrices) {
    writeOracleData();
    for (int32_t code : {1, 3}) {
        Spec s{"T.BWT", {"ftv"}, "ftv", "bwt"};
        s.opts = {{"ftv", {code, -1}}};
        int rc = withSetUp(s, [&](ZSTATE* st, ZDATASET*) {
            const ZDESVAR& v = st->desctx.design->classv[0];
            const int n = v.nlev, p = n - 1;
            ASSERT_EQ(v.ncodecol, p);
            ASSERT_NE(v.codemat, nullptr);
            for (int a = 0; a < p; ++a) {
                double sum = 0, ss = 0;
                for (int i = 0; i < n; ++i) {
                    sum += v.codemat[i * p + a];
                    ss += v.codemat[i * p + a] * v.codemat[i * p + a];
                }
                EXPECT_NEAR(sum, 0, 1e-12) << code;
                EXPECT_NEAR(ss, n, 1e-12) << code;
                for (int b = a + 1; b < p; ++b) {
                    double dot = 0;
                    for (int i = 0; i < n; ++i) dot += v.codemat[i * p + a] * v.codemat[i * p + b];
                    EXPECT_NEAR(dot, 0, 1e-12) << code;
                }
            }
        });
        EXPECT_EQ(rc, 0);
    }
}

// A quoted reference level that is not a level is an error of the set-up: (172, 394) names the
// variable, the design's return code is 112; one found after left-justification and trailing
// blanks removed is the reference.
TEST_F(LevelizeTest, QuotedReferenceLevels) {
    writeOracleData();
    Spec s{"T.BWT", {"ftv"}, "ftv", "bwt"};
    s.opts = {{"ftv", {0, -3, "  2 "}}};
    Result ok = setUp(s);
    ASSERT_EQ(ok.rc, 0) << ok.logText();
    EXPECT_EQ(ok.levels["ftv"][(size_t)ok.ref["ftv"]].text, "2");
    s.opts = {{"ftv", {0, -3, "7"}}};
    Result bad = setUp(s);
    EXPECT_EQ(bad.rc, 1);
    EXPECT_TRUE(has(bad.log, "ERROR: The reference level given for ftv is not one of its levels.")) << bad.logText();
    EXPECT_TRUE(has(bad.log, "ERROR: The class levels of the design could not be established.")) << bad.logText();
}

// Character values wider than the key width of 16: the warning (172, 14) once when the formatted
// values are read, and values that differ only after the 16th character (leading blanks dropped
// first) are one level; the threads, which format the raw values themselves, agree.
TEST_F(LevelizeTest, KeyWidthWarning) {
    Table t;
    t.header = {"name", "x"};
    t.rows = {{"abcdefghijklmnopXY", "1"}, {"abcdefghijklmnopZZ", "2"}, {"short", "3"}, {"  abcdefghijklmnopQ", "4"}};
    writeData("T.WIDE", {{"name", true, 20}, {"x"}}, t);
    for (int threads : {0, 2}) {
        Spec s{"T.WIDE", {"name"}, "name x"};
        s.threads = threads;
        Result r = setUp(s);
        ASSERT_EQ(r.rc, 0) << r.logText();
        std::vector<std::string> texts;
        for (const Level& l : r.levels["name"]) texts.push_back(l.text);
        EXPECT_EQ(texts, std::vector<std::string>({"abcdefghijklmnop", "short"})) << threads;
        int warnings = 0;
        for (const auto& l : r.log)
            warnings += l.find("WARNING: The formatted values of name are wider than its key width of 16 characters") != std::string::npos;
        EXPECT_EQ(warnings, threads ? 0 : 1) << r.logText();
    }
}

// A class variable whose every observation is incomplete has no level: the set-up fails with
// (675, 863).
TEST_F(LevelizeTest, ADesignWithoutLevels) {
    Table t;
    t.header = {"g", "x"};
    t.rows = {{"a", ""}, {"b", ""}};
    writeData("T.NONE", {{"g", true, 4}, {"x"}}, t);
    Spec s{"T.NONE", {"g"}, "g x"};
    Result r = setUp(s);
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(has(r.log, "ERROR: The class levels of the design could not be established.")) << r.logText();
}
