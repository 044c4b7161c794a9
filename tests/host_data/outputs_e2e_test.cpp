// The outputs of a step end to end through bin/zav: code and PMML files go in place with the
// step's data sets and catalog entries or not at all; a failed step leaves no catalog folder;
// a full disk when an output is opened, or a data set that cannot be mapped, ends the step as a
// failure (not as a rejected statement); result tables on a full disk leave no empty files.
#include "storage_fixture.h"

using namespace zavh::data;

namespace {

// A CSV file of n rows: y (0/1), grp (a..e), x.
std::string trainCsv(int n) {
    std::string s = "y,grp,x\n";
    for (int i = 0; i < n; ++i)
        s += std::to_string(i * 7 % 3 == 0 ? 1 : 0) + "," + std::string(1, (char)('a' + i % 5)) + "," +
             std::to_string(i * 0.5) + "\n";
    return s;
}

// Libraries d (the data) and l (the outputs: dir/lib) and the summary of d.train in l.summ.
std::string libs(const std::string& dir) {
    return "libname d '" + dir + "';\nlibname l '" + dir + "/lib';\n";
}
const char* kTirn = "proc tirn data=d.train catalog=l.summ; class grp; var x y; target y;\nrun;\n";

// A least-squares KORVA step writing OUTEST= l.est, the scoring code as a file, as a PMML file
// and as a catalog entry, with the model's inputs.
std::string korva(const std::string& dir, const std::string& inputs, const std::string& more = "") {
    return "proc korva data=d.train tirncat=l.summ outest=l.est;\n  class grp;\n  model y = " + inputs +
           ";\n  code file='" + dir + "/lib/code.zav';\n  code file='" + dir + "/lib/code.xml' pmml;\n"
           "  code catalog=l.codes.score;\n" + more + "run;\n";
}

// The names in a folder that begin with a dot (temporary files).
std::vector<std::string> hidden(const std::string& dir) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (!n.empty() && n[0] == '.') v.push_back(n);
    }
    return v;
}

}  // namespace

// The CODE statement's files were written at once, apart from the step's all-or-nothing put in
// place: a step that ended with 1012 and "No output of the step was put in place" had replaced
// code.zav and code.xml already. Now they take their places with OUTEST= and the catalog entry,
// or none does.
TEST_F(DataTest, CodeFilesGoInPlaceWithTheStepsOtherOutputs) {
    write("train.csv", trainCsv(40));
    std::filesystem::create_directory(path("lib"));
    write("p1.zav", libs(dir) + kTirn + korva(dir, "x"));
    write("p2.zav", libs(dir) + korva(dir, "x grp", "  code catalog=l.fresh.score;\n"));
    ZavRun r = runShell(dir, "umask 022; zav run " + path("p1.zav"));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string code = read("lib/code.zav"), pmml = read("lib/code.xml"), entry = read("lib/codes.zcat/score.source");
    ASSERT_NE(code.find("P_y"), std::string::npos) << code;
    ASSERT_NE(pmml.find("<PMML"), std::string::npos) << pmml;
    EXPECT_EQ(fileMode(path("lib/code.zav")), 0644u);

    // A directory in the way of OUTEST=: no output of the second step goes in place.
    std::filesystem::remove(path("lib/est.zds"));
    std::filesystem::create_directories(path("lib/est.zds/inside"));
    r = runShell(dir, "umask 022; zav run " + path("p2.zav"));
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("): Is a directory. No output of the step was put in place.\n"), std::string::npos) << r.out;
    EXPECT_EQ(read("lib/code.zav"), code);
    EXPECT_EQ(read("lib/code.xml"), pmml);
    EXPECT_EQ(read("lib/codes.zcat/score.source"), entry);
    EXPECT_FALSE(exists("lib/fresh.zcat")) << "the failed step's new catalog folder stayed";
    EXPECT_EQ(hidden(path("lib")), std::vector<std::string>{});

    // Without the obstacle the same step puts everything in place.
    std::filesystem::remove_all(path("lib/est.zds"));
    r = runShell(dir, "umask 022; zav run " + path("p2.zav"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(read("lib/code.zav"), code);
    EXPECT_NE(read("lib/code.xml"), pmml);
    EXPECT_NE(read("lib/codes.zcat/score.source"), entry);
    EXPECT_TRUE(exists("lib/fresh.zcat/score.source"));
    EXPECT_EQ(fileMode(path("lib/code.zav")), 0644u);
    EXPECT_EQ(hidden(path("lib")), std::vector<std::string>{});
}

// PROC TIRN made the catalog's folder before it opened OUT=: an unassigned libref in OUT= left an
// empty cat.zcat behind the failed step.
TEST_F(DataTest, TirnWithAnOutputItCannotOpenMakesNoCatalog) {
    write("train.csv", trainCsv(10));
    write("p.zav", "libname d '" + dir + "';\nproc tirn data=d.train catalog=d.summ out=nolib.coded; class grp; var x; "
                   "target y;\nrun;\n");
    ZavRun r = runShell(dir, "zav run " + path("p.zav"));
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("ERROR: line 2, column 43: The libref NOLIB is not assigned.\n"), std::string::npos) << r.out;
    EXPECT_FALSE(exists("summ.zcat"));
}

// A full disk when KORVA opened OUTEST= ended the step as a rejected statement (completion code
// 3000, exit status 4) instead of a failure (1012, exit status 3); result tables written to a
// full disk with --json left files of 0 bytes. The library lies on a tmpfs filled to the brim.
TEST_F(DataTest, AFullDiskFailsTheStepAndLeavesNoEmptyTables) {
    write("train.csv", trainCsv(40));
    write("summ.zav", libs(dir) + kTirn);
    write("est.zav", libs(dir) + "proc korva data=d.train tirncat=l.summ outest=l.est; class grp; model y = x grp;\nrun;\n");
    write("tables.zav", libs(dir) + "proc korva data=d.train tirncat=l.summ; class grp; model y = x grp;\nrun;\n");
    std::filesystem::create_directory(path("lib"));
    ZavRun r = runOnSmallDisk(dir, "lib", "256k",
                              "  zav run summ.zav >/dev/null 2>&1 || echo summary failed\n"
                              "  mkdir lib/json\n"
                              "  dd if=/dev/zero of=lib/fill bs=4k >/dev/null 2>&1\n"
                              "  zav run est.zav; echo \"exit=$?\"\n"
                              "  zav run tables.zav --json lib/json >/dev/null; echo \"exit=$?\"\n"
                              "  echo EMPTY; find lib/json -type f -size 0\n"
                              "  echo FILES; ls -A lib/json");
    if (r.status == 77) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << r.out;
    EXPECT_EQ(r.out.find("summary failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR: line 3, column 47: The data set L.EST cannot be written: No space left on device.\n"
                         "ERROR: PROCEDURE KORVA ended with completion code 1012"),
              std::string::npos)
        << r.out;
    const size_t first = r.out.find("exit="), second = r.out.find("exit=", first + 1);
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(first, 7), "exit=3\n") << r.out;
    EXPECT_NE(r.out.find(": No space left on device.\n", first), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("EMPTY\nFILES\n"), std::string::npos) << "tables of 0 bytes, or left files:\n" << r.out;
}

// A data set that could not be mapped (its size beyond the address space left) ended the step as
// a rejected statement (3000, exit status 4); it is a failure of memory: "out of memory", 1016
// and exit status 3, for KORVA's DATA=, PROC TIRN's and the DATA step's SET data sets alike.
TEST_F(DataTest, ADataSetThatCannotBeMappedEndsTheStepOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build reserves more address space than any limit would leave";
#endif
    // A sparse file of 3 GiB: mapped before its header is read, so its contents do not matter.
    { std::ofstream(path("big.zds")); }
    std::filesystem::resize_file(path("big.zds"), 3ull << 30);
    struct Case {
        const char* id;
        std::string step;
        std::string proc;
    } cases[] = {
        {"korva", "proc korva data=d.big tirncat=d.summ; model y = x;\nrun;\n", "KORVA"},
        {"tirn", "proc tirn data=d.big catalog=d.summ; var x; target x;\nrun;\n", "TIRN"},
        {"set", "data d.copy;\n  set d.big;\nrun;\n", "DATA"},
    };
    for (const Case& c : cases) {
        write("p.zav", "libname d '" + dir + "';\n" + c.step);
        ZavRun r = runShell(dir, "ulimit -v 2000000; zav run " + path("p.zav"));
        EXPECT_EQ(r.status, 3) << c.id << "\n" << r.out;
        EXPECT_NE(r.out.find("The data set D.BIG cannot be mapped: Cannot allocate memory.\n"
                             "ERROR: Procedure " + c.proc + " ran out of memory.\n"),
                  std::string::npos)
            << c.id << "\n" << r.out;
        EXPECT_NE(r.out.find("ended with completion code 1016"), std::string::npos) << c.id << "\n" << r.out;
    }
}
