// The bridge's printed output through a procedure's output manager: which tables a run
// delivers (named slots, print flags, NOPRINT), the history rows, the heading and status lines
// that the caller's callbacks compose.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

#include "frame/support/dispatch.h"
#include "host/core/log.h"
#include "host/core/vector.h"
#include "tests/host_nlobr/harness.h"
#include "zav/rt_out.h"

using namespace nlotest;

namespace {

// Creates an output manager in two steps: xoutnew from the host's vector gives the root object,
// and a create request sent to that root returns the manager in the third item, which is marked to
// receive. The root has to exist before the request can be dispatched.
ZOUTOBJ* newManager() {
    ZOUTOBJ* root = nullptr;
    auto* out = static_cast<ZRTOUT*>(zavh::hostVector()->rtn[ZRT_OUT]);
    EXPECT_EQ(out->xoutnew(&root, nullptr), 0);
    OUTITEM c[3] = {outText(OUTK_SYSTEM, "ulk"), outText(OUTK_KIND, "manager"), outReceive(OUTK_RECEIVE)};
    EXPECT_EQ(zudispatch(root, nullptr, OUTREQ_CREATE, 3, c), 0);
    // The request's answer is in the item itself, so c must be read after the dispatch.
    return static_cast<ZOUTOBJ*>(c[2].v.p);
}

// Reached through the object's holder, so a change made here is seen by the bridge during the run.
NLBTABNAMES& names(Harness& h) { return *h.br()->holder->names; }

// Point the table-name record at a manager with the template prefix of a procedure.
void useManager(Harness& h) {
    // Each level is a 32-byte field filled with blanks, with the text at its front and the length
    // kept apart; there is no terminating null. A new prefix needs its length changed in both the
    // copy and the length field, here 5 for "Pelto".
    NLBTABNAMES& n = names(h);
    n.outmgr = newManager();
    std::memset(n.level1, ' ', 32);
    std::memcpy(n.level1, "Pelto", 5);
    n.level1len = 5;
    std::memset(n.level2, ' ', 32);
    std::memcpy(n.level2, "Korva", 5);
    n.level2len = 5;
}

// The listing of one Rosenbrock run (NRRIDG, at most 6 iterations) after set(h); after(h) runs
// once the run is done.
std::string listing(const std::function<void(Harness&)>& set, std::vector<std::string>* log = nullptr,
                    const std::function<void(Harness&)>& after = nullptr) {
    // Declared outside the step because the observer appends to it during the run and the caller
    // gets it after the step has ended.
    std::string text;
    inStep(
        [&] {
            // Installed before the Harness exists, so nothing the run prints is missed.
            zavh::theListing().setObserver([&](std::string_view s) { text += s; }, false);
            Harness h;
            useManager(h);
            // These settings come before set(h), so a test can override them: one lowers maxiter
            // to 3, another raises it to 100.
            h.opts().technique = NLB_TECH_NRRIDG;
            h.opts().maxiter = 6;
            set(h);
            Problem p = rosenbrock();
            std::vector<double> x{-1.2, 1.0};
            h.run(p, x);
            // Runs while the Harness is alive and the observer still listens, so whatever after(h)
            // prints becomes part of the returned text.
            if (after) after(h);
            // The observer refers to the local string and must be gone before this function
            // returns.
            zavh::theListing().setObserver(nullptr, true);
        },
        log);
    return text;
}

// Counts occurrences, moving on by one character after each hit, so overlapping ones count too:
// "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

}  // namespace

TEST(NlobrTables, ARunPrintsItsNamedTables) {
    std::string text = listing([](Harness&) {});
    // Each title must appear exactly once; a table delivered twice fails as well as one left out.
    for (const char* title : {"Optimization Problem", "Optimization Start", "Iteration History", "Optimization Results",
                              "Convergence Status"})
        EXPECT_EQ(count(text, title), 1u) << title << "\n" << text;
    EXPECT_NE(text.find("Newton-Raphson Ridge"), std::string::npos) << text;
    // Six iterations are too few from this starting point, so the run ends at its limit; with 100
    // allowed it converges, as a later test shows.
    EXPECT_NE(text.find("The iteration limit (MAXITER=6) was reached"), std::string::npos) << text;
    // The parameter tables have no name unless a caller gives one, and so they are not printed by
    // default.
    EXPECT_EQ(count(text, "Parameter Estimates"), 0u);
}

TEST(NlobrTables, NamesPrintFlagsAndNoprintChooseTheTables) {
    struct {
        const char* id;
        std::function<void(Harness&)> set;
        // Titles that must occur in the listing and titles that must not. A title in neither list
        // is left unchecked for that row.
        std::vector<const char*> shown, hidden;
    } cases[] = {
        {"tables-off", [](Harness& h) { names(h).tablesoff = 1; }, {},
         {"Optimization Start", "Iteration History", "Optimization Results", "Convergence Status"}},
        {"nlo-noprint", [](Harness& h) { h.opts().tablesoff = 1, h.opts().stamp = 0; }, {},
         {"Optimization Start", "Iteration History", "Optimization Results", "Convergence Status"}},
        {"no-manager", [](Harness& h) { names(h).outmgr = nullptr; }, {},
         {"Optimization Start", "Iteration History", "Optimization Results"}},
        {"names-cleared", [](Harness& h) { std::memset(names(h).names, 0, sizeof names(h).names); }, {},
         {"Optimization Start", "Iteration History", "Optimization Results", "Convergence Status"}},
        {"only-iterstop", [](Harness& h) {
             // Clearing the array empties every slot, and a table without a name is not delivered.
             // With one name put back, only the table of that slot may appear.
             std::memset(names(h).names, 0, sizeof names(h).names);
             names(h).names[NLB_TAB_ITERSTOP] = "IterStop";
         },
         {"Optimization Results"}, {"Optimization Start", "Iteration History", "Convergence Status"}},
        {"psummary", [](Harness& h) { h.opts().printflags = NLB_PR_SUMMARY; },
         {"Optimization Results", "Convergence Status"}, {"Optimization Problem", "Optimization Start", "Iteration History"}},
        {"pshort", [](Harness& h) { h.opts().printflags = NLB_PR_SHORT; },
         {"Optimization Start", "Optimization Results"}, {"Optimization Problem", "Iteration History"}},
        {"psummary-phistory", [](Harness& h) { h.opts().printflags = NLB_PR_SUMMARY | NLB_PR_HISTORY; },
         {"Iteration History", "Optimization Results"}, {"Optimization Start"}},
        {"pall-parameters", [](Harness& h) {
             // Asking for everything is combined with names for the two parameter slots, which are
             // empty by default.
             h.opts().printflags = NLB_PR_ALL;
             names(h).names[NLB_TAB_PARMSTART] = "ParameterEstimatesStart";
             names(h).names[NLB_TAB_PARMRESULT] = "ParameterEstimatesResults";
         },
         {"Parameter Estimates at the Start", "Parameter Estimates", "Iteration History"}, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Each row runs the whole optimization again with a new Harness, so names and flags
        // cleared in one row are back in the next.
        std::string text = listing(c.set);
        for (const char* t : c.shown) EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
        for (const char* t : c.hidden) EXPECT_EQ(text.find(t), std::string::npos) << t << "\n" << text;
    }
}

TEST(NlobrTables, TheHistoryHasOneRowPerIterationFromOne) {
    // The history's rows carry the iteration numbers 1 to 6 in its first column.
    std::string text = listing([](Harness& h) { h.opts().printflags = NLB_PR_HISTPARMS; });
    size_t at = text.find("Iteration History");
    ASSERT_NE(at, std::string::npos);
    // Cuts out the history alone, so numbers in other tables cannot be counted as rows. If the
    // results title is absent, the length is very large and substr simply takes the rest of the
    // text.
    std::string hist = text.substr(at, text.find("Optimization Results") - at);
    // The parameter column is there because NLB_PR_HISTPARMS was set.
    EXPECT_NE(hist.find("X1"), std::string::npos) << hist;
    EXPECT_NE(hist.find("Ridge"), std::string::npos) << hist;
    int rows = 0;
    std::istringstream in(hist);
    std::string line;
    int expect = 1;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        int first;
        // A line counts only if it starts with the number that is due next. Titles and headings
        // yield no integer, and a gap stops the count: with row 4 lost, expect stays at 4 and rows
        // ends at 3.
        if (w >> first && first == expect) {
            ++rows;
            ++expect;
        }
    }
    EXPECT_EQ(rows, 6) << hist;
}

namespace {

// Composes the heading in the line buffer the object points to. The text is passed as a length
// plus characters, here 30, without a terminating null.
int headingCb(ZOPTBR* br) {
    const char* t = "Optimization of the likelihood";
    br->print->line->len = (uint16_t)std::strlen(t);
    std::memcpy(br->print->line->text, t, std::strlen(t));
    return 0;
}

int stepLineCb(ZOPTBR* br) {
    char buf[64];
    // The iteration number is held as a floating-point value, hence the cast. The text has at most
    // 18 + 11 = 29 characters, so it fits the buffer and n is the true length, 19 for "Step 2:
    // Iteration 3".
    int n = std::snprintf(buf, sizeof buf, "Step 2: Iteration %d", (int)br->problem->iter->iteration);
    br->print->line->len = (uint16_t)n;
    std::memcpy(br->print->line->text, buf, (size_t)n);
    return 0;
}

}  // namespace

TEST(NlobrTables, TheCallersLinesGoIntoTheOutputAndTheLog) {
    std::vector<std::string> log;
    // Static, so it outlives the Harness that points to it and can be used in the lambda below
    // without a capture.
    static NLBLINE own;   // the caller's own line buffer, as a procedure hands it over
    std::string text = listing(
        [](Harness& h) {
            // The callbacks write through print->line; sub->line is set to the same buffer, so
            // both records see one text.
            h.br()->print->line = &own;
            h.br()->print->sub->line = &own;
            h.br()->msgcb = &headingCb;
            h.br()->linecb = &stepLineCb;
            h.opts().maxiter = 3;
            h.opts().statuslines = 1;
        },
        &log, [](Harness& h) { EXPECT_EQ(h.br()->methods->nlbStepLine(h.br()), 0); });
    EXPECT_EQ(count(text, "Optimization of the likelihood"), 1u) << text;
    // The heading has to stand above the first table of the run.
    EXPECT_LT(text.find("Optimization of the likelihood"), text.find("Optimization Problem"));
    // The explicit nlbStepLine call comes after the run, when the iteration record still stands at
    // 3.
    EXPECT_NE(text.find("Step 2: Iteration 3"), std::string::npos) << text;
    // One status line per iteration, from 0 on.
    std::vector<std::string> status;
    for (const std::string& l : log)
        if (l.rfind("NOTE: Step 2: Iteration", 0) == 0) status.push_back(l);
    // Iterations 0 to 3 make four lines although maxiter is 3; the assertion also protects the
    // indexing below.
    ASSERT_EQ(status.size(), 4u);
    EXPECT_EQ(status[0], "NOTE: Step 2: Iteration 0");
    EXPECT_EQ(status[3], "NOTE: Step 2: Iteration 3");
}

TEST(NlobrTables, ConvergenceIsNotedInTheLogWhenTablesArePrinted) {
    std::vector<std::string> log;
    // The listing is thrown away, as only the log matters here; the higher limit lets the run
    // reach convergence.
    listing([](Harness& h) { h.opts().maxiter = 100; }, &log);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "NOTE: Convergence criterion (ABSGCONV=1E-5) satisfied.");
}

TEST(NlobrTables, ARemoteStatementSendsTheStatusLinesToTheLog) {
    // A procedure that reports on its own turns the status lines off; a REMOTE statement turns
    // them on again (the bridge opens no socket: the lines go to the log).
    for (bool remote : {false, true}) {
        SCOPED_TRACE(remote);
        std::vector<std::string> log;
        // Left zero-filled: the test only makes print->remote non-null. Being static, it stays
        // valid for the whole run.
        static ZSTMT node{};
        listing(
            [&](Harness& h) {
                // Off in both passes, so the remote pointer is the only difference between them.
                h.opts().statuslines = 0;
                h.opts().maxiter = 2;
                if (remote) h.br()->print->remote = &node;
            },
            &log);
        size_t lines = 0;
        for (const std::string& l : log)
            if (l.rfind("NOTE: Iteration ", 0) == 0) ++lines;
        // With maxiter 2 the lines are for iterations 0, 1 and 2. No line callback is installed
        // here, so they carry the bridge's own wording, "NOTE: Iteration ".
        EXPECT_EQ(lines, remote ? 3u : 0u);
    }
}
