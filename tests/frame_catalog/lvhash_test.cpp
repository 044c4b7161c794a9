// The class-level hash table: bucket counts, look-ups, chains and the table's edge cases.
#include <cstring>
#include <random>

#include "catalog_fixture.h"

namespace {

// A class entry of k levels of width w with the given texts (blank-padded) and values.
struct Levels {
    std::vector<char> texts;
    std::vector<int32_t> values;
    ZQMCLSENT ent{};
    Levels(const std::vector<std::string>& t, int w, std::vector<int32_t> v = {}) {
        for (auto& s : t) {
            std::string p = s;
            p.resize((size_t)w, ' ');
            texts.insert(texts.end(), p.begin(), p.end());
        }
        values = v.empty() ? std::vector<int32_t>() : v;
        if (values.empty())
            for (size_t i = 0; i < t.size(); ++i) values.push_back((int32_t)i * 10);
        ent.rec.nlevels = (int32_t)t.size();
        ent.rec.w2 = w;
        ent.lev2 = texts.data();
        ent.words2 = values.data();
    }
};

std::string key(const std::string& s, int w) {
    std::string k = s;
    k.resize((size_t)w, ' ');
    return k;
}

}  // namespace

TEST(LevelHash, BucketCounts) {
    struct {
        int64_t k;
        int32_t b;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 4}, {6, 8}, {12, 16}, {13, 16}, {24, 32}, {1000, 1024}};
    for (auto& c : cases) EXPECT_EQ(zlvbuckets(c.k), c.b) << "k=" << c.k;
}

TEST_F(CatalogTest, HashTableCases) {
    int rc = zavh::runStep("KORVA", [&] {
        ZQMARENA a{};
        a.pool = xpoolnew(ZQM_POOLSIZE, ZQM_POOLSIZE, 0);
        // One level: one bucket; any other text is not found.
        Levels one({"ONLY"}, 6);
        ZLVHTAB* t = nullptr;
        ASSERT_EQ(zlvhash(&a, &one.ent, &t), 0);
        EXPECT_EQ(t->nbuckets, 1);
        EXPECT_EQ(zlvfind(t, key("ONLY", 6).data(), 6), 0);
        EXPECT_EQ(zlvfind(t, key("OTHER", 6).data(), 6), -1);
        // k = 3, 6 and 1000 levels: 4, 8 and 1024 buckets, every level found.
        for (int k : {3, 6, 1000}) {
            std::vector<std::string> texts;
            for (int i = 0; i < k; ++i) texts.push_back("L" + std::to_string(i * 7919));
            Levels lv(texts, 12);
            ASSERT_EQ(zlvhash(&a, &lv.ent, &t), 0);
            EXPECT_EQ(t->nbuckets, zlvbuckets(k));
            for (int i = 0; i < k; ++i) EXPECT_EQ(zlvfind(t, key(texts[(size_t)i], 12).data(), 12), i * 10) << k << " " << i;
            EXPECT_EQ(zlvfind(t, key("NOPE", 12).data(), 12), -1);
        }
        // Two levels equal over w bytes: the later level stands first in its chain and wins.
        Levels dup({"SAME", "X", "SAME"}, 4, {5, 6, 7});
        ASSERT_EQ(zlvhash(&a, &dup.ent, &t), 0);
        EXPECT_EQ(zlvfind(t, "SAME", 4), 7);
        // A key that differs from a level text only after byte w matches that level.
        Levels ab({"ABC", "ABD"}, 3);
        ASSERT_EQ(zlvhash(&a, &ab.ent, &t), 0);
        EXPECT_EQ(zlvfind(t, "ABCZZZ", 3), 0);
        // A key whose first byte is zero hashes to bucket 0.
        std::string z("\0QQ", 3);
        Levels zero({z, "Q", "R", "S", "T"}, 3);
        ASSERT_EQ(zlvhash(&a, &zero.ent, &t), 0);
        bool inFirst = false;
        for (ZLVHENT* e = zlvheads(t)[0]; e; e = e->next)
            if (e->key == zero.texts.data()) inFirst = true;
        EXPECT_TRUE(inFirst);
        EXPECT_EQ(zlvfind(t, z.data(), 3), 0);
        // Keys are not copied: the entries point into the level table.
        EXPECT_EQ(zlvheads(t)[0] != nullptr, true);
    });
    EXPECT_EQ(rc, 0);
}
