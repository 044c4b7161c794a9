// The least-squares fit of KORVA on 1,000,000 observations of 50 numeric inputs: the data set is
// made once (a library of the run's own), PROC TIRN summarizes it outside the timing, and each
// iteration runs the KORVA step (NOPRINT). With $ZAV_KORVA_BENCH_RAW set, the same numbers are
// also written there as raw doubles, y first, then x1 to x50 column by column, for other
// programs to fit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/benchdata.h"
#include "bench/benchdir.h"
#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/program.h"
#include "host/core/vector.h"
#include "host/data/dataset.h"
#include "host/data/dataset_api.h"
#include "zav/calls.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kInputs = 50;

std::string inputList() {
    std::string s;
    for (int j = 1; j <= kInputs; ++j) s += " x" + std::to_string(j);
    return s;
}

// The data: inputs standard normal, y a fixed linear form of them plus standard normal noise.
// Written as the data set B.BIG (y, x1..x50) and, when asked, as the raw file.
bool makeData() {
    using namespace zavh::data;
    StoredLayout l;
    auto numeric = [](std::string name) {
        StoredVar v;
        v.name = std::move(name);
        return v;
    };
    l.vars.push_back(numeric("y"));
    for (int j = 1; j <= kInputs; ++j) l.vars.push_back(numeric("x" + std::to_string(j)));
    assignOffsets(&l);
    const int nv = kInputs + 1;
    RecordBytes recs;
    recs.allocate((size_t)kRows * (size_t)l.reclen);
    std::vector<double> raw;
    const char* rawPath = std::getenv("ZAV_KORVA_BENCH_RAW");
    if (rawPath && *rawPath) raw.resize((size_t)kRows * nv);
    std::mt19937_64 rng(20240601);
    std::normal_distribution<double> norm(0.0, 1.0);
    std::vector<double> beta(kInputs + 1);
    for (int j = 0; j <= kInputs; ++j) beta[(size_t)j] = 0.5 * j - 7.0;
    std::vector<double> row(nv);
    for (int64_t i = 0; i < kRows; ++i) {
        double y = beta[0] + norm(rng);
        for (int j = 1; j <= kInputs; ++j) {
            row[(size_t)j] = norm(rng);
            y += beta[(size_t)j] * row[(size_t)j];
        }
        row[0] = y;
        std::memcpy(recs.data() + (size_t)i * (size_t)l.reclen, row.data(), 8 * (size_t)nv);
        if (!raw.empty())
            for (int j = 0; j < nv; ++j) raw[(size_t)j * kRows + (size_t)i] = row[(size_t)j];
    }
    return writeBenchData("korva_ls_bench", "b.big", l, recs, kRows, raw, rawPath);
}

bool setUp() {
    static int state = 0;   // 0 not yet, 1 ready, 2 failed
    if (state) return state == 1;
    state = 2;
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zavh::theLog().setObserver([](const std::string&) {}, false);
    std::string e;
    if (!zavh::data::assignLibrary("B", benchDir(), zavh::data::Engine::Base, &e) || !makeData()) return false;
    const std::string tirn = "proc tirn data=b.big catalog=b.cat; var y" + inputList() + "; target y; run;";
    if (zavh::runProgram(tirn, "tirn.zav").highest != 0) return false;
    state = 1;
    return true;
}

// One KORVA step: the least-squares training pass and fit of y on the 50 inputs, on as many
// threads as the benchmark's argument.
void BM_KorvaLeastSquares(benchmark::State& state) {
    if (!setUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    const std::string prog = "proc korva data=b.big tirncat=b.cat noprint; model y =" + inputList() +
                             "; performance threads cpucount=" + std::to_string(state.range(0)) + "; run;";
    for (auto _ : state) {
        if (zavh::runProgram(prog, "korva.zav").highest != 0) state.SkipWithError("the KORVA step failed");
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kRows * (kInputs + 1) * 8);
}

}  // namespace

// Elapsed time, and the processor time of the whole process (all threads) as CPU.
BENCHMARK(BM_KorvaLeastSquares)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);

BENCHMARK_MAIN();
