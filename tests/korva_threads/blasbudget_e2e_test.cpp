// A KORVA step kept to one thread by its PERFORMANCE statement (CPUCOUNT=1 or NOTHREADS) under a
// host budget of eight threads uses one processor, whatever model it fits: its processor time
// stays near its elapsed time and near that of the same step run under OPTIONS CPUCOUNT=1. The
// BLAS library used to stay on the host's eight threads for such a step, and after each call of
// the fit passes its idle threads spun on the other processors (a logit of 1.8 s elapsed took
// 10.1 s of processor).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "../korva_e2e/zavrun.h"
#include "tests/support/error_status.h"

namespace {

constexpr int kRows = 20000, kInputs = 50;

// kRows rows of x1..x50 and four targets drawn from one latent logistic model of them: yb binary
// (0/1), yo ordinal and yn nominal (1..3), yc interval (the latent value).
std::string data() {
    std::mt19937_64 gen(41);
    std::uniform_real_distribution<double> u(-1.0, 1.0), v(0.0, 1.0);
    std::string t = "yb,yo,yn,yc";
    for (int j = 1; j <= kInputs; ++j) t += ",x" + std::to_string(j);
    t += "\n";
    char buf[40];
    for (int i = 0; i < kRows; ++i) {
        std::string row;
        double eta = 0;
        for (int j = 0; j < kInputs; ++j) {
            const double x = std::round(u(gen) * 1e3) / 1e3;
            eta += (j % 2 ? 0.1 : -0.06) * x;
            std::snprintf(buf, sizeof buf, ",%.3f", x);
            row += buf;
        }
        const double w = v(gen), z = eta + std::log(w / (1 - w));
        const int ord = 1 + (z > -0.5) + (z > 0.7);
        std::snprintf(buf, sizeof buf, "%d,%d,%d,%.4f", z > 0 ? 1 : 0, ord, 1 + (i + ord) % 3, z);
        t += buf + row + "\n";
    }
    return t;
}

std::string inputs() {
    std::string s;
    for (int j = 1; j <= kInputs; ++j) s += " x" + std::to_string(j);
    return s;
}

// Runs a shell command; its elapsed and processor seconds (the processes it started, all their
// threads) and its exit status.
struct Timed {
    int status = -1;
    double elapsed = 0, processor = 0;
};
Timed timed(const std::string& cmd) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const auto t0 = std::chrono::steady_clock::now();
    const int w = std::system(cmd.c_str());
    Timed r;
    r.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    getrusage(RUSAGE_CHILDREN, &after);
    auto secs = [](const timeval& a, const timeval& b) {
        return (double)(b.tv_sec - a.tv_sec) + 1e-6 * (double)(b.tv_usec - a.tv_usec);
    };
    r.processor = secs(before.ru_utime, after.ru_utime) + secs(before.ru_stime, after.ru_stime);
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    return r;
}

// The host used to raise the library's count to its own budget as each step started, before the
// step's PERFORMANCE statement was read: the seven workers it started spun about 0.1 s each, so
// a one-thread step of 0.1 s took 0.6 to 0.9 s of processor on an idle machine.
TEST(BlasThreadBudget, AOneThreadStepUsesOneProcessor) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build's own threads and checks take processor time of their own";
#endif
    struct Case {
        const char* id;
        const char* model;        // the MODEL statement's target and options
        const char* catalog;      // the catalog of that target
        const char* performance;  // the step's PERFORMANCE statement
    };
    const Case cases[] = {
        {"binary-cpucount-1", "yb =" , "cb", "performance cpucount=1;"},
        {"ordinal-nothreads", "yo =", "co", "performance nothreads;"},
        {"nominal-cpucount-1", "yn = / link=glogit", "cn", "performance cpucount=1;"},
        {"least-squares-cpucount-1", "yc =", "cc", "performance cpucount=1;"},
    };
    e2e::Scratch s;
    s.write("d.csv", data());
    const std::string vars = inputs();
    s.write("prep.zav", "libname t '" + s.dir() + "'; libname c csv '" + s.dir() + "';\n" +
                            "data t.d; set c.d; run;\n"
                            "proc tirn data=t.d catalog=t.cb; class yb; var" + vars + "; target yb; run;\n"
                            "proc tirn data=t.d catalog=t.co; class yo; var" + vars + "; target yo; run;\n"
                            "proc tirn data=t.d catalog=t.cn; class yn; var" + vars + "; target yn; run;\n"
                            "proc tirn data=t.d catalog=t.cc; var yc" + vars + "; target yc; run;\n");
    // The runner chooses the BLAS thread count itself (the host's budget).
    const std::string zav = "env -u OPENBLAS_NUM_THREADS -u OMP_NUM_THREADS " + std::string(ZAV_BINARY_DIR) + "/bin/zav ";
    const int prep = timed(zav + "run " + s.dir() + "/prep.zav > " + s.dir() + "/prep.log 2>&1").status;
    zavcheck::errorMeansFailure(prep, e2e::readFile(s.dir() + "/prep.log"), "zav run prep.zav");
    ASSERT_EQ(prep, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::string model = c.model;
        const size_t slash = model.find(" /");
        model = slash == std::string::npos ? model + vars : model.substr(0, slash) + vars + model.substr(slash);
        const std::string target = model.substr(0, 2);
        s.write("fit.zav", "libname t '" + s.dir() + "';\n"
                           "proc korva data=t.d tirncat=t." + c.catalog + " noprint;" +
                               (target == "yc" ? "" : " class " + target + ";") + " model " + model + ";\n" +
                               c.performance + "\nrun;\n");
        // The least processor time of three runs: other work on the machine (the tests run side by
        // side) adds to a run's processor time through its caches, never takes from it.
        auto least = [&](const std::string& cmd) {
            Timed best = timed(cmd);
            for (int k = 0; k < 2 && best.status == 0; ++k) {
                const Timed t = timed(cmd);
                if (t.status != 0 || t.processor < best.processor) best = t;
            }
            return best;
        };
        const Timed one = least(zav + "--set threads=yes --set cpucount=8 run " + s.dir() + "/fit.zav > " + s.dir() +
                                "/fit.log 2>&1");
        ASSERT_EQ(one.status, 0) << c.id;
        zavcheck::errorMeansFailure(one.status, e2e::readFile(s.dir() + "/fit.log"), "zav run fit.zav");
        // The same step with the host's budget itself one thread: what one processor takes.
        const Timed ref = least(zav + "--set threads=yes --set cpucount=1 run " + s.dir() + "/fit.zav > " + s.dir() +
                                "/ref.log 2>&1");
        ASSERT_EQ(ref.status, 0) << c.id;
        zavcheck::errorMeansFailure(ref.status, e2e::readFile(s.dir() + "/ref.log"), "zav run fit.zav");
        // Processor time of one thread: within half its elapsed time, and within twice the time of
        // the step on a host budget of one (and a little for the start; the library's spinning
        // threads took 3.6 to 13 times it). A loaded machine stretches elapsed times, while
        // processor times stay near what the work takes.
        EXPECT_LE(one.processor, 1.5 * one.elapsed + 0.05) << "elapsed " << one.elapsed << " s";
        EXPECT_LE(one.processor, 2.0 * ref.processor + 0.2)
            << "under OPTIONS CPUCOUNT=1 " << ref.processor << " s of processor";
    }
}

}  // namespace
