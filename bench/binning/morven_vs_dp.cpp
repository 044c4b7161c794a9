// MORVEN's binning of many variables against two dynamic programmes on the same variables.
//
//   morven_vs_dp dp VARS FINEBINS OUT               the plain dynamic programme
//   morven_vs_dp fastdp VARS FINEBINS OUT [PART PARTS]   the dynamic programme that searches the
//                                                   bins before a bin by prefix and suffix minima
//                                                   (of PARTS processes, the one binning the
//                                                   PART-th share of the variables, from 0)
//   morven_vs_dp morven VARS FINEBINS THREADS OUT   MORVEN (THREADS=NO for 1, else CPUCOUNT=THREADS)
//   morven_vs_dp compare DP_OUT MORVEN_OUT          the same optimum for every variable?
//
// The first three print the seconds the binning took (the variables are made before the clock
// starts) and write every variable's status, loss and bins to OUT; fastdp with PART PARTS prints
// before them the clock's readings (seconds of CLOCK_MONOTONIC, shared by all processes) at the
// binning's start and end, so that a script can take the span of all the parts.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench_vars.h"
#include "binning/morven_kaldera.h"
#include "binning/morven_run.h"
#include "host/core/options.h"
#include "host/core/step.h"
#include "fast_dp.h"
#include "plain_dp.h"
#include "testctx.h"
#include "zav/calls.h"

namespace {

constexpr uint64_t kSeed = 20260622;
constexpr double kAdjust = 0.5;

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void write(const std::string& path, const std::vector<BenchVar>& vars, const std::vector<BenchResult>& res) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
    for (size_t v = 0; v < vars.size(); ++v) {
        const BenchResult& r = res[v];
        std::fprintf(f, "%s %d %d %.17g %zu", vars[v].name.c_str(), r.status, (int)r.trendDropped, r.loss,
                     r.starts.size());
        for (size_t m = 0; m < r.starts.size(); ++m) std::fprintf(f, " %d %d %.17g", r.starts[m], r.ends[m], r.woe[m]);
        std::fputc('\n', f);
    }
    std::fclose(f);
}

std::vector<BenchResult> runDp(const std::vector<BenchVar>& vars, BenchResult (*bin)(const BenchVar&, double)) {
    std::vector<BenchResult> res;
    for (const BenchVar& v : vars) res.push_back(bin(v, kAdjust));
    return res;
}

std::vector<BenchResult> runMorven(const std::vector<BenchVar>& vars, int threads, double* took) {
    std::vector<TestVar> tv;
    for (const BenchVar& b : vars) {
        TestVar t;
        t.name = b.name;
        t.low = b.low, t.high = b.high, t.woe = b.woe, t.trend = b.trend, t.G = b.G, t.B = b.B;
        t.minBinG = b.minBinG, t.minBinB = b.minBinB, t.minBinTol = b.minBinTol, t.maxBinTol = b.maxBinTol;
        t.minBinWidth = b.minBinWidth, t.maxBinWidth = b.maxBinWidth;
        t.minnumbin = b.minnumbin, t.maxnumbin = b.maxnumbin, t.minBinDiff = b.minBinDiff, t.woetrend = b.woetrend;
        tv.push_back(t);
    }
    useMorvenHost();
    std::string err;
    zavh::setOption("THREADS", threads > 1 ? "YES" : "NO", &err);
    zavh::setOption("CPUCOUNT", std::to_string(std::max(threads, 1)), &err);
    TestCtx t(tv, kAdjust);
    std::vector<BenchResult> res(vars.size());
    zavh::runStep("MORVEN", [&] {
        morVenKaldera k;
        if (!k.setup()) return;
        t.ctx.kaldera = k.ext;
        t.ctx.instance = k.instance;
        t.ctx.maxtime = 1000000;
        const double t0 = seconds();
        t.ctx.starttime = xtime();
        morVen_BinAll(&t.ctx);
        *took = seconds() - t0;
        for (size_t v = 0; v < vars.size(); ++v) {
            BenchResult& r = res[v];
            r.status = t.ctx.statuses[v];
            r.trendDropped = vars[v].woetrend == 1 && t.ctx.woetrend[v] == 0;
            for (int m = 0; m < t.ctx.nbins[v]; ++m) {
                // Bins map back to fine bins by their bounds, which are distinct and rising.
                const auto& lo = vars[v].low;
                const auto& hi = vars[v].high;
                const int s = (int)(std::find(lo.begin(), lo.end(), t.ctx.binlow[v][m]) - lo.begin());
                const int e = (int)(std::find(hi.begin(), hi.end(), t.ctx.binhigh[v][m]) - hi.begin()) + 1;
                r.starts.push_back(s);
                r.ends.push_back(e);
                r.woe.push_back(t.ctx.binwoe[v][m]);
                r.loss += benchLoss(vars[v], s, e, t.ctx.binwoe[v][m]);
            }
        }
        t.ctx.kaldera = nullptr;
        t.ctx.instance = nullptr;
    });
    return res;
}

// Every variable: the same status and trend decision, losses equal to 1e-12 (relative), and the
// same bins unless two binnings tie. 0 when all agree.
int compare(const std::string& a, const std::string& b) {
    std::ifstream fa(a), fb(b);
    std::string la, lb;
    int vars = 0, same = 0, ties = 0, bad = 0;
    while (std::getline(fa, la) && std::getline(fb, lb)) {
        ++vars;
        std::istringstream sa(la), sb(lb);
        std::string na, nb;
        int sta, stb, da, db;
        double lossa, lossb;
        sa >> na >> sta >> da >> lossa;
        sb >> nb >> stb >> db >> lossb;
        const bool lossEqual = std::fabs(lossa - lossb) <= 1e-12 * std::max(1.0, std::fabs(lossa));
        if (na != nb || sta != stb || da != db || !lossEqual) {
            if (++bad <= 5) std::printf("differs: %s | %s\n", la.c_str(), lb.c_str());
            continue;
        }
        // The rest of the line (the bins) as text: equal, or a tie of equal losses.
        std::string ra, rb;
        std::getline(sa, ra);
        std::getline(sb, rb);
        if (ra == rb) ++same;
        else ++ties;
    }
    if (std::getline(fa, la) || std::getline(fb, lb)) ++bad;
    std::printf("compared %d variables: %d the same bins, %d equal losses with other bins, %d different\n", vars, same,
                ties, bad);
    return bad ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "compare") == 0) return compare(argv[2], argv[3]);
    const bool dp = argc == 5 && std::strcmp(argv[1], "dp") == 0;
    const bool fast = (argc == 5 || argc == 7) && std::strcmp(argv[1], "fastdp") == 0;
    const bool mv = argc == 6 && std::strcmp(argv[1], "morven") == 0;
    if (!dp && !fast && !mv) {
        std::fprintf(stderr,
                     "usage: morven_vs_dp dp VARS FINEBINS OUT | fastdp VARS FINEBINS OUT [PART PARTS] | "
                     "morven VARS FINEBINS THREADS OUT | compare A B\n");
        return 2;
    }
    std::vector<BenchVar> vars = benchVars(std::atoi(argv[2]), std::atoi(argv[3]), kSeed);
    const char* out = argv[4];
    if (argc == 7) {
        // This process's share: the variables [size * part / parts, size * (part + 1) / parts).
        const size_t part = (size_t)std::atoi(argv[5]), parts = (size_t)std::max(1, std::atoi(argv[6]));
        const size_t from = vars.size() * part / parts, to = vars.size() * (part + 1) / parts;
        vars = std::vector<BenchVar>(vars.begin() + (ptrdiff_t)std::min(from, vars.size()),
                                     vars.begin() + (ptrdiff_t)std::min(to, vars.size()));
    }
    double took = 0;
    std::vector<BenchResult> res;
    if (dp || fast) {
        const double t0 = seconds();
        res = runDp(vars, dp ? &plainDp : &fastDp);
        const double t1 = seconds();
        took = t1 - t0;
        if (argc == 7) std::printf("%.6f %.6f\n", t0, t1);
    } else {
        out = argv[5];
        res = runMorven(vars, std::atoi(argv[4]), &took);
    }
    write(out, vars, res);
    std::printf("%.6f\n", took);
    return 0;
}
