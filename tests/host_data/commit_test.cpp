// A step's outputs take their places together or not at all: a directory in the way of a
// rename, a full disk while the last file is finished, a write failing mid-step, an output the
// step never wrote; and the step's code says so.
#include "host/data/catalog_store.h"
#include "host/data/dsfile.h"
#include "storage_fixture.h"
#include "zav/calls.h"

using namespace zavh::data;

namespace {

// Every file of the library and its catalogs, with its bytes (hidden temporaries included).
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> m;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) m[e.path().string().substr(dir.size() + 1)] = fileBytes(e.path().string());
    return m;
}

// A library with T.A (3 rows) and catalog T.CAT (entry ENT.DATA = {1, 2, 3}).
void earlierVersions(DataTest* t) {
    std::string e;
    ASSERT_EQ(t->step([&] {
        writeRows("t.a", 3);
        ASSERT_TRUE(writeCatalogEntry("T", "cat", "ENT", "DATA", {1, 2, 3}, &e)) << e;
    }), 0) << t->allLog();
}

// The step every case runs: a new entry ENT.DATA, a new T.A (20 rows) and a new T.B (30 rows).
void newVersions() {
    std::string e;
    ASSERT_TRUE(writeCatalogEntry("T", "cat", "ENT", "DATA", {7, 7, 7, 7}, &e)) << e;
    writeRows("t.a", 20);
    writeRows("t.b", 30);
}

}  // namespace

TEST_F(DataTest, AnOutputThatCannotBePutInPlaceLeavesEveryOutputAsItWas) {
    struct Case {
        const char* id;
        const char* obstacle;   // a directory made where this output goes
        const char* error;      // %DIR% is the library's folder
    } cases[] = {
        {"last-data-set", "b.zds",
         "ERROR: The data set T.B cannot be put in place (%DIR%/b.zds): Is a directory. No output of the step was "
         "put in place."},
        {"first-data-set", "a.zds",
         "ERROR: The data set T.A cannot be put in place (%DIR%/a.zds): Is a directory. No output of the step was "
         "put in place."},
        {"catalog-entry", "cat.zcat/ent.data",
         "ERROR: The catalog entry T.CAT.ENT.DATA cannot be put in place (%DIR%/cat.zcat/ent.data): Is a directory. "
         "No output of the step was put in place."},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        earlierVersions(this);
        std::filesystem::remove_all(path(c.obstacle));
        std::filesystem::create_directories(path(c.obstacle) + "/inside");
        auto before = snapshot(dir);
        log.clear();
        int rc = step(newVersions);
        EXPECT_EQ(rc, ZRC_FAIL) << c.id << "\n" << allLog();
        std::string want = c.error;
        want.replace(want.find("%DIR%"), 5, dir);
        EXPECT_NE(allLog().find(want + "\n"), std::string::npos) << c.id << "\n" << allLog();
        EXPECT_EQ(snapshot(dir), before) << c.id << ": the libraries changed";
        EXPECT_EQ(allLog().find("NOTE: The data set"), std::string::npos) << c.id << "\n" << allLog();
    }
}

TEST_F(DataTest, AFullDiskWhileTheLastOutputIsFinishedLeavesEveryOutputAsItWas) {
    earlierVersions(this);
    auto before = snapshot(dir);
    int rc = step([&] {
        newVersions();
        // The rows wait in the writers' buffers: room for T.A's file only.
        limitDiskSpaceForTests(900);
    });
    limitDiskSpaceForTests(-1);
    EXPECT_EQ(rc, ZRC_FAIL) << allLog();
    EXPECT_NE(allLog().find("ERROR: The data set T.B cannot be written: No space left on device.\n"
                            "ERROR: No output of the step was put in place.\n"),
              std::string::npos)
        << allLog();
    EXPECT_EQ(snapshot(dir), before);
    // With room, the same step puts all three in place.
    ASSERT_EQ(step(newVersions), 0) << allLog();
    std::string e;
    ZDATASET* a = openDataSet("t.a", OpenMode::Input, {}, &e);
    ASSERT_NE(a, nullptr) << e;
    EXPECT_EQ(a->nobs, 20);
    closeDataSet(a, false);
    std::vector<uint8_t> ent;
    ASSERT_TRUE(readCatalogEntry("T", "cat", "ENT", "DATA", &ent, &e)) << e;
    EXPECT_EQ(ent, (std::vector<uint8_t>{7, 7, 7, 7}));
}

TEST_F(DataTest, AWriteFailingMidStepKeepsEveryOutputOut) {
    earlierVersions(this);
    auto before = snapshot(dir);
    bool refused = false;
    int rc = step([&] {
        std::string e;
        ASSERT_TRUE(writeCatalogEntry("T", "cat", "ENT", "DATA", {7}, &e));
        writeRows("t.a", 10);
        limitDiskSpaceForTests(1000);
        ZDATASET* out = openDataSet("t.b", OpenMode::Output, {}, &e);
        createVariable(out, "v", ZVT_NUM, 8, "", "", &e);
        // 4.8 MB of rows: the writer hands whole units of 2 MiB to the file while the step runs.
        for (int i = 0; i < 600000 && !refused; ++i) refused = !datasetOf(out)->addRow(&e);
        EXPECT_EQ(e, "The data set T.B cannot be written: No space left on device.");
    });
    limitDiskSpaceForTests(-1);
    EXPECT_TRUE(refused);
    EXPECT_EQ(rc, ZRC_FAIL) << allLog();
    EXPECT_NE(allLog().find("ERROR: The data set T.B was not written, because a write failed.\n"
                            "ERROR: No output of the step was put in place.\n"),
              std::string::npos)
        << allLog();
    EXPECT_EQ(snapshot(dir), before);
}

TEST_F(DataTest, AnOutputTheStepNeverWroteKeepsTheMember) {
    earlierVersions(this);
    std::string a = read("a.zds");
    struct Case {
        const char* id;
        const char* member;
        std::function<void(ZDATASET*)> body;
        int rc;
        const char* message;
        int64_t nobs;   // of the member afterwards (-1: no member)
    } cases[] = {
        {"opened-only", "t.a", [](ZDATASET*) {}, 0,
         "NOTE: The step did not write the data set T.A (no variable, no observation): its earlier version was "
         "kept.", 3},
        {"opened-only-new", "t.n", [](ZDATASET*) {}, 0,
         "NOTE: The step did not write the data set T.N (no variable, no observation): it was not made.", -1},
        // Variables without rows are a result: an empty table replaces the member.
        {"variables-no-rows", "t.a",
         [](ZDATASET* ds) {
             std::string e;
             createVariable(ds, "v", ZVT_NUM, 8, "", "", &e);
         },
         0, "NOTE: The data set T.A has 0 observations and 1 variable.", 0},
        // Rows without variables are written too.
        {"rows-no-variables", "t.r",
         [](ZDATASET* ds) {
             std::string e;
             datasetOf(ds)->addRow(&e);
         },
         0, "NOTE: The data set T.R has 1 observation and 0 variables.", 1},
    };
    for (const Case& c : cases) {
        write("a.zds", a);
        log.clear();
        int rc = step([&] {
            std::string e;
            ZDATASET* ds = openDataSet(c.member, OpenMode::Output, {}, &e);
            ASSERT_NE(ds, nullptr) << e;
            c.body(ds);
        });
        EXPECT_EQ(rc, c.rc) << c.id << "\n" << allLog();
        EXPECT_NE(allLog().find(std::string(c.message) + "\n"), std::string::npos) << c.id << "\n" << allLog();
        std::string e;
        ZDATASET* ds = openDataSet(c.member, OpenMode::Input, {}, &e);
        EXPECT_EQ(ds ? ds->nobs : -1, c.nobs) << c.id << " " << e;
        if (ds) closeDataSet(ds, false);
    }
}

TEST_F(DataTest, AnOutputClosedEarlyWaitsForTheStepsEnd) {
    earlierVersions(this);
    std::string a = read("a.zds");
    for (int code : {ZRC_FAIL, 0}) {
        int rc = step([&] {
            std::string e;
            ZDATASET* out = openDataSet("t.a", OpenMode::Output, {}, &e);
            createVariable(out, "z", ZVT_NUM, 8, "", "", &e);
            datasetOf(out)->addRow(&e);
            ASSERT_EQ(xorel(out), 0);
            // Not in place yet, but the step reads what it finished.
            EXPECT_EQ(read("a.zds"), a);
            ZDATASET* in = openDataSet("t.a", OpenMode::Input, {}, &e);
            ASSERT_NE(in, nullptr) << e;
            EXPECT_EQ(in->nobs, 1);
            EXPECT_EQ(findVariable(in, "z"), 1);
            if (code) zavh::raiseStepCode(code);
        });
        EXPECT_EQ(rc, code) << allLog();
        EXPECT_EQ(read("a.zds") == a, code != 0) << code;
    }
    for (auto& f : listDir(dir)) EXPECT_NE(f[0], '.') << f;
}

TEST_F(DataTest, FinishedFilesFollowTheUmaskAndTemporariesArePrivate) {
    for (mode_t mask : {022u, 077u, 002u}) {
        // A child with its own mask runs the step.
        pid_t pid = fork();
        if (pid == 0) {
            umask(mask);
            std::string e;
            int rc = zavh::runStep("T", [&] {
                writeRows("t.m", 2);
                writeCatalogEntry("T", "pc", "E", "DATA", {1}, &e);
                for (auto& f : listDir(dir))
                    if (f[0] == '.' && fileMode(path(f)) != 0600) _exit(10);
            });
            _exit(rc == 0 ? 0 : 11);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << mask << " " << st;
        EXPECT_EQ(fileMode(path("m.zds")), 0666u & ~mask) << mask;
        EXPECT_EQ(fileMode(path("pc.zcat")), 0777u & ~mask) << mask;
        EXPECT_EQ(fileMode(path("pc.zcat/e.data")), 0666u & ~mask) << mask;
        std::filesystem::remove_all(path("pc.zcat"));
    }
}
