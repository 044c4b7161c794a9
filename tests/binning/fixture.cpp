/*
 * Runs a test body inside a host step with a KALDERA instance at hand, gathers what the log says
 * meanwhile, and switches the thread options for a while. runWithKaldera fills the context before
 * the body and clears it afterwards; binAll is built on it. LogLines and ThreadOptions work by
 * lifetime: the constructor takes hold and the destructor puts back.
 */
#include "fixture.h"

#include <gtest/gtest.h>

#include "binning/morven_kaldera.h"
#include "binning/morven_run.h"
#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/options.h"
#include "host/core/step.h"
#include "zav/calls.h"

int runWithKaldera(TestCtx& t, const std::function<void()>& body, int32_t maxtime) {
    useMorvenHost();
    return zavh::runStep("MORVEN", [&] {
        morVenKaldera k;
        ASSERT_TRUE(k.setup());
        t.ctx.kaldera = k.ext;
        t.ctx.instance = k.instance;
        t.ctx.maxtime = maxtime;
        t.ctx.starttime = xtime();
        body();
        // k ends with this lambda, so the context must let go of its pointers first.
        t.ctx.kaldera = nullptr;
        t.ctx.instance = nullptr;
    });
}

std::vector<TestCtx::Bin> binAll(TestCtx& t, int v) {
    std::vector<TestCtx::Bin> bins;
    runWithKaldera(t, [&] {
        morVen_BinAll(&t.ctx);
        bins = t.bins(v);
    });
    return bins;
}

LogLines::LogLines() {
    zavh::theLog().setObserver([this](const std::string& l) { lines.push_back(l); }, false);
}
LogLines::~LogLines() { zavh::theLog().setObserver(nullptr, true); }

int LogLines::count(const std::string& text) const {
    int n = 0;
    for (auto& l : lines)
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

std::string LogLines::all() const {
    std::string r;
    for (auto& l : lines) r += l + "\n";
    return r;
}

ThreadOptions::ThreadOptions() {
    zavh::hostInit();
    threads = *zavh::optionText("THREADS", 0);
    cpucount = *zavh::optionText("CPUCOUNT", 0);
}

ThreadOptions::~ThreadOptions() {
    std::string err;
    zavh::setOption("THREADS", threads, &err);
    zavh::setOption("CPUCOUNT", cpucount, &err);
}

void ThreadOptions::set(int n) const {
    std::string err;
    // set(4) gives YES and 4; set(1), set(0) or a negative number gives NO and 1.
    EXPECT_TRUE(zavh::setOption("THREADS", n > 1 ? "YES" : "NO", &err)) << err;
    EXPECT_TRUE(zavh::setOption("CPUCOUNT", std::to_string(n > 1 ? n : 1), &err)) << err;
}

std::vector<std::string> withoutTimes(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (std::string l : lines) {
        // Searching from the right keeps earlier brackets: "a (b) (0.03 seconds)" becomes "a (b)".
        const size_t open = l.rfind(" ("), close = l.rfind(" seconds)");
        if (open != std::string::npos && close != std::string::npos && close > open) l.erase(open);
        out.push_back(l);
    }
    return out;
}
