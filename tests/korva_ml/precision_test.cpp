// The precision the optimizer's criteria give, as docs/korva.md states it, against R's glm run to
// full convergence (tests/oracles/korva_ml/make_precision.R): the optimizer works on centred and
// scaled columns, and with the defaults a Newton-Raphson fit stops on ABSGCONV=1e-5 with a
// largest gradient element (in the units of the data) below 1e-5 and estimates within about
// 1e-7; a smaller GCONV= alone stops at the same iterate; GCONV=0 (or a tiny GCONV=) with
// ABSGCONV=1e-9 takes the one more step that gives about 1e-14.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "mlrun.h"

namespace {

struct Data {
    const char* id;
    const char* file;       // in tests/oracles/korva_ml
    const char* program;    // the steps after the LIBNAME statement
};

const Data kData[] = {
    {"birthwt", "precision_birthwt.csv",
     "proc tirn data=t.precision_birthwt catalog=work.c; class low race smoke ht; var age lwt; target low; run;\n"
     "proc korva data=t.precision_birthwt tirncat=work.c descending;\n"
     "  class low race smoke ht;\n  model low = age lwt race smoke ht;\n"},
    {"infert", "precision_infert.csv",
     "proc tirn data=t.precision_infert catalog=work.c; class case; var spontaneous induced age parity; "
     "target case; run;\n"
     "proc korva data=t.precision_infert tirncat=work.c descending;\n"
     "  class case;\n  model case = spontaneous induced age parity;\n"},
};

struct Fit {
    std::vector<double> est;
    double m2ll = NAN;
    double maxgrad = NAN;   // the largest gradient element at the last iteration
    std::string stop;       // the criterion that ended the run
};

Fit fit(const mltest::Lib& lib, const Data& d, const std::string& nloptions) {
    Fit f;
    const e2e::ZavRun run = e2e::runZav(lib, std::string(d.program) + nloptions + "run;\n");
    EXPECT_EQ(run.status, 0) << run.log;
    auto pe = run.all("Pelto.Korva.ParameterEstimates");
    auto gt = run.all("Pelto.Korva.GlobalTest");
    auto ih = run.all("Pelto.Korva.IterHist");
    if (pe.size() != 1 || gt.size() != 1 || ih.size() != 1) {
        ADD_FAILURE() << d.id << nloptions << "\n" << run.log;
        return f;
    }
    for (size_t r = 0; r < pe[0]->rows.size(); ++r) f.est.push_back(pe[0]->num(r, "Estimate"));
    f.m2ll = gt[0]->num(0, "Neg2LogLike");
    f.maxgrad = ih[0]->num(ih[0]->rows.size() - 1, "MaxAbsGrad");
    size_t at = run.log.find("NOTE: Convergence criterion (");
    if (at != std::string::npos) f.stop = run.log.substr(at + 29, run.log.find(')', at) - at - 29);
    return f;
}

double worst(const Fit& f, const std::vector<double>& want) {
    double w = 0;
    for (size_t j = 0; j < want.size() && j < f.est.size(); ++j) w = std::max(w, std::fabs(f.est[j] - want[j]) / std::fabs(want[j]));
    return f.est.size() == want.size() ? w : INFINITY;
}

}  // namespace

TEST(OptimizerPrecision, DefaultsAndFullPrecisionAsDocumented) {
    mltest::Lib lib;
    for (const Data& d : kData)
        std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ml/" + d.file,
                                   lib.dir() + "/" + d.file);
    const lstest::Table want = lstest::readTable("korva_ml/precision_expected.csv");
    for (const Data& d : kData) {
        std::vector<double> est;
        double m2ll = NAN;
        for (size_t r = 0; r < want.size(); ++r)
            if (want.text(r, "data") == d.id) {
                if (want.text(r, "parameter") == "m2ll") m2ll = want.num(r, "value");
                else est.push_back(want.num(r, "value"));
            }

        const Fit def = fit(lib, d, "");
        EXPECT_EQ(def.stop, "ABSGCONV=1E-5") << d.id;
        EXPECT_GT(def.maxgrad, 1e-8) << d.id;
        EXPECT_LT(def.maxgrad, 1e-5) << d.id;
        EXPECT_GT(worst(def, est), 1e-8) << d.id << ": the defaults stop one Newton step short";
        EXPECT_LT(worst(def, est), 1e-6) << d.id;
        EXPECT_NEAR(def.m2ll, m2ll, 1e-13 * m2ll) << d.id;

        // A smaller GCONV= alone, or a smaller ABSGCONV= alone, stops at the same iterate.
        for (const char* one : {"nloptions gconv=1e-20;\n", "nloptions absgconv=1e-9;\n"}) {
            const Fit f = fit(lib, d, one);
            EXPECT_EQ(f.est, def.est) << d.id << " " << one;
        }

        for (const char* full : {"nloptions gconv=1e-20 absgconv=1e-9;\n", "nloptions gconv=0 absgconv=1e-9;\n"}) {
            const Fit f = fit(lib, d, full);
            EXPECT_LT(f.maxgrad, 1e-11) << d.id << " " << full;
            EXPECT_LT(worst(f, est), 1e-12) << d.id << " " << full;
            EXPECT_NEAR(f.m2ll, m2ll, 1e-14 * m2ll) << d.id << " " << full;
        }
    }
}
