// End to end: a step whose statements are rejected ends with 3000 and the next step still runs.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

std::string runZav(const std::string& program, int* status) {
    // One file per test: ctest runs the cases in parallel.
    std::string path = std::string(ZAV_BINARY_DIR) + "/host_parse_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".zav";
    std::ofstream(path) << program;
    std::string cmd = std::string(ZAV_BINARY_DIR) + "/bin/zav run " + path + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 512> buf;
    while (p && fgets(buf.data(), (int)buf.size(), p)) out += buf.data();
    int rc = p ? pclose(p) : -1;
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

}  // namespace

TEST(ParserEndToEnd, RejectedStepEndsWith3000AndTheNextStepRuns) {
    int status = 0;
    std::string out = runZav("proc korva namelen=10;\nrun;\n"
                             "proc morven maxtime=5 adjustfactor=0.5;\nrun;\n",
                             &status);
    EXPECT_NE(out.find("ERROR: line 1, column 20: NAMELEN= must be between 20 and 200 (found 10)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR: PROCEDURE KORVA ended with completion code 3000"), std::string::npos) << out;
    EXPECT_NE(out.find("NOTE: PROCEDURE MORVEN ended with completion code 0"), std::string::npos) << out;
    EXPECT_EQ(status, 4);
}

TEST(ParserEndToEnd, DebugOptionTracesTokensAndActions) {
    int status = 0;
    std::string out = runZav("options debug=syn;\nproc morven maxtime=5;\nrun;\n"
                             "options debug=sem;\nproc morven adjustfactor=0.5;\nrun;\n",
                             &status);
    EXPECT_NE(out.find("SYN: line 2, column 13: NAMEX maxtime"), std::string::npos) << out;
    EXPECT_EQ(out.find("SEM: slot 5"), std::string::npos) << out;
    EXPECT_NE(out.find("SEM: slot 6 = 0.5 (ADJUSTFACTOR=)"), std::string::npos) << out;
    EXPECT_EQ(status, 0);
}
