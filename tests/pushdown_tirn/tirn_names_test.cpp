// tirnpush's session names: locales and encodings found by their upper-case names (through the
// hash tables), and the limit it sends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "pushdown/tirnpush/tirninfo.h"
#include "pushdown/tirnpush/tirnnames.h"

TEST(TirnNames, Locales) {
    struct Case {
        const char* id;
        const char* name;
        int32_t expected;
    };
    // Zero means no match. The lookup doesn't fold case, so "de_de" misses and a caller must
    // upper-case first; "DE" and "DE_DEX" miss because a locale name has exactly five characters.
    // IW_IL and HE_IL are two names for one number, 69.
    const Case cases[] = {{"de-de", "DE_DE", 63},  {"iw-il", "IW_IL", 69}, {"he-il", "HE_IL", 69},
                          {"en-us", "EN_US", 52},  {"first", "AF_ZA", 1},  {"last", "PL_XX", 132},
                          {"sr-rs", "SR_RS", 98},  {"sh-yu", "SH_YU", 102}, {"unknown", "XX_XX", 0},
                          {"two-chars", "DE", 0},  {"six-chars", "DE_DEX", 0}, {"lower-case", "de_de", 0}};
    for (const Case& c : cases) EXPECT_EQ(tirnlocale(c.name, std::strlen(c.name)), c.expected) << c.id;
}

TEST(TirnNames, Encodings) {
    struct Case {
        const char* id;
        const char* name;
        int32_t expected;
    };
    // UTF-8 and UTF8 share number 20. Names run from 4 to 12 characters: FUJITSU-KANA sits at the
    // upper bound and "UTF" falls below the lower, while "UTF-" is long enough and yields 0
    // because a prefix is no match.
    const Case cases[] = {{"utf-8", "UTF-8", 20},       {"wlatin1", "WLATIN1", 62},  {"latin9", "LATIN9", 40},
                          {"sjis", "SJIS", 138},        {"thai", "THAI", 39},        {"big5", "BIG5", 123},
                          {"longest", "FUJITSU-KANA", 165}, {"last", "PC1098", 229}, {"utf8", "UTF8", 20},
                          {"three-chars", "UTF", 0},    {"unknown", "LATIN99", 0},   {"prefix", "UTF-", 0}};
    for (const Case& c : cases) EXPECT_EQ(tirnencoding(c.name, std::strlen(c.name)), c.expected) << c.id;
}

TEST(TirnNames, Limit) {
    // Limits from 2 to 128 lose their fraction, so 2.9 gives 2; anything else, NaN included,
    // becomes 128. Hence 1.5 gives 128, not 1.
    const std::pair<double, int32_t> cases[] = {{1.5, 128}, {200, 128}, {2.9, 2}, {128, 128}, {2, 2}, {-1, 128},
                                                {127.99, 127}, {std::nan(""), 128}};
    for (auto [limit, sent] : cases) EXPECT_EQ(tirnlimit(limit), sent) << limit;
}
