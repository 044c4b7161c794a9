// The balanced-tree extension vqeavl, loaded by name as a module loads it: removal with
// rebalancing and look-up with neighbours against std::map, the caller's ordering with its
// context, trees of the caller's routines (which form runs, what they are handed), the lock's two
// modes and a tree shared by several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "host/core/commands.h"
#include "host/core/vector.h"
#include "zav/toolkit.h"
#include "zav/vqeavl.h"

namespace {

// A record of the tests' trees: the head, then a 32-bit key.
struct Rec {
    ZTRENODE head;
    int32_t key;
    int32_t pad;
};
constexpr int32_t kKey = offsetof(Rec, key);

int keyOf(const ZTRENODE* n) { return reinterpret_cast<const Rec*>(n)->key; }

// Height of a subtree; ok is cleared when a balance is not the heights' difference, a difference
// exceeds one, or the keys are out of order. The keys are appended in order.
int check(const ZTRENODE* n, bool* ok, std::vector<int>* keys) {
    if (!n) return 0;
    const int l = check(n->left, ok, keys);
    if (!keys->empty() && keys->back() >= keyOf(n)) *ok = false;
    keys->push_back(keyOf(n));
    const int r = check(n->right, ok, keys);
    if (r - l != n->balance || std::abs(r - l) > 1) *ok = false;
    return 1 + std::max(l, r);
}

class AvlTest : public ::testing::Test {
protected:
    void SetUp() override {
        zavh::hostInit();
        ext = vqExtensionLoad(zavh::toolkit(), u"vqeavl", 6, nullptr);
        ASSERT_NE(ext, nullptr);
    }
    void TearDown() override {
        if (ext) vqExtensionUnload(ext);
    }
    VQAVL* intTree() {
        const VQAVLDESC d{1, kKey, VQAVL_INT32, 1};
        VQAVL* t = nullptr;
        EXPECT_EQ(avlTreeNew(ext, &d, &t), 0);
        return t;
    }
    // The tree's keys in order, after checking its shape.
    static std::vector<int> keysOf(VQAVL* t) {
        bool ok = true;
        std::vector<int> keys;
        check(t->root, &ok, &keys);
        EXPECT_TRUE(ok);
        return keys;
    }
    void** ext = nullptr;
};

std::vector<int> mapKeys(const std::map<int, Rec*>& m) {
    std::vector<int> k;
    for (const auto& e : m) k.push_back(e.first);
    return k;
}

}  // namespace

// Random insertions, removals and neighbour look-ups agree with std::map; the tree stays an AVL
// tree after every change.
TEST_F(AvlTest, RemoveAndNearAgainstMap) {
    VQAVL* t = intTree();
    std::vector<Rec> recs(3000);
    std::vector<Rec*> spare;
    for (Rec& r : recs) spare.push_back(&r);
    std::map<int, Rec*> want;
    std::mt19937 rng(11);
    for (int step = 0; step < 20000; ++step) {
        const int k = (int)(rng() % 600) - 300;
        Rec probe{};
        probe.key = k;
        switch (rng() % 3) {
        case 0: {
            Rec* r = spare.back();
            r->key = k;
            ZTRENODE* got = avlIns(t, &r->head);
            auto it = want.find(k);
            if (it == want.end()) {
                ASSERT_EQ(got, &r->head);
                want[k] = r;
                spare.pop_back();
            } else {
                ASSERT_EQ(got, &it->second->head);
            }
            break;
        }
        case 1: {
            ZTRENODE* got = avlDel(t, &probe.head);
            auto it = want.find(k);
            if (it == want.end()) {
                ASSERT_EQ(got, nullptr) << k;
            } else {
                ASSERT_EQ(got, &it->second->head) << k;
                EXPECT_EQ(got->left, nullptr);
                EXPECT_EQ(got->right, nullptr);
                spare.push_back(it->second);
                want.erase(it);
            }
            break;
        }
        default: {
            ZTRENODE* pred = &probe.head;
            ZTRENODE* succ = &probe.head;
            ZTRENODE* got = avlNear(t, &probe.head, &pred, &succ);
            auto lo = want.lower_bound(k);
            auto hit = lo != want.end() && lo->first == k ? lo : want.end();
            ASSERT_EQ(got, hit == want.end() ? nullptr : &hit->second->head);
            auto after = hit == want.end() ? lo : std::next(hit);
            ASSERT_EQ(succ, after == want.end() ? nullptr : &after->second->head);
            ASSERT_EQ(pred, lo == want.begin() ? nullptr : &std::prev(lo)->second->head);
            break;
        }
        }
        if (step % 97 == 0) {
            ASSERT_EQ(keysOf(t), mapKeys(want)) << "step " << step;
            ASSERT_EQ(t->count, (int64_t)want.size());
        }
    }
    // Emptied key by key, the tree ends empty.
    for (const auto& [k, r] : want) {
        Rec probe{};
        probe.key = k;
        ASSERT_EQ(avlDel(t, &probe.head), &r->head);
    }
    EXPECT_EQ(t->root, nullptr);
    EXPECT_EQ(t->count, 0);
    avlTreeFree(t);
}

// The caller's ordering receives its context: the same records walk ascending or descending.
TEST_F(AvlTest, CallersOrderingWithContext) {
    const VQAVLCMP byDirection = [](void* ctx, const ZTRENODE* a, const ZTRENODE* b) {
        const int dir = *static_cast<int*>(ctx);
        return dir * (keyOf(a) < keyOf(b) ? -1 : keyOf(a) > keyOf(b) ? 1 : 0);
    };
    const struct {
        const char* id;
        int dir;
        std::vector<int> walk;
    } cases[] = {{"ascending", 1, {-3, 0, 5, 9}}, {"descending", -1, {9, 5, 0, -3}}};
    for (const auto& c : cases) {
        int dir = c.dir;
        VQAVLODESC d{{0, kKey, VQAVL_ORDER, 1}, byDirection, &dir};
        VQAVL* t = nullptr;
        ASSERT_EQ(avlTreeNew(ext, &d.words, &t), 0) << c.id;
        Rec recs[5] = {};
        const int keys[5] = {5, -3, 9, 0, 5};
        for (int i = 0; i < 5; ++i) {
            recs[i].key = keys[i];
            EXPECT_EQ(avlIns(t, &recs[i].head), i == 4 ? &recs[0].head : &recs[i].head) << c.id;
        }
        std::vector<int> walk;
        for (ZTRENODE* n = avlFirst(t); n; n = avlNext(t)) walk.push_back(keyOf(n));
        EXPECT_EQ(walk, c.walk) << c.id;
        Rec probe{};
        probe.key = 9;
        EXPECT_EQ(avlDel(t, &probe.head), &recs[2].head) << c.id;
        EXPECT_EQ(t->count, 3) << c.id;
        avlTreeFree(t);
    }
}

// Descriptors that cannot make a tree of the new kinds are refused.
TEST_F(AvlTest, RefusedDescriptors) {
    static const VQAVLRTNS none{};
    const VQAVLRDESC noRoutines{{32, 16, VQAVL_ROUTINES, 0}, &none};
    const VQAVLRDESC nullTable{{32, 16, VQAVL_ROUTINES, 0}, nullptr};
    const VQAVLODESC noCmp{{0, kKey, VQAVL_ORDER, 1}, nullptr, nullptr};
    const struct {
        const char* id;
        const VQAVLDESC* d;
    } cases[] = {{"routines-empty", &noRoutines.words}, {"routines-null", &nullTable.words}, {"order-null", &noCmp.words}};
    for (const auto& c : cases) {
        VQAVL* t = reinterpret_cast<VQAVL*>(1);
        EXPECT_EQ(avlTreeNew(ext, c.d, &t), VQ_BADARG) << c.id;
        EXPECT_EQ(t, nullptr) << c.id;
    }
}

namespace {

// Routines of a one-node "tree" that note which form ran and what they were handed.
struct Seen {
    std::atomic<int> plain{0}, locked{0};
    VQAVLROOT* rec = nullptr;
    bool lockHeld = false;   // a locked form found its lock taken (no other taker could get it)
};
Seen g_seen;

void note(VQAVLROOT* r, bool locked) {
    (locked ? g_seen.locked : g_seen.plain)++;
    g_seen.rec = r;
}
// Whether the lock is held: another thread cannot take it exclusively.
bool heldElsewhere(VQLOCK* l) {
    int rc = 0;
    std::thread([&] {
        rc = lockAcquire(l, 1, 0);
        if (rc == 0) lockRelease(l);
    }).join();
    return rc == VQLOCK_BUSY;
}
void* ins(VQAVLROOT* r, void* n) {
    note(r, false);
    if (!r->root) r->root = n;
    return r->root;
}
void* find(VQAVLROOT* r, const void*) {
    note(r, false);
    return r->root;
}
void* near(VQAVLROOT* r, const void*, void** p, void** s) {
    note(r, false);
    if (p) *p = nullptr;
    if (s) *s = nullptr;
    return r->root;
}
void* del(VQAVLROOT* r, const void*) {
    note(r, false);
    void* n = r->root;
    r->root = nullptr;
    return n;
}
template <int Mode, class F>
auto lockedForm(VQAVLROOT* r, F&& f) {
    lockAcquire(r->lock, Mode, 1);
    g_seen.lockHeld = heldElsewhere(r->lock);
    auto res = f();
    lockRelease(r->lock);
    g_seen.plain--;
    g_seen.locked++;
    return res;
}
void* insl(VQAVLROOT* r, void* n) { return lockedForm<1>(r, [&] { return ins(r, n); }); }
void* findl(VQAVLROOT* r, const void* k) { return lockedForm<0>(r, [&] { return find(r, k); }); }
void* nearl(VQAVLROOT* r, const void* k, void** p, void** s) { return lockedForm<0>(r, [&] { return near(r, k, p, s); }); }
void* dell(VQAVLROOT* r, const void* k) { return lockedForm<1>(r, [&] { return del(r, k); }); }
const VQAVLRTNS kRoutines = {ins, find, near, del, insl, findl, nearl, dell};

}  // namespace

// A tree of the caller's routines hands them its root record (key position, lock); the plain
// forms run until the tree is shared, the locked forms after; the count follows inserts and
// removals; the walk gives nothing and avlClear empties the root record.
TEST_F(AvlTest, CallersRoutines) {
    const VQAVLRDESC d{{32, 16, VQAVL_ROUTINES, 0}, &kRoutines};
    VQAVL* t = nullptr;
    ASSERT_EQ(avlTreeNew(ext, &d.words, &t), 0);
    struct {
        uintptr_t links[2];
        char key[32];
    } node{};
    const char* key = node.key;
    for (int shared = 0; shared <= 1; ++shared) {
        SCOPED_TRACE(shared ? "shared" : "plain");
        ASSERT_EQ(avlShare(t, shared), 0);
        g_seen.plain = g_seen.locked = 0;
        EXPECT_EQ(avlIns(t, reinterpret_cast<ZTRENODE*>(&node)), reinterpret_cast<ZTRENODE*>(&node));
        EXPECT_EQ(t->count, 1);
        ASSERT_NE(g_seen.rec, nullptr);
        EXPECT_EQ(g_seen.rec->keypos, 16);
        EXPECT_EQ(g_seen.rec->root, &node);
        ASSERT_NE(g_seen.rec->lock, nullptr);
        EXPECT_EQ(avlFind(t, reinterpret_cast<const ZTRENODE*>(key)), reinterpret_cast<ZTRENODE*>(&node));
        ZTRENODE* p = nullptr;
        ZTRENODE* s = nullptr;
        EXPECT_EQ(avlNear(t, reinterpret_cast<const ZTRENODE*>(key), &p, &s), reinterpret_cast<ZTRENODE*>(&node));
        EXPECT_EQ(avlFirst(t), nullptr);
        EXPECT_EQ(avlDel(t, reinterpret_cast<const ZTRENODE*>(key)), reinterpret_cast<ZTRENODE*>(&node));
        EXPECT_EQ(t->count, 0);
        EXPECT_EQ(g_seen.plain, shared ? 0 : 4);
        EXPECT_EQ(g_seen.locked, shared ? 4 : 0);
        if (shared) {
            EXPECT_TRUE(g_seen.lockHeld);
        }
    }
    avlShare(t, 0);
    avlIns(t, reinterpret_cast<ZTRENODE*>(&node));
    ASSERT_EQ(avlClear(t), 0);
    EXPECT_EQ(g_seen.rec->root, nullptr);
    EXPECT_EQ(t->count, 0);
    avlTreeFree(t);
}

// The lock: holders of the shared mode let other shared holders in and keep the exclusive mode
// out; an exclusive holder keeps both out; avlLockGet takes it exclusively.
TEST_F(AvlTest, LockModes) {
    const VQAVLRDESC d{{32, 16, VQAVL_ROUTINES, 0}, &kRoutines};
    VQAVL* t = nullptr;
    ASSERT_EQ(avlTreeNew(ext, &d.words, &t), 0);
    char key[32] = {};
    avlFind(t, reinterpret_cast<const ZTRENODE*>(key));
    VQLOCK* l = g_seen.rec->lock;
    const auto tryOther = [&](int mode) {
        int rc = 0;
        std::thread([&] {
            rc = lockAcquire(l, mode, 0);
            if (rc == 0) lockRelease(l);
        }).join();
        return rc;
    };
    const struct {
        const char* id;
        std::function<void()> take;
        int sharedRc, exclusiveRc;
    } cases[] = {
        {"free", [] {}, 0, 0},
        {"shared", [&] { ASSERT_EQ(lockAcquire(l, 0, 1), 0); }, 0, VQLOCK_BUSY},
        {"exclusive", [&] { ASSERT_EQ(lockAcquire(l, 1, 1), 0); }, VQLOCK_BUSY, VQLOCK_BUSY},
        {"avlLockGet", [&] { ASSERT_EQ(avlLockGet(t), 0); }, VQLOCK_BUSY, VQLOCK_BUSY},
    };
    for (const auto& c : cases) {
        c.take();
        EXPECT_EQ(tryOther(0), c.sharedRc) << c.id;
        EXPECT_EQ(tryOther(1), c.exclusiveRc) << c.id;
        if (std::string(c.id) != "free") {
            EXPECT_EQ(lockRelease(l), 0) << c.id;
        }
    }
    EXPECT_EQ(lockAcquire(l, 2, 1), VQ_BADARG);
    avlTreeFree(t);
}

// A shared tree takes insertions, look-ups and removals from several threads at once and ends
// as an AVL tree of exactly the keys that were kept.
TEST_F(AvlTest, SharedBetweenThreads) {
    VQAVL* t = intTree();
    ASSERT_EQ(avlShare(t, 1), 0);
    constexpr int kThreads = 4, kPer = 1500;
    std::vector<Rec> recs(kThreads * kPer);
    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id)
        threads.emplace_back([&, id] {
            for (int i = 0; i < kPer; ++i) {
                Rec& r = recs[(size_t)(id * kPer + i)];
                r.key = i * kThreads + id;
                if (avlIns(t, &r.head) != &r.head) ++misses;
            }
            for (int i = 0; i < kPer; ++i) {
                Rec probe{};
                probe.key = i * kThreads + id;
                if (avlFind(t, &probe.head) != &recs[(size_t)(id * kPer + i)].head) ++misses;
                if (i % 2 == 1 && !avlDel(t, &probe.head)) ++misses;
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(misses, 0);
    std::vector<int> want;
    for (int i = 0; i < kPer; i += 2)
        for (int id = 0; id < kThreads; ++id) want.push_back(i * kThreads + id);
    EXPECT_EQ(keysOf(t), want);
    EXPECT_EQ(t->count, (int64_t)want.size());
    avlTreeFree(t);
}
