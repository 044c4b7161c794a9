/*
 * Runs a MORVEN program from a test and brings its results back as rows keyed by column name. The
 * table builders turn variables and constraints into CSV text; runProgram writes those texts into
 * an emptied directory, starts the host, runs the program there and parses the two output tables.
 * statusOf and binsOf then search the rows in memory. The file names that runProgram writes and
 * reads have to agree with the table names in kStep.
 */
#include "program_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/core/program.h"

// A CSV file of the data services (header line, fields quoted when needed): its rows.
std::vector<Row> readCsv(const std::string& path, bool* exists) {
    std::ifstream in(path);
    if (exists) *exists = (bool)in;
    std::vector<Row> rows;
    // A quote switches the quoted state and is itself dropped, so "a,b",3 gives the fields a,b and
    // 3. Carriage returns are dropped too.
    auto split = [](const std::string& l) {
        std::vector<std::string> f;
        std::string cur;
        bool q = false;
        for (char c : l) {
            if (c == '"') q = !q;
            else if (c == ',' && !q) f.push_back(cur), cur.clear();
            else if (c != '\r') cur += c;
        }
        // No comma follows the last field, so it is added here; an empty line thus gives one empty
        // field.
        f.push_back(cur);
        return f;
    };
    std::string line;
    // A file that is missing or empty has no header and gives no rows; *exists tells the two
    // apart.
    if (!std::getline(in, line)) return rows;
    auto head = split(line);
    while (std::getline(in, line)) {
        auto f = split(line);
        Row r;
        // A line shorter than the header leaves its last columns out of the row, and at() on them
        // throws.
        for (size_t c = 0; c < head.size() && c < f.size(); ++c) r[head[c]] = f[c];
        rows.push_back(r);
    }
    return rows;
}

std::string fineTable(const std::vector<FineVar>& vars) {
    std::ostringstream o;
    // 17 significant digits let every double read back unchanged.
    o.precision(17);
    o << "display_var,low,high,varG,varB,woe,woetrend\n";
    for (const FineVar& v : vars) {
        double gt = 0, bt = 0;
        for (size_t r = 0; r < v.G.size(); ++r) gt += v.G[r], bt += v.B[r];
        for (size_t r = 0; r < v.G.size(); ++r) {
            double g = v.G[r], b = v.B[r];
            // Only the weight of evidence uses the adjusted counts: 0 and 10 become 0.5 and 10.5
            // in it, while the table still shows 0 and 10.
            if (g == 0 || b == 0) g += 0.5, b += 0.5;
            // For the first bin of kX the totals are 125 and 115, so this is log(10 * (115 / 125)
            // / 40) = log(0.23), about -1.47. A variable without any goods or bads gets 0.
            double woe = gt > 0 && bt > 0 ? std::log((g * (bt / gt)) / b) : 0;
            o << '"' << v.name << "\"," << r << ',' << r + 1 << ',' << v.G[r] << ',' << v.B[r] << ',' << woe << ','
              << (v.trend.empty() ? (double)r : v.trend[r]) << "\n";
        }
    }
    return o.str();
}

std::string fineTableOf(const std::vector<TestVar>& vars) {
    std::ostringstream o;
    o.precision(17);
    o << "display_var,low,high,varG,varB,woe,woetrend\n";
    for (const TestVar& v : vars)
        for (int r = 0; r < v.n(); ++r)
            o << '"' << v.name << "\"," << v.low[r] << ',' << v.high[r] << ',' << v.G[r] << ',' << v.B[r] << ','
              << v.woe[r] << ',' << v.trend[r] << "\n";
    return o.str();
}

// The fields are copied as text, so a "." for a missing value passes through as it is. Their order
// has to follow the header.
std::string paramTable(const std::vector<ParamRow>& rows) {
    std::string t = "display_var,minBinG,minBinB,minBinTol,maxBinTol,minBinWidth,maxBinWidth,minBinDiff,minnumbin,"
                    "maxnumbin,woeTrend\n";
    for (const ParamRow& p : rows)
        t += '"' + p.name + "\"," + p.minBinG + ',' + p.minBinB + ',' + p.minBinTol + ',' + p.maxBinTol + ',' +
             p.minBinWidth + ',' + p.maxBinWidth + ',' + p.minBinDiff + ',' + p.minnumbin + ',' + p.maxnumbin + ',' +
             p.woeTrend + "\n";
    return t;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Needs a running test, since current_test_info() is null outside one. Emptying the directory
// keeps output files of an earlier run from being taken for this one's.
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
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program reads it.
    if (!fine.empty()) std::ofstream(r.dir + "/fine.csv") << fine;
    if (!param.empty()) std::ofstream(r.dir + "/param.csv") << param;
    useMorvenHost();
    std::string text = "libname t csv '" + r.dir + "';\nlibname o csv '" + r.dir + "';\n" + program;
    r.highest = zavh::runProgram(text, r.dir + "/test.zav").highest;
    r.bins = readCsv(r.dir + "/bins.csv", &r.binsWritten);
    r.status = readCsv(r.dir + "/status.csv", &r.statusWritten);
    return r;
}

// A const at namespace scope is local to its file unless declared extern, and other tests link to
// this one.
extern const char* const kStep = "proc morven data=t.fine param=t.param output=o.bins status=o.status adjustfactor=0.5;\nrun;\n";

std::string statusOf(const ProgramRun& r, const std::string& name) {
    for (auto& row : r.status)
        if (row.at("display_var") == name) return row.at("status");
    return "";
}
int binsOf(const ProgramRun& r, const std::string& name) {
    int n = 0;
    // Each comparison adds 1 or 0.
    for (auto& row : r.bins) n += row.at("display_var") == name;
    return n;
}

extern const FineVar kX{"x", {10, 30, 20, 40, 25}, {40, 10, 30, 20, 15}, {}};
extern const FineVar kY{"y", {12, 20, 35}, {30, 22, 9}, {}};

