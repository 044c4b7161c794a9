// The BLAS library's threads under an address-space limit: the runner loads every module (and
// with them the BLAS library) and runs a least-squares and a logistic KORVA fit without the
// library failing to start threads and ending the process.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct ShellRun {
    int status;
    std::string out;
};

// Run a shell command line with the runner's directory first on the path; standard error joins
// standard output. The BLAS thread count is left to the runner.
ShellRun shell(const std::string& cmd) {
    std::string line = "(unset OPENBLAS_NUM_THREADS OMP_NUM_THREADS; cd " + std::string(ZAV_SOURCE_DIR) +
                       "/examples && PATH=" + std::string(ZAV_BINARY_DIR) + "/bin:$PATH; " + cmd + ") 2>&1";
    ShellRun r{-1, ""};
    FILE* p = popen(line.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(BlasThreads, RunsUnderAnAddressSpaceLimitEndCleanly) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build reserves more address space than any limit would leave";
#endif
    struct Case {
        const char* id;
        const char* cmd;
    };
    const Case cases[] = {
        {"version", "ulimit -v 100000; zav --version"},
        {"fits", "ulimit -v 400000; zav --set THREADS=YES --set CPUCOUNT=8 run korva.zav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ShellRun r = shell(c.cmd);
        EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
        EXPECT_EQ(r.out.find("OpenBLAS"), std::string::npos) << r.out.substr(0, 2000);
    }
}

}  // namespace
