// The DATA step's functions against R, and their text helpers.
#include <cmath>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "host/datastep/functions.h"
#include "tests/host_datastep/datastep_fixture.h"
#include "zav/missing.h"

using namespace zavh::datastep;

// PROBNORM, EXP, LOG, LOG10 and SQRT through the DATA step equal R's values to 1e-15 relative.
TEST_F(DataStepTest, MathFunctionsMatchR) {
    std::ifstream in(fixtureDir() + "/functions.csv", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    write("f.csv", s.str());
    ASSERT_EQ(run("data t.out;\n"
                  "  set t.f;\n"
                  "  select (fn);\n"
                  "    when ('PROBNORM') y = probnorm(x);\n"
                  "    when ('EXP') y = exp(x);\n"
                  "    when ('LOG') y = log(x);\n"
                  "    when ('LOG10') y = log10(x);\n"
                  "    when ('SQRT') y = sqrt(x);\n"
                  "  end;\n"
                  "run;\n"),
              0)
        << allLog();
    Table t = table("OUT");
    ASSERT_EQ(t.rows.size(), 81u);
    for (size_t r = 0; r < t.rows.size(); ++r) {
        double y = t.at(r, "y").num, want = t.at(r, "value").num;
        EXPECT_NEAR(y, want, 1e-15 * std::fabs(want)) << t.at(r, "fn").str << "(" << t.at(r, "x").num << ")";
    }
}

// ROUND(x, unit) through the DATA step equals the rounding of x's exact value in decimal
// arithmetic (tests/oracles/datastep/make_round.py), to the bit. It used to round x * 10 in
// double arithmetic, so that 0.15, stored a little below 0.15, rounded to 0.2 at unit 0.1. A unit
// finer than the doubles' spacing near x gives x itself: round(1e308, 0.1) used to overflow to a
// missing value with a "too large" note.
TEST_F(DataStepTest, RoundMatchesExactDecimalRounding) {
    std::ifstream in(fixtureDir() + "/round.csv", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    write("r.csv", s.str());
    ASSERT_EQ(run("data t.out;\n  set t.r;\n  y = round(x, unit);\nrun;\n"), 0) << allLog();
    Table t = table("OUT");
    ASSERT_EQ(t.rows.size(), 300u);
    for (size_t r = 0; r < t.rows.size(); ++r)
        EXPECT_EQ(t.at(r, "y").num, t.at(r, "value").num)
            << "round(" << std::setprecision(17) << t.at(r, "x").num << ", " << t.at(r, "unit").num << ")";
}

TEST(DataStepFunctions, SubstrByBytesAndCharacters) {
    struct {
        const char* id;
        const char* s;
        double p;
        bool hasLen;
        double n;
        bool chars;
        const char* out;
        bool ok;
    } cases[] = {
        {"middle", "abcdef", 2, true, 3, false, "bcd", true},
        {"rest", "abcdef", 4, false, 0, false, "def", true},
        {"pastend", "abcdef", 5, true, 9, false, "ef", false},
        {"zero", "abcdef", 0, true, 1, false, "", false},
        {"beyond", "abc", 4, false, 0, false, "", false},
        {"fraction", "abc", 1.5, false, 0, false, "", false},
        {"missing", "abc", zavmiss::value('.'), false, 0, false, "", false},
        {"negative", "abc", 1, true, -1, false, "", false},
        {"empty", "abc", 2, true, 0, false, "", true},
        {"utf8", "a\xc3\xb1" "b", 2, true, 1, true, "\xc3\xb1", true},
        {"utf8bytes", "a\xc3\xb1" "b", 2, true, 1, false, "\xc3", true},
        {"utf8rest", "a\xc3\xb1" "b", 3, false, 0, true, "b", true},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(substrText(c.s, c.p, c.hasLen, c.n, c.chars, &out), c.ok) << c.id;
        EXPECT_EQ(out, c.out) << c.id;
    }
}

TEST(DataStepFunctions, TextHelpers) {
    EXPECT_EQ(dequoteText("'it''s' tail"), "it's");
    EXPECT_EQ(dequoteText("\"a\"\"b\""), "a\"b");
    EXPECT_EQ(dequoteText("'open"), "open");
    EXPECT_EQ(dequoteText(" 'lead'"), " 'lead'");
    EXPECT_EQ(lengthOf(""), 1);
    EXPECT_EQ(lengthOf(" a "), 2);
    EXPECT_EQ(trimText(""), " ");
    EXPECT_EQ(stripText("   "), "");
    EXPECT_EQ(leftText(" a b "), "a b  ");
    EXPECT_EQ(rightText(" a b "), "  a b");
}

TEST(DataStepFunctions, NumericStatuses) {
    const double M = zavmiss::value('.');
    struct {
        const char* id;
        Fn fn;
        std::vector<double> args;
        double value;
        MathStatus st;
    } cases[] = {
        {"expmax", Fn::Exp, {709.78}, std::exp(709.78), MathStatus::Ok},
        {"expover", Fn::Exp, {709.8}, M, MathStatus::Overflow},
        {"expunder", Fn::Exp, {-800}, 0, MathStatus::Ok},
        {"logneg", Fn::Log, {-1}, M, MathStatus::Invalid},
        {"logmiss", Fn::Log, {zavmiss::value('A')}, M, MathStatus::MissingArg},
        {"modzero", Fn::Mod, {1, 0}, M, MathStatus::Invalid},
        {"roundzero", Fn::Round, {1, 0}, M, MathStatus::Invalid},
        {"roundunit", Fn::Round, {2.675, 0.01}, 2.67, MathStatus::Ok},   // 2.675 is stored below 2.675
        {"roundtie", Fn::Round, {0.25, 0.1}, 0.3, MathStatus::Ok},       // 0.25 is stored exactly: away from 0
        {"sumover", Fn::Sum, {1e308, 1e308}, M, MathStatus::Overflow},
        {"maxmiss", Fn::Max, {M, M}, M, MathStatus::Ok},
        {"nmiss", Fn::Nmiss, {M, 1, zavmiss::value('Z')}, 2, MathStatus::Ok},
        {"probtail", Fn::Probnorm, {-40}, 0, MathStatus::Ok},
    };
    for (const auto& c : cases) {
        MathStatus st;
        double v = applyNumeric(c.fn, c.args.data(), (int)c.args.size(), &st);
        EXPECT_EQ(st, c.st) << c.id;
        if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(v)) << c.id;
        else EXPECT_EQ(v, c.value) << c.id;
    }
}
