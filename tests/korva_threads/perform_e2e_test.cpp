// The PERFORMANCE statement in a KORVA step run by the zav runner: the note for several
// statements, the 64-thread cap and FORCE, and the ScalableTiming table that DETAILS asks for
// (NOTIMING keeps it back).
#include <gtest/gtest.h>

#include <string>

#include "../korva_e2e/zavrun.h"

namespace {

const char* kSummary =
    "proc tirn data=t.birthwt_train catalog=work.bw; class race smoke; var bwt age lwt; target bwt; run;\n";

std::string fit(const std::string& perf) {
    return std::string(kSummary) + "proc korva data=t.birthwt_train tirncat=work.bw;\n"
           "  class race smoke;\n  model bwt = age lwt race smoke;\n" + perf + "run;\n";
}

struct Case {
    const char* id;
    const char* statements;
    bool several;     // the note about several PERFORMANCE statements
    bool capped;      // the note about the 64-thread cap
    size_t timing;    // ScalableTiming tables
};
const Case kCases[] = {
    {"none", "", false, false, 0},
    {"details", "  performance details;\n", false, false, 1},
    {"details-notiming", "  performance details notiming;\n", false, false, 0},
    {"cap", "  performance threads cpucount=100;\n", false, true, 0},
    {"cap-forced", "  performance threads cpucount=100 force;\n", false, false, 0},
    {"last-counts", "  performance details;\n  performance threads cpucount=100 notiming;\n", true, true, 0},
};

TEST(PerformanceStatement, NotesAndTheTimingTableFollowTheLastStatement) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.id);
        e2e::Scratch s;
        const e2e::ZavRun run = e2e::runZav(s, fit(c.statements));
        EXPECT_EQ(run.status, c.several ? 1 : 0) << run.log;   // the WARNING of several statements
        EXPECT_TRUE(e2e::errorLines(run.log).empty()) << run.log;
        EXPECT_EQ(run.log.find("WARNING: The step has more than one PERFORMANCE statement; the last one is used.") !=
                      std::string::npos,
                  c.several)
            << run.log;
        EXPECT_EQ(run.log.find("NOTE: The number of threads is limited to 64; FORCE keeps a larger number.") !=
                      std::string::npos,
                  c.capped)
            << run.log;
        auto timing = run.all("PELTO.KORVA.ScalableTiming");
        ASSERT_EQ(timing.size(), c.timing);
        if (!timing.empty()) {
            // The last row is the rest of the step, never negative.
            const auto* t = timing[0];
            ASSERT_FALSE(t->rows.empty());
            EXPECT_GE(t->num(t->rows.size() - 1, "time"), 0.0);
        }
    }
}

}  // namespace
