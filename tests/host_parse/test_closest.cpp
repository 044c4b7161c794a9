// Misspelled statement, option and value names: the ERROR suggests the closest valid name.
#include <gtest/gtest.h>

#include "host/core/closest.h"
#include "tests/host_parse/parse_fixture.h"

using namespace parsetest;

// An insertion, a deletion, a replacement and a swap of two neighbouring letters cost 1 apiece,
// and case is ignored. "abcdef" to "badcfe" is three swaps, so 3. "CA" to "ABC" is 3 and not 2,
// because letters that were swapped can't be edited again by putting a B between them.
TEST(ClosestWord, EditDistance) {
    struct {
        const char* a;
        const char* b;
        int d;
    } cases[] = {
        {"MAXTIME", "MAXTIM", 1},   {"model", "MODLE", 1},   {"abc", "ABC", 0},     {"", "abc", 3},
        {"kitten", "sitting", 3},   {"CA", "ABC", 3},        {"NAMELEN", "NAMLEN", 1}, {"KEEP", "KEPE", 1},
        {"SELECTION", "SELECTOIN", 1}, {"by", "yb", 1},      {"abcdef", "badcfe", 3},
    };
    for (auto& c : cases) {
        EXPECT_EQ(zavh::editDistance(c.a, c.b), c.d) << c.a << " / " << c.b;
        // The distance must not depend on the order of the two words, so the pair is also tried
        // the other way round.
        EXPECT_EQ(zavh::editDistance(c.b, c.a), c.d) << c.b << " / " << c.a;
    }
}

// How many edits are tolerated depends on the length of the word. "ajdustfactr" is two edits from
// ADJUSTFACTOR, a swap and a missing letter, and still gets its suggestion, while "dt" is also two
// edits from DATA and gets none. A word that differs from a candidate only in case gives an empty
// answer, since there is nothing to correct.
TEST(ClosestWord, OnlyCloseEnoughWordsAreSuggested) {
    const std::vector<std::string> words = {"DATA", "PARAM", "OUTPUT", "STATUS", "MAXTIME", "ADJUSTFACTOR", "BY"};
    struct {
        const char* id;
        const char* word;
        const char* want;
    } cases[] = {
        {"one-dropped", "maxtim", "MAXTIME"},
        {"transposed", "ouptut", "OUTPUT"},
        {"two-edits-long-word", "adjustfacter", "ADJUSTFACTOR"},
        {"three-edits-long-word", "ajdustfactr", "ADJUSTFACTOR"},
        {"short-word-one-edit", "dta", "DATA"},
        {"short-word-two-edits", "dt", ""},
        {"two-letters", "bx", "BY"},
        {"far", "frobnicate", ""},
        {"same-word-other-case", "data", ""},
        {"empty", "", ""},
        {"length-differs-too-much", "s", ""},
    };
    for (auto& c : cases) EXPECT_EQ(zavh::closestWord(c.word, words), c.want) << c.id;
    // Of two at the same distance the first counts; a closer later one wins.
    EXPECT_EQ(zavh::closestWord("cat", {"CAR", "BAT", "CAT2"}), "CAR");
    // "statsu" is two edits from STATE but a single swap from STATUS, so the later word replaces
    // the earlier one.
    EXPECT_EQ(zavh::closestWord("statsu", {"STATE", "STATUS"}), "STATUS");
    zavh::ClosestWord c("maxtim");
    // The first argument is compared and the second is what the message shows, so the equals sign
    // of an option appears in the suggestion without adding to the distance.
    c.consider("MAXTIME", "MAXTIME=");
    EXPECT_EQ(zavh::didYouMean(c), "; did you mean MAXTIME=?");
    // Without a candidate the text is empty, so a caller can append it to a message
    // unconditionally.
    EXPECT_EQ(zavh::didYouMean(zavh::ClosestWord("zzz")), "");
}

TEST(ClosestWord, ErrorsSuggestTheClosestName) {
    struct {
        const char* id;
        const char* text;
        Which which;
        const char* error;
    } cases[] = {
        {"statement", "KORVA data=train; modle y = a;", Which::Korva,
         "ERROR: line 1, column 19: statement modle is not valid in PROC KORVA; did you mean MODEL?"},
        {"statement-long", "KORVA data=train; nloptins tech=newrap;", Which::Korva,
         "ERROR: line 1, column 19: statement nloptins is not valid in PROC KORVA; did you mean NLOPTIONS?"},
        {"statement-alias", "KORVA data=train; remoteopt x=1;", Which::Korva,
         "ERROR: line 1, column 19: statement remoteopt is not valid in PROC KORVA; did you mean REMOTE?"},
        {"option-with-value", "KORVA data=train namlen=30;", Which::Korva,
         "ERROR: line 1, column 18: namlen is not an option of the KORVA statement; did you mean NAMELEN=?"},
        {"option-flag", "KORVA data=train noprnt;", Which::Korva,
         "ERROR: line 1, column 18: noprnt is not an option of the KORVA statement; did you mean NOPRINT?"},
        {"option-of-model", "KORVA data=train; model y = a / selecton=s;", Which::Korva,
         "ERROR: line 1, column 33: selecton is not an option of the MODEL statement; did you mean SELECTION=?"},
        {"option-morven", "MORVEN data=bins maxtim=5;", Which::Morven,
         "ERROR: line 1, column 18: maxtim is not an option of the MORVEN statement; did you mean MAXTIME=?"},
        {"option-morven-transposed", "MORVEN data=bins ouptut=o;", Which::Morven,
         "ERROR: line 1, column 18: ouptut is not an option of the MORVEN statement; did you mean OUTPUT=?"},
        {"class-variable-option", "KORVA data=train; class a (reff=first);", Which::Korva,
         "ERROR: line 1, column 28: reff is not an option of a CLASS variable; did you mean REF=?"},
        {"value-keyword", "KORVA data=train; model y = a / selection=stepwis;", Which::Korva,
         "ERROR: line 1, column 43: stepwis is not a valid value of SELECTION=; did you mean STEPWISE? (expected NONE, N, "
         "FORWARD, F, BACKWARD, B, STEPWISE, S)"},
        {"data-set-option", "KORVA data=train(kepp=a);", Which::Korva,
         "ERROR: line 1, column 18: kepp is not a data-set option the host knows; did you mean KEEP=?"},
        {"data-set-option-where", "KORVA data=train(wher=(a > 1));", Which::Korva,
         "ERROR: line 1, column 18: wher is not a data-set option the host knows; did you mean WHERE=?"},
        {"effect-variable", "KORVA data=train; model y = a citty;", Which::Korva,
         "ERROR: line 1, column 31: variable citty is not in WORK.TRAIN; did you mean city?"},
        {"effect-crossed", "KORVA data=train; model y = a*bb;", Which::Korva,
         "ERROR: line 1, column 31: variable bb is not in WORK.TRAIN; did you mean b?"},
        {"effect-nested", "KORVA data=train; model y = a(b nosuch);", Which::Korva,
         "ERROR: line 1, column 33: variable nosuch is not in WORK.TRAIN"},
        {"effect-second-line", "KORVA data=train;\nmodel y = a\n   x1*x4;", Which::Korva,
         "ERROR: line 3, column 7: variable x4 is not in WORK.TRAIN; did you mean x1?"},
        {"class-variable", "KORVA data=train; class nmae;", Which::Korva,
         "ERROR: line 1, column 25: variable nmae is not in WORK.TRAIN; did you mean name?"},
        {"target", "KORVA data=train; model yy = a;", Which::Korva,
         "ERROR: line 1, column 25: variable yy is not in WORK.TRAIN; did you mean y?"},
        {"freq", "KORVA data=train; freq ww;", Which::Korva,
         "ERROR: line 1, column 24: variable ww is not in WORK.TRAIN; did you mean w?"},
        {"nothing-close", "KORVA data=train frobnicate=1;", Which::Korva,
         "ERROR: line 1, column 18: frobnicate is not an option of the KORVA statement"},
    };
    for (auto& c : cases) {
        // A fresh Result comes back from each parse, so errors of one case can't show up in the
        // next.
        Result r = parse(c.text, c.which);
        // The status is the same whether or not a close name was found, as the cases
        // "effect-nested" and "nothing-close" show.
        EXPECT_EQ(r.parsestat, 3000) << c.id;
        // This has to stop the test, because the next line reads element 0.
        ASSERT_FALSE(errors(r).empty()) << c.id;
        // Only the first error is compared, with its prefix and position; any that follow it are
        // not looked at.
        EXPECT_EQ(errors(r)[0], c.error) << c.id;
    }
}
