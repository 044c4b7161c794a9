// The BLAS library under an address-space limit: the runner loads every module (and with them the
// BLAS library) and runs a least-squares and a logistic KORVA fit without the library failing to
// start threads and ending the process, or waiting for ever for a work buffer it cannot map.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <string>

#include "../host_data/storage_fixture.h"

namespace {

// Runs of bin/zav under address-space limits, from a scratch folder (not in a sanitizer build,
// which reserves more address space than any limit would leave).
class AddressSpaceLimit : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "a sanitizer build reserves more address space than any limit would leave";
#endif
        char tmpl[] = "/tmp/zavblasXXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string dir;
    const std::string examples = std::string(ZAV_SOURCE_DIR) + "/examples";
};

TEST_F(AddressSpaceLimit, TheBlasThreadsEndCleanly) {
    struct Case {
        const char* id;
        std::string script;
    };
    // The BLAS thread count is left to the runner.
    const std::string clean = "unset OPENBLAS_NUM_THREADS OMP_NUM_THREADS; ";
    const Case cases[] = {
        {"version", clean + "ulimit -v 100000; zav --version"},
        {"fits", clean + "cd " + examples + "; ulimit -v 400000; zav --set THREADS=YES --set CPUCOUNT=8 run korva.zav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ZavRun r = runShell(dir, c.script);
        EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
        EXPECT_EQ(r.out.find("OpenBLAS"), std::string::npos) << r.out.substr(0, 2000);
    }
}

// Under an address-space limit of about 90 to 300 MB the least-squares fit spun for ever at full
// processor: the BLAS library, refused the map of its work buffer in dsyrk, tried again without
// end. Every step now ends within the time bound, fitted (0) or out of memory (1016, "ran out of
// memory"), whatever the limit from 50 MB to 400 MB.
TEST_F(AddressSpaceLimit, EveryLimitEndsTheStepWithTheBlasBuffer) {
    static const std::regex code("ended with completion code ([0-9]+)");
    bool fitted = false, refused = false;
    for (int mb = 50; mb <= 400; mb += 25) {
        SCOPED_TRACE(std::to_string(mb) + " MB");
        ZavRun r = runShell(dir, "unset OPENBLAS_NUM_THREADS OMP_NUM_THREADS; cd " + examples + "; ulimit -v " +
                                     std::to_string(mb * 1000) + "; timeout 120 " + std::string(ZAV_BINARY_DIR) + "/bin/zav run korva.zav");
        ASSERT_NE(r.status, 124) << "still running after 120 s\n" << r.out.substr(0, 2000);
        EXPECT_TRUE(r.status == 0 || r.status == 3) << r.status << "\n" << r.out.substr(0, 2000);
        for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), code); it != std::sregex_iterator(); ++it) {
            const std::string c = (*it)[1];
            EXPECT_TRUE(c == "0" || c == "1016") << c << "\n" << r.out.substr(0, 2000);
        }
        if (r.status == 3) {
            refused = true;
            EXPECT_NE(r.out.find("ran out of memory."), std::string::npos) << r.out.substr(0, 2000);
        } else {
            fitted = true;
        }
        EXPECT_EQ(r.out.find("OpenBLAS"), std::string::npos) << r.out.substr(0, 2000);
    }
    EXPECT_TRUE(fitted && refused) << "the limits no longer span both outcomes";
}

}  // namespace

