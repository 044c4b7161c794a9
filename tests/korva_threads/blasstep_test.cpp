// The BLAS library's thread count over a KORVA step: every step holds it at 1 from its set-up to
// its end and gives the count back then, a step that runs threads of its own as much as one kept
// to one thread (CPUCOUNT=1, NOTHREADS), which used to leave the library on the host's budget of
// several threads, their idle spinning on processors the step was not given. The count used to
// be dropped for each threaded pass and raised again after it, so that between the passes of a
// fit (many of them with many BY groups) the library's idle threads spun on the processors the
// next pass needed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fitting/blasone.h"
#include "host/core/blasthreads.h"
#include "frame/entry/korvamod_entry.h"
#include "host/core/log.h"
#include "host/core/options.h"
#include "host/core/program.h"
#include "host/core/source.h"
#include "host/core/vector.h"
#include "passcheck.h"
#include "threads_fixture.h"
#include "tests/support/checked_run.h"

extern "C" void openblas_set_num_threads(int n) __attribute__((weak));

namespace {

struct Case {
    const char* id;
    const char* performance;   // the step's PERFORMANCE statement
    int during;                // the BLAS thread count while the step's BY groups are fitted
};

TEST_F(ThreadsTest, BlasThreadCountHeldAtOneThroughAThreadedStep) {
    if (!openblas_set_num_threads || zblasthreads() == 0) GTEST_SKIP() << "the BLAS library has no thread count";
    vkm_main(zavh::hostVector(), nullptr);
    const std::string dir = std::string(ZAV_BINARY_DIR) + "/blasstep_test_lib";
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    std::ofstream(dir + "/d.csv") << passcheck::csv(600, 4, 5, true, false);
    ASSERT_EQ(zavcheck::runProgram("libname t csv '" + dir + "'; proc tirn data=t.d catalog=t.cat; class y c; var g f" +
                                   passcheck::inputs(4) + "; target y; run;",
                               "t.zav")
                  .highest,
              0);
    const Case cases[] = {
        {"threads-forced", "performance threads cpucount=4 force;", 1},
        {"nothreads", "performance nothreads;", 1},
        {"cpucount-1", "performance cpucount=1;", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The host's budget for the step (as THREADS and CPUCOUNT=4 give it).
        openblas_set_num_threads(4);
        std::vector<int> seen;   // the count at each note a BY group writes
        zavh::theLog().setObserver(
            [&](const std::string& l) {
                if (l.find("The probability modeled is") != std::string::npos) seen.push_back(zblasthreads());
            },
            false);
        zavh::setStepSource({std::string("korva data=t.d tirncat=t.cat noprint; by g; class y c; model y =") +
                                 passcheck::inputs(4) + " c; " + c.performance,
                             "t.zav", 1, 6});
        EXPECT_EQ(step([] { zproc(nullptr, nullptr); }), 0);
        zavh::theLog().setObserver(nullptr, true);
        // Both groups noted, each after the other's passes had run.
        EXPECT_EQ(seen, std::vector<int>(2, c.during));
        EXPECT_EQ(zblasthreads(), 4);   // given back at the step's end
    }
    openblas_set_num_threads(1);
    std::system(("rm -rf " + dir).c_str());
}

// As a step starts, the host lowers the library's count to its budget and never raises it. It
// used to raise it from one to its budget before the step read its PERFORMANCE statement: the
// library started seven workers for OPTIONS CPUCOUNT=8, each spinning about 0.1 s of processor
// although the step then held the library at one thread.
TEST_F(ThreadsTest, TheHostNeverRaisesTheBlasThreadCount) {
    if (!openblas_set_num_threads || zblasthreads() == 0) GTEST_SKIP() << "the BLAS library has no thread count";
    std::string e;
    ASSERT_TRUE(zavh::setOption("THREADS", "YES", &e)) << e;
    ASSERT_TRUE(zavh::setOption("CPUCOUNT", "8", &e)) << e;
    ASSERT_EQ(zavh::blasThreadBudget(), 8);
    openblas_set_num_threads(1);
    zavh::blasThreadsForStep();
    EXPECT_EQ(zblasthreads(), 1);
    zavh::resetOptions();
}

}  // namespace
