// Checksums of the records: CRC-32C by the crc32 instruction, by folding and by the table, against the
// speed of a scan of the same bytes; and a scan of a data set of 1,000,000 x 20 numbers with and
// without checking its blocks on the way (the file stays in the page cache between runs).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/data/crc32c.h"
#include "bench/data/benchhost.h"
#include "host/data/dsfile.h"

namespace {

constexpr int64_t kRows = 1000000;
constexpr int kCols = 20;

std::vector<uint8_t>& buffer() {
    static std::vector<uint8_t> b = [] {
        std::vector<uint8_t> v((size_t)64 << 20);
        std::mt19937_64 rng(3);
        for (size_t i = 0; i + 8 <= v.size(); i += 8) {
            uint64_t x = rng();
            std::memcpy(v.data() + i, &x, 8);
        }
        return v;
    }();
    return b;
}

// CRC-32C over 64 MiB in blocks of the size the data sets use (64 KiB).
void BM_Crc32cHardware(benchmark::State& state) {
    auto& b = buffer();
    uint32_t c = 0;
    if (!zavh::data::crc32cHardware(0, b.data(), 1, &c)) {
        state.SkipWithError("no crc32 instruction on this processor");
        return;
    }
    for (auto _ : state)
        for (size_t off = 0; off < b.size(); off += 65536) zavh::data::crc32cHardware(0, b.data() + off, 65536, &c);
    benchmark::DoNotOptimize(c);
    state.SetBytesProcessed(state.iterations() * (int64_t)b.size());
}

void BM_Crc32cFolded(benchmark::State& state) {
    auto& b = buffer();
    uint32_t c = 0;
    if (!zavh::data::crc32cFolded(0, b.data(), 1, &c)) {
        state.SkipWithError("no 512-bit carry-less multiplication on this processor");
        return;
    }
    for (auto _ : state)
        for (size_t off = 0; off < b.size(); off += 65536) zavh::data::crc32cFolded(0, b.data() + off, 65536, &c);
    benchmark::DoNotOptimize(c);
    state.SetBytesProcessed(state.iterations() * (int64_t)b.size());
}

void BM_Crc32cTable(benchmark::State& state) {
    auto& b = buffer();
    uint32_t c = 0;
    for (auto _ : state)
        for (size_t off = 0; off < b.size(); off += 65536) c ^= zavh::data::crc32cTable(0, b.data() + off, 65536);
    benchmark::DoNotOptimize(c);
    state.SetBytesProcessed(state.iterations() * (int64_t)b.size());
}

// The same bytes summed as doubles: what a scan costs at least.
void BM_SumDoubles(benchmark::State& state) {
    auto& b = buffer();
    double s = 0;
    for (auto _ : state)
        for (size_t off = 0; off < b.size(); off += 8) {
            double v;
            std::memcpy(&v, b.data() + off, 8);
            if (!std::isnan(v)) s += v;
        }
    benchmark::DoNotOptimize(s);
    state.SetBytesProcessed(state.iterations() * (int64_t)b.size());
}

// A data set of kRows x kCols numbers in a folder of the run's own.
struct BenchFile {
    std::string dir, path;
    BenchFile() {
        char t[] = "/tmp/zavcrcbenchXXXXXX";
        dir = mkdtemp(t);
        const zavh::data::StoredLayout l = numbersLayout(kCols);
        zavh::data::RecordWriter w;
        std::string e;
        w.open(dir, "big", &e);
        w.relayout(l, l, &e);
        std::vector<double> rec(kCols);
        std::mt19937_64 rng(5);
        std::normal_distribution<double> norm;
        for (int64_t r = 0; r < kRows; ++r) {
            for (double& x : rec) x = norm(rng);
            w.append(reinterpret_cast<const uint8_t*>(rec.data()), &e);
        }
        w.finish(l, &e);
        path = dir + "/big.zds";
        std::filesystem::rename(w.path(), path);
        w.forget();
    }
    ~BenchFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};
const BenchFile& benchFile() {
    static BenchFile f;
    return f;
}

// Open the data set and sum every value; with checked, each block is checked first (as every
// read in a step does, once per opening).
void scan(benchmark::State& state, bool checked) {
    const BenchFile& f = benchFile();
    double s = 0;
    for (auto _ : state) {
        std::string e;
        auto d = zavh::data::StoredData::openFile(f.path, "B.BIG", &e);
        if (!d) {
            state.SkipWithError(e.c_str());
            return;
        }
        int64_t bad = 0;
        int64_t lo = 0, hi = 0;
        for (int64_t r = 0; r < d->nobs(); ++r) {
            if (checked && r >= hi) {
                if (!d->checkRecords(r, r + 1, &bad)) state.SkipWithError("damaged");
                d->blockSpan(r, &lo, &hi);
            }
            const uint8_t* p = d->record(r);
            for (int c = 0; c < kCols; ++c) {
                double v;
                std::memcpy(&v, p + 8 * c, 8);
                if (!std::isnan(v)) s += v;
            }
        }
    }
    benchmark::DoNotOptimize(s);
    state.SetBytesProcessed(state.iterations() * kRows * kCols * 8);
}
void BM_ScanUnchecked(benchmark::State& state) { scan(state, false); }
void BM_ScanChecked(benchmark::State& state) { scan(state, true); }

}  // namespace

BENCHMARK(BM_Crc32cHardware)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32cFolded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32cTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanUnchecked)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ScanChecked)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
