// Case-blind and ordered comparison: zueqci, zucmpci, zucmppad, zucmpkey, and the hand-over of
// case-blind work to the host in multi-byte sessions.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "case_print.h"
#include "frame/support/textutil.h"
#include "text_host.h"

namespace {

using ::PrintTo;  // table cases print as their id

using namespace std::string_literals;

// Comparison of two texts padded with blanks to the same length, after mapping every byte:
// the reference that the block-wise routines must agree with.
template <class Map>
int64_t padded_reference(const std::string& a, const std::string& b, Map map) {
    // The longer length sets the range, so the tail of the longer text is compared with blanks and
    // not simply taken as greater.
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const uint8_t ca = map(i < a.size() ? static_cast<uint8_t>(a[i]) : uint8_t{' '});
        const uint8_t cb = map(i < b.size() ? static_cast<uint8_t>(b[i]) : uint8_t{' '});
        // The sign gives the order and the size gives the 1-based position of the first
        // difference. "AB" against "AB\x01" compares a blank with 01 at position 3 and returns 3.
        if (ca != cb) return ca < cb ? -static_cast<int64_t>(i + 1) : static_cast<int64_t>(i + 1);
    }
    return 0;
}

// Pairs of random texts, most of them sharing a prefix, over an alphabet with blanks, letters of
// both cases, Latin-1 letters and bytes below a blank and above 0x7F.
template <class F>
void for_random_pairs(F check) {
    // Written as a list of characters and not as a string literal, so sizeof counts exactly the 11
    // choices with no terminating zero. The blank stands twice to be drawn twice as often, which
    // makes blank tails common.
    static const char alphabet[] = {' ', ' ', 'A', 'a', 'B', 'b', '_', '\x01', '\xFF', '\xE9', '\xC9'};
    // The fixed seed repeats the same pairs on every run with the same library, so a failing pair
    // can be reproduced.
    std::mt19937 rng(20240611);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    for (int k = 0; k < 20000; ++k) {
        // Lengths run from 0 to 20, so the texts cover empty ones, parts of an 8-byte block and
        // more than two blocks.
        std::string a(pick(21), ' ');
        for (char& c : a) c = alphabet[pick(sizeof alphabet)];
        // Starting from a copy of a keeps a common prefix in three of the four variants; two
        // independent texts would nearly always differ in the first bytes and leave the later
        // blocks untested.
        std::string b = a;
        switch (pick(4)) {
        case 0: b.resize(pick(21), ' '); break;                   // blank tail or cut
        case 1: if (!b.empty()) b[pick(b.size())] = alphabet[pick(sizeof alphabet)]; break;
        case 2: b.append(pick(5), alphabet[pick(sizeof alphabet)]); break;
        // The only variant that shares nothing with a: resize adds zero bytes, and the loop then
        // replaces every byte.
        default: b.resize(pick(21)); for (char& c : b) c = alphabet[pick(sizeof alphabet)];
        }
        check(a, b);
    }
}

// ---- zueqci -----------------------------------------------------------------------------------

struct EqciCase {
    const char* id;
    const char* a;
    int32_t la;
    const char* b;
    int32_t lb;
    int want;
};

class Eqci : public testing::TestWithParam<EqciCase> {};

TEST_P(Eqci, SingleByteSession) {
    const EqciCase& c = GetParam();
    // The call counts in the host record are cleared first, so that the check for 0 below speaks
    // of this case alone.
    reset_host_calls();
    EXPECT_EQ(zueqci(c.a, c.la, c.b, c.lb), c.want);
    EXPECT_EQ(text_host().icmp.calls, 0);
}

// Lengths must match exactly here, unlike in zucmpci: "ab" and "AB " are unequal. The codes of [
// and { differ just in the bit 0x20 that separates ASCII letter cases, so folding by that bit
// would wrongly equate them. The 18-byte names reach past two 8-byte blocks, and the last of them
// differs only in its final byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, Eqci,
    testing::Values(EqciCase{"same_letters", "abc", 3, "ABC", 3, 1},
                    EqciCase{"differ", "abc", 3, "ABD", 3, 0},
                    EqciCase{"lengths_differ", "ab", 2, "abc", 3, 0},
                    EqciCase{"blank_padding_counts", "ab", 2, "AB ", 3, 0},
                    EqciCase{"both_empty", "", 0, "", 0, 1},
                    EqciCase{"both_null", nullptr, 0, nullptr, 0, 1},
                    EqciCase{"null_vs_text", nullptr, 3, "abc", 3, 0},
                    EqciCase{"latin1_by_table", "\xE9t\xE9", 3, "\xC9T\xC9", 3, 1},
                    EqciCase{"not_case_pair", "[", 1, "{", 1, 0},
                    EqciCase{"long_same_case", "longnamewithcase_x", 18, "longnamewithcase_x", 18, 1},
                    EqciCase{"long_mixed_case", "longnamewithcase_x", 18, "LONGNAMEWITHCASE_X", 18, 1},
                    EqciCase{"long_last_differs", "longnamewithcase_x", 18, "LONGNAMEWITHCASE_Y", 18, 0}),
    [](const auto& i) { return std::string(i.param.id); });

// ---- zucmpci ----------------------------------------------------------------------------------

struct CmpciCase {
    const char* id;
    std::string a;
    std::string b;
    // Signed 1-based position of the first difference after upper-casing and blank padding,
    // negative when a is lower.
    int want;
};

class Cmpci : public testing::TestWithParam<CmpciCase> {};

TEST_P(Cmpci, SingleByteSession) {
    const CmpciCase& c = GetParam();
    reset_host_calls();
    EXPECT_EQ(zucmpci(c.a.data(), static_cast<int32_t>(c.a.size()), c.b.data(),
                      static_cast<int32_t>(c.b.size()), nullptr),
              c.want);
    EXPECT_EQ(text_host().coll.calls, 0);
}

// In upper_cased_codes_order 'a' becomes 'A' (0x41), below '_' (0x5F), hence -1; the raw code 0x61
// would give 1. In tail_after_blanks the blanks at positions 3 to 5 match the padding of "ab", and
// X at position 6 decides. The tails with 01 sort below the padding blank, so the longer text is
// the lower one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Cmpci,
    testing::Values(CmpciCase{"abc_vs_ABD", "abc", "ABD", -3},
                    CmpciCase{"ab_vs_AB_blank", "ab", "AB ", 0},
                    CmpciCase{"abd_vs_ABC", "abd", "ABC", 3},
                    CmpciCase{"equal_case_blind", "Intercept", "INTERCEPT", 0},
                    CmpciCase{"longer_b_above", "AB", "abc", -3},
                    CmpciCase{"longer_a_above", "abc", "AB", 3},
                    CmpciCase{"longer_a_below_blank", "AB\x01"s, "ab", -3},
                    CmpciCase{"longer_b_below_blank", "ab", "AB\x01"s, 3},
                    CmpciCase{"tail_after_blanks", "AB   X", "ab", 6},
                    CmpciCase{"both_empty", "", "", 0},
                    CmpciCase{"empty_vs_blanks", "", "  ", 0},
                    CmpciCase{"empty_vs_text", "", " a", -2},
                    CmpciCase{"first_byte", "a", "B", -1},
                    CmpciCase{"upper_cased_codes_order", "a", "_", -1},
                    CmpciCase{"latin1_by_table", "\xE9", "\xC9", 0},
                    CmpciCase{"beyond_one_block", "longnamea", "LONGNAMEB", -9},
                    CmpciCase{"unsigned_bytes", "\xFF", "a", 1}),
    [](const auto& i) { return std::string(i.param.id); });

TEST(Cmpci, NullCountsAsEmpty) {
    // A null pointer overrides its length: the 4 is not used to read anything, and the empty text
    // equals two blanks through padding.
    EXPECT_EQ(zucmpci(nullptr, 4, "  ", 2, nullptr), 0);
    EXPECT_EQ(zucmpci("a", 1, nullptr, 0, nullptr), 1);
}

TEST(Cmpci, AgreesWithPaddedUpperCasedComparison) {
    // The reference maps through the host's own upper-case table, so the Latin-1 letters in the
    // random texts fold the same way on both sides.
    const uint8_t* up = text_host().upcase;
    for_random_pairs([&](const std::string& a, const std::string& b) {
        const int64_t want = padded_reference(a, b, [&](uint8_t c) { return up[c]; });
        ASSERT_EQ(zucmpci(a.data(), static_cast<int32_t>(a.size()), b.data(),
                          static_cast<int32_t>(b.size()), nullptr),
                  want)
            << "a=[" << a << "] b=[" << b << "]";
    });
}

// ---- zucmppad ---------------------------------------------------------------------------------

struct CmppadCase {
    const char* id;
    std::string a;
    std::string b;
    // Signed position as for zucmpci, but from the raw bytes, with no case mapping.
    int64_t want;
};

class Cmppad : public testing::TestWithParam<CmppadCase> {};

TEST_P(Cmppad, PaddedRawBytes) {
    const CmppadCase& c = GetParam();
    EXPECT_EQ(zucmppad(c.a.data(), static_cast<int64_t>(c.a.size()), c.b.data(),
                       static_cast<int64_t>(c.b.size())),
              c.want);
}

// The cases put the first difference in different 8-byte blocks: D against X at position 4, Q
// against Z at position 17. In long_blank_tail the C comes after 2 letters and 30 blanks, at
// position 33, so the blank tail has to be scanned to its end. 0x80 must sort above 0x7F, which a
// signed char comparison would reverse.
INSTANTIATE_TEST_SUITE_P(
    Cases, Cmppad,
    testing::Values(CmppadCase{"AB_vs_AB_two_blanks", "AB", "AB  ", 0},
                    CmppadCase{"ABC_vs_AB", "ABC", "AB", 3},
                    CmppadCase{"AB_vs_ABC", "AB", "ABC", -3},
                    CmppadCase{"equal", "ABCDEFGHIJ", "ABCDEFGHIJ", 0},
                    CmppadCase{"case_matters", "a", "A", 1},
                    CmppadCase{"unsigned_bytes", "\x80", "\x7F", 1},
                    CmppadCase{"differ_in_third_block", "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPZ", -17},
                    CmppadCase{"differ_in_first_block", "ABCDEFGHIJ", "ABCXEFGHIJ", -4},
                    CmppadCase{"empty_vs_text", "", "  A", -3},
                    CmppadCase{"text_vs_empty", "  A", "", 3},
                    CmppadCase{"empty_vs_low_byte", "", "\x01"s, 1},
                    CmppadCase{"both_empty", "", "", 0},
                    CmppadCase{"long_blank_tail", "AB", "AB" + std::string(30, ' ') + "C", -33},
                    CmppadCase{"long_all_blank_tail", "AB" + std::string(30, ' '), "AB", 0}),
    [](const auto& i) { return std::string(i.param.id); });

TEST(Cmppad, NullCountsAsEmpty) {
    EXPECT_EQ(zucmppad(nullptr, 5, "", 0), 0);
    EXPECT_EQ(zucmppad(nullptr, 5, " B", 2), -2);
    EXPECT_EQ(zucmppad("B", 1, nullptr, 3), 1);
    // A negative length counts as empty too, even with a valid pointer.
    EXPECT_EQ(zucmppad("B", -1, "", 0), 0);
}

// A byte below a blank in the longer text's tail used to order that text above the shorter
// one whatever its value, against the order of the empty-text case, so that "A" < "A\x01" but
// "A " > "A\x01" while "A" == "A ": a name tree compared with it could miss an equal key.
TEST(Cmppad, TailBelowBlankOrdersBelowShorterText) {
    EXPECT_EQ(zucmppad("AB\x01", 3, "AB", 2), -3);
    EXPECT_EQ(zucmppad("AB", 2, "AB\x01", 3), 3);
    // Only the sign of this result is used below, as a tree search would use it.
    const auto cmp = [](const std::string& x, const std::string& y) {
        return zucmppad(x.data(), static_cast<int64_t>(x.size()), y.data(),
                        static_cast<int64_t>(y.size()));
    };
    const std::string x = "A", y = "A\x01", z = "A ";
    // x and z are equal keys, so both must stand on the same side of y, whichever argument comes
    // first. Here both compare a blank with 01 at position 2 and lie above y.
    ASSERT_EQ(cmp(x, z), 0);
    EXPECT_EQ(cmp(x, y) > 0, cmp(z, y) > 0);
    EXPECT_EQ(cmp(y, x) > 0, cmp(y, z) > 0);
}

TEST(Cmppad, AgreesWithPaddedComparison) {
    for_random_pairs([](const std::string& a, const std::string& b) {
        // The identity map keeps the raw byte order, so the same reference serves both padded
        // routines.
        const int64_t want = padded_reference(a, b, [](uint8_t c) { return c; });
        ASSERT_EQ(zucmppad(a.data(), static_cast<int64_t>(a.size()), b.data(),
                           static_cast<int64_t>(b.size())),
                  want)
            << "a=[" << a << "] b=[" << b << "]";
    });
}

// ---- multi-byte sessions -----------------------------------------------------------------------

TEST(MultiByte, EqciHandsOverToHost) {
    // The session makes the host's case-blind routine answer 7. As zueqci gives 0 or 1 by itself
    // in the single-byte cases, a 7 proves that the host's answer came back unchanged.
    MultiByteSession mb(7, 0);
    EXPECT_EQ(zueqci("abc", 3, "ABC", 3), 7);
    const MbCall& c = text_host().icmp;
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(c.a, "abc");
    EXPECT_EQ(c.b, "ABC");
    // The host receives the texts with their given lengths, neither upper-cased nor padded
    // beforehand.
    EXPECT_EQ(c.la, 3);
    EXPECT_EQ(c.lb, 3);
    EXPECT_EQ(text_host().flags[ZRT_CORE], 1);  // the core sub-table was marked as used
}

TEST(MultiByte, EqciDifferentLengthsNeedNoHost) {
    // The host would answer 1, so the 0 can only come from the length check, which has to run
    // before the hand-over.
    MultiByteSession mb(1, 0);
    EXPECT_EQ(zueqci("abc", 3, "AB", 2), 0);
    EXPECT_EQ(text_host().icmp.calls, 0);
}

TEST(MultiByte, CmpciHandsOverToHostWithExtraWord) {
    // -42 cannot be a position in texts of at most 4 bytes, so it must be the host's own answer.
    MultiByteSession mb(0, -42);
    int extra = 0;
    EXPECT_EQ(zucmpci("ab", 2, "ABC ", 4, &extra), -42);
    const MbCall& c = text_host().coll;
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(c.a, "ab");
    EXPECT_EQ(c.b, "ABC ");
    EXPECT_EQ(c.la, 2);
    EXPECT_EQ(c.lb, 4);
    // The extra word travels as a pointer, so the host must get the caller's address and not that
    // of a copy.
    EXPECT_EQ(c.extra, &extra);
    EXPECT_EQ(text_host().icmp.calls, 0);
}

TEST(MultiByte, PaddedRawComparisonStaysLocal) {
    MultiByteSession mb(9, 9);
    // The raw codes decide even in a multi-byte session: 'a' is 0x61 and 'A' is 0x41, so the
    // result is 1 and not the 9 that both host routines are set to return.
    EXPECT_EQ(zucmppad("ab", 2, "AB", 2), 1);
    EXPECT_EQ(text_host().icmp.calls + text_host().coll.calls, 0);
}

TEST(MultiByte, SingleByteSessionCallsNoHostRoutine) {
    reset_host_calls();
    EXPECT_EQ(zueqci("abc", 3, "ABC", 3), 1);
    EXPECT_EQ(zucmpci("abc", 3, "ABD", 3, nullptr), -3);
    EXPECT_EQ(text_host().icmp.calls + text_host().coll.calls, 0);
    // In a single-byte session not even the mark on the core sub-table may be set, as it is when
    // zueqci hands over.
    EXPECT_EQ(text_host().flags[ZRT_CORE], 0);
}

// ---- zucmpkey ---------------------------------------------------------------------------------

constexpr uint64_t kMissDot = 0xFFFFD10000000000ull;    // .
// The order of missing values runs against their tags: D2 (._) is lowest, then D1 (.), then BE
// (.A) down to A5 (.Z).
constexpr uint64_t kMissUnder = 0xFFFFD20000000000ull;  // ._
constexpr uint64_t kMissA = 0xFFFFBE0000000000ull;      // .A
constexpr uint64_t kMissB = 0xFFFFBD0000000000ull;      // .B
constexpr uint64_t kMissY = 0xFFFFA60000000000ull;      // .Y
constexpr uint64_t kMissZ = 0xFFFFA50000000000ull;      // .Z

uint64_t bits(double d) { return std::bit_cast<uint64_t>(d); }

struct KeyDoubleCase {
    const char* id;
    // Keys are held as bits and not as doubles, so that the tag of a missing value and stray low
    // bits reach the record unchanged.
    uint64_t a;  // bits of the key in record a
    uint64_t b;  // bits of the key in record b
    int32_t want;
};

class KeyDouble : public testing::TestWithParam<KeyDoubleCase> {};

// Keys at an unaligned offset of a record.
TEST_P(KeyDouble, Orders) {
    const KeyDoubleCase& c = GetParam();
    // The key takes bytes 3 to 10 of the 16, so it is not aligned to 8 relative to the record
    // start and a plain double load would not do.
    unsigned char ra[16] = {}, rb[16] = {};
    std::memcpy(ra + 3, &c.a, 8);
    std::memcpy(rb + 3, &c.b, 8);
    EXPECT_EQ(zucmpkey(ra, rb, -1, 3), c.want);
    // Swapping the records must flip the sign, or a sort on these keys would be inconsistent. This
    // also covers the reverse of every case in the table.
    EXPECT_EQ(zucmpkey(rb, ra, -1, 3), -c.want);
}

// Only the tag counts among missing values, so a set lowest bit still leaves two of them equal.
// Infinity is treated as missing although its top bits are 7FF0: it sorts below -1e300 but after
// .Z. The two zeros differ in bits yet are equal as numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyDouble,
    testing::Values(KeyDoubleCase{"underscore_below_dot", kMissUnder, kMissDot, -1},
                    KeyDoubleCase{"dot_below_A", kMissDot, kMissA, -1},
                    KeyDoubleCase{"A_below_B", kMissA, kMissB, -1},
                    KeyDoubleCase{"Y_below_Z", kMissY, kMissZ, -1},
                    KeyDoubleCase{"Z_below_minus_1e300", kMissZ, bits(-1e300), -1},
                    KeyDoubleCase{"underscore_below_zero", kMissUnder, bits(0.0), -1},
                    KeyDoubleCase{"dot_equals_dot", kMissDot, kMissDot, 0},
                    KeyDoubleCase{"dot_low_bits_ignored", kMissDot, kMissDot | 1, 0},
                    KeyDoubleCase{"one_below_two", bits(1.0), bits(2.0), -1},
                    KeyDoubleCase{"minus_below_plus", bits(-3.5), bits(2.0), -1},
                    KeyDoubleCase{"signed_zeros_equal", bits(-0.0), bits(0.0), 0},
                    KeyDoubleCase{"equal_numbers", bits(0.1), bits(0.1), 0},
                    KeyDoubleCase{"infinity_is_missing", bits(INFINITY), bits(-1e300), -1},
                    KeyDoubleCase{"strays_after_Z", bits(INFINITY), kMissZ, 1}),
    [](const auto& i) { return std::string(i.param.id); });

TEST(KeyDouble, MissingOrderIsUnderscoreDotThenLetters) {
    std::vector<uint64_t> order = {kMissUnder, kMissDot};
    // The tags from BE down to A5 are the 26 letters .A to .Z; the shift by 40 puts the tag right
    // below the top 16 bits.
    for (unsigned tag = 0xBE; tag >= 0xA5; --tag)
        order.push_back(0xFFFF000000000000ull | (uint64_t{tag} << 40));
    order.push_back(bits(-1e300));
    order.push_back(bits(0.0));
    // Comparing neighbours covers the whole chain: 2 + 26 + 2 = 30 keys make 29 pairs, each of
    // which must give exactly -1.
    for (size_t i = 0; i + 1 < order.size(); ++i)
        EXPECT_EQ(zucmpkey(&order[i], &order[i + 1], -1, 0), -1) << "i=" << i;
}

struct KeyOtherCase {
    const char* id;
    std::string a;  // record a
    std::string b;  // record b
    // Selects the type of the key: 0 compares a 32-bit integer, a positive kind compares that many
    // raw bytes, and -1, used in the tests above, compares a double.
    int32_t kind;
    int32_t off;
    int32_t want;
};

class KeyOther : public testing::TestWithParam<KeyOtherCase> {};

TEST_P(KeyOther, Orders) {
    const KeyOtherCase& c = GetParam();
    EXPECT_EQ(zucmpkey(c.a.data(), c.b.data(), c.kind, c.off), c.want);
}

// A record with a 32-bit integer at offset 1.
std::string int_record(int32_t v) {
    // One filler byte and then the 4 bytes of the integer, so the key is misaligned within the
    // record.
    std::string r(5, 'x');
    std::memcpy(r.data() + 1, &v, 4);
    return r;
}

// The results are just -1, 0 or 1, not positions as in zucmppad: "abc" and "abd" give -1 although
// they differ at the third byte. With kind 2 the X and Y in third place are not looked at. In
// int_extremes a subtraction of the keys would overflow and could give the wrong sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyOther,
    testing::Values(KeyOtherCase{"int_below", int_record(-5), int_record(3), 0, 1, -1},
                    KeyOtherCase{"int_above", int_record(7), int_record(-7), 0, 1, 1},
                    KeyOtherCase{"int_equal", int_record(7), int_record(7), 0, 1, 0},
                    KeyOtherCase{"int_extremes", int_record(INT_MIN), int_record(INT_MAX), 0, 1, -1},
                    KeyOtherCase{"bytes_unsigned", "..ab\x80", "..ab\x7F", 3, 2, 1},
                    KeyOtherCase{"bytes_below", "abc", "abd", 3, 0, -1},
                    KeyOtherCase{"bytes_only_kind_count", "abX", "abY", 2, 0, 0},
                    KeyOtherCase{"bytes_blank_padded_texts", "AB  ", "AB  ", 4, 0, 0}),
    [](const auto& i) { return std::string(i.param.id); });

}  // namespace
