// The zav command line: options anywhere, exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "../support/error_status.h"

namespace {

struct ZavRun {
    int status;
    std::string out;
};

// Run bin/zav with arguments (after a shell prefix such as "cd / && "); standard error joins
// standard output.
ZavRun zav(const std::string& args, const std::string& prefix = "") {
    std::string cmd = "(" + prefix + std::string(ZAV_BINARY_DIR) + "/bin/zav " + args + ") 2>&1";
    ZavRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // The help pages (standard output) quote ERROR lines as examples; the other commands' output
    // holds their log.
    if (args.rfind("help", 0) != 0 && args.find("--help") == std::string::npos)
        zavcheck::errorMeansFailure(r.status, r.out, "zav " + args);
    return r;
}

}  // namespace

TEST(Runner, LibAndSetMayStandAnywhere) {
    std::string dir = std::string(ZAV_BINARY_DIR) + "/runner_test_lib";
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    std::ofstream(dir + "/d.csv") << "a,b\n1,x\n";
    ZavRun before = zav("--lib r=" + dir + " contents r.d");
    EXPECT_EQ(before.status, 0) << before.out;
    ZavRun after = zav("contents r.d --lib r=" + dir);
    EXPECT_EQ(after.status, 0) << after.out;
    EXPECT_NE(after.out.find("Variables      2"), std::string::npos) << after.out;
}

TEST(Runner, UsageErrorsAndExitStatuses) {
    EXPECT_EQ(zav("").status, 5);
    EXPECT_EQ(zav("nosuchcommand").status, 5);
    // A program that cannot be read: the message says why (it used to give no reason).
    struct {
        const char* id;
        const char* args;
        const char* out;
    } unreadable[] = {
        {"no-file", "run /nonexistent/program.zav", "zav run: cannot read /nonexistent/program.zav: No such file or directory\n"},
        {"directory", "run /", "zav run: cannot read /: Is a directory\n"},
    };
    for (auto& c : unreadable) {
        ZavRun r = zav(c.args);
        EXPECT_EQ(r.status, 5) << c.id;
        EXPECT_EQ(r.out, c.out) << c.id;
    }
    EXPECT_EQ(zav("--set nosuch=1 --help").status, 5);
    EXPECT_EQ(zav("--help").status, 0);
    ZavRun v = zav("--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_NE(v.out.find("PROC KORVA"), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("PROC MORVEN"), std::string::npos) << v.out;
}

namespace {

// A fresh folder under the build tree.
std::string freshDir(const std::string& name) {
    std::string dir = std::string(ZAV_BINARY_DIR) + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

// The value of --lib was pasted into a LIBNAME statement, so a crafted value ran as program
// statements. It is data now: the libref is checked, the directory taken as it stands.
TEST(Runner, LibValuesAreDataNeverProgramText) {
    std::string dir = freshDir("runner_lib_values");
    ZavRun inject = zav("--lib \"x 'd'; options debug syn; proc tirn; run; libname y=d\" contents y.train");
    EXPECT_EQ(inject.status, 5) << inject.out;
    EXPECT_NE(inject.out.find("zav: --lib: The libref \"x 'd'; options debug syn; proc tirn; run; libname y\" is not "
                              "valid: a libref is 1 to 8 letters, digits or underscores, not starting with a digit."),
              std::string::npos)
        << inject.out;
    EXPECT_EQ(inject.out.find("TIRN"), std::string::npos) << inject.out;

    // A directory whose name holds quotes and semicolons is just a directory.
    std::string odd = dir + "/it's; options linesize=nan; x";
    std::filesystem::create_directories(odd);
    std::ofstream(odd + "/d.csv") << "a\n1\n";
    ZavRun ok = zav("contents r.d --lib \"r=" + odd + "\"");
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("Variables      1"), std::string::npos) << ok.out;

    struct Case {
        const char* id;
        std::string args;
        std::string message;
    } cases[] = {
        {"no-equals", "--lib r contents r.d", "zav: --lib r: give REF=DIR"},
        {"no-directory", "--lib r=" + dir + "/nosuch contents r.d",
         "zav: --lib: The directory \"" + dir + "/nosuch\" of library R does not exist."},
        {"set-bad-value", "--set linesize=nan --help",
         "zav: --set linesize=nan: Option LINESIZE=nan is not valid: LINESIZE takes a whole number from 64 to 256."},
        {"set-statement-text", "--set \"linesize=100; options pagesize=0\" --help",
         "zav: --set linesize=100; options pagesize=0: Option LINESIZE=100; options pagesize=0 is not valid: "
         "LINESIZE takes a whole number from 64 to 256."},
        {"set-near-name", "--set pagesze=20 --help", "zav: --set pagesze=20: Unknown system option pagesze; did you mean PAGESIZE?"},
        {"set-missing", "--set missing=abc --help",
         "zav: --set missing=abc: Option MISSING=abc is not valid: MISSING takes a single character (a letter, digit, "
         "blank or ASCII punctuation)."},
        {"unknown-command", "imprt a b", "zav: unknown command imprt; did you mean import? (see zav --help)"},
    };
    for (const Case& c : cases) {
        ZavRun r = zav(c.args);
        EXPECT_EQ(r.status, 5) << c.id << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message + "\n"), std::string::npos) << c.id << "\n" << r.out;
    }
}

// An allocation failure ended the run with "terminate called ... std::bad_alloc" and status 134.
TEST(Runner, OutOfMemoryEndsTheCommandWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not live within an address-space limit";
#endif
    std::string dir = freshDir("runner_oom");
    {
        std::ofstream big(dir + "/big.zav", std::ios::binary);
        big << "/*";
        std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 32; ++i) big << chunk;
        big << "*/\n%put never;\n";
    }
    ZavRun r = zav("run " + dir + "/big.zav", "ulimit -v 48000; ");
    EXPECT_EQ(r.status, 3) << r.out.substr(0, 500);
    EXPECT_EQ(r.out, "ERROR: out of memory.\n");
    std::filesystem::remove_all(dir);
}

// A listing that could not be written (standard output on a full disk) used to end the run
// with exit status 0.
TEST(Runner, ResultsThatCannotBeWrittenFailTheRun) {
    ZavRun r = zav("run " + std::string(ZAV_SOURCE_DIR) + "/examples/binning.zav >/dev/full");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("ERROR: The results could not be written to standard output: No space left on device.\n"),
              std::string::npos)
        << r.out;
    // A run that writes no results is not hurt by it.
    EXPECT_EQ(zav("run " + std::string(ZAV_SOURCE_DIR) + "/examples/hello.zav >/dev/full").status, 0);
    // The other commands that print: exit status 2.
    for (const char* args : {"--help", "--version", "help morven", "help options --all"}) {
        ZavRun c = zav(std::string(args) + " >/dev/full");
        EXPECT_EQ(c.status, 2) << args << "\n" << c.out;
        // One line; the reason is the system's when the failing write is the last one.
        EXPECT_EQ(c.out.rfind("ERROR: The results could not be written to standard output: ", 0), 0u) << args << c.out;
        EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 1) << args << c.out;
    }
}

// A log that could not be written (standard error on a full disk) ended the run with exit
// status 0: the run's account was lost without a sign.
TEST(Runner, ALogThatCannotBeWrittenFailsTheRun) {
    for (const char* example : {"binning.zav", "hello.zav"}) {
        ZavRun r = zav("run " + std::string(ZAV_SOURCE_DIR) + "/examples/" + example + " 2>/dev/full >/dev/null");
        EXPECT_EQ(r.status, 3) << example << "\n" << r.out;
    }
    EXPECT_EQ(zav("run " + std::string(ZAV_SOURCE_DIR) + "/examples/hello.zav >/dev/null").status, 0);
}

// A program file that began with a UTF-8 byte-order mark failed "Statement (empty) is not valid",
// and one with CR-only line ends reported every error on line 1. The places of messages now
// count lines as an editor shows them, whatever the line ends.
TEST(Runner, ByteOrderMarksAndLineEndsOfPrograms) {
    std::string dir = freshDir("runner_lineends");
    struct {
        const char* id;
        std::string text;      // %PUT on lines 1 and 2, an unknown procedure on line 3
    } cases[] = {
        {"lf", "%put one;\n%put two;\nproc nosuch; run;\n"},
        {"bom-lf", "\xEF\xBB\xBF%put one;\n%put two;\nproc nosuch; run;\n"},
        {"cr", "%put one;\r%put two;\rproc nosuch; run;\r"},
        {"crlf", "%put one;\r\n%put two;\r\nproc nosuch; run;\r\n"},
        {"bom-cr", "\xEF\xBB\xBF%put one;\r%put two;\rproc nosuch; run;\r"},
        {"mixed", "%put one;\r\n%put two;\rproc nosuch; run;\n"},
    };
    for (const auto& c : cases) {
        std::ofstream(dir + "/p.zav", std::ios::binary) << c.text;
        ZavRun r = zav("run " + dir + "/p.zav");
        EXPECT_EQ(r.status, 4) << c.id << "\n" << r.out;
        EXPECT_EQ(r.out.rfind("one\ntwo\nERROR: line 3, column 6: Procedure NOSUCH not found", 0), 0u) << c.id << "\n" << r.out;
    }
    std::filesystem::remove_all(dir);
}

// A program finds its own folder in &PROGDIR from any current directory; examples/binning.zav
// uses it for its tables.
TEST(Runner, ProgramsFindTheirOwnFolder) {
    std::string dir = freshDir("runner_progdir/my progs");
    std::ofstream(dir + "/p.zav") << "%put dir=&progdir;\nlibname here \"&progdir\";\n";
    ZavRun r = zav("run \"" + dir + "/p.zav\"", "cd / && ");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("dir=" + dir + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("NOTE: Libref HERE was assigned to " + dir + "."), std::string::npos) << r.out;

    ZavRun ex = zav("run " + std::string(ZAV_SOURCE_DIR) + "/examples/binning.zav", "cd / && ");
    EXPECT_EQ(ex.status, 0) << ex.out;
    EXPECT_NE(ex.out.find("OPTIMAL"), std::string::npos) << ex.out;
    ZavRun hello = zav("run " + std::string(ZAV_SOURCE_DIR) + "/examples/hello.zav", "cd / && ");
    EXPECT_EQ(hello.status, 0) << hello.out;
    EXPECT_NE(hello.out.find("Hello"), std::string::npos) << hello.out;
}

TEST(Runner, HelpListsProceduresAndPrintsTheirPages) {
    ZavRun h = zav("--help");
    EXPECT_EQ(h.status, 0);
    for (const char* s : {"procedures (zav help NAME prints the page of one):", "  MORVEN ", "  KORVA ", "  TIRN ",
                          "  SORT ", "LINESIZE=", "zav help options --all",
                          "print a documentation page (the default zav): zav, options, datastep, korva, morven, sql, tirn"})
        EXPECT_NE(h.out.find(s), std::string::npos) << s << "\n" << h.out;
    // Options for debugging the modules are listed apart.
    EXPECT_EQ(h.out.find("DBGOPT="), std::string::npos) << h.out;
    ZavRun all = zav("help options --all");
    EXPECT_EQ(all.status, 0);
    EXPECT_NE(all.out.find("options for debugging the modules:\n  DEBUG="), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("DBGOPT="), std::string::npos) << all.out;

    struct Case {
        const char* id;
        const char* args;
        int status;
        const char* text;   // the start of the output, or a piece of it
    } cases[] = {
        {"zav-page", "help", 0, "# Programs, libraries, data sets and the command line\n"},
        {"zav-page-named", "help zav", 0, "# Programs, libraries, data sets and the command line\n"},
        {"tirn-page", "help TIRN", 0, "# PROC TIRN\n"},
        // PROC SORT is documented on the zav page.
        {"sort-page", "help sort", 0, "# Programs, libraries, data sets and the command line\n"},
        {"sql-page", "help sql", 0, "# "},
        {"datastep-page", "help datastep", 0, "# "},
        {"near-page", "help trin", 5, "zav help: there is no page trin; did you mean tirn? (pages: zav, options, datastep, korva, morven, sql, tirn).\n"},
        {"near-page-sort", "help srot", 5, "zav help: there is no page srot; did you mean sort? "},
        {"no-page", "help nosuch", 5, "zav help: there is no page nosuch (pages: zav, options, datastep, korva, morven, sql, tirn).\n"},
    };
    for (const Case& c : cases) {
        ZavRun r = zav(c.args);
        EXPECT_EQ(r.status, c.status) << c.id;
        EXPECT_EQ(r.out.rfind(c.text, 0), 0u) << c.id << "\n" << r.out.substr(0, 300);
    }
}

// Every page of docs/ is a page of zav help, and zav help names no page that docs/ lacks: the
// usage text used to name only some of them.
TEST(Runner, HelpNamesEveryDocumentationPage) {
    ZavRun h = zav("--help");
    const std::string key = "print a documentation page (the default zav): ";
    size_t at = h.out.find(key);
    ASSERT_NE(at, std::string::npos) << h.out;
    std::string list = h.out.substr(at + key.size(), h.out.find('\n', at) - at - key.size());
    std::set<std::string> pages;
    for (size_t b = 0; b <= list.size();) {
        size_t e = list.find(", ", b);
        pages.insert(list.substr(b, e == std::string::npos ? std::string::npos : e - b));
        if (e == std::string::npos) break;
        b = e + 2;
    }
    std::set<std::string> docs = {"options"};   // the options page is made from the option table
    for (const auto& e : std::filesystem::directory_iterator(std::string(ZAV_SOURCE_DIR) + "/docs"))
        if (e.path().extension() == ".md") docs.insert(e.path().stem().string());
    EXPECT_EQ(pages, docs);
    for (const std::string& p : pages) {
        ZavRun r = zav("help " + p);
        EXPECT_EQ(r.status, 0) << p << "\n" << r.out.substr(0, 200);
    }
}
