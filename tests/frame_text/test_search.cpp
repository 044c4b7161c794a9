// Searching counted 8-bit texts: zuindexc, zuspanc, zuindexs, zuindex, zuallchr.
#include <gtest/gtest.h>

#include <string>

#include "case_print.h"
#include "frame/support/textutil.h"

namespace {

using ::PrintTo;  // table cases print as their id

using namespace std::string_literals;

// Checks searches over counted byte texts: the first equal byte, the first different one, the
// first outside a set, the first occurrence of a pattern, and whether all bytes are equal. Every
// parameterised test makes one call and compares its result with the row. The searches answer with
// a zero-based offset or -1 for nothing found, whereas zuallchr answers 1 or 0. This row type
// serves both the Indexc and the Spanc tables, whose expected values differ in meaning. The texts
// are only read, so no buffers or state pass between tests.
struct ByteSearchCase {
    const char* id;
    const char* text;  // null: no text
    int32_t len;
    int c;
    int32_t want;
};

class Indexc : public testing::TestWithParam<ByteSearchCase> {};

TEST_P(Indexc, FirstEqualByte) {
    const ByteSearchCase& c = GetParam();
    EXPECT_EQ(zuindexc(c.text, c.len, c.c), c.want);
}

// The length bounds the search, not the literal: 'z' at index 3 of "abcz" is not found with length
// 3, and a zero byte inside the length is an ordinary match. The byte 0xE9 must be found both as
// 0xE9 and as a char, which is negative where char is signed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Indexc,
    testing::Values(ByteSearchCase{"found", "abcb", 4, 'b', 1},
                    ByteSearchCase{"absent", "abc", 3, 'z', -1},
                    ByteSearchCase{"beyond_length", "abcz", 3, 'z', -1},
                    ByteSearchCase{"null", nullptr, 3, 'a', -1},
                    ByteSearchCase{"len0", "abc", 0, 'a', -1},
                    ByteSearchCase{"negative_len", "abc", -3, 'a', -1},
                    ByteSearchCase{"late", "aaaaaaaaaaaaaaaaaaaaz", 21, 'z', 20},
                    ByteSearchCase{"high_byte_as_int", "a\xE9", 2, 0xE9, 1},
                    ByteSearchCase{"high_byte_as_char", "a\xE9", 2, '\xE9', 1},
                    ByteSearchCase{"zero_byte", "ab\0c", 4, 0, 2}),
    [](const auto& i) { return std::string(i.param.id); });

class Spanc : public testing::TestWithParam<ByteSearchCase> {};

// Here -1 means that no byte differs, which holds for an empty or null text as well as for a
// uniform one.
TEST_P(Spanc, FirstDifferentByte) {
    const ByteSearchCase& c = GetParam();
    EXPECT_EQ(zuspanc(c.text, c.len, c.c), c.want);
}

// In late_in_block the differing byte is at index 17, behind 17 equal ones, so a scan by 16 bytes
// has to carry on correctly into the remainder.
INSTANTIATE_TEST_SUITE_P(
    Cases, Spanc,
    testing::Values(ByteSearchCase{"after_run", "aaab", 4, 'a', 3},
                    ByteSearchCase{"first", "baaa", 4, 'a', 0},
                    ByteSearchCase{"all_same", "aaaa", 4, 'a', -1},
                    ByteSearchCase{"empty", "", 0, 'a', -1},
                    ByteSearchCase{"null", nullptr, 4, 'a', -1},
                    ByteSearchCase{"negative_len", "b", -1, 'a', -1},
                    ByteSearchCase{"late_in_block", "                 x", 18, ' ', 17},
                    ByteSearchCase{"all_blank_long", "                    ", 20, ' ', -1},
                    ByteSearchCase{"high_byte", "\xE9\xE9x", 3, '\xE9', 2}),
    [](const auto& i) { return std::string(i.param.id); });

struct IndexsCase {
    const char* id;
    const char* text;
    int64_t len;
    const char* set;
    int64_t setlen;
    // Offset of the first byte not in the set, or -1 when the set covers the whole text.
    int64_t want;
};

class Indexs : public testing::TestWithParam<IndexsCase> {};

TEST_P(Indexs, FirstByteOutsideSet) {
    const IndexsCase& c = GetParam();
    EXPECT_EQ(zuindexs(c.text, c.len, c.set, c.setlen), c.want);
}

// Holds 14 characters, and the rows pass that count as a literal, so a change to the set must be
// matched there.
constexpr const char* kNumSet = "1234567890.-+E";

// With an empty or null set the first byte is already outside, giving 0, but an empty text gives
// -1 even then. The 0x80 and 0xFF rows need bytes treated as unsigned: a table indexed with a
// signed char would be read at a negative position.
INSTANTIATE_TEST_SUITE_P(
    Cases, Indexs,
    testing::Values(IndexsCase{"number_text", "12.5E", 5, kNumSet, 14, -1},
                    IndexsCase{"letter_outside", "12x", 3, kNumSet, 14, 2},
                    IndexsCase{"first_outside", "x12", 3, kNumSet, 14, 0},
                    IndexsCase{"empty_text", "", 0, kNumSet, 14, -1},
                    IndexsCase{"null_text", nullptr, 3, kNumSet, 14, -1},
                    IndexsCase{"empty_set", "abc", 3, "", 0, 0},
                    IndexsCase{"null_set", "abc", 3, nullptr, 4, 0},
                    IndexsCase{"both_empty", "", 0, "", 0, -1},
                    IndexsCase{"high_bytes", "\xFF\x80", 2, "\x80\xFF", 2, -1},
                    IndexsCase{"high_byte_outside", "\xFF\x81", 2, "\x80\xFF", 2, 1},
                    IndexsCase{"zero_byte_in_set", "a\0", 2, "a\0", 2, -1}),
    [](const auto& i) { return std::string(i.param.id); });

struct IndexCase {
    const char* id;
    const char* text;
    int32_t len;
    const char* pat;
    // Negative means that the pattern ends at its zero byte, so "ll" with -1 is searched like "ll"
    // with 2.
    int32_t patlen;
    int32_t want;
};

class Index : public testing::TestWithParam<IndexCase> {};

TEST_P(Index, FirstOccurrence) {
    const IndexCase& c = GetParam();
    EXPECT_EQ(zuindex(c.text, c.len, c.pat, c.patlen), c.want);
}

// In partial_restart, "aab" matches two bytes at offset 0 and fails on the third; the search must
// resume at offset 1, not behind the mismatch, to find the answer 1. An empty or null pattern
// matches at 0, even in an empty text. A match must end within the length: "cd" in "abcd" with
// length 3 gives -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Index,
    testing::Values(IndexCase{"middle", "hello", 5, "ll", 2, 2},
                    IndexCase{"at_end", "hello", 5, "lo", 2, 3},
                    IndexCase{"at_start", "hello", 5, "he", 2, 0},
                    IndexCase{"whole", "hello", 5, "hello", 5, 0},
                    IndexCase{"absent", "hello", 5, "xyz", 3, -1},
                    IndexCase{"partial_restart", "aaab", 4, "aab", 3, 1},
                    IndexCase{"empty_pattern", "hello", 5, "", 0, 0},
                    IndexCase{"empty_pattern_empty_text", "", 0, "", 0, 0},
                    IndexCase{"empty_text", "", 0, "a", 1, -1},
                    IndexCase{"pattern_longer", "ab", 2, "abc", 3, -1},
                    IndexCase{"beyond_length", "abcd", 3, "cd", 2, -1},
                    IndexCase{"zero_terminated_pattern", "hello", 5, "ll", -1, 2},
                    IndexCase{"zero_terminated_empty", "hello", 5, "", -1, 0},
                    IndexCase{"null_pattern", "hello", 5, nullptr, -1, 0},
                    IndexCase{"null_text", nullptr, 5, "a", 1, -1},
                    IndexCase{"negative_text_len", "abc", -3, "a", 1, -1}),
    [](const auto& i) { return std::string(i.param.id); });

struct AllchrCase {
    const char* id;
    int c;
    const char* text;
    int32_t len;
    int want;
};

class Allchr : public testing::TestWithParam<AllchrCase> {};

TEST_P(Allchr, EveryByteEquals) {
    const AllchrCase& c = GetParam();
    EXPECT_EQ(zuallchr(c.c, c.text, c.len), c.want);
}

// A text with no bytes to compare gives 1, whether it is null or its length is zero or negative,
// so callers who need actual content must test the length themselves. In long_last_differs only
// the byte at index 19 differs, which shows that the tail behind a 16-byte block is compared too.
INSTANTIATE_TEST_SUITE_P(
    Cases, Allchr,
    testing::Values(AllchrCase{"blanks", ' ', "   ", 3, 1},
                    AllchrCase{"not_all", ' ', "  x", 3, 0},
                    AllchrCase{"len0", ' ', "x", 0, 1},
                    AllchrCase{"negative_len", ' ', "x", -1, 1},
                    AllchrCase{"null", ' ', nullptr, 3, 1},
                    AllchrCase{"long_blanks", ' ', "                    ", 20, 1},
                    AllchrCase{"long_last_differs", ' ', "                   x", 20, 0},
                    AllchrCase{"high_byte", 0xFF, "\xFF\xFF", 2, 1}),
    [](const auto& i) { return std::string(i.param.id); });

}  // namespace
