// A corpus of malformed steps: each gives an ERROR with a program position and parse status
// 3000, and none crashes the parser.
#include <gtest/gtest.h>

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
