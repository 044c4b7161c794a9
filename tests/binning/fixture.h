// Running MORVEN code in a host step with KALDERA set up, and watching the log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "testctx.h"

// Run body inside a MORVEN step with KALDERA loaded and its log handler installed in
// t.ctx.instance; the time limit is 600 seconds from now unless maxtime is given. The step's
// completion code.
int runWithKaldera(TestCtx& t, const std::function<void()>& body, int32_t maxtime = 600);

// Bin every variable of the context (morVen_BinAll) in such a step; the bins of variable v.
std::vector<TestCtx::Bin> binAll(TestCtx& t, int v = 0);

// Collects the log lines written while it lives.
struct LogLines {
    std::vector<std::string> lines;
    LogLines();
    ~LogLines();
    // Lines that contain the text.
    int count(const std::string& text) const;
    std::string all() const;
};

// The lines with the seconds a step took ("(0.03 seconds)") left out of them.
std::vector<std::string> withoutTimes(const std::vector<std::string>& lines);

// Keeps the THREADS and CPUCOUNT options of the run and sets them back when it goes; set()
// binning on one thread (threads 1) or on several.
struct ThreadOptions {
    std::string threads, cpucount;
    ThreadOptions();
    ~ThreadOptions();
    void set(int threads) const;
};
