// Fixed-width fields and counted texts: moves, trimming, justification, concatenation,
// squeezing and integer formatting.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "case_print.h"
#include "frame/support/textutil.h"

namespace {

using ::PrintTo;  // table cases print as their id

using namespace std::string_literals;

// Exercises routines that write, justify, join, squeeze and print text in caller-supplied buffers,
// plus a read-only trim that yields a length. In the tables that start from hashes(), a row goes
// through one path: fill kBuf bytes with '#', call the routine, then compare its result with the
// row and the whole buffer with expect_buf. The justify test guards its field with a single '#'
// instead, and the squeeze test edits a copy of the row's text. Each test builds its own buffers,
// so the tests share no state and need no order.
constexpr int kBuf = 12;  // test buffers: the field plus a tail that must stay untouched

// A buffer of kBuf bytes filled with '#', so that writes past a field show.
std::string hashes() { return std::string(kBuf, '#'); }

// The expected buffer: the given head followed by '#' up to kBuf bytes.
std::string expect_buf(const std::string& head) { return head + std::string(kBuf - head.size(), '#'); }

// ---- zumovpad ---------------------------------------------------------------------------------

struct MovpadCase {
    // Becomes the suffix of the generated test name, so it must be unique within its table and use
    // only letters, digits and underscores.
    const char* id;
    const char* src;    // null: no source
    uint32_t len;       // source length
    // The magnitude of a negative width includes the zero byte: -5 leaves room for four
    // characters, so "ABCDEF" becomes "ABCD" plus zero and the result is 4.
    int32_t width;      // field width (negative: zero-terminated)
    // Rows with a zero byte need the s suffix; built from a plain literal, the string would end
    // before the "\0" and the terminator would go unchecked.
    std::string want;   // buffer head after the move
    // Counts text bytes only, neither padding nor the terminator: "ABC" in width 5 gives 3.
    int moved;          // result
};

class Movpad : public testing::TestWithParam<MovpadCase> {};

TEST_P(Movpad, MovesAndPads) {
    const MovpadCase& c = GetParam();
    std::string buf = hashes();
    EXPECT_EQ(zumovpad(c.src, c.len, buf.data(), c.width), c.moved);
    // The comparison also covers the unused part of a zero-terminated field. With "ABC" and width
    // -5 the head is four bytes, so the fifth byte of the field must still be '#'.
    EXPECT_EQ(buf, expect_buf(c.want));
}

// The edges are a width of 0, which writes nothing, and -1, which has room for the zero byte
// alone. INT_MIN has no positive counterpart in 32 bits, so a plain negation of the width would
// overflow. That row can use a 12-byte buffer only because the zero-terminated form does not pad:
// it touches three bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Movpad,
    testing::Values(
        MovpadCase{"abc_w5", "ABC", 3, 5, "ABC  ", 3},
        MovpadCase{"abc_wm5", "ABC", 3, -5, "ABC\0"s, 3},
        MovpadCase{"abcdef_wm5", "ABCDEF", 6, -5, "ABCD\0"s, 4},
        MovpadCase{"cut_w2", "ABC", 3, 2, "AB", 2},
        MovpadCase{"exact_w3", "ABC", 3, 3, "ABC", 3},
        MovpadCase{"exact_wm4", "ABC", 3, -4, "ABC\0"s, 3},
        MovpadCase{"empty_w3", "ABC", 0, 3, "   ", 0},
        MovpadCase{"empty_wm3", "ABC", 0, -3, "\0"s, 0},
        MovpadCase{"null_w4", nullptr, 3, 4, "    ", 0},
        MovpadCase{"null_wm4", nullptr, 3, -4, "\0"s, 0},
        MovpadCase{"w0", "ABC", 3, 0, "", 0},
        MovpadCase{"wm1", "ABC", 3, -1, "\0"s, 0},
        MovpadCase{"wmin", "AB", 2, INT_MIN, "AB\0"s, 2},
        MovpadCase{"long_w11", "ABCDEFGHIJ", 10, 11, "ABCDEFGHIJ ", 10}),
    [](const auto& i) { return std::string(i.param.id); });

// Overlapping moves: the destination inside the source (copied backwards) and before it.
TEST(Movpad, OverlapDestinationInsideSource) {
    std::string buf = "ABCDEFGH####";
    // Source bytes 0 to 4 overlap the target, which starts at 2. A plain forward copy would read
    // back its own output and leave "ABABABA" at the front; the right result keeps "ABCDE" whole,
    // with the sixth field byte blanked.
    EXPECT_EQ(zumovpad(buf.data(), 5, buf.data() + 2, 6), 5);
    EXPECT_EQ(buf, "ABABCDE ####");
}

TEST(Movpad, OverlapDestinationBeforeSource) {
    std::string buf = "ABCDEFGH####";
    // Padding has to come after the move. Byte 5 is the field's blank but also holds the source's
    // 'F', so blanking it first would lose that character.
    EXPECT_EQ(zumovpad(buf.data() + 2, 5, buf.data(), 6), 5);
    EXPECT_EQ(buf, "CDEFG GH####");
}

TEST(Movpad, OverlapZeroTerminated) {
    std::string buf = "ABCDEFGH####";
    // Width -8 takes seven of the eight source bytes, and the zero byte lands at index 8, just
    // behind the original text.
    EXPECT_EQ(zumovpad(buf.data(), 8, buf.data() + 1, -8), 7);
    EXPECT_EQ(buf, "AABCDEFG\0###"s);
}

// ---- zumovpad2 --------------------------------------------------------------------------------

struct Movpad2Case {
    const char* id;
    const char* src;
    // Signed here, unlike the length in MovpadCase: a negative value counts as no text and gives a
    // blank field.
    int32_t len;
    // A negative width writes nothing at all; it does not select a zero-terminated form as it does
    // for zumovpad.
    int32_t width;
    std::string want;  // buffer head after the move
};

class Movpad2 : public testing::TestWithParam<Movpad2Case> {};

TEST_P(Movpad2, MovesAndPads) {
    const Movpad2Case& c = GetParam();
    std::string buf = hashes();
    zumovpad2(c.src, c.len, buf.data(), c.width);
    EXPECT_EQ(buf, expect_buf(c.want));
}

// A missing source and a length of zero or less are told apart from a missing field: the first two
// still blank the whole width, while a width of zero or less leaves the buffer as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, Movpad2,
    testing::Values(Movpad2Case{"abc_w5", "ABC", 3, 5, "ABC  "},
                    Movpad2Case{"cut_w4", "ABCDEF", 6, 4, "ABCD"},
                    Movpad2Case{"len0_null_source", nullptr, 0, 4, "    "},
                    Movpad2Case{"len0_source", "ABC", 0, 4, "    "},
                    Movpad2Case{"null_source_len3", nullptr, 3, 4, "    "},
                    Movpad2Case{"negative_len", "ABC", -3, 4, "    "},
                    Movpad2Case{"w0", "ABC", 3, 0, ""},
                    Movpad2Case{"negative_width", "ABC", 3, -4, ""}),
    [](const auto& i) { return std::string(i.param.id); });

// The same two overlaps as for zumovpad, with the same expected bytes, since both routines must
// copy as if through a temporary.
TEST(Movpad2, OverlapBothDirections) {
    std::string fwd = "ABCDEFGH####";
    zumovpad2(fwd.data(), 5, fwd.data() + 2, 6);
    EXPECT_EQ(fwd, "ABABCDE ####");
    std::string back = "ABCDEFGH####";
    zumovpad2(back.data() + 2, 5, back.data(), 6);
    EXPECT_EQ(back, "CDEFG GH####");
}

// ---- zulentrim --------------------------------------------------------------------------------

struct LentrimCase {
    const char* id;
    const char* text;
    int64_t len;
    // Index of the last non-blank byte plus one, hence 0 for an all-blank text. In "A  B  " the
    // 'B' sits at index 3, which gives 4.
    int64_t want;
};

class Lentrim : public testing::TestWithParam<LentrimCase> {};

TEST_P(Lentrim, Trims) {
    const LentrimCase& c = GetParam();
    EXPECT_EQ(zulentrim(c.text, c.len), c.want);
}

// The texts of 16 to 18 bytes put the last non-blank at or near multiples of 8 and 16, where a
// scan working in blocks would change over to its remainder. Zero bytes count as text, so only
// real blanks are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lentrim,
    testing::Values(LentrimCase{"null", nullptr, 5, 0},
                    LentrimCase{"len0", "AB", 0, 0},
                    LentrimCase{"negative_len", "AB", -2, 0},
                    LentrimCase{"no_blanks", "ABCDEFGHIJ", 10, 10},
                    LentrimCase{"inner_blanks_kept", "A  B  ", 6, 4},
                    LentrimCase{"all_blank_17", "                 ", 17, 0},
                    LentrimCase{"two_then_16_blanks", "AB                ", 18, 2},
                    LentrimCase{"block_edge", "ABCDEFGH        ", 16, 8},
                    LentrimCase{"one_short_of_block", "ABCDEFG         ", 16, 7},
                    LentrimCase{"zero_bytes_are_not_blanks", "AB\0\0", 4, 4},
                    LentrimCase{"leading_blanks_only", "   A", 4, 4}),
    [](const auto& i) { return std::string(i.param.id); });

// Every length up to 40 and every position of the last non-blank byte, across block bounds.
TEST(Lentrim, AllPositionsAgreeWithByteScan) {
    // Starting last at -1 adds the all-blank text to each length, so a length n is checked n + 1
    // times.
    for (int n = 1; n <= 40; ++n)
        for (int last = -1; last < n; ++last) {
            std::string t(n, ' ');
            if (last >= 0) t[last] = 'x';
            EXPECT_EQ(zulentrim(t.data(), n), last + 1) << "n=" << n << " last=" << last;
        }
}

// ---- zujustify, zutrimlen -----------------------------------------------------------------------

struct JustifyCase {
    const char* id;
    std::string field;  // the field; its size is the width
    // The letter works in either case; with another value such as 'n' the text stays put and is
    // only measured.
    int mode;
    std::string want;   // the field afterwards
    int32_t n;          // non-blank length
    // Reported as 0 for an all-blank field even in right mode, where width minus length would give
    // the full width.
    int32_t start;      // start offset afterwards
};

class Justify : public testing::TestWithParam<JustifyCase> {};

TEST_P(Justify, MovesNonBlankPart) {
    const JustifyCase& c = GetParam();
    // The extra '#' sits directly behind the field and shows a write one byte past the width.
    std::string buf = c.field + "#";
    // No row expects -9, so an output that the call leaves unset fails the checks below.
    int32_t n = -9, start = -9;
    zujustify(buf.data(), static_cast<int32_t>(c.field.size()), c.mode, &n, &start);
    EXPECT_EQ(buf, c.want + "#");
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(start, c.start);
}

// Centering puts half of the spare blanks, rounded down, on the left. "   AB  " has width 7 and 2
// text bytes, so 5 are spare and the text starts at 2; "ABC   " has 3 spare and starts at 1. Right
// mode starts at width minus length, 7 - 2 = 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, Justify,
    testing::Values(JustifyCase{"center", "   AB  ", 'C', "  AB   ", 2, 2},
                    JustifyCase{"center_lower", "   AB  ", 'c', "  AB   ", 2, 2},
                    JustifyCase{"right", "   AB  ", 'R', "     AB", 2, 5},
                    JustifyCase{"right_lower", "   AB  ", 'r', "     AB", 2, 5},
                    JustifyCase{"left", "   AB  ", 'L', "AB     ", 2, 0},
                    JustifyCase{"left_lower", "   AB  ", 'l', "AB     ", 2, 0},
                    JustifyCase{"other_mode_in_place", "   AB  ", 'n', "   AB  ", 2, 3},
                    JustifyCase{"center_odd_spare_right", "ABC   ", 'C', " ABC  ", 3, 1},
                    JustifyCase{"center_from_right", "    ABC", 'C', "  ABC  ", 3, 2},
                    JustifyCase{"inner_blanks_kept", " A B ", 'L', "A B  ", 3, 0},
                    JustifyCase{"full_field", "ABCDE", 'R', "ABCDE", 5, 0},
                    JustifyCase{"all_blank", "     ", 'R', "     ", 0, 0},
                    JustifyCase{"all_blank_other_mode", "     ", 'n', "     ", 0, 0},
                    JustifyCase{"already_left", "AB   ", 'L', "AB   ", 2, 0},
                    JustifyCase{"long_right", "ABCDEFGHIJ          ", 'R',
                                "          ABCDEFGHIJ", 10, 10}),
    [](const auto& i) { return std::string(i.param.id); });

TEST(Justify, EmptyAndNegativeWidthReportZero) {
    char f[4] = {'#', '#', '#', '#'};
    int32_t n = -9, start = -9;
    zujustify(f, 0, 'R', &n, &start);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(start, 0);
    // Restores the marker values, as the zeros from the first call would otherwise satisfy the
    // next checks.
    n = start = -9;
    zujustify(f, -3, 'R', &n, &start);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(start, 0);
    // Covers both calls above: neither may touch the field when the width is zero or negative.
    EXPECT_EQ(std::string(f, 4), "####");
    zujustify(nullptr, 5, 'L', &n, &start);
    EXPECT_EQ(n, 0);
}

TEST(Justify, NullOutputsAllowed) {
    std::string f = "  AB";
    zujustify(f.data(), 4, 'L', nullptr, nullptr);
    EXPECT_EQ(f, "AB  ");
}

// The result is the non-blank length, while the shift happens in the caller's field: " AB "
// becomes "  AB" and gives 2.
TEST(Trimlen, JustifiesAndReturnsLength) {
    std::string f = " AB ";
    EXPECT_EQ(zutrimlen(f.data(), 4, 'r'), 2);
    EXPECT_EQ(f, "  AB");
    std::string b = "    ";
    EXPECT_EQ(zutrimlen(b.data(), 4, 'l'), 0);
}

// ---- zucatx -----------------------------------------------------------------------------------

struct CatxCase {
    const char* id;
    int32_t width;
    // An int, so that -1 can mean "no separator" beside the character values.
    int sep;
    std::string want;  // buffer head afterwards
    // Counts pieces and separators that fitted, not padding or the zero byte: "AB-CD" in width 8
    // gives 5.
    int32_t written;
};

class Catx : public testing::TestWithParam<CatxCase> {};

TEST_P(Catx, TwoPieces) {
    const CatxCase& c = GetParam();
    std::string buf = hashes();
    EXPECT_EQ(zucatx(buf.data(), c.width, c.sep, 2, "AB", 2, "CD", 2), c.written);
    EXPECT_EQ(buf, expect_buf(c.want));
}

// Output is cut at the width wherever that falls. At width 3 the separator is still written though
// nothing of "CD" fits, and at width 2 it is dropped. Width -4 holds one character less than width
// 4, because the zero byte takes the last place.
INSTANTIATE_TEST_SUITE_P(
    Cases, Catx,
    testing::Values(CatxCase{"sep_w5", 5, ' ', "AB CD", 5},
                    CatxCase{"sep_w3_no_room_for_second", 3, ' ', "AB ", 3},
                    CatxCase{"sep_w4_second_cut", 4, ' ', "AB C", 4},
                    CatxCase{"sep_w2_no_separator", 2, ' ', "AB", 2},
                    CatxCase{"sep_w1", 1, ' ', "A", 1},
                    CatxCase{"sep_w8_padded", 8, '-', "AB-CD   ", 5},
                    CatxCase{"nosep_w6", 6, -1, "ABCD  ", 4},
                    CatxCase{"zt_wm6", -6, ' ', "AB CD\0"s, 5},
                    CatxCase{"zt_wm4", -4, ' ', "AB \0"s, 3},
                    CatxCase{"zt_wm1", -1, ' ', "\0"s, 0},
                    CatxCase{"w0", 0, ' ', "", 0}),
    [](const auto& i) { return std::string(i.param.id); });

TEST(Catx, EmptyNullAndNegativePiecesStillGetSeparators) {
    std::string buf = hashes();
    // Four pieces need three separators, and the empty, null and negative-length ones add no text
    // of their own: one 'A' plus three commas makes 4. The cast gives the null piece the same
    // pointer type as the other texts.
    EXPECT_EQ(zucatx(buf.data(), 10, ',', 4, "A", 1, "", 0, static_cast<const char*>(nullptr), 3,
                     "B", -2),
              4);
    EXPECT_EQ(buf, expect_buf("A,,,      "));
}

TEST(Catx, NoPiecesGivesBlankField) {
    std::string buf = hashes();
    EXPECT_EQ(zucatx(buf.data(), 3, ' ', 0), 0);
    EXPECT_EQ(buf, expect_buf("   "));
}

TEST(Catx, ThreePiecesNoSeparatorAfterLast) {
    std::string buf = hashes();
    // 4 + 1 + 1 and two separators make 8. The zero byte follows at index 8, and the last three
    // bytes stay '#' although the width covers them.
    EXPECT_EQ(zucatx(buf.data(), -12, ' ', 3, "Step", 4, "3", 1, ":", 1), 8);
    EXPECT_EQ(buf, expect_buf("Step 3 :\0"s));
}

// ---- zusqueeze --------------------------------------------------------------------------------

struct SqueezeCase {
    const char* id;
    std::string text;  // the text, with its zero byte when len < 0
    // Any negative value selects the zero-terminated form; the rows use both -1 and -5.
    int32_t len;
    char c;
    std::string want;  // the text afterwards
    // A counted text reports its given length even after shrinking, because the freed tail is
    // blanked: "a  b   c" gives 8. A zero-terminated text reports its new length.
    int32_t result;
};

class Squeeze : public testing::TestWithParam<SqueezeCase> {};

TEST_P(Squeeze, Collapses) {
    const SqueezeCase& c = GetParam();
    std::string buf = c.text;
    EXPECT_EQ(zusqueeze(buf.data(), c.len, c.c), c.result);
    EXPECT_EQ(buf, c.want);
}

// The freed tail is filled with blanks whatever byte is squeezed, so "xxxx" becomes "x" and three
// blanks. The zero-terminated form only writes a new zero byte: "a--b---" turns into "a-b-" plus
// zero, and the two old dashes behind it remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, Squeeze,
    testing::Values(SqueezeCase{"blanks", "a  b   c", 8, ' ', "a b c   ", 8},
                    SqueezeCase{"leading_run", "  ab", 4, ' ', " ab ", 4},
                    SqueezeCase{"no_run", "abc", 3, ' ', "abc", 3},
                    SqueezeCase{"all_c", "xxxx", 4, 'x', "x   ", 4},
                    SqueezeCase{"other_byte_tail_blanked", "a--b---c", 8, '-', "a-b-c   ", 8},
                    SqueezeCase{"long_run", "a" + std::string(20, ' ') + "b", 22, ' ',
                                "a b" + std::string(19, ' '), 22},
                    SqueezeCase{"zt", "a--b---\0#"s, -1, '-', "a-b-\0--\0#"s, 4},
                    SqueezeCase{"zt_no_run", "abc\0"s, -5, '-', "abc\0"s, 3},
                    SqueezeCase{"zt_empty", "\0#"s, -1, ' ', "\0#"s, 0},
                    SqueezeCase{"len0", "a  b", 0, ' ', "a  b", 0}),
    [](const auto& i) { return std::string(i.param.id); });

// ---- zuitoa, zuitoar --------------------------------------------------------------------------

struct ItoaCase {
    const char* id;
    int32_t v;
    // Also supplies the expected result through its size, so the sign counts as a character.
    std::string want;
};

class Itoa : public testing::TestWithParam<ItoaCase> {};

TEST_P(Itoa, Digits) {
    const ItoaCase& c = GetParam();
    std::string buf = hashes();
    EXPECT_EQ(zuitoa(c.v, buf.data()), static_cast<int>(c.want.size()));
    EXPECT_EQ(buf, expect_buf(c.want));  // no terminator written
}

// INT_MIN is the case that breaks a plain negation, since 2147483648 does not fit in 32 signed
// bits. Its 11 characters are the longest output and still leave one '#' in the buffer.
INSTANTIATE_TEST_SUITE_P(Cases, Itoa,
                         testing::Values(ItoaCase{"zero", 0, "0"}, ItoaCase{"seven", 7, "7"},
                                         ItoaCase{"minus5", -5, "-5"},
                                         ItoaCase{"ten", 10, "10"},
                                         ItoaCase{"big", 123456, "123456"},
                                         ItoaCase{"max", INT_MAX, "2147483647"},
                                         ItoaCase{"min", INT_MIN, "-2147483648"},
                                         ItoaCase{"minus1", -1, "-1"}),
                         [](const auto& i) { return std::string(i.param.id); });

struct ItoarCase {
    const char* id;
    int32_t v;
    int32_t width;
    std::string want;  // buffer head afterwards
    int32_t result;
};

class Itoar : public testing::TestWithParam<ItoarCase> {};

TEST_P(Itoar, RightJustified) {
    const ItoarCase& c = GetParam();
    std::string buf = hashes();
    EXPECT_EQ(zuitoar(c.v, buf.data(), c.width), c.result);
    EXPECT_EQ(buf, expect_buf(c.want));
}

// The sign needs room too: -5 fits width 2, but -10 does not. A number that does not fit fills the
// field with '*' instead of losing digits. With a width of zero or less there is no field to fill,
// yet the status is still ZU_NOFIT.
INSTANTIATE_TEST_SUITE_P(
    Cases, Itoar,
    testing::Values(ItoarCase{"minus5_w2", -5, 2, "-5", 0},
                    ItoarCase{"minus10_w2", -10, 2, "**", ZU_NOFIT},
                    ItoarCase{"seven_w3", 7, 3, "  7", 0},
                    ItoarCase{"zero_w1", 0, 1, "0", 0},
                    ItoarCase{"fits_exactly", 12345, 5, "12345", 0},
                    ItoarCase{"too_wide", 123456, 5, "*****", ZU_NOFIT},
                    ItoarCase{"minus_w1", -1, 1, "*", ZU_NOFIT},
                    ItoarCase{"min_w11", INT_MIN, 11, "-2147483648", 0},
                    ItoarCase{"min_w10", INT_MIN, 10, "**********", ZU_NOFIT},
                    ItoarCase{"max_w12", INT_MAX, 12, "  2147483647", 0},
                    ItoarCase{"w0", 5, 0, "", ZU_NOFIT},
                    ItoarCase{"negative_width", 5, -3, "", ZU_NOFIT}),
    [](const auto& i) { return std::string(i.param.id); });

// The table compares against the symbol and would follow a changed constant; this check fixes the
// number itself.
TEST(Itoar, NoFitStatusValue) { EXPECT_EQ(static_cast<uint32_t>(ZU_NOFIT), 0x8000200Du); }

}  // namespace
