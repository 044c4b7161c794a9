// One rounding rule: formats round a value exactly halfway between two printed values away from
// zero, as ROUND does, judged on the exact binary value (tests/oracles/formats: Python's
// Decimal with ROUND_HALF_UP); an infinity prints as Inf and passes through the functions.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tests/host_text/zav_process.h"

// PUT with w.d, COMMA, DOLLAR and BEST through the DATA step against the oracle. They used to
// round an exact half to even: put(2.5, 5.) was 2, put(12.5, 5.) 12, dollar of 2.5 $2.
TEST(Rounding, FormatsRoundHalvesAwayFromZero) {
    ZavFolder f("formats");
    f.write("r.csv", oracleFile("formats/rounding.csv"));
    ZavResult r = f.run(
        "libname d \"&progdir\";\n"
        "data d.out;\n"
        "  set d.r;\n"
        "  g0 = put(x, 32.); g1 = put(x, 32.1); g2 = put(x, 32.2); g3 = put(x, 32.3);\n"
        "  g4 = put(x, 32.4); g5 = put(x, 32.5); g6 = put(x, 32.6);\n"
        "  gc = put(x, comma32.2); gd = put(x, dollar32.2);\n"
        "  b12 = put(x, best12.); b6 = put(x, best6.); b4 = put(x, best4.);\n"
        "  keep x g0-g6 gc gd b12 b6 b4;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    ZavResult e = f.zav("export d.out -");
    ASSERT_EQ(e.status, 0) << e.log;
    auto got = csvCells(e.out);
    auto want = csvCells(oracleFile("formats/rounding.csv"));
    ASSERT_EQ(got.size(), want.size());
    ASSERT_EQ(got[0].size(), want[0].size());
    size_t compared = 0;
    for (size_t i = 1; i < want.size(); ++i)
        for (size_t c = 1; c < want[i].size(); ++c) {
            if (want[i][c].empty()) continue;   // BEST in the exponent form: not in the oracle
            std::string g = got[i][c];
            g.erase(0, g.find_first_not_of(' '));   // right-justified
            EXPECT_EQ(g, want[i][c]) << want[0][c] << " of x = " << want[i][0];
            ++compared;
        }
    EXPECT_GT(compared, 2500u);
}

// The listing rounds the same way: a mean of 0.0078125 (2^-7) with six decimals is 0.007813.
TEST(Rounding, ListingRoundsHalvesAwayFromZero) {
    ZavFolder f("listing");
    f.write("h.csv", "g,v\na,0.0078125\nb,0.0078125\n");
    ZavResult r = f.run("libname d \"&progdir\";\nproc tirn data=d.h catalog=d.c;\n  class g;\n  var v;\n  target g;\nrun;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    ZavResult c = f.zav("contents d.c.qm_class");
    ASSERT_EQ(c.status, 0) << c.log;
    EXPECT_NE(c.out.find("0.007813"), std::string::npos) << c.out;
    EXPECT_EQ(c.out.find("0.007812"), std::string::npos) << c.out;
}

// An infinity (read from a CSV file) prints as Inf under every numeric format, not as "I" (the
// look of the special missing value .I), and ABS, CEIL, FLOOR, INT, ROUND, MAX and EXP pass it
// through as -x does, with no "too large" note; a finite result too large still gives a note.
TEST(Rounding, InfinityPrintsAndPassesThrough) {
    ZavFolder f("inf");
    f.write("i.csv", "x\ninf\n-inf\n2.5\n");
    ZavResult r = f.run(
        "libname d \"&progdir\";\n"
        "data d.out;\n"
        "  set d.i;\n"
        "  a = abs(x); c = ceil(x); fl = floor(x); i = int(x); r = round(x, 0.1); m = max(x, 1); e = exp(x);\n"
        "  neg = -x; big = round(1e308, 0.1);\n"
        "  p8 = put(x, 8.2); pb = put(x, best12.); pd = put(x, dollar8.2); pc = put(x, comma8.); p2 = put(x, 2.);\n"
        "  dot = put(.I, 8.2);\n"
        "  over = exp(1000);\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    // One note: EXP(1000), not EXP of the infinity.
    EXPECT_EQ(r.log.find("EXP is too large"), r.log.rfind("EXP is too large")) << r.log;
    EXPECT_NE(r.log.find("NOTE: line 8, column 10: The result of function EXP is too large for a number; it was set "
                         "to missing (3 times)."),
              std::string::npos)
        << r.log;
    EXPECT_EQ(r.log.find("ROUND is too large"), std::string::npos) << r.log;
    ZavResult e = f.zav("export d.out -");
    ASSERT_EQ(e.status, 0) << e.log;
    auto rows = csvCells(e.out);
    ASSERT_EQ(rows.size(), 4u);
    auto col = [&](const std::string& n) {
        for (size_t i = 0; i < rows[0].size(); ++i)
            if (rows[0][i] == n) return i;
        ADD_FAILURE() << n;
        return (size_t)0;
    };
    const char* numeric[] = {"a", "c", "fl", "i", "r", "m", "e", "neg"};
    const char* pos[] = {"inf", "inf", "inf", "inf", "inf", "inf", "inf", "-inf"};
    const char* negv[] = {"inf", "-inf", "-inf", "-inf", "-inf", "1", "0", "inf"};
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(rows[1][col(numeric[k])], pos[k]) << numeric[k] << " of inf";
        EXPECT_EQ(rows[2][col(numeric[k])], negv[k]) << numeric[k] << " of -inf";
    }
    EXPECT_EQ(std::stod(rows[1][col("big")]), 1e308);
    EXPECT_EQ(rows[1][col("p8")], "     Inf");
    EXPECT_EQ(rows[2][col("p8")], "    -Inf");
    EXPECT_EQ(rows[1][col("pb")], "         Inf");
    EXPECT_EQ(rows[1][col("pd")], "     Inf");
    EXPECT_EQ(rows[2][col("pc")], "    -Inf");
    EXPECT_EQ(rows[1][col("p2")], "**");
    EXPECT_EQ(rows[1][col("dot")], "       I");
    EXPECT_EQ(rows[3][col("p8")], "    2.50");
    EXPECT_EQ(rows[3][col("r")], "2.5");
}
