// The step driver: completion codes, ending a step, clean-up callbacks, pools and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/memory.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "zav/rt_core.h"
#include "zav/rt_mem.h"
#include "zav/toolkit.h"

namespace {

// The table is looked up in the host vector at each call and cast without a check, so the slot
// index and the type it is cast to must stay paired.
ZRTCORE* core() { return static_cast<ZRTCORE*>(zavh::hostVector()->rtn[ZRT_CORE]); }
ZRTMEM* mem() { return static_cast<ZRTMEM*>(zavh::hostVector()->rtn[ZRT_MEM]); }

// Drops log lines while in scope. The destructor also runs when an ASSERT returns early, so a
// failed test does not leave the next one silent. It puts back no observer at all, not an earlier
// one, so it does not nest.
struct Quiet {
    Quiet() { zavh::theLog().setObserver([](const std::string&) {}, false); }
    ~Quiet() { zavh::theLog().setObserver(nullptr, true); }
};

}  // namespace

TEST(Step, KeepsTheHighestCode) {
    zavh::hostInit();
    int rc = zavh::runStep("T", [] {
        core()->xsteprc(4, 0);
        core()->xsteprc(112, 0);
        // The lower code after 112 is the point: were the last code kept, both checks would see 4.
        core()->xsteprc(4, 0);
        EXPECT_EQ(core()->xstepget(), 112);
    });
    EXPECT_EQ(rc, 112);
}

// A step that wrote a WARNING ended with the code its procedure set, 0 included, so the run's exit
// status hid the warning. It now ends with at least 4, from any thread and from the step's end;
// a NOTE or an ERROR line does not raise it, nor does a higher code fall.
TEST(Step, AWarningRaisesTheCodeToAtLeastFour) {
    zavh::hostInit();
    Quiet q;
    struct {
        const char* id;
        std::function<void()> body;
        // The code runStep must return, not one the body sets: "warning-code-1" sets 1 and must
        // end with ZRC_WARN.
        int code;
    } cases[] = {
        {"note", [] { zavh::theLog().write("%3za note"); }, 0},
        {"warning", [] { zavh::theLog().write("%2za warning"); }, ZRC_WARN},
        {"warning-code-1", [] { core()->xsteprc(1, 0); core()->xlogf("%2za warning"); }, ZRC_WARN},
        {"warning-on-a-thread", [] { std::thread([] { zavh::theLog().write("%2zfrom a thread"); }).join(); }, ZRC_WARN},
        {"error-line", [] { zavh::theLog().write("%1zan error line"); }, 0},
        {"higher-code", [] { core()->xsteprc(112, 0); zavh::theLog().write("%2za warning"); }, 112},
    };
    for (auto& c : cases) EXPECT_EQ(zavh::runStep("T", c.body), c.code) << c.id;
    // The callback runs when the body has already returned, so the step's code must be settled
    // after the callbacks, or this WARNING would be lost.
    EXPECT_EQ(zavh::runStep("T", [] {
                  zavh::addTermCallback([](void*) { zavh::theLog().write("%2zwhile ending"); }, nullptr);
              }),
              ZRC_WARN);
}

TEST(Step, CodeOf1008EndsTheStepRunsCleanUpAndFreesPools) {
    zavh::hostInit();
    Quiet q;
    bool after = false;
    int cleaned = 0;
    // Kept outside the step, because the pools are counted under this id after runStep has
    // returned.
    uint64_t id = 0;
    int rc = zavh::runStep("T", [&] {
        id = zavh::currentStepId();
        // Memory is taken from a runtime pool, a toolkit pool and the vector's own allocator, and
        // none of it is freed here: the zero counts below must come from the end of the step.
        ZALLOC* pool = mem()->xpoolnew(0, 0, 0);
        // A failed ASSERT returns from the lambda only; the checks after runStep still run.
        ASSERT_NE(pool, nullptr);
        ASSERT_NE(mem()->xmalloc(pool, 1000, 0x3006), nullptr);
        VQTOOLKIT* tk = zavh::toolkit();
        VQPOOLSPEC spec{0x80000000, 0, 0};
        ASSERT_NE(poolAlloc(vqPoolCreate(tk, &spec, nullptr, "WORKPOOL"), 64, 0), nullptr);
        ASSERT_NE(mem()->xmalloc(zavh::hostVector()->alloc, 328, 0x3006), nullptr);
        core()->xtermcb([](void* arg) { ++*static_cast<int*>(arg); }, &cleaned);
        // Shows that pools are counted under this id, so that the zero after the step means they
        // were freed.
        EXPECT_GT(zavh::livePools(id), 0);
        core()->xsteprc(1008, 0);
        after = true;
    });
    EXPECT_EQ(rc, 1008);
    EXPECT_FALSE(after) << "the step went on after completion code 1008";
    EXPECT_EQ(cleaned, 1);
    EXPECT_EQ(zavh::livePools(id), 0);
    EXPECT_EQ(zavh::poolBytes(id), 0);
}

TEST(Step, CleanUpCallbacksRunNewestFirstOnANormalEnd) {
    zavh::hostInit();
    // Lives outside the body because the callbacks write to it after the body has returned.
    // Registered as 1 then 2, they give "21".
    std::string order;
    zavh::runStep("T", [&] {
        core()->xtermcb([](void* a) { *static_cast<std::string*>(a) += "1"; }, &order);
        core()->xtermcb([](void* a) { *static_cast<std::string*>(a) += "2"; }, &order);
    });
    EXPECT_EQ(order, "21");
}

TEST(Step, AWorkerThreadsCodeReachesTheStepAfterTheJoin) {
    zavh::hostInit();
    Quiet q;
    bool afterJoin = false;
    std::atomic<bool> workerWentOn{false};
    int rc = zavh::runStep("T", [&] {
        VQTOOLKIT* tk = zavh::toolkit();
        VQEVENT* done = vqEventCreate(tk, 0);
        // The worker gets the flag through its argument pointer. It sets the flag after xsteprc,
        // which shows that a code of 1012 does not stop a worker, only the step thread later on.
        VQTHREADSPEC spec{[](void* arg) {
                              core()->xsteprc(1012, 0);   // recorded only: this is not the step thread
                              static_cast<std::atomic<bool>*>(arg)->store(true);
                              return 7;
                          },
                          &workerWentOn, done, 0x80000000};
        VQTHREAD* t = vqThreadCreate(tk, &spec);
        ASSERT_NE(t, nullptr);
        int result = 0;
        // The step is left from inside threadJoin, so an eventFree written after it would not be
        // reached. The destructor frees the event as the stack unwinds.
        struct FreeEvent {
            VQEVENT* e;
            ~FreeEvent() { eventFree(e); }
        } owner{done};
        threadJoin(t, &result);
        afterJoin = true;
    });
    EXPECT_EQ(rc, 1012);
    EXPECT_TRUE(workerWentOn.load());
    EXPECT_FALSE(afterJoin) << "the step thread went on after joining a worker that set 1012";
}

TEST(Step, FloatingPointExceptionEndsTheStepUnlessShielded) {
    zavh::hostInit();
    std::vector<std::string> lines;
    zavh::theLog().setObserver([&](const std::string& l) { lines.push_back(l); }, false);
    int shielded = -1;
    int rc = zavh::runStep("FPT", [&] {
        {
            // Under the shield an exception is only recorded for raised(). The inner braces end
            // the shield before the overflow, which must then end the step with 1012.
            zavh::FpShield s;
            core()->xfpraise(ZFP_DIVZERO);
            shielded = s.raised();
        }
        core()->xfpraise(ZFP_OVERFLOW);
        ADD_FAILURE() << "the step went on after a floating-point overflow";
    });
    // The observer holds a reference to lines, so it has to go before lines does. Removing it
    // ahead of the ASSERT covers the early return too.
    zavh::theLog().setObserver(nullptr, true);
    EXPECT_EQ(shielded, 1);
    EXPECT_EQ(rc, 1012);
    // The shielded division by zero must log nothing, so the overflow is the one line; the ASSERT
    // also guards the index below.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ERROR: Floating-point exception: overflow in procedure FPT.");
}

TEST(Step, AllocationFailureIsReportedThroughErrget) {
    zavh::hostInit();
    zavh::runStep("T", [] {
        // The next allocation fails, and only that one: the request for 4096 gives null and
        // xerrget reports its size, then the request for 16 succeeds. An allocation put in between
        // would use up the failure.
        zavh::failAllocationAfter(1);
        EXPECT_EQ(mem()->xmalloc(zavh::hostVector()->galloc, 4096, 0), nullptr);
        EXPECT_EQ(core()->xerrget(), 4096);
        EXPECT_NE(mem()->xmalloc(zavh::hostVector()->galloc, 16, 0), nullptr);
    });
}
