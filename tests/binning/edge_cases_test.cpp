// MORVEN run by the zav runner on a table of edge cases, against the brute force over every
// binning of tests/oracles/binning/edge_oracle.py: adjacent bins of the same good:bad ratio,
// counts and bounds beyond 2^31, negative constraints, variables without goods or bads,
// counts that are not whole numbers, and random variables full of equal ratios. Also the
// messages of these cases and what the step does when the graph extension runs out of memory.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

const std::string kOracle = std::string(ZAV_SOURCE_DIR) + "/tests/oracles/binning/";

// A run of the zav runner on a program in a directory of its own: its exit status, its log
// and the OUTPUT= and STATUS= tables it wrote (O.BINS, O.STATUS).
struct ZavRun {
    int exit = -1;
    std::string log;
    std::vector<Row> bins, status;

    int count(const std::string& text) const {
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
};

// Run "libname t csv TABLES; libname o csv DIR;" and the step, with the environment prefix env
// (for example "ZAV_TEST_FAULTS=kaldera.arcs=1 ") and the options line before the step.
ZavRun runZav(const std::string& dir, const std::string& tables, const std::string& options,
              const std::string& env = "", const std::string& fine = "edge_fine",
              const std::string& param = "edge_param") {
    EXPECT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    std::ofstream(dir + "/p.zav") << "libname t csv '" << tables << "';\nlibname o csv '" << dir << "';\n"
                                  << options << "proc morven data=t." << fine << " param=t." << param
                                  << " output=o.bins status=o.status adjustfactor=0.5;\nrun;\n";
    const std::string cmd = env + "'" + std::string(ZAV_BINARY_DIR) + "/bin/zav' run '" + dir + "/p.zav' >'" + dir +
                            "/listing.txt' 2>'" + dir + "/log.txt'";
    ZavRun r;
    const int rc = std::system(cmd.c_str());
    r.exit = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.log = readFile(dir + "/log.txt");
    r.bins = readCsv(dir + "/bins.csv");
    r.status = readCsv(dir + "/status.csv");
    return r;
}

// A variable of the fixture: its fine bins (as DATA= holds them) and its first DATA= and PARAM=
// rows (1-based).
struct FixtureVar {
    std::vector<double> low, high, woe, G, B;
    int dataRow = 0, paramRow = 0;
};

std::map<std::string, FixtureVar> fixtureVars(std::vector<std::string>* order = nullptr) {
    std::map<std::string, FixtureVar> vars;
    int row = 0;
    for (const Row& r : readCsv(kOracle + "edge_fine.csv")) {
        ++row;
        const std::string name = r.at("display_var");
        FixtureVar& v = vars[name];
        if (v.low.empty()) {
            v.dataRow = row;
            if (order) order->push_back(name);
        }
        v.low.push_back(std::stod(r.at("low")));
        v.high.push_back(std::stod(r.at("high")));
        v.woe.push_back(std::stod(r.at("woe")));
        v.G.push_back(std::trunc(std::stod(r.at("varG"))));
        v.B.push_back(std::trunc(std::stod(r.at("varB"))));
    }
    row = 0;
    for (const Row& r : readCsv(kOracle + "edge_param.csv")) vars[r.at("display_var")].paramRow = ++row;
    return vars;
}

// The loss of information of the OUTPUT= rows of a variable: each row's fine bins found by its
// low and high, their distance from the row's weight of evidence weighted by their share of the
// observations. -1 when a row is not a run of the variable's fine bins.
double lossOf(const std::vector<Row>& bins, const std::string& name, const FixtureVar& v) {
    double nt = 0, loss = 0;
    for (size_t r = 0; r < v.G.size(); ++r) nt += v.G[r] + v.B[r];
    size_t next = 0;
    for (const Row& row : bins) {
        if (row.at("display_var") != name) continue;
        const double lo = std::stod(row.at("low")), hi = std::stod(row.at("high")), W = std::stod(row.at("woe"));
        if (next >= v.low.size() || v.low[next] != lo) return -1;
        size_t e = next;
        while (e < v.high.size() && v.high[e] != hi) ++e;
        if (e == v.high.size()) return -1;
        for (size_t r = next; r <= e; ++r) loss += std::fabs(v.woe[r] - W) * (v.G[r] + v.B[r]) / nt;
        next = e + 1;
    }
    return next == v.low.size() ? loss : -1;
}

std::vector<double> losses(const std::string& text) {
    std::vector<double> out;
    std::stringstream ss(text);
    std::string x;
    while (std::getline(ss, x, ';'))
        if (!x.empty()) out.push_back(std::stod(x));
    return out;
}

// Every variable of the run against the oracle: its status, the trend dropped or not, its
// bins (where one binning alone has the least loss) and its loss (one the oracle allows).
void expectOracle(const ZavRun& r) {
    std::vector<std::string> order;
    const auto vars = fixtureVars(&order);
    const auto want = readCsv(kOracle + "edge_status.csv"), wantBins = readCsv(kOracle + "edge_bins.csv");
    ASSERT_EQ(r.status.size(), want.size()) << r.log;
    for (size_t i = 0; i < want.size(); ++i) {
        const std::string name = want[i].at("display_var");
        SCOPED_TRACE(name);
        EXPECT_EQ(r.status[i].at("display_var"), name);
        EXPECT_EQ(r.status[i].at("status"), want[i].at("status"));
        EXPECT_EQ(r.count("Monotonicity is infeasible for variable " + name + " and"),
                  want[i].at("trend_dropped") == "1" ? 1 : 0);
        std::vector<Row> got, expect;
        for (const Row& b : r.bins)
            if (b.at("display_var") == name) got.push_back(b);
        for (const Row& b : wantBins)
            if (b.at("display_var") == name) expect.push_back(b);
        if (want[i].at("status") != "OPTIMAL") {
            EXPECT_TRUE(got.empty());
            continue;
        }
        if (!expect.empty()) {
            ASSERT_EQ(got.size(), expect.size());
            for (size_t m = 0; m < got.size(); ++m) {
                EXPECT_EQ(std::stod(got[m].at("low")), std::stod(expect[m].at("low"))) << m;
                EXPECT_EQ(std::stod(got[m].at("high")), std::stod(expect[m].at("high"))) << m;
                const double w = std::stod(expect[m].at("woe"));
                EXPECT_NEAR(std::stod(got[m].at("woe")), w, 1e-14 * std::max(1.0, std::fabs(w))) << m;
            }
        }
        const double loss = lossOf(r.bins, name, vars.at(name));
        bool allowed = false;
        for (double c : losses(want[i].at("losses"))) allowed |= std::fabs(loss - c) <= 1e-12 * std::max(1.0, c);
        EXPECT_TRUE(allowed) << "loss " << loss << ", allowed " << want[i].at("losses");
    }
}

}  // namespace

// The whole table on one thread and on four: the oracle's statuses, bins and losses, and the
// same tables and log either way. Some variables end ERROR: exit status 2.
TEST(MorvenEdgeCases, TheRunnerGivesTheBruteForcesBinnings) {
    const std::string base = std::string(ZAV_BINARY_DIR) + "/morven_e2e/edge_cases";
    const ZavRun one = runZav(base + "_1", kOracle, "options threads=no;\n");
    const ZavRun four = runZav(base + "_4", kOracle, "options threads cpucount=4;\n");
    EXPECT_EQ(one.exit, 2) << one.log;
    expectOracle(one);
    EXPECT_EQ(four.exit, 2);
    EXPECT_EQ(four.status, one.status);
    EXPECT_EQ(four.bins, one.bins);
    auto lines = [](const std::string& log) {
        std::vector<std::string> out;
        std::stringstream ss(log);
        for (std::string l; std::getline(ss, l);)
            if (l.rfind("NOTE: Libref O ", 0) != 0) out.push_back(l);   // the runs write to folders of their own
        return withoutTimes(out);
    };
    EXPECT_EQ(lines(four.log), lines(one.log));
}

// The messages of the cases: the reason of every ERROR and INFEASIBLE named with the values as
// PARAM= and DATA= hold them (bounds beyond 2^31 too), one note per variable whose counts were
// cut, and no message with a doubled blank.
TEST(MorvenEdgeCases, MessagesNameTheValuesAsGiven) {
    const auto vars = fixtureVars();
    const ZavRun r = runZav(std::string(ZAV_BINARY_DIR) + "/morven_e2e/edge_messages", kOracle, "");
    auto dataRow = [&](const std::string& v, int bin) { return std::to_string(vars.at(v).dataRow + bin - 1); };
    auto paramRow = [&](const std::string& v) { return std::to_string(vars.at(v).paramRow); };
    auto negative = [&](const std::string& v, const std::string& col, const std::string& value) {
        return "ERROR: Variable " + v + " (row " + paramRow(v) + " of the PARAM= table T.EDGE_PARAM): its " + col +
               " is negative (" + value + "): it must be 0 or more.\n";
    };
    const std::vector<std::string> lines = {
        // Equal ratios next to each other never differ by more than minBinDiff 0.
        "WARNING: Variable t_issue_a has no binning whose adjacent bins differ in weight of evidence by more than "
        "minBinDiff (0).\n",
        "WARNING: Variable t_issue_b has no binning whose adjacent bins differ in weight of evidence by more than "
        "minBinDiff (0).\n",
        "WARNING: Variable t_pairs4 has no binning whose adjacent bins differ in weight of evidence by more than "
        "minBinDiff (0).\n",
        // A bound above 2^31 as given (it was reported as 2147483647).
        "WARNING: Variable c_ming is not processed because minBinG (3000000000) is above its goods in all "
        "(2147483900).\n",
        "ERROR: Variable c_too_many, fine bin 3 (row " + dataRow("c_too_many", 3) +
            " of the DATA= table T.EDGE_FINE): its counts bring the observations of the variable above "
            "9007199254740992, the most that are counted exactly.\n",
        negative("o_ming", "minBinG", "-1"),
        negative("o_minb", "minBinB", "-2"),
        negative("o_mintol", "minBinTol", "-3"),
        negative("o_maxtol", "maxBinTol", "-5"),
        negative("o_minw", "minBinWidth", "-0.5"),
        negative("o_maxw", "maxBinWidth", "-1"),
        negative("o_mindiff", "minBinDiff", "-1"),
        negative("o_minnum", "minnumbin", "-1"),
        negative("o_maxnum", "maxnumbin", "-2"),
        negative("o_ming_half", "minBinG", "-0.5"),
        // Without goods or bads: ERROR, whatever the bounds (minBinG 5 made it INFEASIBLE).
        "ERROR: Variable n_nogood_ming has no goods or no bads, so its weights of evidence cannot be computed.\n",
        "ERROR: Variable n_nobad_minb has no goods or no bads, so its weights of evidence cannot be computed.\n",
        "ERROR: Variable n_nogood has no goods or no bads, so its weights of evidence cannot be computed.\n",
        "ERROR: Variable n_nogood_tol has no goods or no bads, so its weights of evidence cannot be computed.\n",
        // Fractions cut to whole numbers, said once per variable.
        "NOTE: Variable f_frac: counts of its fine bins that are not whole numbers are cut to whole numbers (the "
        "first is the varG of fine bin 1, row " +
            dataRow("f_frac", 1) + " of the DATA= table T.EDGE_FINE: 2.5 counts as 2).\n",
        "NOTE: Variable f_frac_b: counts of its fine bins that are not whole numbers are cut to whole numbers (the "
        "first is the varB of fine bin 1, row " +
            dataRow("f_frac_b", 1) + " of the DATA= table T.EDGE_FINE: 4.2 counts as 4).\n",
        "WARNING: Variable w_trend3 has infeasible woeTrend value 3, default setting (1) will be applied.\n",
    };
    for (const std::string& l : lines) EXPECT_EQ(r.count(l), 1) << l << r.log;
    EXPECT_EQ(r.count("are not whole numbers"), 2) << r.log;
    // A negative maxBinTol is the reason, not its consequence.
    EXPECT_EQ(r.count("is above maxBinTol"), 0) << r.log;
    EXPECT_EQ(r.count("o_maxw is not processed"), 0) << r.log;
    EXPECT_EQ(r.count(": 2147483647"), 0);
    EXPECT_EQ(r.count("ERROR:  "), 0) << r.log;
    EXPECT_EQ(r.count("WARNING:  "), 0) << r.log;
    EXPECT_EQ(r.count("NOTE:  "), 0) << r.log;
}

// The cases of the report that first showed each fault, alone in a run: the status and the
// exit status of the runner.
TEST(MorvenEdgeCases, EachCaseAloneGivesItsStatusAndExitStatus) {
    struct Case {
        const char* var;
        const char* status;
        int bins;
        int exit;
    } cases[] = {
        // (1,1), (3,3), (30,4) and (2,2), (2,2), (30,4) with minnumbin 3: the same status.
        {"t_issue_a", "INFEASIBLE", 0, 1},
        {"t_issue_b", "INFEASIBLE", 0, 1},
        {"t_pairs", "OPTIMAL", 3, 0},
        // 2,147,483,000 goods in one fine bin: four bins (it was INFEASIBLE, exit status 1).
        {"c_issue", "OPTIMAL", 4, 0},
        {"c_maxtol", "OPTIMAL", 3, 0},
        {"c_big", "OPTIMAL", 3, 0},
        {"n_nogood_ming", "ERROR", 0, 2},
        {"o_mindiff", "ERROR", 0, 2},
        {"o_maxtol", "ERROR", 0, 2},
        {"f_frac", "OPTIMAL", 3, 0},
    };
    const std::string fine = readFile(kOracle + "edge_fine.csv"), param = readFile(kOracle + "edge_param.csv");
    auto only = [](const std::string& table, const std::string& var) {
        std::stringstream in(table), out;
        std::string line;
        std::getline(in, line);
        out << line << "\n";
        while (std::getline(in, line))
            if (line.rfind(var + ",", 0) == 0) out << line << "\n";
        return out.str();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.var);
        const std::string dir = std::string(ZAV_BINARY_DIR) + "/morven_e2e/edge_alone_" + c.var;
        const std::string tables = dir + "_tables";
        ASSERT_EQ(std::system(("rm -rf '" + tables + "' && mkdir -p '" + tables + "'").c_str()), 0);
        std::ofstream(tables + "/fine.csv") << only(fine, c.var);
        std::ofstream(tables + "/param.csv") << only(param, c.var);
        const ZavRun r = runZav(dir, tables, "", "", "fine", "param");
        EXPECT_EQ(r.exit, c.exit) << r.log;
        ASSERT_EQ(r.status.size(), 1u) << r.log;
        EXPECT_EQ(r.status[0].at("status"), c.status);
        EXPECT_EQ((int)r.bins.size(), c.bins);
    }
}

// The graph extension runs out of memory (the test switch fails its calls as memory running
// out would; under "ulimit -v" the same happens): the variable ends ERROR with a message that
// says its graph does not fit, the others are binned and written, and the step ends with code
// 8 (the ERROR line of the extension named its call and nothing else).
TEST(MorvenEdgeCases, GraphExtensionOutOfMemoryEndsTheVariableNotTheStep) {
    const std::string tables = std::string(ZAV_BINARY_DIR) + "/morven_e2e/edge_nomem_tables";
    ASSERT_EQ(std::system(("rm -rf '" + tables + "' && mkdir -p '" + tables + "'").c_str()), 0);
    std::ofstream(tables + "/fine.csv") << fineTable({kX, kY});
    std::ofstream(tables + "/param.csv") << paramTable({{"x"}, {"y"}});
    struct Case {
        const char* id;
        const char* faults;
        const char* call;   // the call whose failure the extension reports
    } cases[] = {
        {"arcs", "kaldera.arcs=1", "KLDR_Graph_Add"},
        {"solve", "kaldera.solve=1", "KLDR_ShortPath_Solve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ZavRun r = runZav(std::string(ZAV_BINARY_DIR) + "/morven_e2e/edge_nomem_" + c.id, tables,
                                "options threads=no;\n", std::string("ZAV_TEST_FAULTS=") + c.faults + " ", "fine",
                                "param");
        EXPECT_EQ(r.exit, 2) << r.log;
        EXPECT_EQ(r.count(std::string("ERROR: KALDERA ") + c.call), 1) << r.log;
        EXPECT_EQ(r.count("ERROR: Variable x cannot be binned: its graph of "), 1) << r.log;
        EXPECT_EQ(r.count(" arcs does not fit in memory.\n"), 1) << r.log;
        EXPECT_EQ(r.count("ERROR: Variables by status: 1 OPTIMAL, 0 INFEASIBLE, 0 NO TIME, 1 ERROR."), 1) << r.log;
        EXPECT_EQ(r.count("VQ_NOMEM"), 0) << r.log;
        EXPECT_EQ(r.count("ERROR:  "), 0) << r.log;
        ASSERT_EQ(r.status.size(), 2u);
        EXPECT_EQ(r.status[0].at("status"), "ERROR");
        EXPECT_EQ(r.status[1].at("status"), "OPTIMAL");
        EXPECT_GT(r.bins.size(), 0u);
    }
}
