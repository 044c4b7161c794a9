// The zav commands of the data services and PROC TIRN, run through bin/zav.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../support/error_status.h"

#include "data_fixture.h"
#include "host/data/dataset.h"

using namespace zavh::data;

namespace {

struct ZavRun {
    int status = -1;
    std::string out;   // stdout and stderr together
};

ZavRun zav(const std::string& args) {
    ZavRun r;
    std::string cmd = std::string(ZAV_BINARY_DIR) + "/bin/zav " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    zavcheck::errorMeansFailure(r.status, r.out, "zav " + args);
    return r;
}

}  // namespace

TEST_F(DataTest, ImportContentsExport) {
    write("a.csv", "id,name,score\n1,Ann,3.5\n2,\"Bo, Jr\",.\n");
    ZavRun r = zav("--lib d=" + dir + " import " + path("a.csv") + " d.scores");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("NOTE: The data set D.SCORES has 2 observations and 3 variables."), std::string::npos) << r.out;
    r = zav("--lib d=" + dir + " contents d.scores");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Data set       D.SCORES\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Observations   2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    2  name                              Char     6"), std::string::npos) << r.out;
    r = zav("--lib d=" + dir + " export d.scores " + path("b.csv"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read("b.csv"), "id,name,score\n1,Ann,3.5\n2,\"Bo, Jr\",.\n");
    r = zav("--lib d=" + dir + " contents d.nothing");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("ERROR: The data set D.NOTHING does not exist."), std::string::npos) << r.out;
    r = zav("import " + path("a.csv"));
    EXPECT_EQ(r.status, 5);
}

TEST_F(DataTest, TirnEndToEnd) {
    write("train.csv",
          "grp,x,y,w\n"
          "b,1,0,1\n"
          "a,2,1,2\n"
          "b,3,1,1\n"
          "c,,0,1\n"
          "a,5,1,0\n");
    write("p.zav",
          "libname d '" + dir + "';\n"
          "proc tirn data=d.train catalog=d.summ out=d.coded; /* coded copy */\n"
          "  class grp;\n"
          "  var x;\n"
          "  target y;\n"
          "  freq w;\n"
          "run;\n");
    ZavRun r = zav("run " + path("p.zav"));
    EXPECT_EQ(r.status, 0) << r.out;
    // One interval variable used to be "1 interval variables".
    EXPECT_NE(r.out.find("NOTE: PROC TIRN summarized 4 observations of D.TRAIN into catalog D.SUMM: 2 class and 1 "
                         "interval variable."),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(exists("summ.zcat/qm_info.info"));
    EXPECT_TRUE(exists("summ.zcat/qm_info.target"));
    EXPECT_TRUE(exists("summ.zcat/qm_class.classes"));
    EXPECT_TRUE(exists("summ.zcat/qm_level.levels"));
    std::string e;
    ZDATASET* ds = openDataSet("t.coded", OpenMode::Input, {}, &e);
    ASSERT_NE(ds, nullptr) << e;
    EXPECT_EQ(std::string(ds->type, 8), "TIRN    ");
    Dataset* d = datasetOf(ds);
    ASSERT_EQ(d->cols.size(), 4u);
    std::vector<double> grp, y;
    int64_t i;
    while (d->nextRecord(&i)) {
        double v;
        std::memcpy(&v, d->data->record(i) + d->cols[0].offset, 8);
        grp.push_back(v);
        std::memcpy(&v, d->data->record(i) + d->cols[2].offset, 8);
        y.push_back(v);
    }
    // Levels of grp in order a, b, c (the weight-0 row still gets its level's code); y 0, 1.
    EXPECT_EQ(grp, (std::vector<double>{1, 0, 1, 2, 0}));
    EXPECT_EQ(y, (std::vector<double>{0, 1, 1, 0, 1}));
    closeDataSet(ds, false);
}

TEST_F(DataTest, TirnStatementErrors) {
    write("t.csv", "g,x,s\na,1,u\n");
    struct {
        const char* id;
        const char* step;
        const char* error;
    } cases[] = {
        {"no-data", "proc tirn catalog=d.c;\n  target g;\nrun;", "ERROR: line 2, column 6: PROC TIRN needs DATA=."},
        {"unknown-option", "proc tirn data=d.t catalog=d.c bogus=1;\n  target g;\nrun;",
         "ERROR: line 2, column 32: the option BOGUS is not known to PROC TIRN (DATA=, CATALOG=, OUT=)."},
        {"unknown-statement", "proc tirn data=d.t catalog=d.c;\n  model g;\nrun;",
         "ERROR: line 3, column 3: the statement MODEL is not known to PROC TIRN (CLASS, VAR, TARGET, FREQ)."},
        {"unknown-variable", "proc tirn data=d.t catalog=d.c;\n  class zz;\n  target g;\nrun;",
         "ERROR: line 3, column 9: The variable zz is not in the data set D.T."},
        {"char-var", "proc tirn data=d.t catalog=d.c;\n  var s;\n  target g;\nrun;",
         "ERROR: line 3, column 7: The VAR variable s is character; VAR takes numeric variables."},
        {"no-target", "proc tirn data=d.t catalog=d.c;\n  class g;\nrun;",
         "ERROR: line 2, column 6: PROC TIRN needs a TARGET statement."},
        {"bad-catalog", "proc tirn data=d.t catalog=d.a/b;\n  target g;\nrun;",
         "ERROR: line 2, column 28: CATALOG=: The data-set name \"d.a/b\" is not valid: a member name is 1 to 32 "
         "letters, digits or underscores, not starting with a digit."},
        // The WHERE clause was cut at its first blank: "the option OR needs "=" and a value."
        {"data-set-options", "proc tirn data=d.t(where=(x > 0 or x < 0)) catalog=d.c;\n  target g;\nrun;",
         "ERROR: line 2, column 16: PROC TIRN takes no data-set options in DATA= (WHERE=, KEEP=, ...): give a data "
         "set name (libref.member)."},
        {"out-options", "proc tirn data=d.t catalog=d.c out=d.o(keep=g);\n  target g;\nrun;",
         "ERROR: line 2, column 36: PROC TIRN takes no data-set options in OUT= (WHERE=, KEEP=, ...): give a data set "
         "name (libref.member)."},
        {"open-comment", "proc tirn data=d.t catalog=d.c; /* open\n  target g;\nrun;",
         ", line 2, column 33: the comment is not terminated."},
    };
    for (auto& c : cases) {
        write("p.zav", "libname d '" + dir + "';\n" + c.step + "\n");
        ZavRun r = zav("run " + path("p.zav"));
        EXPECT_NE(r.status, 0) << c.id;
        EXPECT_NE(r.out.find(c.error), std::string::npos) << c.id << "\n" << r.out;
        EXPECT_FALSE(exists("c.zcat/qm_info.info")) << c.id;
    }
}

namespace {

struct ShRun {
    int status = -1;     // exit status, -1 when ended by a signal
    int signal = 0;      // the signal that ended it
    std::string out;     // standard output (and whatever the script sends there)
};

// Run a shell script; ZAV in it stands for the zav binary.
ShRun sh(std::string script) {
    const std::string bin = std::string(ZAV_BINARY_DIR) + "/bin/zav";
    for (size_t p; (p = script.find("ZAV ")) != std::string::npos;) script.replace(p, 3, bin);
    ShRun r;
    FILE* p = popen(("/bin/sh -c '" + script + "'").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
    return r;
}

mode_t modeOf(const std::string& p) {
    struct stat st{};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

// "zav export MEMBER -" used to write a file named "-"; it writes to standard output, and the
// log stays on standard error.
TEST_F(DataTest, ExportToStandardOutput) {
    write("a.csv", "id,name\n1,Ann\n2,\"Bo, Jr\"\n");
    ASSERT_EQ(zav("--lib d=" + dir + " import " + path("a.csv") + " d.a").status, 0);
    ShRun r = sh("cd " + dir + " && ZAV --lib d=" + dir + " export d.a - 2>" + path("err.txt"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "id,name\n1,Ann\n2,\"Bo, Jr\"\n");
    EXPECT_NE(read("err.txt").find("NOTE: The data set D.A was written to standard output."), std::string::npos) << read("err.txt");
    EXPECT_FALSE(exists("-"));
    // Piped into another program.
    r = sh("ZAV --lib d=" + dir + " export d.a - 2>/dev/null | wc -l");
    EXPECT_EQ(std::atoi(r.out.c_str()), 3) << r.out;
    // And back from standard input.
    r = sh("ZAV --lib d=" + dir + " export d.a - 2>/dev/null | ZAV --lib d=" + dir + " import - d.b 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("NOTE: The data set D.B has 2 observations and 2 variables."), std::string::npos) << r.out;
}

// An export to a symbolic link used to replace the link with a regular file (run as root,
// "zav export ... /dev/stdout" replaced the system's link). Links are followed, devices and
// pipes written through, directories and dangling links refused; nothing is replaced.
TEST_F(DataTest, ExportWritesThroughLinksAndDevices) {
    write("a.csv", "x\n1\n2\n");
    const std::string lib = "--lib d=" + dir + " ";
    ASSERT_EQ(zav(lib + "import " + path("a.csv") + " d.a").status, 0);
    // A link to a regular file: the file gets the data and keeps its permissions.
    write("real.csv", "old\n");
    chmod(path("real.csv").c_str(), 0640);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path("real.csv").c_str(), 1234, 1234), 0);
    }
    std::filesystem::create_symlink(path("real.csv"), path("link.csv"));
    ZavRun r = zav(lib + "export d.a " + path("link.csv"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.csv")));
    EXPECT_EQ(read("real.csv"), "x\n1\n2\n");
    EXPECT_EQ(modeOf(path("real.csv")), 0640u);
    struct stat st{};
    stat(path("real.csv").c_str(), &st);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);   // and its owner, where the user may give it back
    }
    // A link to a device.
    std::filesystem::create_symlink("/dev/null", path("null.csv"));
    r = zav(lib + "export d.a " + path("null.csv"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::filesystem::is_symlink(path("null.csv")));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    // A named pipe: a reader gets the rows, the pipe stays a pipe.
    ASSERT_EQ(mkfifo(path("pipe.csv").c_str(), 0600), 0);
    ShRun piped = sh("timeout 20 cat " + path("pipe.csv") + " > " + path("got.csv") + " & ZAV " + lib + "export d.a " +
                     path("pipe.csv") + " 2>&1; wait");
    EXPECT_EQ(piped.status, 0) << piped.out;
    EXPECT_EQ(read("got.csv"), "x\n1\n2\n");
    EXPECT_TRUE(std::filesystem::is_fifo(path("pipe.csv")));
    // Refused.
    std::filesystem::create_directory(path("adir"));
    std::filesystem::create_symlink(path("nothing.csv"), path("dangling.csv"));
    struct {
        const char* id;
        std::string dest;
        std::string error;
    } refused[] = {
        {"directory", path("adir"), "ERROR: The file " + path("adir") + " cannot be written: it is a directory."},
        {"dangling-link", path("dangling.csv"),
         "ERROR: The file " + path("dangling.csv") + " cannot be written: it is a symbolic link to a file that does not exist."},
    };
    for (auto& c : refused) {
        r = zav(lib + "export d.a " + c.dest);
        EXPECT_EQ(r.status, 2) << c.id;
        EXPECT_NE(r.out.find(c.error), std::string::npos) << c.id << "\n" << r.out;
    }
    EXPECT_TRUE(std::filesystem::is_directory(path("adir")));
    EXPECT_TRUE(std::filesystem::is_symlink(path("dangling.csv")));
    EXPECT_FALSE(exists("nothing.csv"));
    for (auto& f : listDir(dir)) EXPECT_NE(f[0], '.') << f;   // no temporary file is left
}

// Exported files were always 0644 whatever the umask; a new file gets the permissions the
// user's umask allows.
TEST_F(DataTest, ExportedFilesFollowTheUmask) {
    write("a.csv", "x\n1\n");
    ASSERT_EQ(zav("--lib d=" + dir + " import " + path("a.csv") + " d.a").status, 0);
    struct {
        const char* umask;
        mode_t mode;
    } cases[] = {{"022", 0644}, {"027", 0640}, {"077", 0600}, {"002", 0664}};
    for (auto& c : cases) {
        std::string out = path(std::string("u") + c.umask + ".csv");
        ShRun r = sh(std::string("umask ") + c.umask + "; ZAV --lib d=" + dir + " export d.a " + out + " 2>&1");
        EXPECT_EQ(r.status, 0) << c.umask << r.out;
        EXPECT_EQ(modeOf(out), c.mode) << c.umask;
    }
}

// "zav import f.csv foo" used to report "WORK.FOO has 5 observations" with exit status 0,
// although WORK is removed when the command ends.
TEST_F(DataTest, ImportNeedsALibrary) {
    write("a.csv", "x\n1\n");
    for (const char* name : {"foo", "work.foo", "Work.Foo"}) {
        ZavRun r = zav("--lib d=" + dir + " import " + path("a.csv") + " " + name);
        EXPECT_EQ(r.status, 5) << name;
        EXPECT_NE(r.out.find("zav import: the data set WORK.FOO would go to the WORK library, which is removed when the "
                             "command ends; name it LIB.FOO with a library given by --lib LIB=DIR"),
                  std::string::npos)
            << name << "\n" << r.out;
    }
    ZavRun r = zav("import " + path("a.csv") + " nolib.foo");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("ERROR: The libref NOLIB is not assigned."), std::string::npos) << r.out;
}

// zav contents on a catalog lists its entries; a catalog where a data set is expected says so.
TEST_F(DataTest, CatalogsAreListedAndNotTakenForDataSets) {
    write("train.csv", "g,x,y\na,1,0\nb,2,1\na,3,1\n");
    write("p.zav", "libname d '" + dir + "';\nproc tirn data=d.train catalog=d.summ;\n  class g;\n  var x;\n  target y;\nrun;\n");
    ASSERT_EQ(zav("run " + path("p.zav")).status, 0);
    ZavRun r = zav("--lib d=" + dir + " contents d.summ");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Catalog        D.SUMM\nEntries        4\n"), std::string::npos) << r.out;
    for (const char* entry : {"QM_CLASS                          CLASSES", "QM_INFO                           INFO",
                              "QM_INFO                           TARGET", "QM_LEVEL                          LEVELS"})
        EXPECT_NE(r.out.find(entry), std::string::npos) << entry << "\n" << r.out;
    // Where a data set is expected.
    struct {
        const char* id;
        std::string args;
    } cases[] = {
        {"export", "--lib d=" + dir + " export d.summ " + path("s.csv")},
        {"proc-data", "run " + path("q.zav")},
    };
    write("q.zav", "libname d '" + dir + "';\nproc tirn data=d.summ catalog=d.other;\n  target y;\nrun;\n");
    for (auto& c : cases) {
        r = zav(c.args);
        EXPECT_NE(r.status, 0) << c.id;
        EXPECT_NE(r.out.find("D.SUMM is a catalog, not a data set."), std::string::npos) << c.id << "\n" << r.out;
    }
    EXPECT_FALSE(exists("s.csv"));
}

// Under a memory limit an import used to end with "terminate called recursively" or
// "std::bad_alloc" and exit status 134 (threads that could not start, allocations failing on
// the threads). At every limit it now ends with the data set written or with "out of memory"
// and exit status 3.
TEST_F(DataTest, ImportUnderAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here";
#endif
    std::string csv = "a,b,c,d,e,f,s\n";
    for (int i = 0; i < 100000; ++i) {
        std::string v = std::to_string(i * 0.125);
        csv += v + "," + v + "," + v + "," + v + "," + v + "," + v + ",t" + std::to_string(i % 9) + "\n";
    }
    write("big.csv", csv);
    int done = 0, refused = 0;
    for (int mb = 10; mb <= 250; mb += 6) {
        std::filesystem::remove(path("big.zds"));
        ShRun r = sh("ulimit -v " + std::to_string(mb * 1024) + "; ZAV --lib d=" + dir + " import " + path("big.csv") + " d.big 2>&1");
        EXPECT_EQ(r.signal, 0) << mb << " MB\n" << r.out;
        // Below the space its shared libraries take the runner cannot start at all (the loader
        // says so); from the first limit at which it starts, every run ends cleanly.
        if (r.status == 127 && done + refused == 0 &&
            r.out.find("error while loading shared libraries") != std::string::npos)
            continue;
        if (r.status == 0) {
            ++done;
            EXPECT_NE(r.out.find("NOTE: The data set D.BIG has 100000 observations and 7 variables."), std::string::npos) << mb << "\n" << r.out;
        } else {
            ++refused;
            EXPECT_EQ(r.status, 3) << mb << " MB\n" << r.out;
            EXPECT_NE(r.out.find("out of memory."), std::string::npos) << mb << " MB\n" << r.out;
            EXPECT_EQ(r.out.find("terminate"), std::string::npos) << mb << " MB\n" << r.out;
        }
    }
    EXPECT_GT(done, 0);
    EXPECT_GT(refused, 0);
    for (auto& f : listDir(dir)) EXPECT_NE(f[0], '.') << f;   // no temporary file is left
}
