// Values as the host keeps, writes and shows them: texts cut by SUBSTR are not written where they
// could not be read back, case changes only the ASCII letters (against Python's own functions),
// catalog values are exported as stored, PROC SORT in place keeps a CSV member a CSV file, and
// the listing counts characters.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "host/core/strings.h"
#include "tests/host_text/zav_process.h"

namespace {

// The column of a header row, or -1.
int column(const std::vector<std::string>& header, const std::string& name) {
    for (size_t i = 0; i < header.size(); ++i)
        if (zavh::sameNoCase(header[i], name)) return (int)i;
    return -1;
}

}  // namespace

// UPCASE and LOWCASE change the ASCII letters only (Python's bytes.upper() and bytes.lower() of
// the UTF-8 text), KSUBSTR counts characters (Python's slicing of the text); the values written
// by export and read back by import are the same bytes.
TEST(TextValues, CaseAndCharactersMatchPython) {
    ZavFolder f("case");
    f.write("cases.csv", oracleFile("text/text_cases.csv"));
    ZavResult r = f.run(
        "libname d \"&progdir\";\n"
        "data d.t;\n"
        "  set d.cases;\n"
        "  u = upcase(s);\n"
        "  l = lowcase(s);\n"
        "  k = ksubstr(s, p, n);\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    ZavResult e = f.zav("export d.t t.csv");
    ASSERT_EQ(e.status, 0) << e.log;
    auto want = csvCells(oracleFile("text/text_cases.csv"));
    auto got = csvCells(f.read("t.csv"));
    ASSERT_EQ(got.size(), want.size());
    const int gu = column(got[0], "u"), gl = column(got[0], "l"), gk = column(got[0], "k");
    const int wu = column(want[0], "upcase"), wl = column(want[0], "lowcase"), wk = column(want[0], "ksubstr");
    ASSERT_TRUE(gu >= 0 && gl >= 0 && gk >= 0 && wu >= 0 && wl >= 0 && wk >= 0);
    for (size_t i = 1; i < want.size(); ++i) {
        EXPECT_EQ(got[i][(size_t)gu], want[i][(size_t)wu]) << "upcase of " << want[i][0];
        EXPECT_EQ(got[i][(size_t)gl], want[i][(size_t)wl]) << "lowcase of " << want[i][0];
        // A character value is blank-padded, and written without its trailing blanks.
        EXPECT_EQ(got[i][(size_t)gk], std::string(zavh::trimRight(want[i][(size_t)wk])))
            << "ksubstr of " << want[i][0] << " row " << i;
    }
    // Export, import, export: the same bytes.
    ZavResult in = f.zav("import t.csv d.back");
    ASSERT_EQ(in.status, 0) << in.log;
    ZavResult again = f.zav("export d.back back.csv");
    ASSERT_EQ(again.status, 0) << again.log;
    EXPECT_EQ(f.read("back.csv"), f.read("t.csv"));
}

// SUBSTR counts bytes and can cut a character in two: such a value is refused by every CSV
// write, with the variable and the first observation that holds one (Python: the byte slice
// that does not decode), and no file is left. Export used to write the bytes, and import of
// the file then failed ("the bytes are not UTF-8 text").
TEST(TextValues, CutCharactersAreNotWrittenToCsv) {
    ZavFolder f("cut");
    f.write("cases.csv", oracleFile("text/text_cases.csv"));
    std::filesystem::create_directories(f.path("c"));
    auto want = csvCells(oracleFile("text/text_cases.csv"));
    size_t firstBad = 0;
    for (size_t i = 1; i < want.size() && !firstBad; ++i)
        if (want[i].back() == "0") firstBad = i;
    ASSERT_GT(firstBad, 0u);
    const std::string error = "ERROR: The CSV file cannot be written: the value of variable b in observation " +
                              std::to_string(firstBad) + " is not UTF-8 text";
    ZavResult r = f.run("libname d \"&progdir\";\ndata d.t;\n  set d.cases;\n  b = substr(s, p, n);\nrun;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    ZavResult e = f.zav("export d.t t.csv");
    EXPECT_EQ(e.status, 2) << e.log;
    ASSERT_EQ(e.lines("ERROR:").size(), 1u) << e.log;
    EXPECT_EQ(e.lines("ERROR:")[0].rfind(error, 0), 0u) << e.log;
    EXPECT_FALSE(f.exists("t.csv"));
    // A step that writes such a value to a CSV library fails and writes nothing.
    ZavResult s = f.run("libname d \"&progdir\";\nlibname c csv \"&progdir/c\";\n"
                        "data c.t;\n  set d.cases;\n  b = substr(s, p, n);\nrun;\n");
    EXPECT_EQ(s.status, 3) << s.log;
    EXPECT_NE(s.log.find(error), std::string::npos) << s.log;
    EXPECT_FALSE(f.exists("c/t.csv"));
    // So does a NUL byte, which no CSV file the reader takes holds.
    ZavResult z = f.run("libname d \"&progdir\";\ndata d.z;\n  t = 'a' || '00'x || 'b';\nrun;\n");
    ASSERT_EQ(z.status, 0) << z.log;
    ZavResult ze = f.zav("export d.z z.csv");
    EXPECT_EQ(ze.status, 2);
    EXPECT_NE(ze.log.find("the value of variable t in observation 1 holds a NUL byte"), std::string::npos) << ze.log;
}

// PROC TIRN's levels fold the case of ASCII letters only (Python: the values grouped by
// bytes.upper() of their left-justified text): "é" and "É" are two levels, "Male", "MALE" and
// "male" one. The catalog's raw values are exported and shown as stored ("  Male" kept its
// blanks: export used to write Male), and the listing of zav contents lines up rows holding
// letters of two bytes.
TEST(TextValues, TirnLevelsAndTheirCatalogAsStored) {
    ZavFolder f("levels");
    f.write("lv.csv", oracleFile("text/levels_input.csv"));
    ZavResult r = f.run("libname d \"&progdir\";\nproc tirn data=d.lv catalog=d.cl;\n  class g;\n  var y;\n  target g;\nrun;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    ZavResult e = f.zav("export d.cl.qm_level -");
    ASSERT_EQ(e.status, 0) << e.log;
    auto got = csvCells(e.out);
    auto want = csvCells(oracleFile("text/levels_expected.csv"));
    ASSERT_EQ(got.size(), want.size()) << e.out;
    const int lv = column(got[0], "Level"), raw = column(got[0], "Raw"), key = column(got[0], "Key");
    for (size_t i = 1; i < want.size(); ++i) {
        EXPECT_EQ(got[i][(size_t)lv], want[i][0]);
        EXPECT_EQ(got[i][(size_t)key], want[i][1]) << "level " << want[i][0];
        EXPECT_EQ(got[i][(size_t)raw], want[i][2]) << "level " << want[i][0];
    }
    EXPECT_NE(e.out.find(",\"  Male\","), std::string::npos) << "a value beginning with a blank is quoted\n" << e.out;
    ZavResult c = f.zav("export d.cl.qm_class -");
    ASSERT_EQ(c.status, 0) << c.log;
    auto cls = csvCells(c.out);
    const int cnt = column(cls[0], "Count"), lev = column(cls[0], "Level");
    std::map<std::string, std::string> counts;
    for (size_t i = 1; i < cls.size(); ++i) counts[cls[i][(size_t)lev]] = cls[i][(size_t)cnt];
    for (size_t i = 1; i < want.size(); ++i) EXPECT_EQ(counts[want[i][0]], want[i][3]) << "level " << want[i][0];

    // The rows of the class-level table: the last column is right-justified, so every row is
    // as many characters long as the dashes under the headers.
    ZavResult show = f.zav("contents d.cl.qm_class");
    ASSERT_EQ(show.status, 0) << show.log;
    std::istringstream in(show.out);
    std::string line;
    size_t dashes = 0, rows = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.find_first_not_of('-') == std::string::npos) {
            if (dashes) break;   // the next table
            dashes = line.size();
            continue;
        }
        if (dashes && line.rfind("g ", 0) == 0 && line.find("target") != std::string::npos) {
            ++rows;
            EXPECT_EQ(zavh::textColumns(line), dashes) << line;
        }
    }
    EXPECT_EQ(rows, want.size());   // the levels and the missing-value row
    ZavResult lvl = f.zav("contents d.cl.qm_level");
    EXPECT_NE(lvl.out.find("  Male  "), std::string::npos) << lvl.out;
}

// PROC SORT in place on a CSV member of a BASE library writes the CSV file again (in the order
// of tests/oracles/sort, Python's stable sort); it used to write pp.zds beside the unsorted
// pp.csv, which later reads then took.
TEST(TextValues, SortInPlaceKeepsACsvMember) {
    ZavFolder f("sortcsv");
    f.write("pp.csv", oracleFile("sort/sort_input.csv"));
    ZavResult r = f.run("libname b \"&progdir\";\nproc sort data=b.pp;\n  by g x;\nrun;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_FALSE(f.exists("pp.zds"));
    auto got = csvCells(f.read("pp.csv"));
    std::vector<std::string> ids;
    for (size_t i = 1; i < got.size(); ++i) ids.push_back(got[i][0]);
    std::vector<std::string> want;
    for (const auto& row : csvCells(oracleFile("sort/sort_expected.csv")))
        if (row[0] == "g x" && row[1] == "0") want.push_back(row[3]);
    EXPECT_EQ(ids, want);
    // Sorted into another member of the library, the output is a data set of the library's own.
    ZavResult o = f.run("libname b \"&progdir\";\nproc sort data=b.pp out=b.sorted;\n  by g x;\nrun;\n");
    ASSERT_EQ(o.status, 0) << o.log;
    EXPECT_TRUE(f.exists("sorted.zds"));
}

// zav import names the column where a field that is not a number starts: a quoted field starts
// at its quote (it used to be reported one column on, after the quote).
TEST(TextValues, ImportNamesTheColumnWhereTheFieldStarts) {
    ZavFolder f("importcol");
    struct {
        const char* id;
        const char* csv;
        const char* error;
    } cases[] = {
        {"quoted-first", "city,n\n\"Amsterdam\",1\n", "ERROR: File c.csv, line 2, column 1: the field of numeric column city is not a number."},
        {"plain-first", "city,n\n1,1\nBern,2\n", "ERROR: File c.csv, line 3, column 1: the field of numeric column city is not a number."},
        {"quoted-second", "n,city\n1,1\n22,\"Bern\"\n", "ERROR: File c.csv, line 3, column 4: the field of numeric column city is not a number."},
    };
    for (const auto& c : cases) {
        f.write("c.csv", c.csv);
        ZavResult r = f.zav("import c.csv d.c --type city=num");
        EXPECT_EQ(r.status, 2) << c.id;
        ASSERT_EQ(r.lines("ERROR:").size(), 1u) << c.id << "\n" << r.log;
        EXPECT_EQ(r.lines("ERROR:")[0], c.error) << c.id;
    }
}

// The variables of a character array have one length, as docs/datastep.md says.
TEST(TextValues, CharacterArrayOfTwoLengthsIsRefused) {
    ZavFolder f("array");
    ZavResult r = f.run("data _null_;\n  length a $ 4 b $ 8;\n  array t[2] $ a b;\nrun;\n");
    EXPECT_EQ(r.status, 4) << r.log;
    ASSERT_FALSE(r.lines("ERROR: line").empty()) << r.log;
    EXPECT_EQ(r.lines("ERROR: line")[0], "ERROR: line 3, column 3: The elements of the character array t differ in length (b).");
}

// PROC KORVA with the summary catalog knows the catalog's levels (ASCII letters folded only: the
// oracle's levels and their smallest texts, in level order); without a catalog it keeps every
// value's case (docs/korva.md), so "Male" and "MALE" are two levels there.
TEST(TextValues, KorvaLevelsWithAndWithoutCatalog) {
    ZavFolder f("korva");
    f.write("lv.csv", oracleFile("text/levels_input.csv"));
    f.write("prog.zav",
            "libname d \"&progdir\";\n"
            "proc tirn data=d.lv catalog=d.cl;\n  class g;\n  var y;\n  target y;\nrun;\n"
            "proc korva data=d.lv tirncat=d.cl;\n  class g;\n  model y = g;\nrun;\n"
            "proc korva data=d.lv;\n  class g;\n  model y = g;\nrun;\n");
    ZavResult r = f.zav("run prog.zav --json js");
    ASSERT_LE(r.status, 1) << r.log;
    std::vector<std::vector<std::string>> levels;   // per step: the Value column
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(f.path("js")))
        if (e.path().filename().string().find("ClassLevelInfo") != std::string::npos) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        // The rows: ["g" or "", control, "Value", design columns...]; the value is the third text.
        std::vector<std::string> values;
        const std::string t = s.str();
        for (size_t at = t.find("\n    ["); at != std::string::npos; at = t.find("\n    [", at + 1)) {
            size_t q = at;
            for (int k = 0; k < 5; ++k) q = t.find('"', q + 1);   // the opening quote of the third text
            const size_t e = t.find('"', q + 1);
            values.push_back(t.substr(q + 1, e - q - 1));
        }
        levels.push_back(values);
    }
    std::vector<std::string> want;
    for (const auto& row : csvCells(oracleFile("text/levels_expected.csv")))
        if (row[0] != "level") want.push_back(row[4]);
    EXPECT_EQ(levels[0], want) << "with the catalog";
    std::set<std::string> distinct;
    for (const auto& row : csvCells(oracleFile("text/levels_input.csv")))
        if (row[0] != "g") distinct.insert(std::string(zavh::trim(row[0])));
    EXPECT_EQ(std::set<std::string>(levels[1].begin(), levels[1].end()), distinct) << "without a catalog";
}

// The scoring code of that model, run in the DATA step, finds each observation's level as the
// catalog does (its normalisation upper-cases the ASCII letters only): every prediction is the
// mean of y over the observation's level (Python's grouping, tests/oracles/text).
TEST(TextValues, ScoringCodeFindsTheCatalogsLevels) {
    ZavFolder f("scoring");
    f.write("lv.csv", oracleFile("text/levels_input.csv"));
    ZavResult r = f.run(
        "libname d \"&progdir\";\n"
        "proc tirn data=d.lv catalog=d.cl;\n  class g;\n  var y;\n  target y;\nrun;\n"
        "proc korva data=d.lv tirncat=d.cl noprint;\n  class g;\n  model y = g;\n  code file=\"&progdir/code.zav\";\nrun;\n"
        "data d.scored;\n  set d.lv;\n  %include \"&progdir/code.zav\";\nrun;\n");
    ASSERT_LE(r.status, 1) << r.log;
    ZavResult e = f.zav("export d.scored -");
    ASSERT_EQ(e.status, 0) << e.log;
    auto got = csvCells(e.out);
    auto want = csvCells(oracleFile("text/levels_scored.csv"));
    ASSERT_EQ(got.size(), want.size());
    const int p = column(got[0], "P_y");
    ASSERT_GE(p, 0) << e.out;
    for (size_t i = 1; i < want.size(); ++i)
        EXPECT_NEAR(std::stod(got[i][(size_t)p]), std::stod(want[i][2]), 1e-12 * 20) << want[i][0];
}
