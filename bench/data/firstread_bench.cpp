// The first read of a large data set (1,000,000 x 51 numbers, 408 MB, in the page cache) in a
// step through the threaded block read, as the likelihood training pass reads it: the data set
// opened (mapped), its blocks checked against their checksums and handed to a worker that sums
// every value, on 1 and 8 threads. Beside it, the same sum by plain loops over the same file with
// the same split of the records between threads: over a fresh mapping (no checksums), and over
// pread() into a buffer each thread reuses. compare.sh prints the ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/data/benchhost.h"
#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/data/dataset_api.h"
#include "host/data/dsfile.h"
#include "zav/calls.h"

namespace {

constexpr int64_t kRows = 1000000;
constexpr int kCols = 51;
constexpr int64_t kReclen = 8 * kCols;
constexpr int64_t kPreamble = 64;   // where the records of a data-set file begin

std::string filePath() { return benchDir() + "/wide.zds"; }

// Processor seconds of the process so far (all threads, user and system): on a busy machine
// they vary far less than elapsed times.
double processorSeconds() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (double)(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + 1e-6 * (double)(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

// The processor milliseconds per iteration as the counter cpu_ms (from the processor seconds at
// the start of the loop).
void reportProcessor(benchmark::State& state, double start) {
    state.counters["cpu_ms"] = benchmark::Counter(1e3 * (processorSeconds() - start) / (double)state.iterations());
}

// The host, a library B in the run's folder, and the data set B.WIDE in it (written once).
void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    startBenchHost();
    std::string e;
    const zavh::data::StoredLayout l = numbersLayout(kCols);
    zavh::data::RecordWriter w;
    w.open(benchDir(), "wide", &e);
    w.relayout(l, l, &e);
    std::mt19937_64 rng(11);
    std::normal_distribution<double> norm;
    constexpr int64_t kChunk = 10000;
    std::vector<double> recs((size_t)(kChunk * kCols));
    for (int64_t r = 0; r < kRows; r += kChunk) {
        for (double& x : recs) x = norm(rng);
        w.appendMany(reinterpret_cast<const uint8_t*>(recs.data()), kChunk, &e);
    }
    w.finish(l, &e);
    std::filesystem::rename(w.path(), filePath());
    w.forget();
}

// Every value of n records from p summed (missing values left out).
double sumRecords(const uint8_t* p, int64_t n) {
    double s = 0;
    for (int64_t r = 0; r < n; ++r, p += kReclen)
        for (int c = 0; c < kCols; ++c) {
            double v;
            std::memcpy(&v, p + 8 * c, 8);
            if (!std::isnan(v)) s += v;
        }
    return s;
}

// The block worker: the records of a block summed into the thread's item.
int sumBlock(void* it, ZBLKSPAN* blk) {
    *static_cast<double*>(it) += sumRecords(static_cast<const uint8_t*>(blk->first), blk->count);
    return 0;
}

// The loop of a benchmark of each way to read B.WIDE: per iteration one sumOnce(T) (the sum of
// every value, read on T = range(0) threads); the processor time and the bytes read reported.
template <class SumOnce>
void timeSums(benchmark::State& state, SumOnce sumOnce) {
    setUp();
    const int T = (int)state.range(0);
    double total = 0;
    const double cpu0 = processorSeconds();
    for (auto _ : state) total += sumOnce(T);
    reportProcessor(state, cpu0);
    benchmark::DoNotOptimize(total);
    state.SetBytesProcessed(state.iterations() * kRows * kReclen);
}

// Ours: one step that opens B.WIDE, reads it in blocks on T threads and closes it.
void BM_FirstBlockRead(benchmark::State& state) {
    timeSums(state, [&](int T) {
        double total = 0;
        int rc = zavh::runStep("BENCH", [&] {
            std::string e;
            ZDATASET* ds = zavh::data::openDataSet("b.wide", zavh::data::OpenMode::Input, {}, &e);
            ZBLKREQ req{};
            req.flags = 0x20;
            req.wanted = T;
            xoblkopen(ds, &req);
            std::vector<double> sums((size_t)req.granted);
            std::vector<void*> items;
            for (double& s : sums) items.push_back(&s);
            ZBLKCTX ctx{sumBlock, items.data()};
            xoblkrun(&req, &ctx);
            xoblkend(&req);
            for (double s : sums) total += s;
            zavh::data::closeDataSet(ds, false);
        });
        if (rc != 0) state.SkipWithError("the step failed");
        return total;
    });
}

// The split of the block read: thread t sums the blocks t, t + T, ... of bsize records.
template <class Blocks>
double split(int T, Blocks blocks) {
    const int64_t bsize = std::clamp<int64_t>(kRows / ((int64_t)T * 8), 256, 16384);
    std::vector<double> sums((size_t)T);
    std::vector<std::thread> th;
    for (int t = 0; t < T; ++t)
        th.emplace_back([&, t] {
            for (int64_t b = (int64_t)t * bsize; b < kRows; b += (int64_t)T * bsize)
                sums[(size_t)t] += blocks(t, b, std::min(bsize, kRows - b), bsize);
        });
    for (auto& x : th) x.join();
    double s = 0;
    for (double x : sums) s += x;
    return s;
}

// Peer: the file mapped afresh and summed by a plain loop (no checksums).
void BM_PeerMmapSum(benchmark::State& state) {
    timeSums(state, [](int T) {
        int fd = ::open(filePath().c_str(), O_RDONLY | O_CLOEXEC);
        size_t len = (size_t)std::filesystem::file_size(filePath());
        void* m = mmap(nullptr, len, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        const uint8_t* recs = static_cast<const uint8_t*>(m) + kPreamble;
        const double total = split(T, [&](int, int64_t b, int64_t n, int64_t) { return sumRecords(recs + b * kReclen, n); });
        munmap(m, len);
        return total;
    });
}

// Peer: each block read with pread() into a buffer the thread reuses, then summed.
void BM_PeerPreadSum(benchmark::State& state) {
    timeSums(state, [](int T) {
        int fd = ::open(filePath().c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<std::vector<uint8_t>> bufs((size_t)T);
        const double total = split(T, [&](int t, int64_t b, int64_t n, int64_t bsize) {
            auto& buf = bufs[(size_t)t];
            if (buf.empty()) buf.resize((size_t)(bsize * kReclen));
            size_t want = (size_t)(n * kReclen), got = 0;
            while (got < want) {
                ssize_t k = pread(fd, buf.data() + got, want - got, (off_t)(kPreamble + b * kReclen + (int64_t)got));
                if (k <= 0) break;
                got += (size_t)k;
            }
            return sumRecords(buf.data(), n);
        });
        ::close(fd);
        return total;
    });
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Each way on 1 and 8 threads, in milliseconds of elapsed time, the minimum of 7 repetitions.
void onOneAndEightThreads(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ComputeStatistics("min", minimum)
        ->ReportAggregatesOnly();
}

}  // namespace

BENCHMARK(BM_FirstBlockRead)->Apply(onOneAndEightThreads);
BENCHMARK(BM_PeerMmapSum)->Apply(onOneAndEightThreads);
BENCHMARK(BM_PeerPreadSum)->Apply(onOneAndEightThreads);

BENCHMARK_MAIN();
