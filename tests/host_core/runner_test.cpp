// The zav command line: options anywhere, exit statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct ZavRun {
    int status;
    std::string out;
};

// ZavRun bin/zav with arguments; standard error joins standard output.
ZavRun zav(const std::string& args) {
    std::string cmd = std::string(ZAV_BINARY_DIR) + "/bin/zav " + args + " 2>&1";
    ZavRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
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
    EXPECT_EQ(zav("run /nonexistent/program.zav").status, 5);
    EXPECT_EQ(zav("--set nosuch=1 --help").status, 5);
    EXPECT_EQ(zav("--help").status, 0);
    ZavRun v = zav("--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_NE(v.out.find("PROC KORVA"), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("PROC MORVEN"), std::string::npos) << v.out;
}
