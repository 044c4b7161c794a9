// The nearest name to a misspelt one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/closest.h"

// These tests pin how far apart two words are in edits, ignoring case, and which candidate is near
// enough to suggest for a misspelt one.
TEST(Closest, EditDistance) {
    struct Case {
        const char* a;
        const char* b;
        int d;
    } cases[] = {
        {"kitten", "sitting", 3}, {"ab", "ba", 1}, {"", "abc", 3}, {"abc", "", 3},
        {"abc", "ABC", 0},        {"TIRN", "trin", 1}, {"morven", "morvn", 1}, {"ca", "abc", 3},
    };
    // A swap of neighbours costs one edit, so "ab" to "ba" is 1, but a swapped pair is not edited
    // again: "ca" to "abc" is 3, not 2.
    for (const Case& c : cases) EXPECT_EQ(zavh::editDistance(c.a, c.b), c.d) << c.a << " " << c.b;
}

TEST(Closest, NearestCandidateWithinTheAllowance) {
    const std::vector<std::string> procs = {"KORVA", "MORVEN", "TIRN"};
    struct Case {
        const char* id;
        const char* word;
        const char* want;
    } cases[] = {
        {"dropped-letter", "MORVN", "MORVEN"},  {"swap", "morvne", "MORVEN"},  {"swap-short", "trin", "TIRN"},
        {"swap-korva", "KORAV", "KORVA"},       {"replace", "korve", "KORVA"}, {"too-far", "XYZ", ""},
        {"short-too-far", "TI", ""},            {"exact", "MORVEN", ""},       {"empty", "", ""},
        {"two-edits", "MRVNE", "MORVEN"},       {"far", "QQQQQ", ""},
    };
    // An exact match gives an empty answer, as there is nothing to suggest. MRVNE reaches MORVEN
    // by two edits (insert O, swap NE), while TI is refused although TIRN is also two edits away.
    for (const Case& c : cases) EXPECT_EQ(zavh::closestWord(c.word, procs), c.want) << c.id;
    // Longer words allow more edits; ties go to the earlier candidate.
    const std::vector<std::string> opts = {"LINESIZE", "PAGESIZE", "SQLGENERATION"};
    EXPECT_EQ(zavh::closestWord("lnesze", opts), "LINESIZE");
    EXPECT_EQ(zavh::closestWord("SQLGENRATON", opts), "SQLGENERATION");
    // Three replaced letters separate this word from both LINESIZE and PAGESIZE, which is too many
    // even for eight letters.
    EXPECT_EQ(zavh::closestWord("XXXESIZE", opts), "");
    EXPECT_EQ(zavh::closestWord("AD", std::vector<std::string>{"AB", "AC"}), "AB");
}
