// ESTITER=: the OUTEST= rows of the iterations of a likelihood fit, with their fit statistics,
// and the iteration store started afresh for every fit (here, every BY group).
#include <gtest/gtest.h>

#include <cmath>

#include "mlrun.h"

namespace {

// The PARMS rows of OUTEST= per BY group: the _ITER_ and _ERR_ of each, in order.
struct Parms {
    std::vector<double> iter, err;
};

TEST(EstIter, RowsPerIterationAndGroup) {
    mltest::Lib lib;
    const e2e::ZavRun run = e2e::runZav(lib,
                                        "proc korva data=t.birthwt_train outest=t.est estiter=1;\n"
                                        "  by grp;\n  class smoke race;\n  freq f;\n"
                                        "  model smoke = age lwt race / link=logit;\nrun;\n");
    EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
    // The second group is separated within a level of race (no black mother of it smokes): the
    // step warns of that, and of nothing else.
    EXPECT_NE(run.log.find("WARNING: The training data are quasi-completely separated within level black of race"),
              std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("WARNING: PROCEDURE KORVA ended with completion code 4"), std::string::npos) << run.log;
    const auto global = run.all("Pelto.Korva.GlobalTest");
    ASSERT_EQ(global.size(), 2u);
    const lstest::Table est = e2e::outData(lib, "est");
    // The groups' rows follow each other: iteration rows from 0, the final PARMS row with the last
    // iteration's number, then its T and P rows.
    std::vector<Parms> groups;
    for (size_t r = 0; r < est.size(); ++r) {
        if (est.text(r, "_TYPE_") != "PARMS") continue;
        if (est.num(r, "_ITER_") == 0) groups.emplace_back();
        ASSERT_FALSE(groups.empty());
        groups.back().iter.push_back(est.num(r, "_ITER_"));
        groups.back().err.push_back(est.num(r, "_ERR_"));
    }
    ASSERT_EQ(groups.size(), 2u);
    for (size_t g = 0; g < 2; ++g) {
        const Parms& p = groups[g];
        ASSERT_GE(p.iter.size(), 3u) << g;
        // Every iteration once, the final row last with the iteration count.
        for (size_t i = 0; i < p.iter.size(); ++i) EXPECT_EQ(p.iter[i], (double)i) << g;
        // Iteration 0 is the start, the intercept-only model; the error falls at every iteration to
        // the final -2 log L.
        EXPECT_NEAR(p.err.front(), global[g]->num(0, "Neg2LogLike0"), 1e-9 * p.err.front()) << g;
        EXPECT_NEAR(p.err.back(), global[g]->num(0, "Neg2LogLike"), 1e-9 * p.err.back()) << g;
        for (size_t i = 1; i < p.err.size(); ++i) EXPECT_LE(p.err[i], p.err[i - 1]) << g << " " << i;
    }
}

}  // namespace

namespace {

// MISCCONV=: the run stops at the first iteration allowed (3 for Newton-Raphson) whose training
// misclassification rate is below the threshold; a threshold the fit never reaches changes
// nothing. The last PARMS row's _ITER_ shows where the run ended.
struct MiscCase {
    const char* id;
    const char* misc;        // MISCCONV=
    bool stops;              // the early stop fires
};

class MiscConv : public testing::TestWithParam<MiscCase> {};

TEST_P(MiscConv, StopsTheRun) {
    const MiscCase& c = GetParam();
    mltest::Lib lib;
    const e2e::ZavRun run = e2e::runZav(
        lib, mltest::withCatalog(std::string("proc korva data=t.lowbw tirncat=work.bw outest=t.est estiter=1;\n"
                                             "  class low race smoke;\n  model low = age lwt race smoke / miscconv=") +
                                 c.misc + ";\n  nloptions gconv=1e-16 absgconv=1e-16;\nrun;\n"));
    ASSERT_EQ(run.status, 0) << run.log;
    const std::string note = "NOTE: The training misclassification rate reached MISCCONV=; the optimization stops.";
    EXPECT_EQ(run.log.find(note) != std::string::npos, c.stops) << c.id << "\n" << run.log;
    const lstest::Table est = e2e::outData(lib, "est");
    double last = -1;
    for (size_t r = 0; r < est.size(); ++r)
        if (est.text(r, "_TYPE_") == "PARMS") last = est.num(r, "_ITER_");
    if (c.stops)
        EXPECT_EQ(last, 3) << c.id;
    else
        EXPECT_GT(last, 3) << c.id;
}

INSTANTIATE_TEST_SUITE_P(Thresholds, MiscConv,
                         testing::Values(MiscCase{"reached", "0.5", true}, MiscCase{"never-reached", "0.01", false}),
                         [](const testing::TestParamInfo<MiscCase>& i) {
                             return std::string(i.param.id) == "reached" ? std::string("reached") : std::string("never_reached");
                         });

}  // namespace
