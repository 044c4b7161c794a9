// The thread settings of a step: the THREADS and CPUCOUNT system options, the PERFORMANCE
// statement over them (the last of several, with its note), and the test switches held in the
// macro variables "_testthread" and "_testthread<routine>".
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fitting/threadopt.h"
#include "frame/state/zstate.h"
#include "host/core/options.h"
#include "threads_fixture.h"
#include "zav/calls.h"

namespace {

// A PERFORMANCE statement node with the given flags and, when cpucount > 0, CPUCOUNT=cpucount.
struct PerfNode {
    ZSTMT node{};
    ZOPTSLOT slots[6]{};
    PerfNode(std::initializer_list<int> flags, int cpucount = 0) {
        std::memcpy(node.name, "PERFORMA", 8);
        // The sixth element of slots lies beyond the count given here.
        node.nslots = 5;
        node.kind = 3;
        // The node points into this object's own array, so a copied PerfNode would still refer to
        // the original's slots; the cases therefore hold pointers.
        node.opts = slots;
        // Flags are numbered from the top bit of each byte: flag 6 sets 0x02 in byte 0, flag 8
        // sets 0x80 in byte 1.
        for (int f : flags) node.flags[f / 8] |= (uint8_t)(0x80 >> (f % 8));
        if (cpucount > 0) {
            slots[1].present = 1;
            slots[1].holds = ZPS_NUMBER;
            slots[1].number = cpucount;
        }
    }
};
// Bit numbers for PerfNode's flags, not masks; several can be given for one statement.
enum { kThreads = 1, kNoThreads = 2, kMin = 3, kMax = 4, kActual = 5, kDetails = 6, kNoTiming = 7,
       kStatus = 8, kAll = 9, kForce = 10 };

struct Case {
    const char* id;
    const char* threadsOpt;          // the THREADS system option
    const char* cpuOpt;              // the CPUCOUNT system option
    std::vector<PerfNode*> stmts;    // PERFORMANCE statements, in order
    // From here on the values expected in ZSTATE after zperform, except twoNote, which stands for
    // the warning in the log and the step's code.
    uint8_t on;
    int32_t nthreads;
    uint8_t details, all, timing, status, force;
    bool twoNote;
};

class PerformTest : public ThreadsTest {
public:
    // Options set by a test must not carry over into the next one.
    void TearDown() override {
        zavh::resetOptions();
        ThreadsTest::TearDown();
    }
};

TEST_F(PerformTest, SystemOptionsAndTheLastPerformanceStatementGiveTheSettings) {
    PerfNode none({});
    PerfNode yes({kThreads}), no({kNoThreads}), both({kThreads, kNoThreads});
    // cpuMin carries both MIN and the number 9; its case expects 1 thread, so MIN has to win over
    // the number.
    PerfNode cpu6({}, 6), cpuMin({kMin}, 9), cpuMax({kMax}), cpuAct({kActual});
    PerfNode details({kDetails}), notiming({kDetails, kNoTiming}), all({kAll, kDetails}), misc({kStatus, kForce});
    PerfNode notimingOnly({kNoTiming});
    // Statements are not merged: in two-statements the DETAILS of the first is lost and only the 6
    // threads of the second count. NOTIMING clears timing but leaves details at 1.
    const Case cases[] = {
        {"options-only", "YES", "4", {}, 1, 4, 0, 0, 0, 0, 0, false},
        {"options-off", "NO", "3", {}, 0, 3, 0, 0, 0, 0, 0, false},
        {"threads-on", "NO", "2", {&yes}, 1, 2, 0, 0, 0, 0, 0, false},
        {"threads-off", "YES", "2", {&no}, 0, 2, 0, 0, 0, 0, 0, false},
        {"threads-and-nothreads", "YES", "2", {&both}, 0, 2, 0, 0, 0, 0, 0, false},
        {"cpucount-n", "YES", "2", {&cpu6}, 1, 6, 0, 0, 0, 0, 0, false},
        {"cpucount-min-first", "YES", "2", {&cpuMin}, 1, 1, 0, 0, 0, 0, 0, false},
        {"cpucount-max", "YES", "2", {&cpuMax}, 1, 1024, 0, 0, 0, 0, 0, false},
        {"cpucount-actual", "YES", "5", {&cpuAct}, 1, 5, 0, 0, 0, 0, 0, false},
        {"details", "YES", "2", {&details}, 1, 2, 1, 0, 1, 0, 0, false},
        {"details-notiming", "YES", "2", {&notiming}, 1, 2, 1, 0, 0, 0, 0, false},
        {"notiming-alone", "YES", "2", {&notimingOnly}, 1, 2, 0, 0, 0, 0, 0, false},
        {"alldetails", "YES", "2", {&all}, 1, 2, 1, 1, 1, 0, 0, false},
        {"status-force", "YES", "2", {&misc}, 1, 2, 0, 0, 0, 1, 1, false},
        {"two-statements", "YES", "2", {&details, &cpu6}, 1, 6, 0, 0, 0, 0, 0, true},
        {"not-performance", "YES", "2", {&none}, 1, 2, 0, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::string err;
        ASSERT_TRUE(zavh::setOption("THREADS", c.threadsOpt, &err)) << err;
        ASSERT_TRUE(zavh::setOption("CPUCOUNT", c.cpuOpt, &err)) << err;
        // A chain: another statement first, then the PERFORMANCE statements.
        ZSTMT model{};
        std::memcpy(model.name, "MODEL   ", 8);
        ZSTMT* prev = &model;
        for (PerfNode* s : c.stmts) {
            // The nodes are shared between cases, so a link made by an earlier case has to be cut
            // before the chain is built again.
            s->node.next = nullptr;
            prev->next = &s->node;
            prev = &s->node;
        }
        // The new name shares only its first four letters with PERFORMA, so a match on that prefix
        // alone would wrongly take the statement.
        if (c.stmts.size() == 1 && c.stmts[0] == &none) std::memcpy(none.node.name, "PERFBOGU", 8);
        auto st = std::make_unique<ZSTATE>();
        // Without this, the count of warnings below would include those of earlier cases.
        log.clear();
        int code = step([&] { zperform(&model, st.get()); });
        EXPECT_EQ(code, c.twoNote ? ZRC_WARN : 0);   // the WARNING of two statements ends with code 4
        // Compares addresses: perfstmt must point at the last node of the chain itself, or be null
        // when no PERFORMANCE statement is there.
        EXPECT_EQ(st->perfstmt, c.stmts.empty() || c.stmts.back() == &none ? nullptr : &c.stmts.back()->node);
        EXPECT_EQ(st->threadson, c.on);
        EXPECT_EQ(st->nthreads, c.nthreads);
        EXPECT_EQ(st->perfdetails, c.details);
        EXPECT_EQ(st->perfall, c.all);
        EXPECT_EQ(st->timing, c.timing);
        EXPECT_EQ(st->perfstatus, c.status);
        EXPECT_EQ(st->perfforce, c.force);
        EXPECT_EQ(linesWith("more than one PERFORMANCE statement").size(), c.twoNote ? 1u : 0u);
    }
}

TEST_F(PerformTest, TheHostCpuCountIsAtLeastOne) {
    std::string err;
    ASSERT_TRUE(zavh::setOption("CPUCOUNT", "ACTUAL", &err)) << err;
    auto st = std::make_unique<ZSTATE>();
    // A null chain stands for a step without statements; the host's count must be filled in all
    // the same.
    step([&] { zperform(nullptr, st.get()); });
    EXPECT_EQ(st->hostcpus, std::max(1, zavh::cpuCount()));
    EXPECT_EQ(st->perfstmt, nullptr);
}

struct SwitchCase {
    const char* id;
    const char* all;     // "_testthread", or null when not defined
    const char* own;     // "_testthreadzlev", or null
    // 0 or 1 when at least one variable has a value, -1 when neither does.
    int32_t want;
};
const SwitchCase kSwitches[] = {
    {"own-raises", "0", "1", 1},
    {"all-raises", "1", "0", 1},
    {"neither", nullptr, nullptr, -1},
    {"own-zero-alone", nullptr, "0", 0},
    {"all-zero-alone", "0", nullptr, 0},
    {"missing-counts-absent", ".", "0", 0},
    {"nonzero-is-one", "7", nullptr, 1},
};

TEST_F(PerformTest, TheThreadTestSwitchTakesTheLargerOfTheTwoMacroVariables) {
    for (const auto& c : kSwitches) {
        SCOPED_TRACE(c.id);
        // Also drops the macro variables of the case before; otherwise "neither" would still see
        // the 1 set by "all-raises".
        zavh::resetOptions();
        if (c.all) zavh::setSymbol("_testthread", c.all);
        if (c.own) zavh::setSymbol("_testthreadzlev", c.own);
        // -2 is none of the expected results, so a call that never ran shows up as a failure.
        int32_t got = -2, unnamed = -2;
        step([&] {
            got = ztestthr("zlev", 4);
            unnamed = ztestthr("zlev", 0);
        });
        EXPECT_EQ(got, c.want);
        // With length 0 only "_testthread" counts, whatever the name says: "7" gives 1, "0" gives
        // 0, and "." or no variable gives -1.
        EXPECT_EQ(unnamed, c.all && std::string(c.all) != "." ? (std::string(c.all) != "0" ? 1 : 0) : -1);
    }
    // A long routine name reads its own variable whole.
    zavh::resetOptions();
    // With the 11 characters of the prefix this makes a 32-character variable name. Only that
    // variable is set, so a shortened name would find nothing.
    const std::string name(21, 'q');
    zavh::setSymbol("_testthread" + name, "1");
    int32_t got = -2;
    step([&] { got = ztestthr(name.c_str(), (int32_t)name.size()); });
    EXPECT_EQ(got, 1);
}

}  // namespace
