// Data services: importing a 1,000,000 x 50 CSV file and scanning the data set through a get
// request. The CSV file is generated on first use (not kept in the source tree):
// $ZAV_BENCH_CSV, or /tmp/zav_bench_1m_x50.csv. compare.sh times pandas' read_csv on the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/data/benchhost.h"
#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/vector.h"
#include "host/data/csv.h"
#include "host/data/dataset_api.h"
#include "zav/calls.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kCols = 50;

std::string csvPath() {
    const char* p = std::getenv("ZAV_BENCH_CSV");
    return p && *p ? p : "/tmp/zav_bench_1m_x50.csv";
}

// The CSV file: a header v1..v50, then rows of numbers with six decimals (about 10 characters
// a field) and one missing value in a thousand.
void ensureCsv() {
    std::string path = csvPath();
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 100000000) return;
    std::mt19937_64 rng(42);
    std::normal_distribution<double> norm(0.0, 1000.0);
    std::string tmp = path + ".part";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    std::string buf;
    buf.reserve(1 << 22);
    for (int c = 1; c <= kCols; ++c) buf += (c > 1 ? ",v" : "v") + std::to_string(c);
    buf += '\n';
    char num[64];
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            if (c) buf += ',';
            double v = norm(rng);
            if (rng() % 1000 == 0) continue;   // an empty field: a missing value
            auto res = std::to_chars(num, num + sizeof num, v, std::chars_format::fixed, 6);
            buf.append(num, res.ptr);
        }
        buf += '\n';
        if (buf.size() > (1u << 22)) {
            std::fwrite(buf.data(), 1, buf.size(), f);
            buf.clear();
        }
    }
    std::fwrite(buf.data(), 1, buf.size(), f);
    std::fclose(f);
    std::filesystem::rename(tmp, path);
}

void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    startBenchHost();
    ensureCsv();
}

int runCommand(const std::string& name, const std::vector<std::string>& args) {
    for (auto& c : zavh::commands())
        if (c.name == name) return c.run(args);
    return -1;
}

// Parse the CSV file into records in memory (what pandas' read_csv does).
void BM_CsvParse(benchmark::State& state) {
    setUp();
    for (auto _ : state) {
        zavh::data::StoredLayout l;
        zavh::data::RecordBytes recs;
        int64_t nobs = 0;
        std::vector<std::string> notes;
        std::string e;
        if (!zavh::data::readCsv(csvPath(), {}, &l, &recs, &nobs, &notes, &e)) state.SkipWithError(e.c_str());
        benchmark::DoNotOptimize(recs.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)std::filesystem::file_size(csvPath()));
}

// zav import: parse, then write the data set (temporary file, fsync, rename).
void BM_ImportCsv(benchmark::State& state) {
    setUp();
    for (auto _ : state) {
        if (runCommand("import", {csvPath(), "b.big"}) != 0) state.SkipWithError("import failed");
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)std::filesystem::file_size(csvPath()));
}

// A scan of the data set: every observation through the read step and a get request of all
// 50 variables, the values summed.
void BM_ScanGetRequest(benchmark::State& state) {
    setUp();
    if (!std::filesystem::exists(benchDir() + "/big.zds")) runCommand("import", {csvPath(), "b.big"});
    std::string e;
    ZDATASET* ds = zavh::data::openDataSet("b.big", zavh::data::OpenMode::Input, {}, &e);
    if (!ds) {
        state.SkipWithError(e.c_str());
        return;
    }
    ZGETREQ* g = nullptr;
    xvgeti(ds, kCols, &g);
    for (int c = 1; c <= kCols; ++c) xvgetd(g, c, 8 * (c - 1), nullptr, 8, ZGK_RAW, 0, 0);
    xvgete(g);
    double rec[kCols];
    double total = 0;
    for (auto _ : state) {
        ZIOREC io{};
        io.ds = ds;
        xomode(ds, ZOM_READ);
        while (xoreadstep(&io)) {
            XVGET(g, rec);
            for (int c = 0; c < kCols; ++c)
                if (!std::isnan(rec[c])) total += rec[c];
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetBytesProcessed(state.iterations() * (int64_t)kRows * kCols * 8);
    zavh::data::closeDataSet(ds, false);
}

struct SumItem {
    double sum = 0;
    int32_t reclen = 0;
};

// The block worker: every value of every record of the block summed.
int sumBlock(void* it, ZBLKSPAN* blk) {
    auto* item = static_cast<SumItem*>(it);
    const uint8_t* p = static_cast<const uint8_t*>(blk->first);
    double s = 0;
    for (int64_t r = 0; r < blk->count; ++r, p += item->reclen)
        for (int c = 0; c < kCols; ++c) {
            double v;
            std::memcpy(&v, p + 8 * c, 8);
            if (!std::isnan(v)) s += v;
        }
    item->sum += s;
    return 0;
}

// The same scan through the threaded block read (the path of the likelihood training pass).
void BM_ScanBlockRead(benchmark::State& state) {
    setUp();
    if (!std::filesystem::exists(benchDir() + "/big.zds")) runCommand("import", {csvPath(), "b.big"});
    std::string e;
    ZDATASET* ds = zavh::data::openDataSet("b.big", zavh::data::OpenMode::Input, {}, &e);
    if (!ds) {
        state.SkipWithError(e.c_str());
        return;
    }
    double total = 0;
    for (auto _ : state) {
        ZBLKREQ req{};
        req.flags = 0x20;
        req.wanted = (int)state.range(0);
        xoblkopen(ds, &req);
        std::vector<SumItem> items((size_t)req.granted);
        std::vector<void*> ptrs;
        for (auto& i : items) {
            i.reclen = req.reclen;
            ptrs.push_back(&i);
        }
        ZBLKCTX ctx{sumBlock, ptrs.data()};
        xoblkrun(&req, &ctx);
        xoblkend(&req);
        for (auto& i : items) total += i.sum;
    }
    benchmark::DoNotOptimize(total);
    state.SetBytesProcessed(state.iterations() * (int64_t)kRows * kCols * 8);
    zavh::data::closeDataSet(ds, false);
}

}  // namespace

BENCHMARK(BM_CsvParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ScanGetRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ScanBlockRead)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
