// MORVEN steps run as programs by the host: the tables, the statement's options, the edge cases
// of PARAM=, the time limit, the completion codes, and the example against its oracle.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/binning/bench_vars.h"
#include "bench/binning/fast_dp.h"
#include "../support/error_status.h"
#include "program_run.h"
#include "host/core/commands.h"
#include "host/core/program.h"
#include "zav/kaldera.h"
#include "zav/toolkit.h"
#include "host/core/vector.h"
#include "tests/support/checked_run.h"

// The examples' tables (German credit; Pima diabetes, made by R's write.csv from the layouts of
// the documentation) give the bins that an independent dynamic programme in R found.
TEST(MorvenProgram, ExamplesWriteTheOraclesBinsAndStatuses) {
    // On one thread and on eight: the same tables and log.
    std::map<std::string, std::vector<std::string>> logs;
    for (int threads : {1, 8})
    for (const std::string example : {"german", "pima"}) {
        ThreadOptions keep;
        keep.set(threads);
        LogLines log;
        useMorvenHost();
        std::string dir = testDir();
        std::string src = std::string(ZAV_SOURCE_DIR);
        int rc = zavcheck::runProgram("libname ex csv '" + src + "/examples';\nlibname o csv '" + dir +
                                      "';\nproc morven data=ex." + example + "_fine param=ex." + example +
                                      "_param output=o.bins status=o.status maxtime=60 adjustfactor=0.5;\nrun;\n",
                                  dir + "/test.zav")
                     .highest;
        EXPECT_EQ(rc, 0) << example << "\n" << log.all();
        auto bins = readCsv(dir + "/bins.csv"), status = readCsv(dir + "/status.csv");
        auto want = readCsv(src + "/tests/oracles/binning/" + example + "_bins.csv");
        auto wantStatus = readCsv(src + "/tests/oracles/binning/" + example + "_status.csv");
        ASSERT_EQ(bins.size(), want.size()) << example;
        for (size_t i = 0; i < bins.size(); ++i) {
            EXPECT_EQ(bins[i]["display_var"], want[i]["display_var"]) << example << i;
            for (const char* col : {"low", "high"})
                EXPECT_EQ(std::stod(bins[i][col]), std::stod(want[i][col])) << example << i << col;
            EXPECT_NEAR(std::stod(bins[i]["woe"]), std::stod(want[i]["woe"]), 1e-14) << example << i;
        }
        ASSERT_EQ(status.size(), wantStatus.size()) << example;
        for (size_t i = 0; i < status.size(); ++i) EXPECT_EQ(status[i], wantStatus[i]) << example << i;
        EXPECT_EQ(log.count("NOTE: Running MORVEN with KALDERA version 1.0.0"), 1);
        EXPECT_EQ(log.count("NOTE: Variables by status: " + std::to_string(status.size()) +
                            " OPTIMAL, 0 INFEASIBLE, 0 NO TIME, 0 ERROR."),
                  1)
            << log.all();
        EXPECT_EQ(log.count("WARNING"), 0) << example << "\n" << log.all();
        if (threads == 1) logs[example] = withoutTimes(log.lines);
        else EXPECT_EQ(withoutTimes(log.lines), logs[example]) << example << ": the log of eight threads is that of one";
    }
}

TEST(MorvenProgram, ManyVariablesGiveTheSameTablesAndLogOnOneThreadAndOnEight) {
    // Variables of every outcome, binned on one thread and on eight: the same OUTPUT= and
    // STATUS= rows, the same log lines in the same order, the same completion code.
    std::mt19937_64 rng(4242);
    std::vector<FineVar> vars;
    std::vector<ParamRow> params;
    for (int v = 0; v < 60; ++v) {
        FineVar f{"v" + std::to_string(v), {}, {}, {}};
        const int n = 4 + (int)(rng() % 14);
        for (int r = 0; r < n; ++r) {
            f.G.push_back(5 + (int)(rng() % 60));
            f.B.push_back(5 + (int)(rng() % 60));
        }
        ParamRow p{f.name};
        p.maxnumbin = std::to_string(2 + rng() % 6);
        p.woeTrend = std::to_string(rng() % 2);
        p.minBinDiff = "0.02";
        switch (v % 9) {
        case 1:   // zigzag with four bins asked for: the trend is dropped
            for (int r = 0; r < n; ++r) f.G[r] = r % 2 ? 40 : 10, f.B[r] = r % 2 ? 10 : 40;
            p.woeTrend = "1", p.minnumbin = "4", p.maxnumbin = "0";
            break;
        case 2: {   // two bins of 60% of the goods each
            int goods = 0;
            for (int g : f.G) goods += g;
            p.minBinG = std::to_string(goods * 6 / 10), p.minnumbin = "2";
            break;
        }
        case 3: p.maxBinWidth = "0.5"; break;                                       // a fine bin is wider
        case 4: for (int& g : f.G) g = 0; break;                                    // no goods: ERROR
        case 5: p.minnumbin = p.maxnumbin = std::to_string(n + 1); break;           // more bins than fine bins
        default: break;
        }
        vars.push_back(f);
        if (v % 9 != 6) params.push_back(p);   // every ninth variable has no constraints
    }
    ProgramRun runs[2];
    std::vector<std::string> logs[2];
    for (int t = 0; t < 2; ++t) {
        ThreadOptions keep;
        keep.set(t == 0 ? 1 : 8);
        LogLines log;
        runs[t] = runProgram(fineTable(vars), paramTable(params), kStep, log);
        logs[t] = withoutTimes(log.lines);
    }
    EXPECT_EQ(runs[0].highest, 8);
    EXPECT_EQ(runs[1].highest, runs[0].highest);
    EXPECT_EQ(runs[1].bins, runs[0].bins);
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(logs[1], logs[0]);
    // Every kind of outcome came up.
    for (const char* text : {"Monotonicity is infeasible", "has no binning that meets", "max bin width is infeasible",
                             "has no goods or no bads", "because of no constraints", "because of infeasibility"}) {
        int seen = 0;
        for (const std::string& l : logs[0]) seen += l.find(text) != std::string::npos;
        EXPECT_GT(seen, 0) << text;
    }
    EXPECT_GT(runs[0].bins.size(), 50u);
}

TEST(MorvenProgram, VariablesOfGrowingSizeGiveTheProgrammesBinsOnOneTwoThreeAndEightThreads) {
    // The threads find every variable's sizes before binning and each makes room for the
    // largest once (the largest in each size: here the widest variable has few positions and
    // the one of most candidates comes late), binning in that room the variables it takes. The
    // variables grow along the table, so without that room a thread regrows its memory as it
    // goes. On 1, 2, 3 and 8 threads: the tables and log of one thread, and on one thread the
    // bins, status and loss of the benchmark's fast dynamic programme (an independent search
    // over (last bin, position)) for every variable.
    std::mt19937_64 rng(20261217);
    std::vector<FineVar> vars;
    std::vector<ParamRow> params;
    std::vector<BenchVar> peer;
    for (int v = 0; v < 30; ++v) {
        const int n = v == 1 ? 90 : 8 + 2 * v;
        FineVar f{"g" + std::to_string(v), {}, {}, {}};
        double rate = 0.2 + 0.6 * (double)(rng() % 100) / 100, total = 0, gt = 0, bt = 0;
        for (int r = 0; r < n; ++r) {
            const int count = 20 + (int)(rng() % 180);
            rate = std::clamp(rate + ((double)(rng() % 100) - 45) / 1000, 0.02, 0.98);
            const int bads = std::max(1, (int)(count * rate)), goods = std::max(1, count - bads);
            f.G.push_back(goods);
            f.B.push_back(bads);
            total += goods + bads, gt += goods, bt += bads;
        }
        ParamRow p{f.name};
        const int maxnumbin = v == 1 ? 2 : 2 + v % 8, minTol = (int)(total * 0.03);
        p.minBinTol = std::to_string(minTol);
        p.minnumbin = "1";
        p.maxnumbin = std::to_string(maxnumbin);
        p.minBinDiff = "0.01";
        p.woeTrend = v % 3 ? "1" : "0";
        // The same variable as the programme takes it: fine bins [r, r + 1) and the weights of
        // evidence the table is written with.
        BenchVar b;
        b.name = f.name;
        b.G = f.G, b.B = f.B;
        for (int r = 0; r < n; ++r) {
            b.low.push_back(r);
            b.high.push_back(r + 1);
            b.woe.push_back(std::log((f.G[(size_t)r] * (bt / gt)) / f.B[(size_t)r]));
            b.trend.push_back(r);
        }
        b.minBinTol = minTol, b.maxBinTol = (int32_t)total, b.maxBinWidth = n;
        b.minnumbin = 1, b.maxnumbin = maxnumbin, b.minBinDiff = 0.01, b.woetrend = v % 3 ? 1 : 0;
        vars.push_back(f);
        params.push_back(p);
        peer.push_back(b);
    }
    ProgramRun one;
    std::vector<std::string> oneLog;
    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        ThreadOptions keep;
        keep.set(threads);
        LogLines log;
        ProgramRun run = runProgram(fineTable(vars), paramTable(params), kStep, log);
        if (threads == 1) {
            one = run;
            oneLog = withoutTimes(log.lines);
            continue;
        }
        EXPECT_EQ(run.highest, one.highest);
        EXPECT_EQ(run.bins, one.bins);
        EXPECT_EQ(run.status, one.status);
        EXPECT_EQ(withoutTimes(log.lines), oneLog);
    }
    ASSERT_TRUE(one.binsWritten && one.statusWritten);
    int optimal = 0;
    for (size_t v = 0; v < vars.size(); ++v) {
        SCOPED_TRACE(vars[v].name);
        const BenchResult want = fastDp(peer[v], 0.5);
        ASSERT_EQ(statusOf(one, vars[v].name), want.status == 0 ? "OPTIMAL" : "INFEASIBLE");
        if (want.status != 0) continue;
        ++optimal;
        std::vector<int> starts, ends;
        double loss = 0;
        for (const Row& row : one.bins) {
            if (row.at("display_var") != vars[v].name) continue;
            const int s = (int)std::stod(row.at("low")), e = (int)std::stod(row.at("high"));
            starts.push_back(s);
            ends.push_back(e);
            loss += benchLoss(peer[v], s, e, std::stod(row.at("woe")));
        }
        EXPECT_EQ(starts, want.starts);
        EXPECT_EQ(ends, want.ends);
        EXPECT_NEAR(loss, want.loss, 1e-12 * std::max(1.0, want.loss));
    }
    EXPECT_GT(optimal, 25);
}

TEST(MorvenProgram, AbsentTables) {
    // Without an input table there is nothing to bin: a note says so and the step ends with
    // code 0 (it used to say nothing). A missing output table is one ERROR line that names it
    // and the step fails (it used to give an "ERROR:" line of two blanks).
    struct Case {
        const char* id;
        const char* step;
        int rc;
        std::vector<std::string> messages;
    } cases[] = {
        {"no-data", "proc morven param=t.param output=o.bins status=o.status;\nrun;\n", 0,
         {"NOTE: MORVEN has no DATA= table of fine bins, so there is nothing to bin."}},
        {"no-param", "proc morven data=t.fine output=o.bins status=o.status;\nrun;\n", 0,
         {"NOTE: MORVEN has no PARAM= table of constraints, so there is nothing to bin."}},
        {"no-output", "proc morven data=t.fine param=t.param status=o.status adjustfactor=1;\nrun;\n", 1012,
         {"ERROR: MORVEN needs OUTPUT=, the table it writes the bins to (OUTPUT=libref.name)."}},
        {"no-status", "proc morven data=t.fine param=t.param output=o.bins adjustfactor=1;\nrun;\n", 1012,
         {"ERROR: MORVEN needs STATUS=, the table it writes each variable's status to (STATUS=libref.name)."}},
        {"no-outputs", "proc morven data=t.fine param=t.param;\nrun;\n", 1012,
         {"ERROR: MORVEN needs OUTPUT=", "ERROR: MORVEN needs STATUS="}},
    };
    for (const Case& c : cases) {
        LogLines log;
        ProgramRun r = runProgram(fineTable({kX}), paramTable({{"x"}}), c.step, log);
        EXPECT_EQ(r.highest, c.rc) << c.id << "\n" << log.all();
        EXPECT_EQ(log.count("KALDERA"), 0) << c.id;
        // The step's own ERROR lines and the host's line of its completion code.
        EXPECT_EQ(log.count("ERROR"), c.rc ? (int)c.messages.size() + 1 : 0) << c.id << "\n" << log.all();
        if (!c.rc) {
            EXPECT_EQ(log.count("WARNING"), 0) << c.id << "\n" << log.all();
        }
        for (const std::string& m : c.messages) EXPECT_EQ(log.count(m), 1) << c.id << ": " << m;
        EXPECT_TRUE(r.bins.empty() && r.status.empty()) << c.id;
    }
}

TEST(MorvenProgram, TimeLimitAndAdjustFactorOptions) {
    struct Case {
        const char* id;
        const char* options;
        int adjustWarnings;   // the default's warning makes the step's code 4
    } cases[] = {
        {"maxtime-0", "maxtime=0 adjustfactor=0.5", 0},   // 0 is 600 seconds, not none
        {"no-maxtime", "adjustfactor=0.5", 0},
        {"no-adjustfactor", "maxtime=30", 1},
    };
    for (const Case& c : cases) {
        LogLines log;
        ProgramRun r = runProgram(fineTable({kX, kY}), paramTable({{"x"}, {"y"}}),
                           std::string("proc morven data=t.fine param=t.param output=o.bins status=o.status ") +
                               c.options + ";\nrun;\n",
                           log);
        EXPECT_EQ(r.highest, c.adjustWarnings ? 4 : 0) << c.id << "\n" << log.all();
        EXPECT_EQ(statusOf(r, "x"), "OPTIMAL") << c.id;
        EXPECT_EQ(statusOf(r, "y"), "OPTIMAL") << c.id;
        EXPECT_EQ(log.count("WARNING: Parameter ADJUSTFACTOR is missing. Default value (0.5) will be used."),
                  c.adjustWarnings)
            << c.id;
    }
}

TEST(MorvenProgram, AdjustFactorZeroWarnsOnceAndCountsAsHalf) {
    LogLines log;
    // One fine bin of x has no bads: its weight of evidence needs the adjustment.
    FineVar x{"x", {10, 30, 20}, {40, 0, 30}, {}};
    ProgramRun r = runProgram(fineTable({x, kY}),
                       paramTable({{.name = "x", .minnumbin = "3", .maxnumbin = "3"}, {"y"}}),
                       "proc morven data=t.fine param=t.param output=o.bins status=o.status adjustfactor=0;\nrun;\n",
                       log);
    EXPECT_EQ(r.highest, 4) << log.all();
    EXPECT_EQ(log.count("WARNING: ADJUSTFACTOR cannot be 0. Default value (0.5) will be used."), 1) << log.all();
    ASSERT_EQ(binsOf(r, "x"), 3);
    EXPECT_NEAR(std::stod(r.bins[1]["woe"]), std::log((30.5 * (70.0 / 60.0)) / 0.5), 1e-13);
}

TEST(MorvenProgram, ParamRows) {
    LogLines log;
    // Two rows for x: the second counts, and a warning says so (the second used to win
    // silently). y's row has trailing blanks and matches; Z differs from z only in case and
    // names no variable.
    {
        ProgramRun r = runProgram(
            fineTable({kX, kY}),
            paramTable(
                {{.name = "x", .maxnumbin = "1"}, {.name = "x", .minnumbin = "3", .maxnumbin = "3"}, {.name = "y   "}}),
            kStep, log);
        EXPECT_EQ(r.highest, 4) << log.all();
        EXPECT_EQ(log.count("WARNING: The PARAM= table T.PARAM has rows 1 and 2 for variable x: row 2 is used."), 1)
            << log.all();
        EXPECT_EQ(binsOf(r, "x"), 3) << "the second PARAM= row of x counts";
        EXPECT_EQ(statusOf(r, "y"), "OPTIMAL") << "trailing blanks do not matter";
    }
    {
        LogLines log2;
        ProgramRun r = runProgram(fineTable({kX, {"z", {5, 6}, {7, 8}, {}}}), paramTable({{"x"}, {"Z"}}), kStep, log2);
        EXPECT_EQ(r.highest, 1012);
        // The message names both tables, the row and the statement's place.
        EXPECT_EQ(log2.count("ERROR: line 3, column 6: Variable Z of PARAM= T.PARAM (row 2) is not in the data set T.FINE."),
                  1)
            << log2.all();
        EXPECT_TRUE(r.bins.empty() && r.status.empty()) << "nothing is written";
    }
    {
        LogLines log3;
        ProgramRun r = runProgram(fineTable({kX, kY}), paramTable({{"x"}}), kStep, log3);
        EXPECT_EQ(r.highest, 4);
        EXPECT_EQ(log3.count("WARNING: Variable y is not processed because of no constraints."), 1) << log3.all();
        EXPECT_EQ(log3.count("WARNING: Variables by status: 1 OPTIMAL, 0 INFEASIBLE, 0 NO TIME, 0 ERROR; 1 variable "
                             "without constraints was not binned; 1 warning above."),
                  1)
            << log3.all();
        EXPECT_EQ(binsOf(r, "y"), 0);
        EXPECT_EQ(statusOf(r, "y"), "") << "no STATUS= row";
        EXPECT_EQ(statusOf(r, "x"), "OPTIMAL");
    }
}

TEST(MorvenProgram, InfeasibleVariables) {
    // Each gives its reason (most used to give only "not shown in output because of
    // infeasibility"), a note that it has no bins, the summary line and completion code 4. The
    // reason is the one warning of the variable (the note used to be a second warning).
    struct Case {
        const char* id;
        ParamRow row;
        const char* reason;
    } cases[] = {
        {"max-width", {.name = "x", .maxBinWidth = "0.5"},   // its fine bins are 1 wide
         "WARNING: Variable x is not processed because max bin width is infeasible."},
        // Bins of one fine bin each meet the width, but they are more than maxnumbin: the
        // search finds it (the variable, 5 wide, used to be refused at once for a bound below 5).
        {"max-width-and-number", {.name = "x", .maxBinWidth = "1.5", .maxnumbin = "4"},
         "WARNING: Variable x has no binning that meets its bounds on the counts and widths of the bins and on "
         "their number."},
        {"minnumbin-above-maxnumbin", {.name = "x", .minnumbin = "7", .maxnumbin = "3"},
         "WARNING: Variable x is not processed because minnumbin (7) is above maxnumbin (3)."},
        {"minnumbin-above-n", {.name = "x", .minnumbin = "6"},
         "WARNING: Variable x is not processed because minnumbin (6) is above its number of fine bins (5)."},
        // Without maxnumbin the fine bins are the limit, not the table's 8 rows that maxnumbin
        // then stands for (which the message used to name as maxnumbin).
        {"minnumbin-above-all-rows", {.name = "x", .minnumbin = "9"},
         "WARNING: Variable x is not processed because minnumbin (9) is above its number of fine bins (5)."},
        {"minnumbin-above-n-and-maxnumbin", {.name = "x", .minnumbin = "7", .maxnumbin = "6"},
         "WARNING: Variable x is not processed because minnumbin (7) is above its number of fine bins (5)."},
        {"minBinG-above-goods", {.name = "x", .minBinG = "1000"},
         "WARNING: Variable x is not processed because minBinG (1000) is above its goods in all (125)."},
        {"minBinB-above-bads", {.name = "x", .minBinB = "200", .woeTrend = "1"},
         "WARNING: Variable x is not processed because minBinB (200) is above its bads in all (115)."},
        {"minBinTol-above-all", {.name = "x", .minBinTol = "241"},
         "WARNING: Variable x is not processed because minBinTol (241) is above its observations in all (240)."},
        {"minBinTol-above-maxBinTol", {.name = "x", .minBinTol = "100", .maxBinTol = "90"},
         "WARNING: Variable x is not processed because minBinTol (100) is above maxBinTol (90)."},
        {"minBinWidth-above-maxBinWidth", {.name = "x", .minBinWidth = "7", .maxBinWidth = "6"},
         "WARNING: Variable x is not processed because minBinWidth (7) is above maxBinWidth (6)."},
        {"minBinWidth-above-width", {.name = "x", .minBinWidth = "6", .maxBinWidth = "10"},
         "WARNING: Variable x is not processed because minBinWidth (6) is above its whole width (5)."},
        // Each bound can be met alone, but not all together: no trend warning, the true reason.
        {"bounds-together", {.name = "x", .minBinB = "100", .minnumbin = "2", .woeTrend = "1"},
         "WARNING: Variable x has no binning that meets its bounds on the counts and widths of the bins and on "
         "their number."},
    };
    for (const Case& c : cases) {
        LogLines log;
        ProgramRun r = runProgram(fineTable({kX, kY}), paramTable({c.row, {"y"}}), kStep, log);
        EXPECT_EQ(r.highest, 4) << c.id;
        EXPECT_EQ(statusOf(r, "x"), "INFEASIBLE") << c.id;
        EXPECT_EQ(binsOf(r, "x"), 0) << c.id;
        EXPECT_EQ(statusOf(r, "y"), "OPTIMAL") << c.id;
        const std::vector<std::string> warnings = {
            c.reason, "WARNING: Variables by status: 1 OPTIMAL, 1 INFEASIBLE, 0 NO TIME, 0 ERROR; 1 warning above."};
        // The step's warnings and the host's line of its completion code.
        EXPECT_EQ(log.count("WARNING"), (int)warnings.size() + 1) << c.id << "\n" << log.all();
        for (auto& w : warnings) EXPECT_EQ(log.count(w), 1) << c.id << ": " << w;
        EXPECT_EQ(log.count("NOTE: Variable x is not shown in output because of infeasibility."), 1) << c.id;
    }
}

TEST(MorvenProgram, TrendWarnings) {
    LogLines log;
    FineVar zig{"zig", {10, 40, 10, 40}, {40, 10, 40, 10}, {}};
    // Two bins that rise with the trend by exactly minBinDiff: they miss the trend by nothing,
    // within its tolerance, so the trend is kept and they are the binning.
    FineVar exact{"exact", {10, 30}, {30, 10}, {}};
    char diff[32];
    std::snprintf(diff, sizeof diff, "%.17g", std::log((30 * 1.0) / 10) - std::log((10 * 1.0) / 30));
    ProgramRun r = runProgram(fineTable({zig, kY, exact}),
                       paramTable({{.name = "zig", .minBinDiff = "0.1", .minnumbin = "4", .woeTrend = "1"},
                                   {.name = "y", .woeTrend = "7"},
                                   {.name = "exact", .minBinDiff = diff, .minnumbin = "2", .woeTrend = "1"}}),
                       kStep, log);
    EXPECT_EQ(r.highest, 4);
    EXPECT_EQ(log.count("WARNING: Monotonicity is infeasible for variable zig and the constraint will be dropped."), 1)
        << log.all();
    EXPECT_EQ(log.count("WARNING: Variable y has infeasible woeTrend value 7, default setting (1) will be applied."), 1);
    EXPECT_EQ(statusOf(r, "zig"), "OPTIMAL");
    EXPECT_EQ(binsOf(r, "zig"), 4);
    EXPECT_EQ(statusOf(r, "y"), "OPTIMAL");
    EXPECT_EQ(log.count("Monotonicity is infeasible for variable exact"), 0) << log.all();
    EXPECT_EQ(statusOf(r, "exact"), "OPTIMAL");
    EXPECT_EQ(binsOf(r, "exact"), 2);
}

TEST(MorvenProgram, ErrorRowsAndMissingCounts) {
    LogLines log;
    std::string fine = fineTable({{"nogood", {0, 0}, {5, 6}, {}}, kY, kX});
    // Missing counts in y's first two rows: y is refused, naming the first (they used to count
    // as 0, with one note for the table, and y came out OPTIMAL).
    size_t at = fine.find("\"y\",0,1,12,");
    ASSERT_NE(at, std::string::npos);
    fine.replace(at, 11, "\"y\",0,1,.,");
    at = fine.find("\"y\",1,2,20,");
    fine.replace(at, 11, "\"y\",1,2,,");
    ProgramRun r = runProgram(fine, paramTable({{"nogood"}, {"y"}, {"x"}}), kStep, log);
    EXPECT_EQ(r.highest, 8) << log.all();
    EXPECT_EQ(statusOf(r, "nogood"), "ERROR");
    EXPECT_EQ(
        log.count("ERROR: Variable nogood has no goods or no bads, so its weights of evidence cannot be computed."),
        1);
    EXPECT_EQ(log.count("ERROR: Variable y, fine bin 1 (row 3 of the DATA= table T.FINE): its varG is missing."), 1)
        << log.all();
    EXPECT_EQ(log.count("Missing values"), 0);
    EXPECT_EQ(statusOf(r, "y"), "ERROR");
    EXPECT_EQ(statusOf(r, "x"), "OPTIMAL") << "the other variables are binned";
    EXPECT_EQ(log.count("ERROR: Variables by status: 1 OPTIMAL, 0 INFEASIBLE, 0 NO TIME, 2 ERROR."), 1) << log.all();
    EXPECT_EQ(log.count("ERROR: PROCEDURE MORVEN ended with completion code 8"), 1);
}

TEST(MorvenProgram, MissingColumnEndsTheStep) {
    LogLines log;
    ProgramRun r = runProgram("display_var,low,high,varG,varB,woe\n\"x\",0,1,3,4,0\n", paramTable({{"x"}}), kStep, log);
    EXPECT_EQ(r.highest, 1012);
    EXPECT_EQ(log.count("ERROR: The DATA= table T.FINE has no column woetrend."), 1) << log.all();
}

TEST(MorvenProgram, TimeRunsOut) {
    // The first variable's candidates take longer than a second to build; the time runs out
    // during it. On one thread the next variables are not started. On several, they were
    // started by the other threads before the time ran out, and are binned.
    FineVar slow{"slow", std::vector<int>(2000, 7), std::vector<int>(2000, 9), {}};
    for (int r = 0; r < 2000; ++r) slow.G[r] += r % 13;
    struct Case {
        const char* id;
        const char* options;
        const char* summary;
        const char* xy;   // the status of x and y
    } cases[] = {
        {"one-thread", "options threads=no;\n",
         "WARNING: Variables by status: 0 OPTIMAL, 0 INFEASIBLE, 3 NO TIME, 0 ERROR; 3 warnings above.", "NO TIME"},
        {"threads", "options threads cpucount=4;\n",
         "WARNING: Variables by status: 2 OPTIMAL, 0 INFEASIBLE, 1 NO TIME, 0 ERROR; 1 warning above.", "OPTIMAL"},
    };
    for (const Case& c : cases) {
        ThreadOptions keep;
        LogLines log;
        ProgramRun r = runProgram(fineTable({slow, kX, kY}),
                                  paramTable({{.name = "slow", .maxnumbin = "2"}, {"x"}, {"y"}}),
                                  std::string(c.options) +
                                      "proc morven data=t.fine param=t.param output=o.bins status=o.status maxtime=1 "
                                      "adjustfactor=0.5;\nrun;\n",
                                  log);
        EXPECT_EQ(r.highest, 4) << c.id << "\n" << log.all();
        EXPECT_EQ(log.count(c.summary), 1) << c.id << "\n" << log.all();
        EXPECT_EQ(statusOf(r, "slow"), "NO TIME") << c.id;
        EXPECT_EQ(log.count("WARNING: Variable slow is not processed because maximum time was reached."), 1) << c.id;
        for (const char* v : {"x", "y"}) {
            EXPECT_EQ(statusOf(r, v), c.xy) << c.id << " " << v;
            EXPECT_EQ(
                log.count(std::string("WARNING: Variable ") + v + " is not processed because maximum time was reached."),
                std::string(c.xy) == "NO TIME" ? 1 : 0)
                << c.id << " " << v;
        }
        EXPECT_EQ(r.bins.size(), std::string(c.xy) == "NO TIME" ? 0u : (size_t)(binsOf(r, "x") + binsOf(r, "y")))
            << c.id;
    }
}

TEST(MorvenProgram, KalderaIsReleasedOnTheFailurePaths) {
    useMorvenHost();
    void** probe = vqExtensionLoad(zavh::toolkit(), u"kaldera", 7, nullptr);
    ASSERT_NE(probe, nullptr);
    const int64_t before = KLDR_LiveInstances(probe);
    struct Case {
        const char* id;
        std::string fine, param;
        int rc;
    } cases[] = {
        {"param-unknown-variable", fineTable({kX}), paramTable({{"nope"}}), 1012},
        {"data-missing-column", "display_var,low\n\"x\",1\n", paramTable({{"x"}}), 1012},
        {"clean", fineTable({kX}), paramTable({{"x"}}), 0},
    };
    for (const Case& c : cases) {
        LogLines log;
        ProgramRun r = runProgram(c.fine, c.param, kStep, log);
        EXPECT_EQ(r.highest, c.rc) << c.id;
        EXPECT_EQ(KLDR_LiveInstances(probe), before) << c.id << ": the instance outlived the step";
    }
    vqExtensionUnload(probe);
}

// The example as a user runs it: the runner, from the repository's root, with --json. The
// listing and the JSON tables are compared with the saved files in tests/binning/expected
// (ZAV_REGENERATE=1 writes them anew).
TEST(MorvenRunner, ExampleListsAndWritesItsTables) {
    const std::string src = ZAV_SOURCE_DIR, bin = ZAV_BINARY_DIR;
    const std::string json = bin + "/morven_e2e/runner_json";
    ASSERT_EQ(std::system(("rm -rf '" + json + "'").c_str()), 0);
    const std::string cmd = "cd '" + src + "' && '" + bin + "/bin/zav' run examples/binning.zav --json '" + json +
                            "' 2>'" + bin + "/morven_e2e/runner.log'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string listing;
    std::array<char, 512> buf;
    while (fgets(buf.data(), (int)buf.size(), p)) listing += buf.data();
    int rc = pclose(p);
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << readFile(bin + "/morven_e2e/runner.log");
    const std::string log = readFile(bin + "/morven_e2e/runner.log");
    zavcheck::errorMeansFailure(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, log, "zav run examples/binning.zav");
    EXPECT_NE(log.find("NOTE: The data set WORK.BINS has 18 observations and 4 variables."), std::string::npos) << log;
    EXPECT_NE(log.find("NOTE: The data set WORK.BINSTATUS has 4 observations and 2 variables."), std::string::npos);
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;

    const std::string expected = src + "/tests/binning/expected/example/";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"listing.txt", listing},
        {"0001-Pelto.Morven.Bins.json", readFile(json + "/0001-Pelto.Morven.Bins.json")},
        {"0002-Pelto.Morven.Status.json", readFile(json + "/0002-Pelto.Morven.Status.json")}};
    const char* regen = std::getenv("ZAV_REGENERATE");
    for (auto& [name, got] : files) {
        if (regen && *regen == '1') {
            ASSERT_EQ(std::system(("mkdir -p '" + expected + "'").c_str()), 0);
            std::ofstream(expected + name, std::ios::binary) << got;
            continue;
        }
        EXPECT_EQ(got, readFile(expected + name)) << name;
    }
}
