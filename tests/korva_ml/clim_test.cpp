// Confidence limits of predicted probabilities (SCORE ... CLP, PLC_ and PUC_ of OUT=) of binary,
// ordinal and nominal targets, with and without the priors of a decision, against the limits R
// computed from the observed-information covariance (tests/oracles/korva_ml/make_clim.R); the
// limits of observations with unusable inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include "mlrun.h"

namespace {

// The oracle's limits: per case and id the lower and upper limit of each level.
struct Limits {
    std::vector<double> lo, hi;
};

const std::map<std::string, std::map<std::string, Limits>>& oracle() {
    static const auto m = [] {
        std::map<std::string, std::map<std::string, Limits>> r;
        const lstest::Table t = lstest::readTable("korva_ml/expected_clim.csv");
        for (size_t i = 0; i < t.size(); ++i) {
            Limits& l = r[t.text(i, "case")][t.text(i, "id")];
            for (const char* c : {"lo1", "lo2", "lo3"})
                if (!t.text(i, c).empty()) l.lo.push_back(t.num(i, c));
            for (const char* c : {"hi1", "hi2", "hi3"})
                if (!t.text(i, c).empty()) l.hi.push_back(t.num(i, c));
        }
        return r;
    }();
    return m;
}

struct Case {
    const char* id;            // the oracle's case
    const char* target;        // the target variable
    const char* classes;       // CLASS variables besides the target
    const char* inputs;        // the MODEL's inputs
    const char* link;          // LINK=
    const char* data;          // the training and scored data set
    const char* alpha;         // SCORE options after CLP
    const char* decision;      // decision data (CSV) with the priors in pr, or empty
    const char* decvars;       // its decision variables
    std::vector<const char*> levels;   // the column suffixes of the target's levels
};

const Case kCases[] = {
    {"bin_logit", "low", "race smoke", "age lwt race smoke", "logit", "lowbw", "", "", "", {"lowno", "lowyes"}},
    {"bin_probit", "low", "race smoke", "age lwt race smoke", "probit", "lowbw", " alpha=0.1", "", "", {"lowno", "lowyes"}},
    {"bin_cloglog", "low", "race smoke", "age lwt race smoke", "cloglog", "lowbw", "", "", "", {"lowno", "lowyes"}},
    {"ord_logistic", "bwc", "race smoke", "age lwt race smoke", "logit", "lowbw", "", "", "", {"bwcc1", "bwcc2", "bwcc3"}},
    {"ord_probit", "bwc", "race smoke", "age lwt race smoke", "probit", "lowbw", " alpha=0.1", "", "",
     {"bwcc1", "bwcc2", "bwcc3"}},
    {"ord_cloglog", "bwc", "race smoke", "age lwt race smoke", "cloglog", "lowbw", "", "", "", {"bwcc1", "bwcc2", "bwcc3"}},
    {"nom_asc", "race", "smoke bwc", "age lwt smoke bwc", "mlogit", "lowbw", "", "", "",
     {"raceblack", "raceother", "racewhite"}},
    // Race "other" left out of the training data: its level has no response function.
    {"nom_empty", "race", "smoke bwc", "age lwt smoke bwc", "mlogit", "nother", " alpha=0.1", "", "",
     {"raceblack", "raceother", "racewhite"}},
    {"prior_bin", "low", "race smoke", "age lwt race smoke", "logit", "lowbw", "",
     "low,treat,watch,pr\nno,-5,1,17\nyes,40,12,3\n", "treat watch", {"lowno", "lowyes"}},
    {"prior_ord", "bwc", "race smoke", "age lwt race smoke", "logit", "lowbw", "",
     "bwc,a,b,pr\nc1,0,9,0.5\nc2,3,2,0.3\nc3,8,0.5,0.2\n", "a b", {"bwcc1", "bwcc2", "bwcc3"}},
    {"prior_nom", "race", "smoke bwc", "age lwt smoke bwc", "mlogit", "lowbw", "",
     "race,a,b,pr\nblack,1,0,2\nother,0,1,3\nwhite,2,2,5\n", "a b", {"raceblack", "raceother", "racewhite"}},
};

std::string program(const Case& c) {
    const std::string t = c.target;
    std::string p = "proc tirn data=t.lowbw catalog=work.bw; class " + t + " " + c.classes +
                    "; var age lwt; target " + t + "; run;\n";
    if (*c.decision) p += "data work.dec(type=profit); set t.dec0; run;\n";
    p += "proc korva data=t." + std::string(c.data) + " tirncat=work.bw;\n  class " + t + " " + c.classes +
         ";\n  model " + t + " = " + c.inputs + " / link=" + c.link +
         ";\n  nloptions gconv=1e-20 absgconv=1e-10;\n";
    if (*c.decision) p += "  decision decdata=work.dec decvars=" + std::string(c.decvars) + " priorvar=pr;\n";
    p += "  score data=t." + std::string(c.data) + " out=t.scored clp" + c.alpha + ";\nrun;\n";
    return p;
}

// The relative difference of got from want, the difference itself below 1e-6.
double reldiff(double got, double want) { return std::fabs(got - want) / std::max(std::fabs(want), 1e-6); }

class Clim : public testing::TestWithParam<Case> {};

TEST_P(Clim, EqualsR) {
    const Case& c = GetParam();
    mltest::Lib lib;
    lib.writeNoOther();
    if (*c.decision) lib.write("dec0.csv", c.decision);
    const e2e::ZavRun run = e2e::runZav(lib, program(c));
    // A target level without observations is a WARNING: exit status 1.
    ASSERT_EQ(run.status, std::string(c.id) == "nom_empty" ? 1 : 0) << run.log;
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    const auto& want = oracle().at(c.id);
    const lstest::Table out = e2e::outData(lib, "scored");
    ASSERT_EQ(out.size(), want.size());
    const size_t K = c.levels.size();
    double worst = 0.0;
    for (size_t r = 0; r < out.size(); ++r) {
        const std::string id = out.text(r, "id");
        const Limits& w = want.at(id);
        ASSERT_EQ(w.lo.size(), K);
        for (size_t l = 0; l < K; ++l) {
            const std::string lev = c.levels[l];
            const double lo = out.num(r, "PLC_" + lev), hi = out.num(r, "PUC_" + lev);
            worst = std::max({worst, reldiff(lo, w.lo[l]), reldiff(hi, w.hi[l])});
            EXPECT_LE(reldiff(lo, w.lo[l]), 1e-8) << c.id << " id " << id << " PLC_" << lev << " " << lo << " R " << w.lo[l];
            EXPECT_LE(reldiff(hi, w.hi[l]), 1e-8) << c.id << " id " << id << " PUC_" << lev << " " << hi << " R " << w.hi[l];
            // The limits hold the probability shown (with priors the adjusted posterior).
            const double p = out.num(r, "P_" + lev);
            EXPECT_LE(lo, p) << c.id << " id " << id << " " << lev;
            EXPECT_GE(hi, p) << c.id << " id " << id << " " << lev;
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", worst);
    RecordProperty("worst_relative_difference", text);
}

INSTANTIATE_TEST_SUITE_P(Targets, Clim, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.id); });

}  // namespace

namespace {

// New observations: usable, a missing input (M), a race training did not have (U), a missing
// target (still predicted).
const char* kNew =
    "id,low,age,lwt,race,smoke,bwc\n"
    "1,no,24,140,white,no,c3\n"
    "2,no,,155,other,no,c3\n"
    "3,yes,20,105,green,yes,c1\n"
    "4,,21,120,black,yes,\n";

struct Unusable {
    const char* id;          // case name
    const char* target;      // the target variable
    const char* classes;     // CLASS variables besides the target
    const char* inputs;      // the MODEL's inputs
    const char* link;        // LINK=
    std::vector<const char*> levels;   // the column suffixes of the target's levels
};

// Observations whose inputs cannot be used are predicted from the training shares and get
// missing limits; the others get limits around their probability, also without a target.
TEST(ClimUnusable, MissingLimitsForMissingAndUnseenInputs) {
    const Unusable cases[] = {
        {"binary", "low", "race smoke", "age lwt race smoke", "logit", {"lowno", "lowyes"}},
        {"ordinal", "bwc", "race smoke", "age lwt race smoke", "probit", {"bwcc1", "bwcc2", "bwcc3"}},
        {"nominal", "race", "smoke bwc", "age lwt smoke bwc", "mlogit", {"raceblack", "raceother", "racewhite"}},
    };
    for (const Unusable& c : cases) {
        mltest::Lib lib;
        lib.write("newd.csv", kNew);
        const std::string t = c.target;
        const e2e::ZavRun run = e2e::runZav(
            lib, "proc tirn data=t.lowbw catalog=work.bw; class " + t + " " + c.classes + "; var age lwt; target " + t +
                     "; run;\nproc korva data=t.lowbw tirncat=work.bw noprint;\n  class " + t + " " + c.classes +
                     ";\n  model " + t + " = " + c.inputs + " / link=" + c.link +
                     ";\n  score data=t.newd role=test out=t.tested clp;\n  score data=t.newd role=score out=t.scored clp;\n"
                     "run;\n");
        ASSERT_EQ(run.status, 0) << c.id << "\n" << run.log;
        for (const char* ds : {"tested", "scored"}) {
            const lstest::Table out = e2e::outData(lib, ds);
            ASSERT_EQ(out.size(), 4u) << c.id << " " << ds;
            for (size_t r = 0; r < 4; ++r) {
                const std::string at = std::string(c.id) + " " + ds + " id " + out.text(r, "id");
                // Race and bwc are inputs only where they are not the target.
                const bool missing = r == 1 || (r == 3 && t == "race"), unseen = r == 2 && t != "race";
                const bool unusable = missing || unseen;
                EXPECT_EQ((out.text(r, "_WARN_") + "  ").substr(0, 2), missing ? "M " : unseen ? " U" : "  ") << at;
                for (const char* lev : c.levels) {
                    const double p = out.num(r, std::string("P_") + lev);
                    const double lo = out.num(r, std::string("PLC_") + lev), hi = out.num(r, std::string("PUC_") + lev);
                    if (unusable) {
                        EXPECT_TRUE(std::isnan(lo) && std::isnan(hi)) << at << " " << lev;
                        continue;
                    }
                    EXPECT_TRUE(0.0 <= lo && lo < p && p < hi && hi <= 1.0) << at << " " << lev << ": " << lo << " " << p << " " << hi;
                }
            }
        }
    }
}

// MINIMAL keeps no covariance for limits: CLP is dropped with a note, the OUT= data set has no
// limit columns.
TEST(ClimUnusable, MinimalDropsTheLimits) {
    mltest::Lib lib;
    const e2e::ZavRun run = e2e::runZav(
        lib, mltest::withCatalog("proc korva data=t.lowbw tirncat=work.bw noprint minimal;\n  class low race smoke;\n"
                                 "  model low = age lwt race smoke;\n  score data=t.lowbw out=t.scored clp;\nrun;\n"));
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("CLP is ignored under MINIMAL."), std::string::npos) << run.log;
    const lstest::Table out = e2e::outData(lib, "scored");
    EXPECT_EQ(out.size(), 189u);
    const auto& h = out.header;
    EXPECT_NE(std::find(h.begin(), h.end(), "P_lowno"), h.end());
    EXPECT_EQ(std::find(h.begin(), h.end(), "PLC_lowno"), h.end());
}

}  // namespace
