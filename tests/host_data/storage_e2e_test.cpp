// Storage faults end to end through bin/zav: a full disk (a small tmpfs), a directory in the way
// of a catalog entry, failing KORVA steps, and a byte-flipped fine-bin table under MORVEN.
#include "storage_fixture.h"

using namespace zavh::data;

namespace {

// A CSV file of n rows: y (0/1), grp (a..e), x.
std::string trainCsv(int n) {
    std::string s = "y,grp,x\n";
    for (int i = 0; i < n; ++i) s += std::to_string(i % 2) + "," + std::string(1, (char)('a' + i % 5)) + "," + std::to_string(i * 0.5) + "\n";
    return s;
}

const char* kTirn = "proc tirn data=d.train catalog=l.summ out=l.coded; class grp; var x; target y;\nrun;\n";

}  // namespace

// The library lies on a tmpfs of 128 KiB: the second run's OUT= does not fit when it is finished.
TEST_F(DataTest, AFullDiskLeavesTheCatalogAndTheDataSetOfTheStepAsTheyWere) {
    write("small.csv", trainCsv(4));
    write("train.csv", trainCsv(20000));
    write("p1.zav", "libname d '" + dir + "';\nlibname l '" + dir + "/lib';\n" +
                        std::string(kTirn).replace(std::string(kTirn).find("d.train"), 7, "d.small"));
    write("p2.zav", "libname d '" + dir + "';\nlibname l '" + dir + "/lib';\n" + kTirn);
    std::filesystem::create_directory(path("lib"));
    ZavRun r = runOnSmallDisk(dir, "lib", "128k",
                              "  zav run p1.zav >/dev/null 2>&1 || echo first run failed\n"
                              "  echo BEFORE; (cd lib && find . -type f | sort | xargs md5sum)\n"
                              "  zav run p2.zav; echo \"exit=$?\"\n"
                              "  echo AFTER; (cd lib && find . -type f | sort | xargs md5sum)");
    if (r.status == 77) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << r.out;
    size_t b = r.out.find("BEFORE\n"), a = r.out.find("AFTER\n");
    ASSERT_TRUE(b != std::string::npos && a != std::string::npos) << r.out;
    std::string before = r.out.substr(b + 7, r.out.find('\n', r.out.find("summ.zcat/qm_level", b)) - b - 6);
    std::string after = r.out.substr(a + 6);
    EXPECT_NE(before.find("./coded.zds"), std::string::npos) << r.out;
    EXPECT_EQ(after, before) << r.out;
    EXPECT_NE(r.out.find("ERROR: The data set L.CODED cannot be written: No space left on device.\n"
                         "ERROR: No output of the step was put in place.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("exit=3\n"), std::string::npos) << r.out;
}

TEST_F(DataTest, ADirectoryInTheWayOfACatalogEntryKeepsTirnsOutputsOut) {
    write("train.csv", trainCsv(10));
    write("p.zav", "libname d '" + dir + "';\nlibname l '" + dir + "';\n" + kTirn);
    ZavRun r = runShell(dir, "zav run " + path("p.zav"));
    ASSERT_EQ(r.status, 0) << r.out;
    // An entry an earlier summary left goes when the catalog is made again.
    write("summ.zcat/other.data", "from an earlier summary");
    std::string coded = read("coded.zds"), info = read("summ.zcat/qm_info.info");
    std::filesystem::remove(path("summ.zcat/qm_level.levels"));
    std::filesystem::create_directories(path("summ.zcat/qm_level.levels/x"));
    write("train.csv", trainCsv(12));
    r = runShell(dir, "zav run " + path("p.zav"));
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("ERROR: The catalog entry L.SUMM.QM_LEVEL.LEVELS cannot be put in place (" + dir +
                         "/summ.zcat/qm_level.levels): Is a directory. No output of the step was put in place.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read("coded.zds"), coded);
    EXPECT_EQ(read("summ.zcat/qm_info.info"), info);
    EXPECT_TRUE(exists("summ.zcat/other.data"));
    std::filesystem::remove_all(path("summ.zcat/qm_level.levels"));
    r = runShell(dir, "zav run " + path("p.zav"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(read("coded.zds"), coded);
    EXPECT_FALSE(exists("summ.zcat/other.data"));
    EXPECT_EQ(listDir(path("summ.zcat")),
              (std::vector<std::string>{"qm_class.classes", "qm_info.info", "qm_info.target", "qm_level.levels"}));
}

// KORVA's OUTEST= is never emptied: a step rejected or failed keeps the earlier data set (it
// used to be replaced by one of 0 observations and 0 variables); a step that fits replaces it.
TEST_F(DataTest, AFailingKorvaStepKeepsOutest) {
    write("train.csv", trainCsv(10));
    write("p.zav", "libname d '" + dir + "';\nlibname l '" + dir + "';\n" + kTirn +
                       "proc tirn data=d.train catalog=l.other out=l.est; class grp; var x; target y;\nrun;\n");
    ASSERT_EQ(runShell(dir, "zav run " + path("p.zav")).status, 0);
    std::string est = read("est.zds");
    struct {
        const char* id;
        const char* step;
        int status;
        bool kept;
    } cases[] = {
        {"rejected", "proc korva data=l.coded tirncat=l.summ outest=l.est namelen=10;\n model y = x;\nrun;\n", 4, true},
        // (A step without TIRNCAT= fits: the design counts its own levels.)
        {"unreadable-summary-catalog", "proc korva data=l.coded tirncat=l.nosuch outest=l.est;\n model y = x;\nrun;\n", 3, true},
        {"fits", "proc korva data=l.coded tirncat=l.summ outest=l.est;\n model y = x;\nrun;\n", 0, false},
    };
    for (auto& c : cases) {
        write("k.zav", "libname l '" + dir + "';\n" + c.step);
        ZavRun r = runShell(dir, "zav run " + path("k.zav"));
        EXPECT_EQ(r.status, c.status) << c.id << "\n" << r.out;
        if (c.kept) {
            EXPECT_EQ(read("est.zds"), est) << c.id;
            EXPECT_NE(r.out.find("WARNING: The data set L.EST was not replaced, because the step did not end cleanly.\n"),
                      std::string::npos)
                << c.id << "\n" << r.out;
            continue;
        }
        std::string e;
        ZDATASET* ds = openDataSet("t.est", OpenMode::Input, {}, &e);
        ASSERT_NE(ds, nullptr) << c.id << ": " << e;
        EXPECT_GT(ds->nvars, 0) << c.id << "\n" << r.out;
        EXPECT_NE(read("est.zds"), est) << c.id;
        closeDataSet(ds, false);
    }
}

// The first fine bin's count of goods, 84, changed to 42 by one bit: MORVEN does not run on it.
TEST_F(DataTest, MorvenDoesNotRunOnAByteFlippedTable) {
    std::string src = ZAV_SOURCE_DIR;
    ZavRun r = runShell(dir, "zav --lib d=" + dir + " import " + src + "/examples/german_fine.csv d.fine");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string b = read("fine.zds");
    double from = 84, to = 42;
    size_t at = b.find(std::string((const char*)&from, 8));
    ASSERT_NE(at, std::string::npos);
    b.replace(at, 8, std::string((const char*)&to, 8));
    write("fine.zds", b);
    write("p.zav", "libname d '" + dir + "';\nlibname ex csv '" + src + "/examples';\n"
                   "proc morven data=d.fine param=ex.german_param output=d.bins status=d.st maxtime=60 "
                   "adjustfactor=0.5;\nrun;\n");
    r = runShell(dir, "zav run " + path("p.zav"));
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("ERROR: The data set D.FINE is damaged: block 1 of 1 (observations 1 to 43) does not match "
                         "its checksum.\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(exists("bins.zds"));
    EXPECT_FALSE(exists("st.zds"));
}
