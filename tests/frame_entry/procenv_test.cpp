// The procedure environment: DEBUG traces and the parser run.
#include <gtest/gtest.h>

#include <string>

#include "frame/support/procenv.h"
#include "host/core/memory.h"
#include "host/core/step.h"
#include "module_host.h"
#include "zav/calls.h"

namespace {

// The mode of the latest parse. modeFor sets it to -1 before each run, so a parse that never
// reached the recorder cannot pass for the valid mode 0.
int g_mode = -1;
int g_calls = 0;
int recordingParse(ZGRAMMAR*, ZPROCENV*, int mode, void*, void*, void*) {
    g_mode = mode;
    ++g_calls;
    return 0;
}
// Only its address is used here: it gives both reader entries of the table a non-null value, and
// the recorder never calls it.
int reader() { return 0; }
ZRTPARSE g_recorder = [] {
    ZRTPARSE t{};
    t.xparse = recordingParse;
    t.xpread1 = reinterpret_cast<void*>(&reader);
    t.xpread2 = reinterpret_cast<void*>(&reader);
    return t;
}();

// The parse mode that a DEBUG option text gives.
int modeFor(const char* debug) {
    useHost();
    // The host vector outlives this call, so the parser entry is saved and put back; otherwise
    // later tests in the same process would parse with the recorder.
    void* saved = zavh::hostVector()->rtn[ZRT_PARSE];
    zavh::installRoutineTable(ZRT_PARSE, &g_recorder);
    if (debug) zavh::setOption("DEBUG", debug, nullptr);
    g_mode = -1;
    zavh::runStep("KORVA", [] {
        zprocenv();
        ZGRAMMAR g{};
        zparsrun(&g, nullptr);
    });
    zavh::resetOptions();
    zavh::installRoutineTable(ZRT_PARSE, saved);
    return g_mode;
}

}  // namespace

TEST(ProcEnv, DebugTextGivesTheParseMode) {
    // SEM adds 1 and SYN adds 2, found case-blind and anywhere in the text: "SYNTAX NOSEM"
    // contains both and gives 2 + 1 = 3.
    struct Case {
        const char* id;
        const char* debug;
        int mode;
    } cases[] = {
        {"unset", nullptr, 0},          {"blank", "   ", 0},        {"syn-lower", "syn", 2},
        {"sem", "SEM", 1},              {"both", "sem,syn", 3},     {"substring", "SYNTAX NOSEM", 3},
        {"other", "PARSE", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(modeFor(c.debug), c.mode) << c.id;
}

TEST(ProcEnv, LongDebugTextIsSearchedInAnAllocatedBufferThatIsFreed) {
    // The match starts at offset 230 of a 233-byte text, so a search that stopped short of the end
    // would give mode 0 instead of 1.
    std::string longText(230, 'x');
    longText += "sem";
    EXPECT_EQ(modeFor(longText.c_str()), 1);
    useHost();
    zavh::setOption("DEBUG", longText, nullptr);
    int64_t before = -1, after = -2;
    zavh::runStep("KORVA", [&] {
        before = zavh::poolBytes(zavh::currentStepId());
        zprocenv();
        after = zavh::poolBytes(zavh::currentStepId());
    });
    zavh::resetOptions();
    // Both readings are taken inside one step, so a search buffer that was still allocated would
    // show as bytes beyond the size of the environment.
    EXPECT_EQ(after - before, (int64_t)sizeof(ZPROCENV)) << "only the environment itself stays allocated";
}

TEST(ProcEnv, SecondParseKeepsTheReadersAndTheSymbolContext) {
    useHost();
    void* saved = zavh::hostVector()->rtn[ZRT_PARSE];
    zavh::installRoutineTable(ZRT_PARSE, &g_recorder);
    g_calls = 0;
    zavh::runStep("KORVA", [] {
        zprocenv();
        ZGRAMMAR g{};
        zparsrun(&g, nullptr);
        void* r1 = g.reader1;
        void* sym = g.symctx;
        ASSERT_NE(r1, nullptr);
        ASSERT_NE(sym, nullptr);
        // The address of g serves as a value that the parser run would not set by itself; if the
        // second run filled the context again, the marker would be lost.
        void* marker = &g;
        g.symctx = marker;
        zparsrun(&g, nullptr);
        EXPECT_EQ(g.reader1, r1);
        EXPECT_EQ(g.symctx, marker);
    });
    EXPECT_EQ(g_calls, 2);
    zavh::installRoutineTable(ZRT_PARSE, saved);
}

TEST(ProcEnv, EnvironmentHangsInTheProcedureHook) {
    useHost();
    zavh::runStep("KORVA", [] {
        zprocenv();
        ZPROCENV* env = zcurenv();
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(zprochook()->procenv, env);
        EXPECT_NE(env->lcprint, nullptr);
        EXPECT_NE(env->lclog, nullptr);
        EXPECT_EQ(env->stmts, nullptr);
    });
}

TEST(ProcEnv, EnvironmentAllocationFailureEndsTheStepWith1016) {
    useHost();
    LogCapture quiet;
    bool after = false;
    int rc = zavh::runStep("KORVA", [&] {
        // The injected failure must end the step inside zprocenv: control does not come back to
        // the lambda, so after stays false and runStep returns 1016.
        zavh::failAllocationAfter(1);
        zprocenv();
        after = true;
    });
    // Switches the injected failure off again before other tests allocate.
    zavh::failAllocationAfter(0);
    EXPECT_EQ(rc, 1016);
    EXPECT_FALSE(after);
}
