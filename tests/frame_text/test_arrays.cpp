// Arrays of host doubles and small numbers: zuanymiss, zuendmark, zurepl, zuputcnt, zumax,
// zumin2.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "case_print.h"
#include "frame/support/textutil.h"

namespace {

using ::PrintTo;  // table cases print as their id

double from_bits(uint64_t b) { return std::bit_cast<double>(b); }

// A host missing value has FFFF in its top 16 bits and a tag in the next byte that says which one
// it is, such as D1 for the ordinary one.
const double kDot = from_bits(0xFFFFD10000000000ull);    // ordinary missing value
const double kUnder = from_bits(0xFFFFD20000000000ull);  // ._
const double kMissA = from_bits(0xFFFFBE0000000000ull);  // .A
// This NaN and the next one separate the two routines: zuanymiss counts them as missing, zuendmark
// does not, because their top 16 bits are not FFFF.
const double kQNaN = from_bits(0x7FF8000000000000ull);   // a NaN that is not a host missing value
const double kNegQNaN = from_bits(0xFFF8000000000000ull);  // top 16 bits FFF8
const double kTopOnes = from_bits(0xFFFF000000000001ull);  // top 16 bits FFFF, odd tag

struct ArrayCase {
    const char* id;
    std::vector<double> x;
    int64_t n;  // count passed (may differ from the size)
    int anymiss;
    // Wanted result of zuendmark. Wherever it is 1, the marked value is the last one counted.
    int endmark;
};

class MissingTests : public testing::TestWithParam<ArrayCase> {};

TEST_P(MissingTests, AnyMissAndEndMark) {
    const ArrayCase& c = GetParam();
    EXPECT_EQ(zuanymiss(c.x.data(), c.n), c.anymiss);
    EXPECT_EQ(zuendmark(c.x.data(), c.n), c.endmark);
}

// The count bounds the reading, not the vector: dot_beyond_count passes 2 for {1, 2, .}, so the
// missing third element goes unseen, and counts of 0 or -1 give 0 for both routines. Infinities
// are not NaNs and count as numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingTests,
    testing::Values(ArrayCase{"numbers", {1.0, -2.0, 3.5}, 3, 0, 0},
                    ArrayCase{"count0", {kDot}, 0, 0, 0},
                    ArrayCase{"count_negative", {kDot}, -1, 0, 0},
                    ArrayCase{"dot_last", {1.0, 2.0, kDot}, 3, 1, 1},
                    ArrayCase{"dot_beyond_count", {1.0, 2.0, kDot}, 2, 0, 0},
                    ArrayCase{"underscore", {kUnder}, 1, 1, 1},
                    ArrayCase{"letter_A", {0.0, kMissA}, 2, 1, 1},
                    ArrayCase{"infinities_are_numbers", {INFINITY, -INFINITY}, 2, 0, 0},
                    ArrayCase{"plain_nan", {kQNaN}, 1, 1, 0},
                    ArrayCase{"negative_nan_fff8", {kNegQNaN}, 1, 1, 0},
                    ArrayCase{"top_ones_odd_tag", {kTopOnes}, 1, 1, 1},
                    ArrayCase{"large_finite", {1e308, -1e308, 5e-324}, 3, 0, 0}),
    [](const auto& i) { return std::string(i.param.id); });

TEST(Repl, EightByteValues) {
    // Six slots for four copies: the last two must keep their -1.0, which shows that nothing is
    // written past the count.
    std::vector<double> out(6, -1.0);
    const double v = 2.5;
    zurepl(&v, 8, out.data(), 4);
    EXPECT_EQ(out, (std::vector<double>{2.5, 2.5, 2.5, 2.5, -1.0, -1.0}));
}

TEST(Repl, EightByteValuesUnaligned) {
    // Three values of 8 bytes plus one leading byte, so that every copy lands on an odd offset
    // from the start of the buffer; the leading byte must stay 0.
    unsigned char buf[8 * 3 + 1] = {};
    const double v = from_bits(0xFFFFD10000000000ull);
    zurepl(&v, 8, buf + 1, 3);
    EXPECT_EQ(buf[0], 0);
    for (int i = 0; i < 3; ++i) {
        // The value is copied out because it may be misaligned, and compared as bits because a
        // missing value is a NaN and never equals itself.
        uint64_t b;
        std::memcpy(&b, buf + 1 + 8 * i, 8);
        EXPECT_EQ(b, 0xFFFFD10000000000ull);
    }
}

struct ReplCase {
    const char* id;
    std::string value;
    int32_t width;
    int64_t n;
    std::string want;  // the 10-byte destination afterwards
};

// The instantiation prefix makes this suite Cases/Repl, so it does not clash with the plain Repl
// tests above, which use another fixture.
class Repl : public testing::TestWithParam<ReplCase> {};

TEST_P(Repl, Copies) {
    const ReplCase& c = GetParam();
    // The untouched '#' bytes show where writing stopped: 3 copies of 3 bytes fill 9 of the 10 and
    // leave one.
    std::string out(10, '#');
    zurepl(c.value.data(), c.width, out.data(), c.n);
    EXPECT_EQ(out, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Repl,
    testing::Values(ReplCase{"three_bytes", "abc", 3, 3, "abcabcabc#"},
                    ReplCase{"one_byte", "z", 1, 4, "zzzz######"},
                    ReplCase{"four_bytes", "wxyz", 4, 2, "wxyzwxyz##"},
                    ReplCase{"count0", "abc", 3, 0, "##########"},
                    ReplCase{"count_negative", "abc", 3, -2, "##########"},
                    ReplCase{"width0", "abc", 0, 3, "##########"}),
    [](const auto& i) { return std::string(i.param.id); });

struct PutcntCase {
    const char* id;
    // The high-order bytes of a double, lowest first; the bytes cut off count as zero. {00, 59,
    // 40} stands for 0x4059000000000000, which is 100.0.
    std::vector<unsigned char> stored;
    int32_t n;
    double want;
};

class Putcnt : public testing::TestWithParam<PutcntCase> {};

TEST_P(Putcnt, Widens) {
    const PutcntCase& c = GetParam();
    double d = -7.0;  // overwritten whole
    EXPECT_EQ(zuputcnt(c.stored.data(), c.n, &d), 0);
    // Compared as bits because the missing_4 case yields a NaN, which would fail an ordinary
    // comparison even when right.
    EXPECT_EQ(std::bit_cast<uint64_t>(d), std::bit_cast<uint64_t>(c.want));
}

// The count is held to the range 0 to 8: 0 and -3 give 0.0 without using the stored byte, and 9
// reads just the 8 bytes there are.
INSTANTIATE_TEST_SUITE_P(
    Cases, Putcnt,
    testing::Values(PutcntCase{"hundred_3", {0x00, 0x59, 0x40}, 3, 100.0},
                    PutcntCase{"one_2", {0xF0, 0x3F}, 2, 1.0},
                    PutcntCase{"full_8", {0, 0, 0, 0, 0, 0, 0x0A, 0x40}, 8, 3.25},
                    PutcntCase{"missing_4", {0x00, 0xD1, 0xFF, 0xFF}, 4, from_bits(0xFFFFD10000000000ull)},
                    PutcntCase{"n0", {0x40}, 0, 0.0},
                    PutcntCase{"n_negative", {0x40}, -3, 0.0},
                    PutcntCase{"n_above_8_reads_8", {0, 0, 0, 0, 0, 0, 0x0A, 0x40}, 9, 3.25}),
    [](const auto& i) { return std::string(i.param.id); });

struct MaxMinCase {
    const char* id;
    int32_t a, b, max, min;
};

class MaxMin : public testing::TestWithParam<MaxMinCase> {};

TEST_P(MaxMin, Picks) {
    const MaxMinCase& c = GetParam();
    EXPECT_EQ(zumax(c.a, c.b), c.max);
    EXPECT_EQ(zumin2(c.a, c.b), c.min);
}

// The extremes case rules out picking by the sign of a - b, since INT_MIN - INT_MAX overflows.
INSTANTIATE_TEST_SUITE_P(Cases, MaxMin,
                         testing::Values(MaxMinCase{"ordered", 1, 2, 2, 1},
                                         MaxMinCase{"reversed", 5, -5, 5, -5},
                                         MaxMinCase{"equal", 3, 3, 3, 3},
                                         MaxMinCase{"extremes", INT_MIN, INT_MAX, INT_MAX, INT_MIN}),
                         [](const auto& i) { return std::string(i.param.id); });

}  // namespace
