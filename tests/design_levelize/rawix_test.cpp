// The raw-value index of the levelization: keys of 1 to 8 bytes held in the slot word and longer
// keys held with their hash, across the growth steps (16, 32, 64, ... slots at half load); bytes
// decide (0 and -0, texts differing in a trailing blank are two keys); counted weights reach their
// nodes once; an index that cannot grow stays whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "design/lvrawix.h"

namespace {

// The test allocator: zero-filled blocks from malloc, failing once the budget of blocks is spent.
struct Budget {
    int64_t blocks = 1 << 30;   // blocks still to be had
    int64_t live = 0;           // blocks given and not returned
};
void* take(void* ctx, int64_t n) {
    auto* b = static_cast<Budget*>(ctx);
    if (b->blocks-- <= 0) return nullptr;
    ++b->live;
    return std::calloc(1, (size_t)n);
}
void give(void* ctx, void* p) {
    --static_cast<Budget*>(ctx)->live;
    std::free(p);
}

// Key k of len bytes: distinct for distinct k, with a tail of blanks past 8 bytes.
std::string keyOf(int64_t k, int32_t len) {
    std::string s((size_t)len, ' ');
    std::memcpy(s.data(), &k, (size_t)std::min<int32_t>(len, 8));
    return s;
}

}  // namespace

TEST(RawIndex, FilesAndFindsAcrossGrowth) {
    struct Case {
        const char* id;
        int32_t keylen;
        int64_t keys;
    };
    // Key counts around the growth points: 8/9 (16 slots), 16/17, 32/33, and many.
    const Case cases[] = {{"byte/8", 1, 8},     {"byte/9", 1, 9},      {"num/16", 8, 16},   {"num/17", 8, 17},
                          {"num/33", 8, 33},    {"num/5000", 8, 5000}, {"text3/200", 3, 200}, {"text12/32", 12, 32},
                          {"text12/33", 12, 33}, {"text40/3000", 40, 3000}};
    for (const Case& c : cases) {
        Budget b;
        ZLVRAWIX x;
        ASSERT_TRUE(zlvrxinit(&x, c.keylen, &take, &give, &b)) << c.id;
        const int64_t n = c.keys;
        std::vector<int64_t> nodes((size_t)n);
        for (int64_t k = 0; k < n; ++k) {
            const std::string key = keyOf(k, c.keylen);
            ASSERT_EQ(zlvrxfind(&x, key.data()), -1) << c.id << " " << k;
            ASSERT_TRUE(zlvrxadd(&x, key.data(), &nodes[(size_t)k])) << c.id;
        }
        EXPECT_EQ(x.count, n) << c.id;
        EXPECT_LE(2 * x.count, x.mask + 1) << c.id;
        for (int64_t k = 0; k < n; ++k) {
            const std::string key = keyOf(k, c.keylen);
            const int64_t s = zlvrxfind(&x, key.data());
            ASSERT_GE(s, 0) << c.id << " " << k;
            EXPECT_EQ(x.nodes[s], &nodes[(size_t)k]) << c.id << " " << k;
            EXPECT_EQ(x.slots[s].tally, 1) << c.id;
        }
        EXPECT_EQ(zlvrxfind(&x, keyOf(n, c.keylen).data()), -1) << c.id;
        zlvrxfree(&x);
        EXPECT_EQ(b.live, 0) << c.id;
    }
}

// Bytes decide: 0 and -0 are two keys, as are texts that differ only in a trailing blank or a
// byte past the hash's first word.
TEST(RawIndex, BytesDecide) {
    Budget b;
    ZLVRAWIX num, text;
    ASSERT_TRUE(zlvrxinit(&num, 8, &take, &give, &b));
    ASSERT_TRUE(zlvrxinit(&text, 12, &take, &give, &b));
    int n1 = 0, n2 = 0;
    const double zero = 0.0, negzero = -0.0;
    ASSERT_TRUE(zlvrxadd(&num, &zero, &n1));
    EXPECT_EQ(zlvrxfind(&num, &negzero), -1);
    ASSERT_TRUE(zlvrxadd(&num, &negzero, &n2));
    EXPECT_EQ(num.nodes[zlvrxfind(&num, &zero)], &n1);
    EXPECT_EQ(num.nodes[zlvrxfind(&num, &negzero)], &n2);
    ASSERT_TRUE(zlvrxadd(&text, "abcdefghij  ", &n1));
    EXPECT_EQ(zlvrxfind(&text, "abcdefghij x"), -1);
    EXPECT_EQ(zlvrxfind(&text, "abcdefghi   "), -1);
    EXPECT_GE(zlvrxfind(&text, "abcdefghij  "), 0);
    zlvrxfree(&num);
    zlvrxfree(&text);
    EXPECT_EQ(b.live, 0);
}

// Weights counted in the slots reach their nodes once; a cleared index forgets its keys.
TEST(RawIndex, FlushAndClear) {
    Budget b;
    ZLVRAWIX x;
    ASSERT_TRUE(zlvrxinit(&x, 8, &take, &give, &b));
    int64_t freq[40] = {};
    for (int64_t k = 0; k < 40; ++k) ASSERT_TRUE(zlvrxadd(&x, &k, &freq[k]));
    for (int64_t k = 0; k < 40; ++k)
        for (int64_t r = 0; r < k % 4; ++r) x.slots[zlvrxfind(&x, &k)].tally += 3000000000LL;
    auto add = [](void* node, int64_t w) { *static_cast<int64_t*>(node) += w; };
    zlvrxflush(&x, add);
    zlvrxflush(&x, add);
    for (int64_t k = 0; k < 40; ++k) EXPECT_EQ(freq[k], (k % 4) * 3000000000LL) << k;
    zlvrxclear(&x);
    EXPECT_EQ(x.count, 0);
    for (int64_t k = 0; k < 40; ++k) EXPECT_EQ(zlvrxfind(&x, &k), -1) << k;
    const int64_t k = 7;
    ASSERT_TRUE(zlvrxadd(&x, &k, &freq[0]));
    EXPECT_EQ(x.nodes[zlvrxfind(&x, &k)], &freq[0]);
    zlvrxfree(&x);
    EXPECT_EQ(b.live, 0);
}

// An index whose growth cannot get its arrays refuses the key and keeps every key it had.
TEST(RawIndex, GrowthFailureKeepsTheIndex) {
    for (int32_t keylen : {8, 20}) {
        Budget b;
        ZLVRAWIX x;
        ASSERT_TRUE(zlvrxinit(&x, keylen, &take, &give, &b));
        int node = 0;
        for (int64_t k = 0; k < 8; ++k) ASSERT_TRUE(zlvrxadd(&x, keyOf(k, keylen).data(), &node));
        b.blocks = 1;   // the slots of the grown index, but not its nodes
        EXPECT_FALSE(zlvrxadd(&x, keyOf(8, keylen).data(), &node)) << keylen;
        EXPECT_EQ(b.live, keylen > 8 ? 3 : 2) << keylen;
        EXPECT_EQ(x.count, 8);
        EXPECT_EQ(x.mask, 15);
        for (int64_t k = 0; k < 8; ++k) EXPECT_GE(zlvrxfind(&x, keyOf(k, keylen).data()), 0) << k;
        EXPECT_EQ(zlvrxfind(&x, keyOf(8, keylen).data()), -1);
        b.blocks = 1 << 20;
        EXPECT_TRUE(zlvrxadd(&x, keyOf(8, keylen).data(), &node));
        EXPECT_EQ(x.mask, 31);
        zlvrxfree(&x);
        EXPECT_EQ(b.live, 0) << keylen;
    }
}
