// The precision the default criteria give over fourteen models with small counts, many class
// levels and frequency variables, binary, ordinal and nominal, with and without a catalog
// (tests/oracles/korva_ml/make_precision_range.R: R's glm, ordinal::clm and nnet::multinom
// polished by Newton steps, each to full convergence), as docs/korva.md states the range: all
// below 40 parameters, so Newton-Raphson with ridging; the estimates within 2e-2 relative (the
// most on the smallest coefficients: the saturated UCBAdmissions model without a catalog, whose
// Gender x Dept coefficient of 0.0070 stops 1.5e-2 off on GCONV), never more than 2e-3 of a
// standard error, the standard errors within 1e-4 relative and -2 log L within 1e-9 relative;
// NLOPTIONS GCONV=0 ABSGCONV=1e-11 gives R's estimates within 1e-10 relative on all of them. The
// figures are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "mlrun.h"

namespace {

struct Model {
    const char* id;         // the oracle's data name
    const char* data;       // precision_range_<data>.csv
    const char* classes;    // the CLASS statement's variables (the target first)
    const char* vars;       // the catalog's interval variables (the frequency among them)
    const char* options;    // PROC KORVA options
    const char* statements; // FREQ and MODEL
    bool catalog = true;    // from a catalog (class levels in ascending order), else from the data
};

const Model kModels[] = {
    {"ucb", "ucb", "Admit Gender Dept", "Freq", "", "freq Freq; model Admit = Gender Dept;"},
    {"ucb_sat", "ucb", "Admit Gender Dept", "Freq", "", "freq Freq; model Admit = Gender Dept Gender*Dept;"},
    {"ucb_nc", "ucb", "Admit Gender Dept", "Freq", "", "freq Freq; model Admit = Gender Dept;", false},
    {"ucb_sat_nc", "ucb", "Admit Gender Dept", "Freq", "", "freq Freq; model Admit = Gender Dept Gender*Dept;", false},
    {"esoph", "esoph", "case agegp alcgp tobgp", "n", " descending", "freq n; model case = agegp alcgp tobgp;"},
    {"titanic", "titanic", "Survived Class Sex Age", "Freq", "", "freq Freq; model Survived = Class Sex Age;"},
    {"mtcars", "mtcars", "vs", "mpg wt", " descending", "model vs = mpg wt;"},
    {"insurance", "insurance", "claim District Group Age", "n", " descending",
     "freq n; model claim = District Group Age;"},
    {"housing_o", "housing_o", "Sat Infl Type Cont", "Freq", "", "freq Freq; model Sat = Infl Type Cont;"},
    {"housing_p", "housing_o", "Sat Infl Type Cont", "Freq", "", "freq Freq; model Sat = Infl Type Cont / link=probit;"},
    {"wine", "wine", "rating temp contact", "", "", "model rating = temp contact;"},
    {"housing_n", "housing_o", "Sat Infl Type Cont", "Freq", "", "freq Freq; model Sat = Infl Type Cont / link=glogit;"},
    {"haireye", "haireye", "Eye Hair Sex", "Freq", "", "freq Freq; model Eye = Hair Sex / link=glogit;"},
    {"fgl", "fgl", "type", "RI Na Mg Al", "", "model type = RI Na Mg Al / link=glogit;"},
};

struct Fit {
    std::vector<double> est, stderrs;
    double m2ll = NAN;
    std::string technique, stop;
};

Fit fit(const mltest::Lib& lib, const Model& m, const std::string& nloptions) {
    const std::string first = std::string(m.classes).substr(0, std::string(m.classes).find(' '));
    const std::string data = std::string("t.precision_range_") + m.data;
    const std::string catalog = "proc tirn data=" + data + " catalog=work.c; class " + m.classes + "; " +
                                (*m.vars ? std::string("var ") + m.vars + "; " : "") + "target " + first + "; run;\n";
    const std::string program = (m.catalog ? catalog : "") + "proc korva data=" + data +
                                (m.catalog ? " tirncat=work.c" : "") + m.options + "; class " + m.classes +
                                "; " + m.statements + " " + nloptions + " run;\n";
    Fit f;
    const e2e::ZavRun run = e2e::runZav(lib, program);
    EXPECT_EQ(run.status, 0) << m.id << "\n" << run.log;
    const auto pe = run.all("Pelto.Korva.ParameterEstimates");
    const auto gt = run.all("Pelto.Korva.GlobalTest");
    const auto pd = run.all("Pelto.Korva.ProblemDescription");
    if (pe.size() != 1 || gt.size() != 1 || pd.size() != 1) {
        ADD_FAILURE() << m.id << "\n" << run.log;
        return f;
    }
    for (size_t r = 0; r < pe[0]->rows.size(); ++r) {
        f.est.push_back(pe[0]->num(r, "Estimate"));
        f.stderrs.push_back(pe[0]->num(r, "StdErr"));
    }
    for (size_t r = 0; r < pd[0]->rows.size(); ++r)
        if (pd[0]->text(r, "Label") == "Optimization Technique") f.technique = pd[0]->text(r, "Value");
    f.m2ll = gt[0]->num(0, "Neg2LogLike");
    static const std::regex re("NOTE: Convergence criterion \\(([^)]*)\\)");
    std::smatch s;
    if (std::regex_search(run.log, s, re)) f.stop = s[1];
    return f;
}

// R's estimates, standard errors and -2 log L of a model, in KORVA's parameter order.
struct Want {
    std::vector<double> est, stderrs;
    double m2ll = NAN;
};

Want want(const std::string& id) {
    static const lstest::Table t = lstest::readTable("korva_ml/precision_range_expected.csv");
    Want w;
    for (size_t r = 0; r < t.size(); ++r) {
        if (t.text(r, "data") != id) continue;
        if (t.text(r, "parameter") == "m2ll") {
            w.m2ll = t.num(r, "value");
        } else {
            w.est.push_back(t.num(r, "value"));
            w.stderrs.push_back(t.num(r, "stderr"));
        }
    }
    return w;
}

// How far a fit is from R's: the largest relative difference of an estimate (and which), the
// largest difference in R's standard errors, the largest relative difference of a standard error.
struct Off {
    double rel = INFINITY, inse = INFINITY, se = INFINITY;
    size_t at = 0;
};

Off off(const Fit& f, const Want& w) {
    if (f.est.size() != w.est.size()) return {};
    Off o{0, 0, 0, 0};
    for (size_t j = 0; j < w.est.size(); ++j) {
        const double d = std::fabs(f.est[j] - w.est[j]);
        if (d / std::fabs(w.est[j]) > o.rel) {
            o.rel = d / std::fabs(w.est[j]);
            o.at = j;
        }
        o.inse = std::max(o.inse, d / w.stderrs[j]);
        o.se = std::max(o.se, std::fabs(f.stderrs[j] - w.stderrs[j]) / w.stderrs[j]);
    }
    return o;
}

}  // namespace

TEST(OptimizerPrecision, RangeOverSmallCountsAndManyLevels) {
    mltest::Lib lib;
    for (const char* d : {"ucb", "esoph", "titanic", "mtcars", "insurance", "housing_o", "wine", "haireye", "fgl"}) {
        const std::string file = std::string("precision_range_") + d + ".csv";
        lib.write(file, mltest::oracleText(file));
    }
    std::printf("%-10s %3s %-15s %9s %10s %9s %9s %9s %-16s %9s\n", "model", "p", "stop", "rel", "(of est)", "in-se",
                "se-rel", "m2ll-rel", "full: stop", "rel");
    double worst = 0;
    std::string worstId;
    for (const Model& m : kModels) {
        const Want w = want(m.id);
        ASSERT_FALSE(w.est.empty()) << m.id;
        const Fit def = fit(lib, m, "");
        const Fit full = fit(lib, m, "nloptions gconv=0 absgconv=1e-11;");
        const Off o = off(def, w), of = off(full, w);
        const double llrel = std::fabs(def.m2ll - w.m2ll) / w.m2ll;
        std::printf("%-10s %3zu %-15s %9.2g %10.3g %9.2g %9.2g %9.2g %-16s %9.2g\n", m.id, w.est.size(), def.stop.c_str(),
                    o.rel, w.est[std::min(o.at, w.est.size() - 1)], o.inse, o.se, llrel, full.stop.c_str(), of.rel);
        EXPECT_EQ(def.technique, "Newton-Raphson Ridge") << m.id;
        EXPECT_TRUE(def.stop == "GCONV=1E-8" || def.stop == "ABSGCONV=1E-5") << m.id << " " << def.stop;
        EXPECT_LT(o.rel, 2e-2) << m.id;
        EXPECT_LT(o.inse, 2e-3) << m.id;
        EXPECT_LT(o.se, 1e-4) << m.id;
        EXPECT_LT(llrel, 1e-9) << m.id;
        EXPECT_LT(of.rel, 1e-10) << m.id;
        EXPECT_LT(of.se, 1e-7) << m.id;
        EXPECT_NEAR(full.m2ll, w.m2ll, 1e-14 * w.m2ll) << m.id;
        if (o.rel > worst) {
            worst = o.rel;
            worstId = m.id;
        }
    }
    // The range docs/korva.md states: its top is the saturated UCBAdmissions model's smallest
    // coefficient without a catalog.
    EXPECT_EQ(worstId, "ucb_sat_nc");
    EXPECT_GT(worst, 1e-2);
}
