// The BLAS library's threads whatever the environment asks: OPENBLAS_NUM_THREADS=8 (or
// OMP_NUM_THREADS=8) in the environment used to start the library's seven workers when a module
// brought it in, each spinning about 0.1 s of processor, and to keep the library at eight
// threads after every step, so that a step run under CPUCOUNT=1 took several processors (an
// ordinal fit 0.93 s of processor against 0.16 s). The runs are fresh processes (this test
// executable again, in the mode the variable ZAV_BLASENV_PROBE selects), since the library reads
// the environment once, as it is loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "host/core/commands.h"
#include "host/core/program.h"

namespace {

// The threads of this process (its /proc status).
int processThreads() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return -1;
}

// The thread count of the BLAS library the modules brought in: -1 when none is loaded or it has
// no such setting.
int blasThreads() {
    for (const char* lib : {"libopenblas.so.0", "libopenblasp.so.0", "libblas.so.3"}) {
        void* h = dlopen(lib, RTLD_NOW | RTLD_NOLOAD);
        if (!h) continue;
        auto get = reinterpret_cast<int (*)()>(dlsym(h, "openblas_get_num_threads"));
        const int n = get ? get() : -1;
        dlclose(h);
        if (get) return n;
    }
    return -1;
}

// The probe: a program whose KORVA step runs under CPUCOUNT=1 (the module brings the BLAS library
// in), then the library's count and the threads of the process, on standard output.
TEST(BlasEnvironment, Probe) {
    const char* dir = std::getenv("ZAV_BLASENV_PROBE");
    if (!dir) GTEST_SKIP() << "run by BlasEnvironment.TheStepsOptionsDecide in a process of its own";
    zavh::hostInit();
    std::ostringstream data;
    data << "y,x1,x2\n";
    for (int i = 0; i < 200; ++i) data << (i * 7 % 11) * 0.5 + i % 3 << ',' << i % 13 << ',' << (i * 5) % 17 << '\n';
    std::ofstream(std::string(dir) + "/d.csv") << data.str();
    const auto r = zavh::runProgram(std::string("libname t csv '") + dir +
                                        "'; options threads cpucount=1;\n"
                                        "proc korva data=t.d noprint; model y = x1 x2; run;\n"
                                        "proc korva data=t.d noprint; model y = x1 x2; performance cpucount=1; run;\n",
                                    "probe.zav");
    std::printf("PROBE rc=%d blas=%d threads=%d\n", r.highest, blasThreads(), processThreads());
}

struct Probe {
    int rc = -1, blas = -2, threads = -1;
};

Probe probe(const std::string& env) {
    char tmpl[] = "/tmp/blasenvXXXXXX";
    const std::string dir = mkdtemp(tmpl);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    Probe p;
    if (n <= 0) return p;
    self[n] = 0;
    const std::string cmd = "env -u OPENBLAS_NUM_THREADS -u OMP_NUM_THREADS " + env + " ZAV_BLASENV_PROBE=" + dir + " " +
                            self + " --gtest_filter=BlasEnvironment.Probe 2>&1";
    FILE* f = popen(cmd.c_str(), "r");
    char line[512];
    while (f && std::fgets(line, sizeof line, f))
        std::sscanf(line, "PROBE rc=%d blas=%d threads=%d", &p.rc, &p.blas, &p.threads);
    if (f) pclose(f);
    std::system(("rm -rf " + dir).c_str());
    return p;
}

TEST(BlasEnvironment, TheStepsOptionsDecide) {
    if (std::getenv("ZAV_BLASENV_PROBE")) GTEST_SKIP();
    const Probe none = probe("");
    ASSERT_EQ(none.rc, 0);
    if (none.blas < 0) GTEST_SKIP() << "the BLAS library has no thread count";
    EXPECT_EQ(none.blas, 1);
    for (const char* env : {"OPENBLAS_NUM_THREADS=8", "OMP_NUM_THREADS=8", "OPENBLAS_NUM_THREADS=8 OMP_NUM_THREADS=8"}) {
        SCOPED_TRACE(env);
        const Probe p = probe(env);
        ASSERT_EQ(p.rc, 0);
        EXPECT_EQ(p.blas, 1);
        // No worker of the library beside the threads the same run has without the variable.
        EXPECT_LE(p.threads, none.threads);
    }
}

}  // namespace
