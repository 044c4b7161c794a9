// Record stores, utility files and host catalogs: private temporary files removed at the step's
// end; catalog entries put in place only when the step ends cleanly.
#include <cstring>

#include "data_fixture.h"
#include "host/data/catalog_store.h"
#include "zav/calls.h"

using namespace zavh::data;

namespace {

// The tests run host calls inside step() and then check, from outside, its result or what it left
// behind. Record stores and utility files are checked by reading back what was written, and stores
// also by counting open descriptors before, during and after the step. Catalog entries are written
// in one step that succeeds and one that fails, and the later checks read what the first left in
// place. openFiles() also counts the descriptor its own directory scan holds, so only a comparison
// of two counts means something.
int openFiles() {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

}  // namespace

TEST_F(DataTest, RecordStores) {
    int before = openFiles();
    // A failed ASSERT returns from the lambda only, so the checks after the step still run.
    int rc = step([&] {
        ZRSDESC d{};
        std::memset(d.name, ' ', 8);
        std::memset(d.desc, ' ', 32);
        std::memcpy(d.type, "UTILITY ", 8);
        d.flags = 0x80000008;
        void* s = nullptr;
        ASSERT_EQ(xrsopen(&d, &s), 0);
        double a[3] = {1, 2, 3}, b[3] = {};
        ASSERT_EQ(xrswrite(s, a, sizeof a), 0);
        int64_t pos = -1;
        xrstell(s, &pos);
        EXPECT_EQ(pos, 24);
        ASSERT_EQ(xrswrite(s, a, 8), 0);
        ASSERT_EQ(xrsseek(s, 0), 0);
        EXPECT_EQ(xrsread(s, b, sizeof b), 24);
        EXPECT_EQ(b[2], 3);
        // Three numbers and one more make 4 * 8 = 32 bytes, which is where the end must lie.
        ASSERT_EQ(xrsseek(s, ZRS_END), 0);
        xrstell(s, &pos);
        EXPECT_EQ(pos, 32);
        EXPECT_EQ(xrsread(s, b, 8), 0);   // at the end
        xrsseek(s, 8);
        // b still holds 1, 2, 3, since the read at the end delivered nothing; its first 8 bytes
        // replace the 2 with a 1.
        ASSERT_EQ(xrswrite(s, b, 8), 0);   // overwrite in place
        xrsseek(s, 0);
        double c[4];
        EXPECT_EQ(xrsread(s, c, 64), 32);
        EXPECT_EQ(c[1], 1);   // the 8 bytes written at 8
        EXPECT_EQ(c[2], 3);
        // Only the type differs from the descriptor that opened, so the refusal is about the type.
        std::memcpy(d.type, "OTHER   ", 8);
        EXPECT_EQ(xrsopen(&d, &s), ZST_BADARG);
        EXPECT_GT(openFiles(), before);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(openFiles(), before);   // closed (and never visible in a directory) at the step's end
    for (auto& f : listDir(libraryDir("WORK"))) EXPECT_EQ(f.find("zavstore"), std::string::npos) << f;
}

TEST_F(DataTest, UtilityFiles) {
    int rc = step([&] {
        ZCBLIMITS l{};
        ASSERT_EQ(xcblimits(&l), 0);
        EXPECT_LE(l.minsup, l.minopt);
        EXPECT_LE(l.minopt, l.superopt);
        EXPECT_LE(l.superopt, l.maxopt);
        EXPECT_LE(l.maxopt, l.maxsup);
        ZCBPARM p{0x1000000, 3, 0, 10};
        // xcbparm corrects the parameters in place: a request this small comes back as one buffer
        // of the smallest supported size.
        ASSERT_EQ(xcbparm(&p), 0);
        EXPECT_EQ(p.nbuf, 1);
        EXPECT_EQ(p.bufsize, l.minsup);
        p = ZCBPARM{0x1000000, 7, 2, 1024};
        void* f = nullptr;
        ASSERT_EQ(xcbopn2(&f, &p), 0);
        for (int b = 1; b <= 3; ++b) {
            void* buf = nullptr;
            ASSERT_EQ(xcbget(f, b, ZCB_NEW, &buf), 0);
            EXPECT_EQ(static_cast<uint8_t*>(buf)[100], 0);
            std::memset(buf, 'a' + b, 1024);
            ASSERT_EQ(xcbput(f, b), 0);
        }
        // Reading backwards shows that blocks are found by number, not by order; block 3 must end
        // in 'd', which is 'a' + 3.
        for (int b = 3; b >= 1; --b) {
            void* buf = nullptr;
            ASSERT_EQ(xcbget(f, b, ZCB_READ, &buf), 0);
            EXPECT_EQ(static_cast<char*>(buf)[1023], 'a' + b);
            EXPECT_EQ(xcbrel(f, b), 0);
        }
        void* buf = nullptr;
        EXPECT_LT(xcbget(f, 4, ZCB_READ, &buf), 0);   // never written
        int size = 100;
        void* g = nullptr;
        ASSERT_EQ(xcbopen(&size, 1, &g), 0);
        EXPECT_EQ(size, l.minsup);
        int64_t kb = 0;
        ASSERT_EQ(xmemavail(&kb), 0);
        EXPECT_GT(kb, 0);
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(DataTest, CatalogsOnlyChangeWhenTheStepEndsCleanly) {
    std::vector<uint8_t> v1 = {1, 2, 3, 4, 5};
    std::string e;
    ASSERT_EQ(step([&] { ASSERT_TRUE(writeCatalogEntry("T", "mycat", "ENT", "DATA", v1, &e)) << e; }), 0);
    ASSERT_TRUE(exists("mycat.zcat/ent.data"));
    // A failed step leaves the entry as it was.
    step([&] {
        ASSERT_TRUE(writeCatalogEntry("T", "mycat", "ENT", "DATA", {9, 9}, &e));
        // The write has already reported success; a failing code raised afterwards must still keep
        // {9, 9} out of the catalog.
        zavh::raiseStepCode(ZRC_FAIL);
    });
    std::vector<uint8_t> got;
    ASSERT_TRUE(readCatalogEntry("T", "mycat", "ENT", "DATA", &got, &e));
    EXPECT_EQ(got, v1);
    for (auto& f : listDir(path("mycat.zcat"))) EXPECT_NE(f[0], '.') << f;
    // Reading through the routines, part by part; a read past the end reads nothing and fails.
    int rc = step([&] {
        ZCATNAME n = mycatForReading();
        void* cat = nullptr;
        ASSERT_EQ(xcatopen(&n, &cat), 0);
        ZCATENT d = entDataOf(cat);
        void* ent = nullptr;
        ASSERT_EQ(xcatent(&d, &ent), 0);
        EXPECT_EQ(d.length, 5);
        uint8_t buf[8];
        // length goes in as the room in buf and comes back as the bytes delivered: the 5 bytes
        // arrive as 3, then 2, then 0 with ZST_CATREAD.
        ZCATIO io{buf, 3};
        ASSERT_EQ(xcatread(ent, &io), 0);
        EXPECT_EQ(io.length, 3);
        io = ZCATIO{buf, 8};
        ASSERT_EQ(xcatread(ent, &io), 0);
        EXPECT_EQ(io.length, 2);
        EXPECT_EQ(buf[1], 5);
        io = ZCATIO{buf, 8};
        EXPECT_EQ(xcatread(ent, &io), ZST_CATREAD);
        EXPECT_EQ(io.length, 0);
        EXPECT_EQ(xcatclose(ent, 0), 0);
        std::memcpy(d.name, "NONE    ", 8);
        EXPECT_EQ(xcatent(&d, &ent), ZST_CATNOTFOUND);
        // A name that points out of the catalog is refused as a name, with another status than one
        // that is merely absent.
        std::memcpy(d.name, "../x    ", 8);
        EXPECT_EQ(xcatent(&d, &ent), ZST_BADNAME);
        n.namelen = 4;
        std::memcpy(n.name, "NOPE", 4);
        EXPECT_EQ(xcatopen(&n, &cat), ZST_CATNOTFOUND);
        std::memcpy(n.name, "a/..", 4);
        EXPECT_EQ(xcatopen(&n, &cat), ZST_BADNAME);
    });
    EXPECT_EQ(rc, 0);
}
