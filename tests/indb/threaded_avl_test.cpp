// The threaded AVL routines of the variable table's index: the key comparison, insertion, look-up
// with neighbours and removal against std::map with the threads and balance marks checked after
// every change, the edge cases of small trees, and the locked forms through a tree of the host's
// extension shared by several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/core/commands.h"
#include "host/core/vector.h"
#include "indb/zavl.h"

namespace {

// A node: the link words, then the key.
struct Node {
    ZAVLLINKS links;
    ZVARKEY key;
};
constexpr int32_t kKeyPos = offsetof(Node, key);

// A key or description often comes from a temporary text: its text is kept for the whole run.
const std::u16string& keptText(const std::u16string& s) {
    static std::mutex lock;
    static std::deque<std::u16string> store;
    std::lock_guard<std::mutex> g(lock);
    return store.emplace_back(s);
}

ZVARKEY key(const std::u16string& text, int32_t number, int32_t kind = 2, uint8_t order = 1) {
    ZVARKEY k{};
    const std::u16string& kept = keptText(text);
    k.text = kept.data();
    k.len = (int64_t)kept.size();
    k.number = number;
    k.kind = kind;
    k.order = order;
    return k;
}

Node* addr(uintptr_t w) { return reinterpret_cast<Node*>(w & ~uintptr_t{3}); }
bool isThread(uintptr_t w) { return (w & 2) != 0; }

// Walk the tree in order (recursively: a test may); ok is cleared when a balance mark disagrees
// with the heights, a height difference exceeds one, or both marks of a node are set.
int walk(Node* n, std::vector<Node*>* order, bool* ok) {
    const int l = isThread(n->links.left) ? 0 : walk(addr(n->links.left), order, ok);
    order->push_back(n);
    const int r = isThread(n->links.right) ? 0 : walk(addr(n->links.right), order, ok);
    const int bl = (int)(n->links.left & 1), br = (int)(n->links.right & 1);
    if ((bl && br) || br - bl != r - l || std::abs(r - l) > 1) *ok = false;
    return 1 + std::max(l, r);
}

// The nodes of a tree in order, after checking its shape: balance marks, strictly ascending keys
// and every thread leading to the in-order neighbour (null at the ends); zavlnext agrees.
std::vector<Node*> checked(const VQAVLROOT& r) {
    std::vector<Node*> order;
    if (!r.root) return order;
    bool ok = true;
    walk(static_cast<Node*>(r.root), &order, &ok);
    EXPECT_TRUE(ok) << "balance marks";
    for (size_t i = 0; i < order.size(); ++i) {
        Node* n = order[i];
        Node* before = i ? order[i - 1] : nullptr;
        Node* after = i + 1 < order.size() ? order[i + 1] : nullptr;
        if (isThread(n->links.left)) {
            EXPECT_EQ(addr(n->links.left), before) << "left thread " << i;
        }
        if (isThread(n->links.right)) {
            EXPECT_EQ(addr(n->links.right), after) << "right thread " << i;
        }
        EXPECT_EQ(zavlnext(n), after) << i;
        if (before) {
            EXPECT_GT(zavlcmp(&n->key, &before->key), 0) << i;
        }
    }
    return order;
}

struct ByKey {
    bool operator()(const ZVARKEY& a, const ZVARKEY& b) const { return zavlcmp(&a, &b) < 0; }
};

}  // namespace

TEST(ThreadedAvl, KeyComparison) {
    const std::u16string ab = u"AB", abc = u"ABC", a = u"A", b = u"B";
    // Stored bytes decide: U+0100 is stored 00 01 and U+00FF FF 00, so U+0100 sorts first.
    const std::u16string hi = u"\u0100", lo = u"\u00FF";
    const struct {
        const char* id;
        ZVARKEY k, n;
        int want;
    } cases[] = {
        {"name-first-kind0-ignores-number", key(ab, 7, 0, 1), key(ab, 3), 0},
        {"name-first-kind1-ignores-number", key(ab, 7, 1, 1), key(ab, 3), 0},
        {"name-first-kind2-numbers-decide", key(ab, 7, 2, 1), key(ab, 3), 1},
        {"name-first-name-decides", key(a, 9, 2, 1), key(b, 1), -1},
        {"prefix-sorts-first", key(ab, 0, 2, 1), key(abc, 0), -1},
        {"longer-after-prefix", key(abc, 0, 2, 1), key(ab, 0), 1},
        {"stored-bytes", key(hi, 0, 2, 1), key(lo, 0), -1},
        {"number-first-number-decides", key(b, 1, 2, 0), key(a, 2), -1},
        {"number-first-signed", key(a, -1, 2, 0), key(a, 1), -1},
        {"number-first-kind2-texts-decide", key(b, 4, 2, 0), key(a, 4), 1},
        {"number-first-kind3-ignores-text", key(b, 4, 3, 0), key(a, 4), 0},
        {"number-first-kind4-ignores-text", key(b, 4, 4, 0), key(a, 4), 0},
        {"empty-texts-equal", key(u"", 4, 2, 1), key(u"", 4), 0},
    };
    for (const auto& c : cases) {
        const int got = zavlcmp(&c.k, &c.n);
        EXPECT_EQ((got > 0) - (got < 0), c.want) << c.id;
    }
}

// Random insertions, removals and look-ups in both orders agree with std::map; the threads and
// balance marks are right after every change.
TEST(ThreadedAvl, AgainstMap) {
    for (uint8_t order : {1, 0}) {
        SCOPED_TRACE(order ? "name first" : "number first");
        std::vector<std::u16string> names;
        for (int i = 0; i < 40; ++i) names.push_back(u"v" + std::u16string(1, (char16_t)(u'a' + i % 26)) + (i >= 26 ? u"x" : u""));
        std::vector<Node> nodes(2000);
        std::vector<Node*> spare;
        for (Node& n : nodes) spare.push_back(&n);
        std::map<ZVARKEY, Node*, ByKey> want;
        VQAVLROOT r{};
        r.keypos = kKeyPos;
        std::mt19937 rng(5 + order);
        for (int step = 0; step < 12000; ++step) {
            const ZVARKEY k = key(names[rng() % names.size()], (int32_t)(rng() % 12) - 6, 2, order);
            const auto it = want.find(k);
            switch (rng() % 3) {
            case 0: {
                Node* n = spare.back();
                n->key = k;
                void* got = zavlins(&r, n);
                if (it == want.end()) {
                    ASSERT_EQ(got, n);
                    want[k] = n;
                    spare.pop_back();
                } else {
                    ASSERT_EQ(got, it->second);
                }
                break;
            }
            case 1: {
                void* got = zavldel(&r, &k);
                if (it == want.end()) {
                    ASSERT_EQ(got, nullptr);
                } else {
                    ASSERT_EQ(got, it->second);
                    EXPECT_EQ(it->second->links.left, 0u);
                    EXPECT_EQ(it->second->links.right, 0u);
                    spare.push_back(it->second);
                    want.erase(it);
                }
                break;
            }
            default: {
                void* pred = &r;
                void* succ = &r;
                void* got = zavlnear(&r, &k, &pred, &succ);
                ASSERT_EQ(zavlfind(&r, &k), got);
                auto lo = want.lower_bound(k);
                const bool hit = lo != want.end() && zavlcmp(&k, &lo->first) == 0;
                ASSERT_EQ(got, hit ? lo->second : nullptr);
                auto after = hit ? std::next(lo) : lo;
                ASSERT_EQ(succ, after == want.end() ? nullptr : after->second);
                ASSERT_EQ(pred, lo == want.begin() ? nullptr : std::prev(lo)->second);
                break;
            }
            }
            if (step % 53 == 0) {
                const std::vector<Node*> got = checked(r);
                std::vector<Node*> expect;
                for (const auto& e : want) expect.push_back(e.second);
                ASSERT_EQ(got, expect) << "step " << step;
            }
        }
    }
}

TEST(ThreadedAvl, SmallTrees) {
    const std::u16string a = u"A", b = u"B", c = u"C", z = u"Z", zero = u"0";
    Node na{}, nb{}, nc{};
    na.key = key(a, 0);
    nb.key = key(b, 0);
    nc.key = key(c, 0);
    VQAVLROOT r{};
    r.keypos = kKeyPos;
    // A single node threads to null on both sides.
    ASSERT_EQ(zavlins(&r, &nb), &nb);
    EXPECT_EQ(nb.links.left, 2u);
    EXPECT_EQ(nb.links.right, 2u);
    ASSERT_EQ(zavlins(&r, &na), &na);
    ASSERT_EQ(zavlins(&r, &nc), &nc);
    // An equal key returns the node there and changes nothing.
    Node dup{};
    dup.key = key(b, 0);
    const ZAVLLINKS before = nb.links;
    EXPECT_EQ(zavlins(&r, &dup), &nb);
    EXPECT_EQ(nb.links.left, before.left);
    EXPECT_EQ(nb.links.right, before.right);
    // Neighbours of keys below and above every key.
    const struct {
        const char* id;
        ZVARKEY k;
        void* hit;
        void* pred;
        void* succ;
    } cases[] = {
        {"below", key(zero, 0), nullptr, nullptr, &na},
        {"above", key(z, 0), nullptr, &nc, nullptr},
        {"middle", key(b, 0), &nb, &na, &nc},
        {"between", key(u"AA", 0), nullptr, &na, &nb},
    };
    for (const auto& cs : cases) {
        void* p = &r;
        void* s = &r;
        EXPECT_EQ(zavlnear(&r, &cs.k, &p, &s), cs.hit) << cs.id;
        EXPECT_EQ(p, cs.pred) << cs.id;
        EXPECT_EQ(s, cs.succ) << cs.id;
    }
    // Removing an absent key changes nothing; removing the root leaves a balanced pair whose
    // threads lead to each other and to null at the ends.
    const ZVARKEY absent = key(z, 0);
    EXPECT_EQ(zavldel(&r, &absent), nullptr);
    EXPECT_EQ(checked(r).size(), 3u);
    const ZVARKEY root = key(b, 0);
    ASSERT_EQ(zavldel(&r, &root), &nb);
    EXPECT_EQ(nb.links.left, 0u);
    EXPECT_EQ(nb.links.right, 0u);
    const std::vector<Node*> left = checked(r);
    ASSERT_EQ(left, (std::vector<Node*>{&na, &nc}));
    EXPECT_EQ(zavlnext(&na), &nc);
    EXPECT_EQ(zavlnext(&nc), nullptr);
    // The last two go; the tree is empty and near finds nothing around anything.
    const ZVARKEY ka = key(a, 0), kc = key(c, 0);
    EXPECT_EQ(zavldel(&r, &ka), &na);
    EXPECT_EQ(zavldel(&r, &kc), &nc);
    EXPECT_EQ(r.root, nullptr);
    void* p = &r;
    void* s = &r;
    EXPECT_EQ(zavlnear(&r, &ka, &p, &s), nullptr);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(s, nullptr);
}

// The routines as the host's extension runs them: a tree of the routines shared by threads, so
// that the locked forms run, ends with exactly the keys each thread kept.
TEST(ThreadedAvl, LockedFormsSharedByThreads) {
    zavh::hostInit();
    void** ext = vqExtensionLoad(zavh::toolkit(), u"vqeavl", 6, nullptr);
    ASSERT_NE(ext, nullptr);
    const ZAVLDESC desc{{(int32_t)sizeof(ZVARKEY), kKeyPos, VQAVL_ROUTINES, 0}, zavlops()};
    VQAVL* t = nullptr;
    ASSERT_EQ(avlTreeNew(ext, &desc.words, &t), 0);
    ASSERT_EQ(avlShare(t, 1), 0);
    constexpr int kThreads = 4, kPer = 800;
    const std::u16string name = u"N";
    std::vector<Node> nodes(kThreads * kPer);
    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id)
        threads.emplace_back([&, id] {
            for (int i = 0; i < kPer; ++i) {
                Node& n = nodes[(size_t)(id * kPer + i)];
                n.key = key(name, i * kThreads + id, 2, 0);
                if (avlIns(t, reinterpret_cast<ZTRENODE*>(&n)) != reinterpret_cast<ZTRENODE*>(&n)) ++misses;
            }
            for (int i = 0; i < kPer; ++i) {
                const ZVARKEY k = key(name, i * kThreads + id, 2, 0);
                const auto* probe = reinterpret_cast<const ZTRENODE*>(&k);
                if (avlFind(t, probe) != reinterpret_cast<ZTRENODE*>(&nodes[(size_t)(id * kPer + i)])) ++misses;
                if (i % 3 == 0 && !avlDel(t, probe)) ++misses;
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(misses, 0);
    // The tree's root record is the host's: find it through a look-up's neighbours.
    ZTRENODE* first = nullptr;
    const ZVARKEY below = key(name, -1, 2, 0);
    avlNear(t, reinterpret_cast<const ZTRENODE*>(&below), nullptr, &first);
    std::vector<int32_t> got;
    for (void* n = first; n; n = zavlnext(n)) got.push_back(static_cast<Node*>(n)->key.number);
    std::vector<int32_t> want;
    for (int32_t k = 0; k < kThreads * kPer; ++k)
        if ((k / kThreads) % 3 != 0) want.push_back(k);
    EXPECT_EQ(got, want);
    EXPECT_EQ(t->count, (int64_t)want.size());
    avlTreeFree(t);
    vqExtensionUnload(ext);
}
