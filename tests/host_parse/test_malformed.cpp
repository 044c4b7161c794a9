// A corpus of malformed steps: each gives an ERROR with a program position and parse status
// 3000, and none crashes the parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/host_parse/parse_fixture.h"

using namespace parsetest;

TEST(MalformedCorpus, EveryProgramGivesAnErrorNeverACrash) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(ZAV_SOURCE_DIR) / "tests/host_parse/malformed";
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        SCOPED_TRACE(e.path().filename().string());
        Which w = text.rfind("MORVEN", 0) == 0 ? Which::Morven : Which::Korva;
        // The corpus holds KORVA steps; the one that starts with MORVEN is read with the KORVA
        // grammar too, to see the wrong procedure statement refused.
        Result r = parse(text, Which::Korva);
        (void)w;
        EXPECT_EQ(r.parsestat, 3000);
        auto errs = errors(r);
        ASSERT_FALSE(errs.empty());
        EXPECT_EQ(errs[0].rfind("ERROR: line ", 0), 0u) << errs[0];
        ++n;
    }
    EXPECT_GE(n, 40);
}

TEST(MalformedCorpus, SelectedMessages) {
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"KORVA data=train; frobnicate x;", "ERROR: line 1, column 19: statement frobnicate is not valid in PROC KORVA"},
        {"KORVA data=train bogus;", "ERROR: line 1, column 18: bogus is not an option of the KORVA statement"},
        {"KORVA data=train namelen 30;", "ERROR: line 1, column 26: '=' is missing after NAMELEN (found 30)"},
        {"KORVA data=train noprint=1;", "ERROR: line 1, column 25: NOPRINT does not take a value"},
        {"KORVA data=train; model y = a / selection=sideways;",
         "ERROR: line 1, column 43: sideways is not a valid value of SELECTION= (expected NONE, N, FORWARD, F, BACKWARD, "
         "B, STEPWISE, S)"},
        {"KORVA data=train; model y = a / selection=;", "ERROR: line 1, column 43: SELECTION= needs a value"},
        {"KORVA data=train;\ncode file='abc;", "ERROR: line 2, column 11: the quoted text is not terminated"},
        {"KORVA data=train;\n  /* model y = a;", "ERROR: line 2, column 3: the comment is not terminated"},
        {"KORVA data=train; nloptions maxtime='31feb2020'd;",
         "ERROR: line 1, column 37: invalid date constant '31feb2020'd"},
        {"KORVA data=train; model nosuch = a;", "ERROR: line 1, column 25: variable nosuch is not in WORK.TRAIN"},
        {"KORVA data=train; class (ref=first) a;", "ERROR: line 1, column 25: '(' needs class variables before it"},
        {"KORVA data=train; freq w z;", "ERROR: line 1, column 26: z is not valid here: the FREQ statement should end"},
        {"KORVA data=train; by descending;", "ERROR: line 1, column 32: BY needs at least one variable"},
        {"KORVA data=train(firstobs=0);", "ERROR: line 1, column 27: FIRSTOBS= must be at least 1 (found 0)"},
        {"KORVA data=train; performance threads=maybe;",
         "ERROR: line 1, column 39: maybe is not a valid value of THREADS= (expected YES, NO)"},
        {"MORVEN data=train;", "ERROR: line 1, column 1: the step must begin with PROC KORVA, not MORVEN"},
        // A number that overflows to infinity never reaches a slot.
        {"KORVA data=train; nloptions maxtime=1e400;", "ERROR: line 1, column 37: 1e400 is out of range for MAXTIME="},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        Result r = parse(c.text);
        EXPECT_EQ(r.parsestat, 3000);
        ASSERT_FALSE(errors(r).empty());
        EXPECT_EQ(errors(r)[0], c.error);
    }
}

TEST(MalformedCorpus, LaterStatementsStillParseAfterAnError) {
    // The first error sets the status; the parse goes on so that later errors are reported too.
    Result r = parse("KORVA data=train; model y = a / selection=zz; code linesize=1;");
    EXPECT_EQ(r.parsestat, 3000);
    EXPECT_EQ(errors(r).size(), 2u);
}

namespace {

// A small deterministic generator, the same on every machine.
struct Lcg {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return (uint32_t)(s >> 33);
    }
    size_t below(size_t n) { return n ? next() % n : 0; }
};

// Steps the mutations start from: each parses without an error.
const char* const kBases[] = {
    "KORVA data=train namelen=40 outest=o covout;\n"
    "  class a b (param=ref ref='x' cprefix=2) c (ref=last) / param=glm;\n"
    "  model y = a|b|c @2 x1-x3 pre: d*e(f g) / selection=s choose=s noint;\n"
    "  freq w;\n  by descending c d notsorted;\n"
    "  score data=train(keep=y a--c rename=(a=b) where=(y > 1 and a in (1, 2) or not (b = 3))) out=s role=valid;\n"
    "  nloptions tech=quanew maxiter=50 gconv=1e-8 maxtime='01jan1960:00:00:10'dt;\n"
    "  code catalog=a.b.c(read=r protect=p) file='f';\n",
    "KORVA data=train(where=(-a + b * (c - 1) / 2 >= .A and name = 'x''y' and z is not missing));\n"
    "  /* a comment */ model y = a b c*d / link=probit;\n  decision decdata=dec decvars=p1 p2 cost=c 2.5;\n"
    "  performance threads=no cpucount=actual;\n",
};

// The text inserted by the insertion mutations: keywords, quotes, parentheses and punctuation.
const char* const kInserts[] = {"model", "class", "where=(", "data=", "(", ")", "((", "'", "\"", "/*", "*/", ";",
                                "=", "/", "@", "|", "*", "-", "--", ":", ".", "'x'n", "'01jan2020'd", "1e400",
                                "\xC3\xA9", "\x01", "\xFF", "not", "or", "_all_"};

// One mutant of a base: a byte flipped, the text cut short, a text inserted, a span removed or
// repeated.
std::string mutate(const std::string& base, int kind, Lcg& g) {
    std::string s = base;
    size_t at = g.below(s.size());
    switch (kind) {
    case 0: s[at] = (char)(s[at] ^ (1 << g.below(8))); break;
    case 1: s.resize(at); break;
    case 2: s.insert(at, kInserts[g.below(std::size(kInserts))]); break;
    case 3: s.erase(at, 1 + g.below(12)); break;
    default: s.insert(at, s.substr(at, 1 + g.below(20))); break;
    }
    return s;
}

// The number of lines of a text.
int lineCount(const std::string& s) { return 1 + (int)std::count(s.begin(), s.end(), '\n'); }

}  // namespace

TEST(MalformedCorpus, MutatedStepsGiveAnErrorAtTheirPlaceOrParse) {
    // The kinds of input a probe of bad programs uses: byte flips, truncations, insertions of
    // keywords, quotes and parentheses, removed and repeated spans. Whatever a mutant becomes, it
    // either parses or ends with an ERROR at a line and column of the program and status 3000.
    const char* kinds[] = {"flip", "truncate", "insert", "remove", "repeat"};
    for (const char* base : kBases) {
        Result r0 = parse(base);
        ASSERT_EQ(r0.parsestat, 0) << (errors(r0).empty() ? "" : errors(r0)[0]);
    }
    Lcg g{20240611};
    int refused[5] = {}, total[5] = {};
    for (int round = 0; round < 300; ++round) {
        for (int kind = 0; kind < 5; ++kind) {
            for (const char* base : kBases) {
                std::string text = mutate(base, kind, g);
                SCOPED_TRACE(std::string(kinds[kind]) + ": " + text);
                Result r = parse(text, Which::Korva, nullptr, 0, (round & 1) != 0);
                auto errs = errors(r);
                ++total[kind];
                if (r.parsestat == 0) {
                    EXPECT_TRUE(errs.empty()) << errs[0];
                    continue;
                }
                ++refused[kind];
                EXPECT_EQ(r.parsestat, 3000);
                ASSERT_FALSE(errs.empty());
                int line = 0, column = 0;
                ASSERT_EQ(std::sscanf(errs[0].c_str(), "ERROR: line %d, column %d: ", &line, &column), 2) << errs[0];
                EXPECT_GE(line, 1);
                EXPECT_LE(line, lineCount(text)) << errs[0];
                EXPECT_GE(column, 1);
                EXPECT_LE((size_t)column, text.size() + 1) << errs[0];
            }
        }
    }
    // Most mutants are refused; a flip in a comment or a cut at a statement's end may parse.
    for (int kind = 0; kind < 5; ++kind) EXPECT_GT(refused[kind], total[kind] / 4) << kinds[kind];
}

TEST(MalformedCorpus, MutatedMorvenStepsGiveAnErrorAtTheirPlaceOrParse) {
    const std::string base = "MORVEN data=bins param=parms output=o(keep=display_var) status=s maxtime=30 adjustfactor=0.25;";
    ASSERT_EQ(parse(base, Which::Morven).parsestat, 0);
    Lcg g{7};
    for (int i = 0; i < 1000; ++i) {
        std::string text = mutate(base, i % 5, g);
        SCOPED_TRACE(text);
        Result r = parse(text, Which::Morven);
        auto errs = errors(r);
        EXPECT_EQ(r.parsestat == 0, errs.empty());
        if (r.parsestat) {
            EXPECT_EQ(r.parsestat, 3000);
            EXPECT_EQ(errs[0].rfind("ERROR: line 1, column ", 0), 0u) << errs[0];
        }
    }
}

TEST(MalformedCorpus, CharactersOutsideQuotesAreNamed) {
    struct {
        const char* id;
        const char* text;
        const char* error;
    } cases[] = {
        {"control", "KORVA data=train\x01;", "ERROR: line 1, column 17: the character \\x01 is not valid here"},
        {"utf8", "KORVA data=train; model y = a\xC3\xA9;", "ERROR: line 1, column 30: the character \xC3\xA9 is not valid here"},
        {"lone-byte", "KORVA data=train; model y = a \xE5;", "ERROR: line 1, column 31: the character \\xE5 is not valid here"},
        {"delete", "KORVA data=train \x7F;", "ERROR: line 1, column 18: the character \\x7F is not valid here"},
        {"c1-control", "KORVA data=train \xC2\x85;", "ERROR: line 1, column 18: the character \\xC2 is not valid here"},
    };
    for (auto& c : cases) {
        Result r = parse(c.text);
        EXPECT_EQ(r.parsestat, 3000) << c.id;
        ASSERT_FALSE(errors(r).empty()) << c.id;
        EXPECT_EQ(errors(r)[0], c.error) << c.id;
    }
    // In quotes and name literals any character is kept.
    EXPECT_EQ(parse("KORVA data=train; class a (ref='\xC3\xA9\x01');").parsestat, 0);
}
