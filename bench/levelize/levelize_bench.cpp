// The levelization of a design without a summary catalog: 10,000,000 observations (or
// $ZAV_LEVELIZE_ROWS) of 10 numeric class variables of 2 to 20,000 levels, counted, ranged and
// ordered on the calling thread and on 1, 2, 4 and 8 threads. Each iteration runs the levelize
// pass and the ordering inside a step (the design is built first, outside the pass but inside
// the timing: it costs microseconds); all_cpu_s is the CPU time of all threads together. With
// $ZAV_LEVELIZE_BENCH_RAW set, the class values are also written there as raw doubles, variable
// by variable, for compare.sh to count with pandas.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/benchdata.h"
#include "bench/benchdir.h"
#include "design_host.h"
#include "design/desctx.h"
#include "design/dalloc.h"
#include "design/lvtthr.h"
#include "design/obssrc.h"
#include "design/zlev.h"
#include "frame/state/zstate.h"
#include "host/core/options.h"
#include "host/data/dataset.h"
#include "host/data/dataset_api.h"
#include "zav/calls.h"

namespace {

constexpr int kVars = 10;
// The number of levels of each class variable.
constexpr int kLevels[kVars] = {2, 5, 12, 40, 100, 365, 1000, 2500, 7000, 20000};

int64_t rows() {
    const char* r = std::getenv("ZAV_LEVELIZE_ROWS");
    return r && *r ? std::atoll(r) : 10000000;
}

std::string name(int j) { return "c" + std::to_string(j + 1); }

// The data set B.LV: c1..c10, each a whole number from 1 to its level count, skewed towards the
// small values (so that the frequency order has work to do); written raw when asked.
bool makeData() {
    using namespace zavh::data;
    const int64_t n = rows();
    StoredLayout l;
    for (int j = 0; j < kVars; ++j) {
        StoredVar v;
        v.name = name(j);
        l.vars.push_back(v);
    }
    assignOffsets(&l);
    RecordBytes recs;
    recs.allocate((size_t)n * (size_t)l.reclen);
    const char* rawPath = std::getenv("ZAV_LEVELIZE_BENCH_RAW");
    std::vector<double> raw;
    if (rawPath && *rawPath) raw.resize((size_t)n * kVars);
    std::mt19937_64 rng(20261215);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double row[kVars];
    for (int64_t i = 0; i < n; ++i) {
        for (int j = 0; j < kVars; ++j) {
            const double x = u(rng);
            row[j] = 1.0 + std::floor(x * x * kLevels[j]);
            if (!raw.empty()) raw[(size_t)j * (size_t)n + (size_t)i] = row[j];
        }
        std::memcpy(recs.data() + (size_t)i * (size_t)l.reclen, row, sizeof row);
    }
    return writeBenchData("levelize_bench", "b.lv", l, recs, n, raw, rawPath);
}

bool setUp() {
    static int state = 0;   // 0 not yet, 1 ready, 2 failed
    if (state) return state == 1;
    state = 2;
    dtest::useHost();
    zavh::theLog().setObserver([](const std::string&) {}, false);
    std::string e;
    if (!zavh::data::assignLibrary("B", benchDir(), zavh::data::Engine::Base, &e) || !makeData()) return false;
    state = 1;
    return true;
}

// The descriptor of a variable of ds, numbered.
ZVARDESC* descOf(ZDATASET* ds, const std::string& n) {
    int num = 0;
    if (xvfind(ds, n.c_str(), (int)n.size(), &num, 0) != 0) return nullptr;
    ZVARDESC* vd = nullptr;
    xvname(ds, num, &vd);
    if (vd) vd->number = num;
    return vd;
}

// The CPU seconds the process has used, all its threads together.
double processCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_utime.tv_sec + (double)u.ru_stime.tv_sec + 1e-6 * (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// One levelization of B.LV in a step (threads 0: the calling thread); false when it failed.
// *threadsRan: false when threads were asked for and the pass ran on the calling thread.
bool levelize(int threads, bool* ran) {
    bool ok = false, threadsRan = false;
    zavh::setOption("DBGOPT", threads ? "zlvthreads=" + std::to_string(threads) : std::string(), nullptr);
    zavh::runStep("KORVA", [&] {
        zprocenv();
        ZSTMT* node = dtest::newNode();
        zcurenv()->stmts = node;
        zcurenv()->curstmt = node;
        effctxnew(20, 1);
        std::string e;
        ZDATASET* ds = zavh::data::openDataSet("b.lv", zavh::data::OpenMode::Input, {}, &e);
        if (!ds) return;
        std::vector<std::string> names;
        std::string effects;
        for (int j = 0; j < kVars; ++j) {
            names.push_back(name(j));
            effects += " " + name(j);
        }
        {
            dtest::Tables parse(false);
            dtest::setClass(node, names, ds);
            dtest::parseEffects(effects, ds);
        }
        auto owner = std::make_unique<ZSTATE>();
        ZSTATE& st = *owner;
        auto* d = static_cast<ZDESREC*>(xmalloc(zav_host->galloc, sizeof(ZDESREC), 0x3006));
        zdesbuild(d, ds, 1, 2, node, 5, 0, 0);
        d->desflags |= ZDF_REDUCED;
        d->deforder = 'F';
        ZDESCTX& x = st.desctx;
        x.design = d;
        x.bind = static_cast<ZDESBIND*>(xmalloc(zav_host->alloc, sizeof(ZDESBIND), 0x3006));
        x.bind->alloc = zav_host->galloc;
        x.bind->ds = ds;
        x.state = &st;
        st.targetix = -1;
        st.train = ds;
        st.threadson = threads > 0;
        x.threaded = threads > 0;
        auto** list = static_cast<ZVARDESC**>(xmalloc(zav_host->alloc, sizeof(void*) * (kVars + 1), 0x3006));
        for (int j = 0; j < kVars; ++j) list[j] = descOf(ds, name(j));
        list[kVars] = nullptr;
        st.trainsrc.ds = ds;
        st.trainsrc.kind = ZDK_LEVEL;
        st.trainsrc.shortlist = st.trainsrc.fulllist = list;
        xmkcb(reinterpret_cast<void*>(&zobsbeg), &x.obsbeg, ztaskhandle(), zav_module);
        xmkcb(reinterpret_cast<void*>(&zobsnext), &x.obsnext, ztaskhandle(), zav_module);
        xmkcb(reinterpret_cast<void*>(&zobsget), &x.obsget, ztaskhandle(), zav_module);
        ZLVTCTX* c = zlvcount(&x);
        // A threaded run that fell back to the calling thread (the host's extensions missing, say)
        // would time the wrong thing.
        threadsRan = threads == 0 || x.threaded == 1;
        ok = zlvfinish(&x, c, zav_host->galloc) == 0;
        for (int j = 0; ok && j < kVars; ++j) ok = d->classv[j].nlev >= 1 && d->classv[j].nlev <= kLevels[j];
        zcellfree(&x);
    });
    *ran = threadsRan;
    return ok;
}

void BM_Levelize(benchmark::State& state) {
    if (!setUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    const int threads = (int)state.range(0);
    double cpu = 0.0;
    for (auto _ : state) {
        const double before = processCpu();
        bool ran = false;
        if (!levelize(threads, &ran)) state.SkipWithError("the levelization failed or found other levels");
        else if (!ran) state.SkipWithError("the threads did not run (are the host's extensions built?)");
        cpu += processCpu() - before;
    }
    state.SetItemsProcessed(state.iterations() * rows() * kVars);
    // The CPU seconds of every thread of the process (the calling thread's alone is "CPU").
    state.counters["all_cpu_s"] = cpu / (double)state.iterations();
}

}  // namespace

BENCHMARK(BM_Levelize)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

BENCHMARK_MAIN();
