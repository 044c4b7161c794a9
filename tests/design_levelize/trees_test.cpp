// The host's trees over caller records (xavlins, xavllist), the balanced-tree extension vqeavl and
// the associative-array extension vqeaa, loaded by name as a module loads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/core/commands.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "zav/avltree.h"
#include "zav/rt_mem.h"
#include "zav/toolkit.h"
#include "zav/vqeaa.h"
#include "zav/vqeavl.h"

namespace {

// A record of the tests' trees: the head, then a 16-byte text key, a double and an int key.
struct Rec {
    // The head must stay the first member, because the tests cast freely between a node pointer
    // and a record pointer, which only works at offset 0.
    ZTRENODE head;
    char text[16];
    double num;
    int32_t ints[2];
};
constexpr int32_t kText = offsetof(Rec, text);
constexpr int32_t kNum = offsetof(Rec, num);
constexpr int32_t kInts = offsetof(Rec, ints);

ZRTMEM* mem() { return static_cast<ZRTMEM*>(zavh::hostVector()->rtn[ZRT_MEM]); }

// The key is padded with blanks and has no terminating zero. Text beyond 16 characters is cut, so
// two long texts that differ only after that point would make the same key.
Rec textRec(const std::string& t) {
    Rec r{};
    std::memset(r.text, ' ', 16);
    std::memcpy(r.text, t.data(), std::min<size_t>(16, t.size()));
    return r;
}

// The height of a tree and whether every balance matches the heights below it.
int height(const ZTRENODE* n, bool* ok) {
    if (!n) return 0;
    int l = height(n->left, ok), r = height(n->right, ok);
    // The balance is right height minus left height, so a node with only a right leaf must hold 1.
    // The flag is only ever cleared here, so the caller has to set it to true first.
    if (r - l != n->balance) *ok = false;
    return 1 + std::max(l, r);
}

class Trees : public ::testing::Test {
protected:
    void SetUp() override {
        zavh::hostInit();
        tk = zavh::toolkit();
    }
    void TearDown() override {
        for (void** e : loaded) vqExtensionUnload(e);
    }
    void** load(const std::u16string& name) {
        void** e = vqExtensionLoad(tk, name.data(), (int)name.size(), nullptr);
        // Only successful loads are recorded, so TearDown also unloads them when an ASSERT leaves
        // the test early.
        if (e) loaded.push_back(e);
        return e;
    }
    VQTOOLKIT* tk = nullptr;
    std::vector<void**> loaded;
};

}  // namespace

// xavlins keeps one record per key and a balanced tree; xavllist relinks it in key order.
TEST_F(Trees, HostInsertAndList) {
    std::vector<Rec> recs;
    std::mt19937 rng(7);
    // 500 draws from 300 possible keys guarantee at least 200 duplicates, and the fixed seed
    // repeats the same sequence on each run.
    for (int i = 0; i < 500; ++i) recs.push_back(textRec("k" + std::to_string(rng() % 300)));
    void* root = nullptr;
    std::vector<std::string> keys;
    for (Rec& r : recs) {
        // The tree links the records themselves, so recs is filled completely beforehand: growing
        // it now would move linked nodes. Getting our own address back means the key was new;
        // otherwise the result is the record that already holds it.
        void* got = mem()->xavlins(&root, &r, 16, kText);
        if (got == &r) keys.emplace_back(r.text, 16);
        else EXPECT_EQ(std::memcmp(static_cast<Rec*>(got)->text, r.text, 16), 0);
    }
    bool ok = true;
    int h = height(static_cast<ZTRENODE*>(root), &ok);
    EXPECT_TRUE(ok);
    // A balanced tree of n nodes is at most about 1.44 * log2(n + 2) high; 1.45 leaves a little
    // room.
    EXPECT_LE(h, 1.45 * std::log2((double)keys.size() + 2));
    std::sort(keys.begin(), keys.end());
    mem()->xavllist(&root);
    std::vector<std::string> listed;
    // After xavllist the root is the first record and left leads to the next one, so the height
    // check had to come before the relinking.
    for (auto* p = static_cast<ZTRENODE*>(root); p; p = p->left) listed.emplace_back(reinterpret_cast<Rec*>(p)->text, 16);
    EXPECT_EQ(listed, keys);
    void* empty = nullptr;
    mem()->xavllist(&empty);
    EXPECT_EQ(empty, nullptr);
}

// The extension's three key kinds, duplicates, look-up, the walk and the lock.
TEST_F(Trees, ExtensionKeysWalkAndLock) {
    void** ext = load(u"vqeavl");
    ASSERT_NE(ext, nullptr);
    struct Case {
        const char* id;
        VQAVLDESC desc;
    };
    const Case cases[] = {
        {"bytes", {16, kText, VQAVL_BYTES, 1}},
        {"double", {1, kNum, VQAVL_DOUBLE, 1}},
        {"int32", {2, kInts, VQAVL_INT32, 1}},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        VQAVL* t = nullptr;
        ASSERT_EQ(avlTreeNew(ext, &c.desc, &t), 0) << c.id;
        std::vector<Rec> recs(400);
        std::vector<std::tuple<std::string, double, int32_t, int32_t>> want;
        for (Rec& r : recs) {
            // Keys run from -75 to 74, so 400 records must repeat some. Text, double and int pair
            // each map one-to-one to k, so the same records count as duplicates for all three key
            // kinds.
            int k = (int)(rng() % 150) - 75;
            r = textRec(std::to_string(k));
            r.num = k * 0.5;
            // Division truncates toward zero, so -9 to 9 all share a first int of 0 and the second
            // int must decide: -7 gives (0, -7), 12 gives (1, 12).
            r.ints[0] = k / 10;
            r.ints[1] = k;
            ZTRENODE* got = avlIns(t, &r.head);
            if (got == &r.head) want.emplace_back(std::string(r.text, 16), r.num, r.ints[0], r.ints[1]);
        }
        EXPECT_EQ(t->count, (int64_t)want.size()) << c.id;
        std::vector<std::tuple<std::string, double, int32_t, int32_t>> walked;
        for (ZTRENODE* n = avlFirst(t); n; n = avlNext(t)) {
            Rec* r = reinterpret_cast<Rec*>(n);
            walked.emplace_back(std::string(r->text, 16), r->num, r->ints[0], r->ints[1]);
            Rec probe = *r;
            // The look-up runs in the middle of a walk whose position avlNext takes from the tree
            // alone, so it must not disturb that position. It must also return the linked node,
            // not the probe copy.
            EXPECT_EQ(avlFind(t, &probe.head), n) << c.id;
        }
        auto sorted = want;
        // Texts are distinct, so the tuple's first element settles the order: by characters, "10"
        // comes before "2".
        if (c.desc.kind == VQAVL_BYTES) std::sort(sorted.begin(), sorted.end());
        if (c.desc.kind == VQAVL_DOUBLE)
            std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return std::get<1>(a) < std::get<1>(b); });
        if (c.desc.kind == VQAVL_INT32)
            std::sort(sorted.begin(), sorted.end(),
                      [](auto& a, auto& b) { return std::make_pair(std::get<2>(a), std::get<3>(a)) < std::make_pair(std::get<2>(b), std::get<3>(b)); });
        EXPECT_EQ(walked, sorted) << c.id;
        Rec absent = textRec("absent");
        absent.num = 1e9;
        absent.ints[0] = absent.ints[1] = 1 << 30;
        EXPECT_EQ(avlFind(t, &absent.head), nullptr) << c.id;
        EXPECT_EQ(avlLockGet(t), 0);
        // The records belong to recs, so the root can simply be dropped while the lock is held.
        t->root = nullptr;
        EXPECT_EQ(avlLockPut(t), 0);
        EXPECT_EQ(avlFirst(t), nullptr);
        EXPECT_EQ(avlTreeFree(t), 0);
    }
}

// Doubles equal as numbers but with other bits are two keys: -0 and +0 each keep their record.
TEST_F(Trees, ExtensionDoublesByBits) {
    void** ext = load(u"vqeavl");
    ASSERT_NE(ext, nullptr);
    VQAVLDESC desc{1, kNum, VQAVL_DOUBLE, 1};
    VQAVL* t = nullptr;
    ASSERT_EQ(avlTreeNew(ext, &desc, &t), 0);
    Rec a{}, b{}, c{};
    a.num = 0.0;
    b.num = -0.0;
    c.num = 0.0;
    EXPECT_EQ(avlIns(t, &a.head), &a.head);
    EXPECT_EQ(avlIns(t, &b.head), &b.head);
    // The bits of c equal those of a, so the earlier record comes back.
    EXPECT_EQ(avlIns(t, &c.head), &a.head);
    avlTreeFree(t);
}

// Bad descriptors are refused; the test switch makes avlTreeNew fail as if out of memory.
TEST_F(Trees, ExtensionRefusalsAndFaults) {
    void** ext = load(u"vqeavl");
    ASSERT_NE(ext, nullptr);
    VQAVL* t = nullptr;
    // In turn: a zero key length, a key offset inside the head's links, an unknown key kind, and a
    // last field of 2.
    const VQAVLDESC bad[] = {{0, kText, VQAVL_BYTES, 1}, {4, 8, VQAVL_BYTES, 1}, {4, kText, 3, 1}, {4, kText, VQAVL_BYTES, 2}};
    for (const VQAVLDESC& d : bad) {
        EXPECT_EQ(avlTreeNew(ext, &d, &t), VQ_BADARG);
        EXPECT_EQ(t, nullptr);
    }
    VQAVLDESC ok{4, kText, VQAVL_BYTES, 1};
    // With "=2" the first creation still succeeds and the second one fails.
    ASSERT_EQ(vqeavlTestFaults(ext, "vqeavl.create=2"), 0);
    EXPECT_EQ(avlTreeNew(ext, &ok, &t), 0);
    VQAVL* u = nullptr;
    EXPECT_EQ(avlTreeNew(ext, &ok, &u), VQ_NOMEM);
    EXPECT_EQ(u, nullptr);
    EXPECT_EQ(vqeavlTestFaults(ext, "vqeavl.nosuch"), VQ_BADARG);
    ASSERT_EQ(vqeavlTestFaults(ext, ""), 0);
    avlTreeFree(t);
}

// Associative arrays: put, replace, get, absent keys, blank-padded short keys, refusals.
TEST_F(Trees, AssociativeArrays) {
    void** ext = load(u"vqeaa");
    ASSERT_NE(ext, nullptr);
    VQEAADESC desc{0, 0, 4, 8, 12, 2, 5, 0, 0};
    VQEAA* a = nullptr;
    ASSERT_EQ(eaaCreate(ext, &desc, &a), 0);
    for (int32_t k = 0; k < 1000; ++k) {
        std::string key = "v" + std::to_string(k);
        ASSERT_EQ(eaaPut(a, &k, key.data(), (int32_t)key.size()), 0);
    }
    EXPECT_EQ(a->count, 1000);
    int32_t v = -1;
    EXPECT_EQ(eaaGet(a, "v17     ", 8, &v), 1);
    EXPECT_EQ(v, 17);
    int32_t nine = 9;
    EXPECT_EQ(eaaPut(a, &nine, "v17", 3), 0);
    EXPECT_EQ(eaaGet(a, "v17", 3, &v), 1);
    EXPECT_EQ(v, 9);
    // Reset so that the next look-up can show that a miss leaves the output untouched.
    v = -1;
    EXPECT_EQ(eaaGet(a, "v1000", 5, &v), 0);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(eaaPut(a, &nine, "123456789", 9), VQ_BADARG);
    // An overlong key is an error for put but merely not found for get.
    EXPECT_EQ(eaaGet(a, "123456789", 9, &v), 0);
    EXPECT_EQ(eaaFree(a), 0);
    VQEAADESC bad = desc;
    bad.valsize = 0;
    EXPECT_EQ(eaaCreate(ext, &bad, &a), VQ_BADARG);
    // A memory bound of 1 kilobyte holds a few entries only.
    VQEAADESC small = desc;
    small.memory = 1;
    ASSERT_EQ(eaaCreate(ext, &small, &a), 0);
    int rc = 0;
    int32_t k = 0;
    for (; k < 100 && rc == 0; ++k) {
        std::string key = std::to_string(k);
        rc = eaaPut(a, &k, key.data(), (int32_t)key.size());
    }
    EXPECT_EQ(rc, VQ_NOMEM);
    // The loop still increments k after the failing put, so this requires the failure at key 98 or
    // earlier.
    EXPECT_LT(k, 100);
    eaaFree(a);
    ASSERT_EQ(vqeaaTestFaults(ext, "vqeaa.create"), 0);
    EXPECT_EQ(eaaCreate(ext, &desc, &a), VQ_NOMEM);
    ASSERT_EQ(vqeaaTestFaults(ext, ""), 0);
}
