// Data-set names of any length in the DATA and SET statements: a name longer than a data-set
// name can be is refused with the ERROR of an invalid name, whatever its length. A DATA
// statement whose name ran past 70 characters never ended (it added an empty output on every
// pass of its loop, and memory grew by gigabytes in seconds), and SET gave the wrong ERROR. The
// programs run in the runner under a time and memory limit, so that a loop that does not end
// fails the case instead of the machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/command_output.h"
#include "../support/error_status.h"

namespace {

struct LimitedRun {
    int status = -1;
    std::string out;   // standard output and error
};

LimitedRun runLimited(const std::string& program) {
    const std::string dir = std::string(ZAV_BINARY_DIR) + "/longnames_" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/p.zav", std::ios::binary) << program;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer build reserves more address space than the limit would leave: the time limit alone.
    const std::string limit;
#else
    const std::string limit = "ulimit -v 2000000 && ";
#endif
    const std::string cmd = "cd '" + dir + "' && " + limit + "timeout 60 " + std::string(ZAV_BINARY_DIR) +
                            "/bin/zav run p.zav 2>&1";
    const zavcheck::CommandOutput c = zavcheck::runCommand(cmd);
    LimitedRun r{c.status, c.out};
    zavcheck::errorMeansFailure(r.status, r.out, "zav run p.zav");
    return r;
}

}  // namespace

TEST(DataStepNames, LongDataSetNamesAreRefusedAsInvalid) {
    const std::string invalid =
        "\" is not valid: a member name is 1 to 32 letters, digits or underscores, not starting with a digit.";
    struct Case {
        const char* id;
        std::string program;
        std::string error;   // the ERROR line
        int status = 3;      // the exit status
    };
    auto a = [](size_t n) { return std::string(n, 'a'); };
    const Case cases[] = {
        {"data-70", "data work." + a(65) + "; x=1; run;\n",
         "ERROR: line 1, column 6: The data-set name \"work." + a(65) + invalid},
        {"data-71", "data work." + a(66) + "; x=1; run;\n",
         "ERROR: line 1, column 6: The data-set name \"work." + a(66) + invalid},
        {"data-300", "data work." + a(295) + "; x=1; run;\n",
         "ERROR: line 1, column 6: The data-set name \"work." + a(295) + invalid},
        // A one-level name is a name of the step's text, of 32 characters at most.
        {"data-one-level-200", "data " + a(200) + "; x=1; run;\n",
         "ERROR: line 1, column 6: The name " + a(200) + " is longer than 32 characters.", 4},
        {"data-second-of-two", "data ok work." + a(100) + "; x=1; run;\n",
         "ERROR: line 1, column 9: The data-set name \"work." + a(100) + invalid},
        {"data-100000", "data work." + a(100000) + "; x=1; run;\n",
         "ERROR: line 1, column 6: The data-set name \"work." + a(100000) + invalid},
        {"set-71", "data in; x=1; run;\ndata out; set work." + a(66) + "; run;\n",
         "ERROR: line 2, column 11: The data-set name \"work." + a(66) + invalid},
        {"set-options-200", "data in; x=1; run;\ndata out; set work." + a(195) + " (keep=x); run;\n",
         "ERROR: line 2, column 11: The data-set name \"work." + a(195) + invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const LimitedRun r = runLimited(c.program);
        EXPECT_NE(r.status, -1) << "the run did not end";
        EXPECT_EQ(r.status, c.status) << r.out.substr(0, 3000);
        EXPECT_NE(r.out.find(c.error + "\n"), std::string::npos) << r.out.substr(0, 3000);
    }
}
