// 16-bit texts: zuwlen, zuwindex, zuwspanc, zuwlentrim.
#include <gtest/gtest.h>

#include <string>

#include "case_print.h"
#include "frame/support/textutil.h"

namespace {

using ::PrintTo;  // table cases print as their id

// Checks the 16-bit text routines, which measure, search, span and trim in char16_t units rather
// than bytes or characters. The length test calls its routine directly; the others feed table rows
// through one call and compare the result. Searches give a zero-based unit offset or -1, except
// that an empty span gives 0. Null texts are accepted throughout and treated as empty.
TEST(Wlen, CountsUnitsBeforeZero) {
    EXPECT_EQ(zuwlen(u"abc"), 3);
    EXPECT_EQ(zuwlen(u""), 0);
    EXPECT_EQ(zuwlen(nullptr), 0);
    EXPECT_EQ(zuwlen(u"\u00e9t\u00e9 \U0001F600"), 6);  // a surrogate pair is two units
}

struct WindexCase {
    const char* id;
    const char16_t* text;
    // Counts 16-bit units, so the offsets in want are units too and not byte positions.
    int64_t len;
    const char16_t* pat;
    int64_t patlen;
    int64_t want;
};

class Windex : public testing::TestWithParam<WindexCase> {};

TEST_P(Windex, FirstOccurrence) {
    const WindexCase& c = GetParam();
    EXPECT_EQ(zuwindex(c.text, c.len, c.pat, c.patlen), c.want);
}

// Follows the 8-bit search for empty patterns, which match at 0, and for lengths, which cut off
// the 'd' in beyond_length. The high_units row needs the full 16 bits compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, Windex,
    testing::Values(WindexCase{"middle", u"hello", 5, u"ll", 2, 2},
                    WindexCase{"at_end", u"hello", 5, u"lo", 2, 3},
                    WindexCase{"absent", u"hello", 5, u"xy", 2, -1},
                    WindexCase{"empty_pattern", u"hello", 5, u"", 0, 0},
                    WindexCase{"empty_pattern_empty_text", u"", 0, u"", 0, 0},
                    WindexCase{"empty_text", u"", 0, u"a", 1, -1},
                    WindexCase{"null_text", nullptr, 3, u"a", 1, -1},
                    WindexCase{"pattern_longer", u"ab", 2, u"abc", 3, -1},
                    WindexCase{"beyond_length", u"abcd", 3, u"cd", 2, -1},
                    WindexCase{"high_units", u"a\u4e2d\u6587", 3, u"\u6587", 1, 2}),
    [](const auto& i) { return std::string(i.param.id); });

struct WspancCase {
    const char* id;
    const char16_t* text;
    int64_t len;
    char16_t u;
    // 0 has two meanings: the first unit differs, or there was nothing to scan. Only the length
    // tells them apart; -1 is kept for a non-empty text of equal units.
    int64_t want;
};

class Wspanc : public testing::TestWithParam<WspancCase> {};

TEST_P(Wspanc, FirstDifferentUnit) {
    const WspancCase& c = GetParam();
    EXPECT_EQ(zuwspanc(c.text, c.len, c.u), c.want);
}

// "aab" differs first at index 2. The empty, null and negative-length rows all expect 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Wspanc,
    testing::Values(WspancCase{"after_run", u"aab", 3, u'a', 2},
                    WspancCase{"first", u"baa", 3, u'a', 0},
                    WspancCase{"all_same", u"aaa", 3, u'a', -1},
                    WspancCase{"empty", u"", 0, u'a', 0},
                    WspancCase{"null", nullptr, 3, u'a', 0},
                    WspancCase{"negative_len", u"b", -1, u'a', 0}),
    [](const auto& i) { return std::string(i.param.id); });

// The 16-bit span reports 0 for an empty text where the 8-bit span reports -1; callers of
// each rely on their own answer.
TEST(Wspanc, EmptyTextDiffersFromByteSpan) {
    EXPECT_EQ(zuwspanc(u"", 0, u' '), 0);
    EXPECT_EQ(zuspanc("", 0, ' '), -1);
}

struct WlentrimCase {
    const char* id;
    const char16_t* text;
    int64_t len;
    int64_t want;
};

class Wlentrim : public testing::TestWithParam<WlentrimCase> {};

TEST_P(Wlentrim, Trims) {
    const WlentrimCase& c = GetParam();
    EXPECT_EQ(zuwlentrim(c.text, c.len), c.want);
}

// Only the unit 0x0020 is trimmed. U+0120 has the low byte 0x20, so a comparison by bytes could
// wrongly drop it, and the wide space U+3000 counts as text. Leading blanks stay, so " a" keeps
// length 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, Wlentrim,
    testing::Values(WlentrimCase{"two_blanks", u"ab  ", 4, 2},
                    WlentrimCase{"all_blank", u"    ", 4, 0},
                    WlentrimCase{"leading_blank", u" a", 2, 2},
                    WlentrimCase{"len0", u"ab", 0, 0},
                    WlentrimCase{"null", nullptr, 4, 0},
                    WlentrimCase{"ideographic_space_kept", u"a\u3000", 2, 2},
                    WlentrimCase{"low_byte_blank_only", u"a\u0120", 2, 2}),
    [](const auto& i) { return std::string(i.param.id); });

}  // namespace
