// The BLAS library's threads under an address-space limit: the runner loads every module (and
// with them the BLAS library) and runs a least-squares and a logistic KORVA fit without the
// library failing to start threads and ending the process.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "../host_data/storage_fixture.h"

namespace {

TEST(BlasThreads, RunsUnderAnAddressSpaceLimitEndCleanly) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build reserves more address space than any limit would leave";
#endif
    char tmpl[] = "/tmp/zavblasXXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string examples = std::string(ZAV_SOURCE_DIR) + "/examples";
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
    std::filesystem::remove_all(dir);
}

}  // namespace
