// Every routine against reference values computed independently with mpmath (fixtures made by
// tests/oracles/numeric/make_fixtures.py). Tolerances are relative with an absolute floor; each one
// looser than a few units in the last place says why.
#include "fixture.h"

#include "numeric/bessel.h"
#include "numeric/distrec.h"
#include "numeric/elementary.h"
#include "numeric/exp.h"
#include "numeric/gamma_beta.h"
#include "numeric/linkderiv.h"
#include "numeric/noncentral.h"
#include "numeric/normal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

using zavtest::OracleCase;
using zavtest::Tolerance;

namespace {

constexpr double ULP = 2.220446049250313e-16;

// How one routine is evaluated on a case's inputs and how close it must come.
struct Evaluator {
    std::function<std::vector<double>(const std::vector<double>&)> run;
    Tolerance tol;
    std::function<Tolerance(const std::vector<double>&)> tolfor = nullptr;  // per-case tolerance, if any
};

// Large shapes a, b: the terms (a - 1) log x, (b - 1) log(1 - x) and log B(a, b) of the log density
// cancel to a small part of their size, costing about (a + b) ulps of it.
Tolerance beta_tol(double a, double b, Tolerance base) {
    return {base.rel + 2 * ULP * (a + b), base.abs};
}

std::vector<double> one(double v) { return {v}; }

const std::map<std::string, Evaluator>& evaluators() {
    static const std::map<std::string, Evaluator> table = {
        // Own exponential: Cody and Waite's reduction and rational form are good to about 1 ulp.
        {"zexp", {[](auto& in) { return one(zexp(in[0])); }, {2 * ULP, 0}}},
        // e^x - 1 as zexp(x) - 1 above |x| = 0.01: the subtraction loses up to 1/|x| units (100 at
        // 0.0100), the series below is good to a few ulps.
        {"zexpm1", {[](auto& in) { return one(zexpm1(in[0])); }, {300 * ULP, 0}}},
        // log(1 + x) as log(x + 1) above |x| = 0.03125: the rounding of x + 1 costs up to 1/|x| units.
        {"zlog1p", {[](auto& in) { return one(zlog1p(in[0])); }, {40 * ULP, 0}}},
        // Rational approximations of log Gamma on [1, 2] and Stirling's series: about 1e-15 relative,
        // absolute near the zeros at 1 and 2.
        {"zlgamma", {[](auto& in) { return one(zlgamma(in[0])); }, {8 * ULP, 2 * ULP}}},
        // Six terms of Stirling's series: at x = 10 the first term left out is 6e-16 absolute.
        {"zstirling", {[](auto& in) { return one(zstirling(in[0])); }, {4 * ULP, 1e-15}}},
        // log B from three log Gammas: absolute error of the largest of them.
        {"zlogbeta", {[](auto& in) { return one(zlogbeta(in[0], in[1])); }, {8 * ULP, 4e-14}}},
        // Phi through Cody's erfc at t = |x|/sqrt 2: the rounding of t costs 2 t^2 ulps relative in the
        // far lower tail (about 2.5e-13 at x = -37).
        {"znormcdf", {[](auto& in) { return one(znormcdf(in[0])); }, {4e-13, 0}}},
        {"zlognormcdf",
         {[](auto& in) {
              double a, b, c;
              zlognormcdf(in[0], &a, &b, &c);
              return std::vector<double>{a, b, c};
          },
          {4 * ULP, 1e-14}}},
        {"zmills",
         {[](auto& in) {
              double r = 0;
              EXPECT_EQ(zmills(in[0], &r), 0);
              return one(r);
          },
          {2e-13, 0}}},
        // Rational approximations of the quantile, and Newton steps on log Phi below 1e-16.
        {"znormquant", {[](auto& in) { return one(znormquant(in[0])); }, {4 * ULP, 0}}},
        {"zdnlpcll",
         {[](auto& in) {
              double arg[2] = {in[1], in[2]}, out[5] = {};
              int mode = static_cast<int>(in[0]);
              EXPECT_EQ(zdnlpcll(mode, arg, nullptr, out), 0);
              return std::vector<double>(out, out + (mode == -3 ? 5 : 2));
          },
          {2e-13, 1e-300}}},
        // PROBIT: beyond |x| = 6 the rational tail form x / (1 - 1/(3 + x^2) - 6/(...)) stands for the
        // inverse Mills ratio: 2e-8 relative in d1 and 1e-6 in d2 at |x| = 6.5, falling with |x|; beyond
        // x = -20 (upper tail) and 20 (lower tail) the derivatives are taken as 0 (true values below
        // 1e-87). Elsewhere the interval form's cross derivative, a difference, is good to 2e-13.
        {"zdnlpprobit",
         {[](auto& in) {
              double arg[2] = {in[1], in[2]}, out[5] = {};
              int mode = static_cast<int>(in[0]);
              EXPECT_EQ(zdnlpprobit(mode, arg, nullptr, out), 0);
              return std::vector<double>(out, out + (mode == -3 ? 5 : 2));
          },
          {2e-13, 1e-87},
          [](auto& in) {
              if (in[0] != -3 && std::fabs(in[1]) >= 6) return Tolerance{2e-6, 1e-87};
              // Intervals in the tails: P = Phi(a) - Phi(b) carries Phi's tail error (2 t^2 ulps) into
              // the differences of the second derivatives.
              if (in[0] == -3) return Tolerance{2e-12, 1e-87};
              return Tolerance{2e-13, 1e-87};
          }}},
        {"zgammaratio",
         {[](auto& in) {
              double p, q, d;
              EXPECT_EQ(zgammaratio(in[0], in[1], &p, &q, &d), 0);
              return std::vector<double>{p, q, d};
          },
          {1e-13, 1e-300},
          [](auto& in) {
              // Shapes of 1e9 and more near the mean: the normal approximation with one correction term.
              if (in[1] >= 1e9 && std::fabs(in[0] - in[1]) <= 0.02 * in[1]) return Tolerance{1e-10, 1e-300};
              // Shapes below 1 are raised by one and corrected: the upper tail is then a difference
              // Q(a + 1, x) - f(x; a + 1) that loses about x/a units.
              if (in[1] < 1) return Tolerance{std::fmax(1e-13, 2e-15 * in[0] / in[1]), 1e-300};
              return Tolerance{1e-13, 1e-300};
          }}},
        {"zbetaratio",
         {[](auto& in) {
              double i, d;
              EXPECT_EQ(zbetaratio(in[0], in[1], in[2], &i, &d), 0);
              return std::vector<double>{i, d};
          },
          {1e-13, 1e-300},
          [](auto& in) { return beta_tol(in[1], in[2], {1e-13, 1e-300}); }}},
        {"zlgampdf",
         {[](auto& in) {
              double l;
              EXPECT_EQ(zlgampdf(in[0], in[1], &l), 0);
              return one(l);
          },
          {8 * ULP, 1e-13}}},
        {"zlbetapdf",
         {[](auto& in) {
              double l;
              EXPECT_EQ(zlbetapdf(in[0], in[1], in[2], &l), 0);
              return one(l);
          },
          {8 * ULP, 1e-13},
          [](auto& in) { return Tolerance{8 * ULP, 1e-13 + 2 * ULP * (in[1] + in[2])}; }}},
        {"zchisqsdf", {[](auto& in) { return one(zchisqsdf(in[0], static_cast<int32_t>(in[1]))); }, {1e-13, 1e-300}}},
        {"zfsdf", {[](auto& in) { return one(zfsdf(in[0], in[1], in[2])); }, {1e-13, 1e-300}}},
        // Quantiles stop when the probability is within 1e-7 of its target and take one step more.
        {"zchisqquant",
         {[](auto& in) {
              double x = 0;
              EXPECT_EQ(zchisqquant(in[0], in[1], &x), 0);
              return one(x);
          },
          {1e-10, 0}}},
        {"zbetaquant",
         {[](auto& in) {
              double x = 0;
              EXPECT_EQ(zbetaquant(in[0], in[1], in[2], &x), 0);
              return one(x);
          },
          {1e-10, 0}}},
        {"zgamdist",
         {[](auto& in) {
              ZGAMREC r{};
              r.request = 1;
              r.x = in[0];
              r.a = in[1];
              EXPECT_EQ(zgamdist(&r), 0);
              return std::vector<double>{r.loglower, r.logupper, r.logdens};
          },
          // Log tails: an absolute error of 1e-15 in a log is a relative error of 1e-15 in the
          // probability.
          {1e-13, 1e-15}}},
        {"zbetadist",
         {[](auto& in) {
              ZBETAREC r{};
              r.x = in[0];
              r.a = in[1];
              r.b = in[2];
              EXPECT_EQ(zbetadist(&r), 0);
              return std::vector<double>{r.loglower, r.logupper, r.logdens};
          },
          {1e-13, 1e-15},
          [](auto& in) { return beta_tol(in[1], in[2], {1e-13, 1e-15}); }}},
        // zlogfprob asks its evaluators for a relative accuracy of 1.05e-8 (continued fractions and
        // series stop there); the results come out far better, but only that much is promised.
        {"zlogfprob",
         {[](auto& in) {
              double lo, up;
              EXPECT_EQ(zlogfprob(in[0], in[1], in[2], in[3], &lo, &up), 0);
              return std::vector<double>{lo, up};
          },
          {2e-8, 1e-300}}},
        {"zlncfpdf",
         {[](auto& in) {
              double l;
              EXPECT_EQ(zlncfpdf(in[0], in[1], in[2], in[3], &l), 0);
              return one(l);
          },
          {1e-13, 1e-300}}},
        {"znchidist",
         {[](auto& in) {
              ZNCHIREC r{};
              r.request = 1;
              r.x = in[0];
              r.k = in[1];
              r.lambda = in[2];
              r.tol = 1e-14;
              EXPECT_EQ(znchidist(&r), 0);
              return std::vector<double>{r.loglower, r.logupper, r.logdens};
          },
          {1e-12, 1e-300}}},
        {"zlogbesseli",
         {[](auto& in) {
              ZBESSREC r{};
              r.x = in[0];
              r.nu = in[1];
              EXPECT_EQ(zlogbesseli(&r), 0);
              return one(r.result);
          },
          // The uniform expansion's n eta and the backward recurrence from order 35 cost about n ulps
          // absolute of the log.
          {1e-14, 1e-14},
          [](auto& in) { return Tolerance{1e-14, 1e-14 + 4 * ULP * in[1]}; }}},
    };
    return table;
}

// Runs every case of one fixture family; with ZAV_ORACLE_REPORT set, prints each error as a multiple
// of its tolerance.
void run_family(const std::string& family) {
    auto cases = zavtest::read_fixture(family);
    ASSERT_FALSE(cases.empty()) << "no fixture " << family;
    bool report = std::getenv("ZAV_ORACLE_REPORT") != nullptr;
    for (const OracleCase& c : cases) {
        auto it = evaluators().find(c.routine);
        ASSERT_NE(it, evaluators().end()) << c.routine;
        SCOPED_TRACE(c.id);
        Tolerance tol = it->second.tolfor ? it->second.tolfor(c.in) : it->second.tol;
        std::vector<double> got = it->second.run(c.in);
        ASSERT_EQ(got.size(), c.out.size()) << c.id;
        for (size_t k = 0; k < got.size(); ++k) {
            double ratio = zavtest::tolerance_ratio(got[k], c.out[k], tol);
            if (report) std::printf("%-14s %-18s out%zu ratio %.3g got %.17g want %.17g\n", c.routine.c_str(),
                                    c.id.c_str(), k, ratio, got[k], c.out[k]);
            EXPECT_LE(ratio, 1.0) << c.id << " output " << k << ": got " << got[k] << ", want " << c.out[k];
        }
    }
}

}  // namespace

TEST(Oracle, Elementary) { run_family("elementary"); }
TEST(Oracle, Normal) { run_family("normal"); }
TEST(Oracle, LinkDerivatives) { run_family("links"); }
TEST(Oracle, GammaBeta) { run_family("gamma_beta"); }
TEST(Oracle, DistributionRecords) { run_family("distrec"); }
TEST(Oracle, Noncentral) { run_family("noncentral"); }
