// Ordinal and nominal fits whose objective passes run on threads (PERFORMANCE THREADS FORCE):
// the estimates, standard errors and -2 log L of the calling thread's fit within 1e-10.
#include <gtest/gtest.h>

#include <cmath>

#include "mlrun.h"

namespace {

struct Case {
    const char* id;
    const char* target;     // the target variable
    // Named in the CLASS statements of both steps, after the target; a class input must be listed
    // here as well as in inputs.
    const char* classes;    // CLASS variables besides the target
    // The VAR statement is fixed, so interval inputs can only be age and lwt.
    const char* inputs;     // the MODEL's inputs
    const char* link;       // LINK=
};

// Rebuilds the catalog, then fits the model. The text in perf goes in just before RUN, so it must
// hold whole statements; an empty one gives the fit on the calling thread. The tight convergence
// criteria keep early stopping from hiding in, or causing, differences near 1e-10.
e2e::ZavRun fit(const mltest::Lib& lib, const Case& c, const std::string& perf) {
    const std::string t = c.target;
    return e2e::runZav(lib, "proc tirn data=t.lowbw catalog=work.bw; class " + t + " " + c.classes +
                                "; var age lwt; target " + t + "; run;\nproc korva data=t.lowbw tirncat=work.bw;\n  class " + t +
                                " " + c.classes + ";\n  model " + t + " = " + c.inputs + " / link=" + c.link +
                                ";\n  nloptions gconv=1e-20 absgconv=1e-10;\n" + perf + "run;\n");
}

TEST(ThreadedFits, EqualTheCallingThreadsFit) {
    const Case cases[] = {{"ordinal", "bwc", "race smoke", "age lwt race smoke", "logit"},
                          {"ordinal_cloglog", "bwc", "race smoke", "age lwt race smoke", "cloglog"},
                          {"nominal", "race", "smoke bwc", "age lwt smoke bwc", "mlogit"}};
    for (const Case& c : cases) {
        mltest::Lib lib;
        const e2e::ZavRun one = fit(lib, c, "");
        ASSERT_EQ(one.status, 0) << c.id << "\n" << one.log;
        for (const char* cpus : {"2", "3", "8"}) {
            const std::string at = std::string(c.id) + " cpucount=" + cpus;
            const e2e::ZavRun many = fit(lib, c, std::string("  performance threads cpucount=") + cpus + " force;\n");
            ASSERT_EQ(many.status, 0) << at << "\n" << many.log;
            const auto a = one.all("Pelto.Korva.ParameterEstimates"), b = many.all("Pelto.Korva.ParameterEstimates");
            ASSERT_EQ(a.size(), 1u);
            ASSERT_EQ(b.size(), 1u);
            // Rows are paired by position below, so the counts must agree before b is indexed by
            // a's rows.
            ASSERT_EQ(a[0]->rows.size(), b[0]->rows.size()) << at;
            for (size_t r = 0; r < a[0]->rows.size(); ++r)
                for (const char* col : {"Estimate", "StdErr"}) {
                    const double x = a[0]->num(r, col), y = b[0]->num(r, col);
                    // Relative above 1 and absolute below: an estimate of 250 may differ by
                    // 2.5e-8, one of 0.002 by 1e-10. A NaN in either fit fails.
                    EXPECT_NEAR(y, x, 1e-10 * std::max(std::fabs(x), 1.0)) << at << " row " << r << " " << col;
                }
            const double ll1 = one.all("Pelto.Korva.GlobalTest")[0]->num(0, "Neg2LogLike");
            const double lln = many.all("Pelto.Korva.GlobalTest")[0]->num(0, "Neg2LogLike");
            // Purely relative, which needs a positive ll1: 400 would allow 4e-8.
            EXPECT_NEAR(lln, ll1, 1e-10 * ll1) << at;
        }
    }
}

}  // namespace
