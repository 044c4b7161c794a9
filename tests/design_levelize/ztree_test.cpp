// The design's balanced trees (ztrebld, ztrefind, ZTREORD, ztreordf), the key sort of the level
// ordering, the level look-up of a formatted value and the range of a continuous variable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../design/design_host.h"
#include "design/desrec.h"
#include "design/lvobs.h"
#include "design/lvorder.h"
#include "design/lvtpass.h"
#include "design/lvtypes.h"
#include "design/ztree.h"
#include "zav/missing.h"

using namespace dtest;

namespace {

// A record with an int key and a double key behind the head.
struct Rec {
    ZTRENODE head;
    int32_t key;
    int32_t pad;
    double num;
};
constexpr int32_t kKey = offsetof(Rec, key);
constexpr int32_t kNum = offsetof(Rec, num);

int32_t byKey(const void* a, const void* b, int32_t, int32_t pos) {
    int32_t x, y;
    std::memcpy(&x, static_cast<const char*>(a) + pos, 4);
    std::memcpy(&y, static_cast<const char*>(b) + pos, 4);
    return x < y ? -1 : x > y ? 1 : 0;
}

// An ordering that contradicts itself: its fourth answer after a reset says "equal".
int g_calls = 0;
int32_t flaky(const void* a, const void* b, int32_t len, int32_t pos) {
    return ++g_calls == 4 ? 0 : byKey(a, b, len, pos);
}

int heightOf(const ZTRENODE* n) { return n ? 1 + std::max(heightOf(n->left), heightOf(n->right)) : 0; }

// Walk a tree with ZTREORD: the keys in order.
std::vector<int32_t> walk(void* root) {
    std::vector<int32_t> keys;
    for (void* r = ZTREORD(root); r; r = ZTREORD(root)) keys.push_back(static_cast<Rec*>(r)->key);
    return keys;
}

}  // namespace

// Insertion into an empty tree, a repeated key, keys 1..7 ascending (height 3, walked in order),
// a one-record walk, an early close that restores the root, a null root.
TEST(ZTree, InsertFindAndWalk) {
    useHost();
    zavh::runStep("KORVA", [] {
        std::vector<Rec> r(8);
        void* root = nullptr;
        r[0].key = 4;
        EXPECT_EQ(ztrebld(&root, &r[0], 0, kKey, byKey), &r[0]);
        EXPECT_EQ(root, &r[0]);
        EXPECT_EQ(r[0].head.left, nullptr);
        r[1].key = 4;
        EXPECT_EQ(ztrebld(&root, &r[1], 0, kKey, byKey), &r[0]);
        EXPECT_EQ(walk(root), std::vector<int32_t>({4}));
        EXPECT_EQ(static_cast<Rec*>(root)->head.left, nullptr);
        EXPECT_EQ(static_cast<Rec*>(root)->head.balance, 0);

        void* seven = nullptr;
        for (int i = 1; i <= 7; ++i) {
            r[(size_t)i].key = i;
            ASSERT_EQ(ztrebld(&seven, &r[(size_t)i], 0, kKey, byKey), &r[(size_t)i]);
        }
        EXPECT_EQ(heightOf(static_cast<ZTRENODE*>(seven)), 3);
        EXPECT_EQ(walk(seven), std::vector<int32_t>({1, 2, 3, 4, 5, 6, 7}));
        Rec probe{};
        probe.key = 5;
        EXPECT_EQ(ztrefind(&seven, &probe, 0, kKey, byKey), &r[5]);
        probe.key = 9;
        EXPECT_EQ(ztrefind(&seven, &probe, 0, kKey, byKey), nullptr);

        // An early close restores the root's links and balance.
        auto* top = static_cast<Rec*>(seven);
        ZTRENODE saved = top->head;
        EXPECT_NE(ZTREORD(seven), nullptr);
        EXPECT_EQ(top->head.balance, ZTRE_WALKING);
        ztreordf(seven);
        EXPECT_EQ(top->head.left, saved.left);
        EXPECT_EQ(top->head.balance, saved.balance);
        ztreordf(seven);   // nothing open: no effect
        EXPECT_EQ(walk(seven), std::vector<int32_t>({1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(ZTREORD(nullptr), nullptr);
    });
}

// Double keys compare by their difference: a missing value equals the first record met.
TEST(ZTree, DoubleKeysWithAMissingValue) {
    useHost();
    zavh::runStep("KORVA", [] {
        std::vector<Rec> r(3);
        void* root = nullptr;
        r[0].num = 2.5;
        r[1].num = 1.0;
        r[2].num = zavmiss::value('.');
        EXPECT_EQ(ztrebld(&root, &r[0], 0, kNum, nullptr), &r[0]);
        EXPECT_EQ(ztrebld(&root, &r[1], 0, kNum, nullptr), &r[1]);
        EXPECT_EQ(ztrebld(&root, &r[2], 0, kNum, nullptr), &r[0]);
    });
}

// An ordering that contradicts itself is an internal error and gives null.
TEST(ZTree, InconsistentCompare) {
    useHost();
    LogCapture log;
    zavh::runStep("KORVA", [] {
        // Keys 1 and 2 make a root leaning right; inserting 3 descends with two answers, compares
        // with the root, and meets 2 again in the balance pass, where the fourth answer is "equal".
        std::vector<Rec> r(3);
        void* root = nullptr;
        r[0].key = 1;
        r[1].key = 2;
        r[2].key = 3;
        ztrebld(&root, &r[0], 0, kKey, byKey);
        ztrebld(&root, &r[1], 0, kKey, byKey);
        g_calls = 0;
        EXPECT_EQ(ztrebld(&root, &r[2], 0, kKey, flaky), nullptr);
    });
    EXPECT_TRUE(log.has("ztrebld: invalid compare")) << log.all();
}

// The key sort: equal frequencies are never swapped directly, so the order of the example
// (levels a 1, b 3, c 3 in text order) is b, c, a descending and a, b, c ascending.
TEST(LevelOrder, KeySortOfTheFrequencies) {
    struct Case {
        const char* id;
        std::vector<int64_t> freq;
        const char* spec;
        std::vector<int32_t> order;
    };
    const Case cases[] = {
        {"example-descending", {1, 3, 3}, "-L", {1, 2, 0}},
        {"example-ascending", {1, 3, 3}, "L", {0, 1, 2}},
        {"all-equal", {2, 2, 2, 2}, "-L", {0, 1, 2, 3}},
        {"ties-after-gaps", {1, 5, 5, 1, 5}, "-L", {2, 1, 4, 3, 0}},
        {"large-counts", {3000000000LL, 1, 2147483648LL}, "-L", {0, 2, 1}},
        {"single", {7}, "-L", {0}},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> keys = c.freq;
        std::vector<int32_t> idx(keys.size());
        for (size_t i = 0; i < idx.size(); ++i) idx[i] = (int32_t)i;
        zlvmsort(keys.data(), (int64_t)keys.size(), idx.data(), c.spec, nullptr, 8, 8);
        EXPECT_EQ(idx, c.order) << c.id;
    }
}

// zlvtfind finds every level of variables of 1, 6 and 7 or more levels (bisection, then scan),
// left-justifies the text it is given, and answers -1 for a text that is not a level.
TEST(LevelOrder, LevelLookUp) {
    for (int n : {1, 6, 7, 40}) {
        std::vector<std::string> texts;
        for (int k = 0; k < n; ++k) texts.push_back(std::string(1, (char)('A' + (k * 7) % 26)) + std::to_string(k));
        std::vector<std::string> sorted = texts;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::vector<char>> fields;
        std::vector<char*> sortp;
        std::vector<int32_t> map;
        for (auto& s : sorted) {
            fields.emplace_back(16, ' ');
            std::memcpy(fields.back().data(), s.data(), s.size());
            map.push_back((int32_t)(std::find(texts.begin(), texts.end(), s) - texts.begin()));
        }
        for (auto& f : fields) sortp.push_back(f.data());
        ZDESVAR v{};
        v.keyw = 16;
        v.nlev = n;
        v.levsort = sortp.data();
        v.levsortix = map.data();
        for (int k = 0; k < n; ++k) {
            char t[16];
            std::memset(t, ' ', 16);
            std::memcpy(t + 3, texts[(size_t)k].data(), texts[(size_t)k].size());
            EXPECT_EQ(zlvtfind(nullptr, &v, t), k) << n << " " << texts[(size_t)k];
        }
        char none[16];
        std::memset(none, ' ', 16);
        std::memcpy(none, "ZZZ", 3);
        EXPECT_EQ(zlvtfind(nullptr, &v, none), -1) << n;
    }
}

// zlvmid: no value (0, the output untouched), a constant (1), a range (2).
TEST(LevelOrder, MidpointAndHalfWidth) {
    ZLVTCTX c{};
    double mins[3] = {1.7976931348623157e308, 4.0, -2.0};
    double maxs[3] = {-1.7976931348623157e308, 4.0, 10.0};
    c.minv = mins;
    c.maxv = maxs;
    double out[2] = {-9, -9};
    EXPECT_EQ(zlvmid(nullptr, &c, nullptr, 0, out), 0);
    EXPECT_EQ(out[0], -9);
    EXPECT_EQ(zlvmid(nullptr, &c, nullptr, 1, out), 1);
    EXPECT_EQ(out[0], 4.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(zlvmid(nullptr, &c, nullptr, 2, out), 2);
    EXPECT_EQ(out[0], 4.0);
    EXPECT_EQ(out[1], 6.0);
}
