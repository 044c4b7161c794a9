// The log handler that prints KALDERA's messages in the host log.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "binning/morven_loghandler.h"
#include "fixture.h"
#include "host/core/memory.h"
#include "host/core/step.h"
#include "zav/calls.h"

namespace {

// logMsg takes a va_list, so the variadic arguments are gathered here. The answer is held in r so
// that va_end runs before the return.
int msg(ProcLogHandler* h, int level, int id, ...) {
    va_list ap;
    va_start(ap, id);
    int r = h->logMsg(reinterpret_cast<KLDR_LOGHANDLER*>(h), level, id, ap);
    va_end(ap);
    return r;
}

// The same for a message given by its text. The length passed along counts char16_t units without
// the terminator: 9 for u"detail %d".
int msgEx(ProcLogHandler* h, int level, const char16_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = h->logMsgEx(reinterpret_cast<KLDR_LOGHANDLER*>(h), level, fmt,
                        (int64_t)std::char_traits<char16_t>::length(fmt), ap);
    va_end(ap);
    return r;
}

// Run body with a fresh handler inside a step; the lines it logged.
std::vector<std::string> withHandler(const std::function<void(ProcLogHandler*)>& body) {
    // The host has to be up and the module's globals set before a step can run and create a
    // handler.
    useMorvenHost();
    LogLines log;
    zavh::runStep("MORVEN", [&] {
        ProcLogHandler* h = KLDR_CreateProcLogHandler();
        // ASSERT_NE leaves only the lambda: with a null handler the body is skipped, and
        // withHandler still returns whatever was logged.
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->reserved, nullptr);
        EXPECT_EQ(h->hook0, nullptr);
        EXPECT_EQ(h->hook1, nullptr);
        EXPECT_NE(h->journal, nullptr);
        body(h);
        // A failed ASSERT inside body returns from body alone, so the handler is still destroyed,
        // and that happens while its step is running.
        KLDR_DestroyProcLogHandler(h);
    });
    return log.lines;
}

// The hooks are plain function pointers and can capture nothing, so a test hands them their answer
// and reads their call count through these globals.
int g_hookAnswer = 0;
int g_hookCalls = 0;
// The comma operator counts the call first and then yields the answer.
int hook0(KLDR_LOGHANDLER*, int, int, va_list) { return ++g_hookCalls, g_hookAnswer; }
int hook1(KLDR_LOGHANDLER*, int, const char16_t*, int64_t, va_list) { return ++g_hookCalls, g_hookAnswer; }

}  // namespace

TEST(LogHandler, LevelsMapToTheLogsLevels) {
    struct Case {
        const char* id;
        int level;
        std::string line;
    } cases[] = {
        {"trace-1", 1, "      detail 7"},   // a continuation line, indented like a note's text
        {"debug-100", 100, "      detail 7"},
        {"debug-101", 101, "      detail 7"},
        {"note", 2, "NOTE: detail 7"},
        {"warning", 3, "WARNING: detail 7"},
        {"error", 4, "ERROR: detail 7"},
        {"zero", 0, "detail 7"},
        {"five", 5, "detail 7"},
    };
    for (const Case& c : cases) {
        // Every case gets a handler and a log of its own, so exactly one line is expected. Levels
        // 0 and 5, on either side of the named ones, print the bare text without a prefix.
        auto lines = withHandler([&](ProcLogHandler* h) { EXPECT_EQ(msgEx(h, c.level, u"detail %d", 7), 0) << c.id; });
        ASSERT_EQ(lines.size(), 1u) << c.id;
        EXPECT_EQ(lines[0], c.line) << c.id;
    }
}

TEST(LogHandler, MessagesByIdComeFromTheCodeCatalog) {
    auto lines = withHandler([](ProcLogHandler* h) {
        EXPECT_EQ(msg(h, 2, KLDR_MSG_VERSION, 1, 2, 3), 0);
        // The node numbers are written as long long because variadic arguments are not converted
        // to the type that the catalog's text reads.
        EXPECT_EQ(msg(h, 4, KLDR_MSG_BADNODE, "KLDR_Graph_AddArc", 9LL, 4LL), 0);
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "NOTE: KALDERA 1.2.3: shortest paths on directed graphs with non-negative arc costs.");
    EXPECT_EQ(lines[1], "ERROR: KALDERA KLDR_Graph_AddArc: node 9 is outside the graph of 4 nodes.");
}

TEST(LogHandler, LongTextsArePrintedWholeThroughAllocatedBuffers) {
    // 3000 characters: more than the 1024 formatted on the stack; and 1500 two-byte characters
    // convert to 3000 bytes, more than the 2048 printed from the stack.
    const std::string ascii(3000, 'k');
    std::string twoByte;
    for (int i = 0; i < 1500; ++i) twoByte += "\xC3\xA9";   // e acute
    // The two start values differ, so the comparison at the end fails if the body never ran.
    int64_t before = -1, after = -2;
    auto lines = withHandler([&](ProcLogHandler* h) {
        // Measured after the handler was created, so its own memory is in both readings and only
        // what the three messages leave behind could make them differ.
        before = zavh::poolBytes(zavh::currentStepId());
        // The bar after the long text shows that the end was not cut off: 3001 characters have to
        // arrive.
        EXPECT_EQ(msgEx(h, 2, u"%s|", ascii.c_str()), 0);
        EXPECT_EQ(msgEx(h, 3, u"%s|", twoByte.c_str()), 0);
        // The long text goes through the catalog's message as well, so logMsg is tested with large
        // buffers and not only logMsgEx.
        EXPECT_EQ(msg(h, 4, KLDR_MSG_STATE, ascii.c_str()), 0);
        after = zavh::poolBytes(zavh::currentStepId());
    });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "NOTE: " + ascii + "|");
    EXPECT_EQ(lines[1], "WARNING: " + twoByte + "|");
    EXPECT_EQ(lines[2], "ERROR: KALDERA " + ascii + ": no path was selected, or the search kept no paths.");
    EXPECT_EQ(after, before) << "the allocated buffers are freed";
}

TEST(LogHandler, HooksSeeTheMessageFirst) {
    struct Case {
        const char* id;
        int answer;
        int result;
        size_t printed;
    } cases[] = {
        {"pass", MORVEN_HOOK_PASS, 0, 1},   // the handler prints it itself
        {"handled", 0, 0, 0},               // the hook took care of it
        {"refused", 7, 7, 0},               // the hook's answer comes back
    };
    for (const Case& c : cases) {
        // Set before the handlers run, since both hooks read the same answer. With 7, logMsg and
        // logMsgEx must each return 7 and print nothing; with MORVEN_HOOK_PASS they return 0 and
        // print one line.
        g_hookAnswer = c.answer;
        g_hookCalls = 0;
        auto lines = withHandler([&](ProcLogHandler* h) {
            // Only hook0 is set here and only hook1 on the second handler, which shows that
            // messages by id go to the first and messages by text to the second.
            h->hook0 = &hook0;
            EXPECT_EQ(msg(h, 2, KLDR_MSG_VERSION, 1, 0, 0), c.result) << c.id;
        });
        EXPECT_EQ(lines.size(), c.printed) << c.id;
        lines = withHandler([&](ProcLogHandler* h) {
            h->hook1 = &hook1;
            EXPECT_EQ(msgEx(h, 2, u"x"), c.result) << c.id;
        });
        EXPECT_EQ(lines.size(), c.printed) << c.id;
        // The count is not reset between the two handlers: one call from each hook makes 2.
        EXPECT_EQ(g_hookCalls, 2) << c.id;
    }
}

TEST(LogHandler, QueryGoesToTheJournal) {
    withHandler([](ProcLogHandler* h) {
        // Query 1 is answered with 0, while 99 comes back as VQ_BADARG. The lines logged meanwhile
        // are not looked at.
        EXPECT_EQ(h->logQuery(reinterpret_cast<KLDR_LOGHANDLER*>(h), 1), 0);
        EXPECT_EQ(h->logQuery(reinterpret_cast<KLDR_LOGHANDLER*>(h), 99), VQ_BADARG);
    });
}

TEST(LogHandler, CreationThatFailsGivesNullAndLeavesNothing) {
    useMorvenHost();
    zavh::runStep("MORVEN", [] {
        // Read before the failure is armed. The same figure afterwards means that a creation that
        // failed holds no pool memory.
        const int64_t before = zavh::poolBytes(zavh::currentStepId());
        zavh::failAllocationAfter(1);
        EXPECT_EQ(KLDR_CreateProcLogHandler(), nullptr);
        // Set back to 0 before anything else runs, so that the failure stays confined to the one
        // creation.
        zavh::failAllocationAfter(0);
        EXPECT_EQ(zavh::poolBytes(zavh::currentStepId()), before);
    });
}
