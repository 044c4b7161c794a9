// The precision the optimizer's criteria give, as docs/korva.md states it, against R run to full
// convergence (tests/oracles/korva_ml/make_precision.R and make_precision_wide.R). The optimizer
// works on centred and scaled columns. Below 40 parameters the default technique is
// Newton-Raphson with ridging: with the defaults it stops on ABSGCONV=1e-5 with a largest
// gradient element (in the units of the data) below 1e-5 and estimates within about 1e-7
// (birthwt, infert), or first on GCONV=1e-8 with estimates within 1e-3 (biopsy, Pima.tr); a
// smaller GCONV= alone stops at the same iterate; GCONV=0 (or a tiny GCONV=) with ABSGCONV=1e-9
// takes the one more step that gives about 1e-14 on birthwt and infert, ABSGCONV=1e-11 on all
// five data sets. From 40 parameters on it is quasi-Newton (dual
// BFGS), which with the defaults stops on GCONV=1e-8 a few iterations in, its estimates off by up
// to a few 1e-3 relative on small coefficients; ABSXCONV=, FCONV= and GCONV= all have to be 0
// (with ABSGCONV=1e-9) for it to come within about 1e-8, and TECHNIQUE=NRRIDG with GCONV=0
// ABSGCONV=1e-9 gives full precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
    std::vector<double> stderrs;
    std::vector<std::string> names;   // the parameter, with ":level" for a nominal target's
    std::string technique;            // as the ProblemDescription table names it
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
    auto pd = run.all("Pelto.Korva.ProblemDescription");
    if (pe.size() != 1 || gt.size() != 1 || ih.size() != 1 || pd.size() != 1) {
        ADD_FAILURE() << d.id << nloptions << "\n" << run.log;
        return f;
    }
    const auto& cols = pe[0]->columns;
    const bool nominal = std::find(cols.begin(), cols.end(), "Response") != cols.end();
    for (size_t r = 0; r < pe[0]->rows.size(); ++r) {
        f.est.push_back(pe[0]->num(r, "Estimate"));
        f.stderrs.push_back(pe[0]->num(r, "StdErr"));
        f.names.push_back(pe[0]->text(r, "Parameter") + (nominal ? ":" + pe[0]->text(r, "Response") : ""));
    }
    for (size_t r = 0; r < pd[0]->rows.size(); ++r)
        if (pd[0]->text(r, "Label") == "Optimization Technique") f.technique = pd[0]->text(r, "Value");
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

// R's estimates (in order) and -2 log L of the data set id from the oracle table.
void oracleOf(const lstest::Table& want, const std::string& id, std::vector<double>* est, double* m2ll) {
    for (size_t r = 0; r < want.size(); ++r)
        if (want.text(r, "data") == id) {
            if (want.text(r, "parameter") == "m2ll") *m2ll = want.num(r, "value");
            else est->push_back(want.num(r, "value"));
        }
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
        oracleOf(want, d.id, &est, &m2ll);

        const Fit def = fit(lib, d, "");
        EXPECT_EQ(def.technique, "Newton-Raphson Ridge") << d.id;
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

namespace {

// Three more binary models of fewer than 40 parameters (tests/oracles/korva_ml/make_precision.R),
// fitted with the levels' last (R's event) modelled.
const Data kMore[] = {
    {"biopsy", "precision_biopsy.csv",
     "proc tirn data=t.precision_biopsy catalog=work.c; class class; var V1-V9; target class; run;\n"
     "proc korva data=t.precision_biopsy tirncat=work.c descending;\n"
     "  class class;\n  model class = V1-V9;\n"},
    {"pima", "precision_pima.csv",
     "proc tirn data=t.precision_pima catalog=work.c; class type; var npreg glu bp skin bmi ped age; target type; "
     "run;\n"
     "proc korva data=t.precision_pima tirncat=work.c descending;\n"
     "  class type;\n  model type = npreg glu bp skin bmi ped age;\n"},
    {"quine", "precision_quine.csv",
     "proc tirn data=t.precision_quine catalog=work.c; class Sex Eth Age Lrn; var Days; target Sex; run;\n"
     "proc korva data=t.precision_quine tirncat=work.c descending;\n"
     "  class Sex Eth Age Lrn;\n  model Sex = Days Eth Age Lrn;\n"},
};

// The largest difference from R's estimates in their standard errors.
double worstInStdErr(const Fit& f, const std::vector<double>& want) {
    double w = 0;
    for (size_t j = 0; j < want.size() && j < f.est.size(); ++j) w = std::max(w, std::fabs(f.est[j] - want[j]) / f.stderrs[j]);
    return f.est.size() == want.size() ? w : INFINITY;
}

}  // namespace

// The precision of the defaults over five data sets, as docs/korva.md states it (the figures are
// printed): Newton-Raphson with ridging stops on ABSGCONV=1E-5 (birthwt, infert, quine: within
// 1e-6 relative) or on GCONV=1E-8 first (biopsy, Pima.tr: within 1e-3 relative, off on the
// smallest coefficients by far less than a thousandth of their standard errors); -2 log L within
// 1e-9 relative everywhere. GCONV=0 with ABSGCONV=1e-11 gives R's estimates within 1e-13 on all
// five, where ABSGCONV=1e-9 leaves Pima.tr 3e-10 off.
TEST(OptimizerPrecision, DefaultsOverSeveralDataSets) {
    mltest::Lib lib;
    std::vector<Data> all(std::begin(kData), std::end(kData));
    all.insert(all.end(), std::begin(kMore), std::end(kMore));
    for (const Data& d : all)
        std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ml/" + d.file,
                                   lib.dir() + "/" + d.file);
    const lstest::Table want = lstest::readTable("korva_ml/precision_expected.csv");
    std::printf("%-8s %-16s %10s %10s %10s %12s %12s\n", "data", "stop", "rel", "in-se", "m2ll-rel", "rel(1e-9)",
                "rel(1e-11)");
    for (const Data& d : all) {
        std::vector<double> est;
        double m2ll = NAN;
        oracleOf(want, d.id, &est, &m2ll);
        ASSERT_FALSE(est.empty()) << d.id;
        const Fit def = fit(lib, d, "");
        const Fit f9 = fit(lib, d, "nloptions gconv=0 absgconv=1e-9;\n");
        const Fit f11 = fit(lib, d, "nloptions gconv=0 absgconv=1e-11;\n");
        const double rel = worst(def, est), inse = worstInStdErr(def, est), llrel = std::fabs(def.m2ll - m2ll) / m2ll;
        std::printf("%-8s %-16s %10.2g %10.2g %10.2g %12.2g %12.2g\n", d.id, def.stop.c_str(), rel, inse, llrel,
                    worst(f9, est), worst(f11, est));
        EXPECT_EQ(def.technique, "Newton-Raphson Ridge") << d.id;
        const bool gconv = def.stop == "GCONV=1E-8";
        EXPECT_TRUE(gconv || def.stop == "ABSGCONV=1E-5") << d.id << " " << def.stop;
        EXPECT_EQ(gconv, std::string(d.id) == "biopsy" || std::string(d.id) == "pima") << d.id;
        EXPECT_LT(rel, gconv ? 1e-3 : 1e-6) << d.id;
        EXPECT_LT(inse, 1e-3) << d.id;
        EXPECT_LT(llrel, 1e-9) << d.id;
        EXPECT_EQ(f11.stop, "ABSGCONV=1E-11") << d.id;
        EXPECT_LT(worst(f11, est), 1e-13) << d.id;
        EXPECT_NEAR(f11.m2ll, m2ll, 1e-14 * m2ll) << d.id;
        if (std::string(d.id) == "pima") {
            EXPECT_GT(worst(f9, est), 1e-11) << "ABSGCONV=1e-9 stops short on Pima.tr";
        }
    }
}

// The entry tests of a selection are made at the estimates of the step before, so they carry the
// error the criteria leave: biopsy's stepwise selection enters V3 beside V6 with a score of
// 180.4102 with the defaults, R's 180.4163 (add1, test = "Rao") with GCONV=0 ABSGCONV=1e-11.
TEST(OptimizerPrecision, SelectionScoresCarryTheFitsPrecision) {
    mltest::Lib lib;
    std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ml/precision_biopsy.csv",
                               lib.dir() + "/precision_biopsy.csv");
    const lstest::Table want = lstest::readTable("korva_ml/precision_expected.csv");
    std::map<std::string, double> score;
    for (size_t r = 0; r < want.size(); ++r)
        if (want.text(r, "data") == "biopsy_stepwise") score[want.text(r, "parameter")] = want.num(r, "value");
    ASSERT_EQ(score.size(), 2u);
    for (const char* nl : {"", "  nloptions gconv=0 absgconv=1e-11;\n"}) {
        const e2e::ZavRun run = e2e::runZav(
            lib, std::string("proc tirn data=t.precision_biopsy catalog=work.c; class class; var V1-V9; target class; "
                             "run;\nproc korva data=t.precision_biopsy tirncat=work.c descending;\n  class class;\n"
                             "  model class = V1-V9 / selection=stepwise;\n") +
                     nl + "run;\n");
        ASSERT_EQ(run.status, 0) << run.log;
        const auto sum = run.all("Pelto.Korva.StepwiseSummary");
        ASSERT_EQ(sum.size(), 1u);
        ASSERT_GE(sum[0]->rows.size(), 3u);
        EXPECT_EQ(sum[0]->text(1, "EffectEntered"), "V3");
        EXPECT_EQ(sum[0]->text(2, "EffectEntered"), "V1");
        const double v3 = sum[0]->num(1, "ScoreChiSq"), v1 = sum[0]->num(2, "ScoreChiSq");
        std::printf("stepwise scores%s: V3 %.10g (R %.10g), V1 %.10g (R %.10g)\n", *nl ? " at full precision" : "", v3,
                    score["V3"], v1, score["V1"]);
        if (*nl) {
            EXPECT_NEAR(v3, score["V3"], 1e-9 * score["V3"]);
            EXPECT_NEAR(v1, score["V1"], 1e-9 * score["V1"]);
        } else {
            EXPECT_GT(std::fabs(v3 - score["V3"]), 1e-5 * score["V3"]);
            EXPECT_LT(std::fabs(v3 - score["V3"]), 1e-4 * score["V3"]);
        }
    }
}

namespace {

const Data kWide[] = {
    {"binary51", "precision_wide_binary.csv", nullptr},
    {"nominal63", "precision_wide_nominal.csv", nullptr},
};

// The KORVA program of a wide model: y on x1..x50 (binary) or x1..x20 (nominal).
std::string wideProgram(const std::string& id) {
    const bool nominal = id == "nominal63";
    const std::string member = nominal ? "precision_wide_nominal" : "precision_wide_binary";
    std::string vars;
    for (int j = 1; j <= (nominal ? 20 : 50); ++j) vars += " x" + std::to_string(j);
    return "proc tirn data=t." + member + " catalog=work.c; class y; var" + vars + "; target y; run;\n" +
           "proc korva data=t." + member + " tirncat=work.c;\n  class y;\n  model y =" + vars +
           (nominal ? " / link=glogit" : "") + ";\n";
}

// How far the estimates are from R's (matched by name): the largest relative difference, and the
// largest difference in standard errors.
struct Off {
    double rel = INFINITY, se = INFINITY;
};
Off off(const Fit& f, const std::map<std::string, double>& want) {
    if (f.est.size() != want.size() - 1) return {};   // want holds m2ll as well
    Off o{0, 0};
    for (size_t j = 0; j < f.est.size(); ++j) {
        auto w = want.find(f.names[j]);
        if (w == want.end()) return {};
        o.rel = std::max(o.rel, std::fabs(f.est[j] - w->second) / std::fabs(w->second));
        o.se = std::max(o.se, std::fabs(f.est[j] - w->second) / f.stderrs[j]);
    }
    return o;
}

}  // namespace

// From 40 parameters on (51: a binary logit on 50 inputs, 63: a generalized logit of four levels
// on 20) the default technique is quasi-Newton, and its default criteria leave estimates off
// where Newton-Raphson's did not.
TEST(OptimizerPrecision, QuasiNewtonOfWideModelsAsDocumented) {
    mltest::Lib lib;
    for (const Data& d : kWide)
        std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ml/" + d.file,
                                   lib.dir() + "/" + d.file);
    const lstest::Table want = lstest::readTable("korva_ml/precision_wide_expected.csv");
    for (const Data& wide : kWide) {
        const std::string program = wideProgram(wide.id);
        const Data d{wide.id, wide.file, program.c_str()};
        std::map<std::string, double> est;
        for (size_t r = 0; r < want.size(); ++r)
            if (want.text(r, "data") == d.id) est[want.text(r, "parameter")] = want.num(r, "value");
        const double m2ll = est.at("m2ll");

        // The defaults: quasi-Newton stops on GCONV a few iterations in; -2 log L is right to
        // about 1e-9, estimates off by up to a few 1e-3 relative (small coefficients), which is
        // below a thousandth of their standard errors.
        const Fit def = fit(lib, d, "");
        EXPECT_EQ(def.technique, "Quasi-Newton") << d.id;
        EXPECT_EQ(def.stop, "GCONV=1E-8") << d.id;
        const Off dflt = off(def, est);
        EXPECT_GT(dflt.rel, 1e-4) << d.id << ": the defaults stop short";
        EXPECT_LT(dflt.rel, 1e-2) << d.id;
        EXPECT_LT(dflt.se, 1e-3) << d.id;
        EXPECT_NEAR(def.m2ll, m2ll, 1e-9 * m2ll) << d.id;
        // ABSXCONV=0 alone changes nothing: GCONV holds first.
        EXPECT_EQ(fit(lib, d, "nloptions absxconv=0;\n").est, def.est) << d.id;

        // GCONV=0 ABSGCONV=1e-9 alone: the nominal fit stops on ABSXCONV=1e-6 instead.
        if (std::string(d.id) == "nominal63") {
            const Fit f = fit(lib, d, "nloptions gconv=0 absgconv=1e-9;\n");
            EXPECT_EQ(f.stop, "ABSXCONV=1E-6");
            EXPECT_GT(off(f, est).rel, 1e-7);
        }
        // The change criteria all off: quasi-Newton reaches ABSGCONV=1e-9.
        const Fit qn = fit(lib, d, "nloptions absxconv=0 fconv=0 gconv=0 absgconv=1e-9;\n");
        EXPECT_EQ(qn.stop, "ABSGCONV=1E-9") << d.id;
        EXPECT_LT(off(qn, est).rel, 1e-8) << d.id;
        EXPECT_NEAR(qn.m2ll, m2ll, 1e-14 * m2ll) << d.id;
        // Full precision: Newton-Raphson with ridging.
        const Fit nr = fit(lib, d, "nloptions technique=nrridg gconv=0 absgconv=1e-9;\n");
        EXPECT_EQ(nr.technique, "Newton-Raphson Ridge") << d.id;
        EXPECT_EQ(nr.stop, "ABSGCONV=1E-9") << d.id;
        EXPECT_LT(off(nr, est).rel, 1e-10) << d.id;
        EXPECT_NEAR(nr.m2ll, m2ll, 1e-14 * m2ll) << d.id;
    }
}
