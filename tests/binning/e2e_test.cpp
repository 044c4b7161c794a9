// MORVEN steps run as programs by the host: the tables, the statement's options, the edge cases
// of PARAM=, the time limit, the completion codes, and the example against its oracle.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "host/core/commands.h"
#include "host/core/program.h"
#include "zav/kaldera.h"
#include "zav/toolkit.h"
#include "host/core/vector.h"

namespace {

using Row = std::map<std::string, std::string>;

// A CSV file of the data services (header line, fields quoted when needed): its rows.
std::vector<Row> readCsv(const std::string& path, bool* exists = nullptr) {
    std::ifstream in(path);
    if (exists) *exists = (bool)in;
    std::vector<Row> rows;
    auto split = [](const std::string& l) {
        std::vector<std::string> f;
        std::string cur;
        bool q = false;
        for (char c : l) {
            if (c == '"') q = !q;
            else if (c == ',' && !q) f.push_back(cur), cur.clear();
            else if (c != '\r') cur += c;
        }
        f.push_back(cur);
        return f;
    };
    std::string line;
    if (!std::getline(in, line)) return rows;
    auto head = split(line);
    while (std::getline(in, line)) {
        auto f = split(line);
        Row r;
        for (size_t c = 0; c < head.size() && c < f.size(); ++c) r[head[c]] = f[c];
        rows.push_back(r);
    }
    return rows;
}

// A variable of the DATA= table: fine bins [r, r + 1), weights of evidence of the counts.
struct FineVar {
    std::string name;
    std::vector<int> G, B;
    std::vector<double> trend;   // empty: rising
};

std::string fineTable(const std::vector<FineVar>& vars) {
    std::ostringstream o;
    o.precision(17);
    o << "display_var,low,high,varG,varB,woe,woetrend\n";
    for (const FineVar& v : vars) {
        double gt = 0, bt = 0;
        for (size_t r = 0; r < v.G.size(); ++r) gt += v.G[r], bt += v.B[r];
        for (size_t r = 0; r < v.G.size(); ++r) {
            double g = v.G[r], b = v.B[r];
            if (g == 0 || b == 0) g += 0.5, b += 0.5;
            double woe = gt > 0 && bt > 0 ? std::log((g * (bt / gt)) / b) : 0;
            o << '"' << v.name << "\"," << r << ',' << r + 1 << ',' << v.G[r] << ',' << v.B[r] << ',' << woe << ','
              << (v.trend.empty() ? (double)r : v.trend[r]) << "\n";
        }
    }
    return o.str();
}

// A PARAM= row; 0 means "the default" as the table reader has it.
struct ParamRow {
    std::string name;
    std::string minBinG = "0", minBinB = "0", minBinTol = "0", maxBinTol = "0", minBinWidth = "0", maxBinWidth = "0",
                minBinDiff = "0", minnumbin = "0", maxnumbin = "0", woeTrend = "0";
};

std::string paramTable(const std::vector<ParamRow>& rows) {
    std::string t = "display_var,minBinG,minBinB,minBinTol,maxBinTol,minBinWidth,maxBinWidth,minBinDiff,minnumbin,"
                    "maxnumbin,woeTrend\n";
    for (const ParamRow& p : rows)
        t += '"' + p.name + "\"," + p.minBinG + ',' + p.minBinB + ',' + p.minBinTol + ',' + p.maxBinTol + ',' +
             p.minBinWidth + ',' + p.maxBinWidth + ',' + p.minBinDiff + ',' + p.minnumbin + ',' + p.maxnumbin + ',' +
             p.woeTrend + "\n";
    return t;
}

// One program run in this process, with its tables in a directory of its own (library T) and
// its outputs in library O (the same directory).
struct ProgramRun {
    int highest = -1;
    LogLines* log = nullptr;
    std::vector<Row> bins, status;
    bool binsWritten = false, statusWritten = false;
    std::string dir;
};

std::string testDir() {
    std::string d = std::string(ZAV_BINARY_DIR) + "/morven_e2e/" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string cmd = "rm -rf '" + d + "' && mkdir -p '" + d + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return d;
}

// Write the tables, run "libname t csv DIR; <program>" and read O.BINS and O.STATUS back.
ProgramRun runProgram(const std::string& fine, const std::string& param, const std::string& program, LogLines& log) {
    ProgramRun r;
    r.log = &log;
    r.dir = testDir();
    if (!fine.empty()) std::ofstream(r.dir + "/fine.csv") << fine;
    if (!param.empty()) std::ofstream(r.dir + "/param.csv") << param;
    useMorvenHost();
    std::string text = "libname t csv '" + r.dir + "';\nlibname o csv '" + r.dir + "';\n" + program;
    r.highest = zavh::runProgram(text, r.dir + "/test.zav").highest;
    r.bins = readCsv(r.dir + "/bins.csv", &r.binsWritten);
    r.status = readCsv(r.dir + "/status.csv", &r.statusWritten);
    return r;
}

const char* kStep = "proc morven data=t.fine param=t.param output=o.bins status=o.status adjustfactor=0.5;\nrun;\n";

std::string statusOf(const ProgramRun& r, const std::string& name) {
    for (auto& row : r.status)
        if (row.at("display_var") == name) return row.at("status");
    return "";
}
int binsOf(const ProgramRun& r, const std::string& name) {
    int n = 0;
    for (auto& row : r.bins) n += row.at("display_var") == name;
    return n;
}

const FineVar kX{"x", {10, 30, 20, 40, 25}, {40, 10, 30, 20, 15}, {}};
const FineVar kY{"y", {12, 20, 35}, {30, 22, 9}, {}};

}  // namespace

TEST(MorvenProgram, ExampleWritesTheOraclesBinsAndStatuses) {
    LogLines log;
    useMorvenHost();
    std::string dir = testDir();
    std::string src = std::string(ZAV_SOURCE_DIR);
    int rc = zavh::runProgram("libname ex csv '" + src + "/examples';\nlibname o csv '" + dir +
                                  "';\nproc morven data=ex.german_fine param=ex.german_param output=o.bins "
                                  "status=o.status maxtime=60 adjustfactor=0.5;\nrun;\n",
                              dir + "/test.zav")
                 .highest;
    EXPECT_EQ(rc, 0) << log.all();
    auto bins = readCsv(dir + "/bins.csv"), status = readCsv(dir + "/status.csv");
    auto want = readCsv(src + "/tests/oracles/binning/german_bins.csv");
    auto wantStatus = readCsv(src + "/tests/oracles/binning/german_status.csv");
    ASSERT_EQ(bins.size(), want.size());
    for (size_t i = 0; i < bins.size(); ++i) {
        EXPECT_EQ(bins[i]["display_var"], want[i]["display_var"]) << i;
        for (const char* col : {"low", "high"}) EXPECT_EQ(std::stod(bins[i][col]), std::stod(want[i][col])) << i << col;
        EXPECT_NEAR(std::stod(bins[i]["woe"]), std::stod(want[i]["woe"]), 1e-14) << i;
    }
    ASSERT_EQ(status.size(), wantStatus.size());
    for (size_t i = 0; i < status.size(); ++i) EXPECT_EQ(status[i], wantStatus[i]) << i;
    EXPECT_EQ(log.count("NOTE: Running MORVEN with KALDERA version 1.0.0"), 1);
    EXPECT_EQ(log.count("WARNING"), 0) << log.all();
}

TEST(MorvenProgram, AbsentTables) {
    struct Case {
        const char* id;
        const char* step;
        int rc;
        const char* message;   // null: MORVEN says nothing
    } cases[] = {
        // Nothing to bin: the host says that the outputs were not written.
        {"no-data", "proc morven param=t.param output=o.bins status=o.status;\nrun;\n", 4,
         "WARNING: The step did not write the data set O.BINS (no variable, no observation): it was not made."},
        {"no-param", "proc morven data=t.fine output=o.bins status=o.status;\nrun;\n", 4,
         "WARNING: The step did not write the data set O.BINS (no variable, no observation): it was not made."},
        // An ERROR and a failed step, where the step used to report success.
        {"no-output", "proc morven data=t.fine param=t.param status=o.status adjustfactor=1;\nrun;\n", 1012,
         "ERROR:  Output table is missing for reporting solution."},
        {"no-status", "proc morven data=t.fine param=t.param output=o.bins adjustfactor=1;\nrun;\n", 1012,
         "ERROR:  Status table is missing for reporting solution status."},
    };
    for (const Case& c : cases) {
        LogLines log;
        ProgramRun r = runProgram(fineTable({kX}), paramTable({{"x"}}), c.step, log);
        EXPECT_EQ(r.highest, c.rc) << c.id << "\n" << log.all();
        EXPECT_EQ(log.count("KALDERA"), 0) << c.id;
        if (c.message) {
            EXPECT_EQ(log.count(c.message), 1) << c.id << "\n" << log.all();
        } else {
            EXPECT_EQ(log.count("ERROR"), 0) << c.id;
            EXPECT_EQ(log.count("WARNING"), 0) << c.id;
        }
        EXPECT_TRUE(r.bins.empty() && r.status.empty()) << c.id;
    }
}

TEST(MorvenProgram, TimeLimitAndAdjustFactorOptions) {
    struct Case {
        const char* id;
        const char* options;
        int adjustWarnings;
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
        EXPECT_EQ(r.highest, 0) << c.id << "\n" << log.all();
        EXPECT_EQ(statusOf(r, "x"), "OPTIMAL") << c.id;
        EXPECT_EQ(statusOf(r, "y"), "OPTIMAL") << c.id;
        EXPECT_EQ(log.count("WARNING:  parameter ADJUSTFACTOR is missing. Default value (0.5) will be used."),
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
    EXPECT_EQ(r.highest, 0) << log.all();
    EXPECT_EQ(log.count("WARNING:  ADJUSTFACTOR cannot be 0. Default value (0.5) will be used."), 1) << log.all();
    ASSERT_EQ(binsOf(r, "x"), 3);
    EXPECT_NEAR(std::stod(r.bins[1]["woe"]), std::log((30.5 * (70.0 / 60.0)) / 0.5), 1e-13);
}

TEST(MorvenProgram, ParamRows) {
    LogLines log;
    // Two rows for x: the second counts. y's row has trailing blanks and matches; Z differs
    // from z only in case and names no variable.
    {
        ProgramRun r = runProgram(
            fineTable({kX, kY}),
            paramTable(
                {{.name = "x", .maxnumbin = "1"}, {.name = "x", .minnumbin = "3", .maxnumbin = "3"}, {.name = "y   "}}),
            kStep, log);
        EXPECT_EQ(r.highest, 0) << log.all();
        EXPECT_EQ(binsOf(r, "x"), 3) << "the second PARAM= row of x counts";
        EXPECT_EQ(statusOf(r, "y"), "OPTIMAL") << "trailing blanks do not matter";
    }
    {
        LogLines log2;
        ProgramRun r = runProgram(fineTable({kX, {"z", {5, 6}, {7, 8}, {}}}), paramTable({{"x"}, {"Z"}}), kStep, log2);
        EXPECT_EQ(r.highest, 1012);
        EXPECT_EQ(log2.count("ERROR: Variable Z is not in the data set."), 1) << log2.all();
        EXPECT_TRUE(r.bins.empty() && r.status.empty()) << "nothing is written";
    }
    {
        LogLines log3;
        ProgramRun r = runProgram(fineTable({kX, kY}), paramTable({{"x"}}), kStep, log3);
        EXPECT_EQ(r.highest, 0);
        EXPECT_EQ(log3.count("WARNING: Variable y is not processed because of no constraints."), 1) << log3.all();
        EXPECT_EQ(binsOf(r, "y"), 0);
        EXPECT_EQ(statusOf(r, "y"), "") << "no STATUS= row";
        EXPECT_EQ(statusOf(r, "x"), "OPTIMAL");
    }
}

TEST(MorvenProgram, InfeasibleVariables) {
    struct Case {
        const char* id;
        ParamRow row;
        std::vector<std::string> warnings;
    } cases[] = {
        {"max-width", {.name = "x", .maxBinWidth = "4.5"},   // the variable is 5 wide
         {"WARNING: Variable x is not processed because max bin width is infeasible.",
          "WARNING: Variable x is not shown in output because of infeasibility."}},
        {"maxnumbin-below-1", {.name = "x", .maxnumbin = "-1"},
         {"WARNING: Variable x is not shown in output because of infeasibility."}},
        {"minnumbin-above-n", {.name = "x", .minnumbin = "6"},
         {"WARNING: Variable x is not shown in output because of infeasibility."}},
        {"counts", {.name = "x", .minBinG = "1000"},
         {"WARNING: Variable x is not shown in output because of infeasibility."}},
    };
    for (const Case& c : cases) {
        LogLines log;
        ProgramRun r = runProgram(fineTable({kX, kY}), paramTable({c.row, {"y"}}), kStep, log);
        EXPECT_EQ(r.highest, 0) << c.id;
        EXPECT_EQ(statusOf(r, "x"), "INFEASIBLE") << c.id;
        EXPECT_EQ(binsOf(r, "x"), 0) << c.id;
        EXPECT_EQ(statusOf(r, "y"), "OPTIMAL") << c.id;
        EXPECT_EQ(log.count("WARNING"), (int)c.warnings.size()) << c.id << "\n" << log.all();
        for (auto& w : c.warnings) EXPECT_EQ(log.count(w), 1) << c.id << ": " << w;
    }
}

TEST(MorvenProgram, TrendWarnings) {
    LogLines log;
    FineVar zig{"zig", {10, 40, 10, 40}, {40, 10, 40, 10}, {}};
    ProgramRun r = runProgram(fineTable({zig, kY}),
                       paramTable({{.name = "zig", .minBinDiff = "0.1", .minnumbin = "4", .woeTrend = "1"},
                                   {.name = "y", .woeTrend = "7"}}),
                       kStep, log);
    EXPECT_EQ(r.highest, 0);
    EXPECT_EQ(log.count("WARNING:  Monotonicity is infeasible for variable zig and the constraint will be dropped."), 1)
        << log.all();
    EXPECT_EQ(log.count("WARNING:  variable y has infeasible woeTrend value, default setting will be applied."), 1);
    EXPECT_EQ(statusOf(r, "zig"), "OPTIMAL");
    EXPECT_EQ(binsOf(r, "zig"), 4);
    EXPECT_EQ(statusOf(r, "y"), "OPTIMAL");
}

TEST(MorvenProgram, ErrorRowsAndMissingCounts) {
    LogLines log;
    std::string fine = fineTable({{"nogood", {0, 0}, {5, 6}, {}}, kY});
    // A missing count in y's first row: it counts as 0, with one note for the table.
    size_t at = fine.find("\"y\",0,1,12,");
    ASSERT_NE(at, std::string::npos);
    fine.replace(at, 11, "\"y\",0,1,.,");
    at = fine.find("\"y\",1,2,20,");
    fine.replace(at, 11, "\"y\",1,2,,");
    ProgramRun r = runProgram(fine, paramTable({{"nogood"}, {"y"}}), kStep, log);
    EXPECT_EQ(r.highest, 0) << log.all();
    EXPECT_EQ(statusOf(r, "nogood"), "ERROR");
    EXPECT_EQ(
        log.count("WARNING: Variable nogood has no goods or no bads, so its weights of evidence cannot be computed."),
        1);
    EXPECT_EQ(
        log.count("NOTE: Missing values in integer columns of the DATA= table FINE count as 0 (the first in column "
                  "varG, row 3)."),
        1)
        << log.all();
    EXPECT_EQ(statusOf(r, "y"), "OPTIMAL");
}

TEST(MorvenProgram, MissingColumnEndsTheStep) {
    LogLines log;
    ProgramRun r = runProgram("display_var,low,high,varG,varB,woe\n\"x\",0,1,3,4,0\n", paramTable({{"x"}}), kStep, log);
    EXPECT_EQ(r.highest, 1012);
    EXPECT_EQ(log.count("ERROR: The DATA= table FINE has no column woetrend."), 1) << log.all();
}

TEST(MorvenProgram, TimeRunsOut) {
    // The first variable's candidates take longer than a second to build; the time runs out
    // during it, and the next variables are not started.
    FineVar slow{"slow", std::vector<int>(2000, 7), std::vector<int>(2000, 9), {}};
    for (int r = 0; r < 2000; ++r) slow.G[r] += r % 13;
    LogLines log;
    ProgramRun r = runProgram(fineTable({slow, kX, kY}),
                       paramTable({{.name = "slow", .maxnumbin = "2"}, {"x"}, {"y"}}),
                       "proc morven data=t.fine param=t.param output=o.bins status=o.status maxtime=1 "
                       "adjustfactor=0.5;\nrun;\n",
                       log);
    EXPECT_EQ(r.highest, 0) << log.all();
    for (const char* v : {"slow", "x", "y"}) {
        EXPECT_EQ(statusOf(r, v), "NO TIME") << v;
        EXPECT_EQ(
            log.count(std::string("WARNING: Variable ") + v + " is not processed because maximum time was reached."), 1)
            << v;
    }
    EXPECT_TRUE(r.bins.empty());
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

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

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
