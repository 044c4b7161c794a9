// The threaded block read: the records of a data set (of its BY group) handed to a worker in
// blocks on host threads, thread t always with item t. The step's thread only waits; a worker's
// completion code is acted on after the join.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "host/core/options.h"
#include "host/core/step.h"
#include "host/data/blockread.h"
#include "host/data/dataset.h"
#include "zav/toolkit.h"

namespace zavh::data {

namespace {

struct BlockRun {
    Dataset* d = nullptr;
    int64_t first = 0;             // first record
    int64_t count = 0;             // records
    std::vector<int32_t> offsets;  // by variable number
};

// Map the pages of n bytes from p in one call (a mapped data set's pages are otherwise mapped
// one fault at a time, which costs more than reading them); nothing where the system cannot.
void populate(const uint8_t* p, int64_t n) {
#ifdef MADV_POPULATE_READ
    const uintptr_t page = 4096, from = (uintptr_t)p & ~(page - 1), to = ((uintptr_t)p + (uintptr_t)n + page - 1) & ~(page - 1);
    madvise((void*)from, to - from, MADV_POPULATE_READ);
#else
    (void)p, (void)n;
#endif
}

// A worker is handed the records of a block in pieces of this many checksum blocks (about
// 256 KiB): little enough to stay in a core's own cache between their check and their use.
constexpr int64_t kPieceBlocks = 4;

// The block read behind a request.
BlockRun* runOf(ZBLKREQ* r) { return r ? static_cast<BlockRun*>(r->host) : nullptr; }

}  // namespace

// Threads a block read or a CSV read may use: 1 with THREADS=NO, else CPUCOUNT (at most 64).
int blockThreads() {
    auto th = optionNumber("THREADS", 0);
    if (th && *th == 0) return 1;
    auto cpu = optionNumber("CPUCOUNT", 0);
    int n = cpu && *cpu >= 1 ? (int)*cpu : (int)std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(n, 1, 64);
}

// True when a data set can be read in blocks: an input without a WHERE= clause.
bool blockReadable(const Dataset* d) { return d && d->mode == OpenMode::Input && !d->where; }

// xoblkopen: the records of the current group, their length and the variables' offsets.
int blockOpen(ZDATASET* ds, ZBLKREQ* req) {
    Dataset* d = datasetOf(ds);
    if (!req) return ZST_BADARG;
    if (!blockReadable(d)) return ZST_NOBLOCK;
    // Records read when first needed are read now: the request hands out their address.
    if (d->data && !d->data->loadRecords()) {
        d->damagedBlock(0);
        return ZST_READERR;
    }
    auto run = std::make_shared<BlockRun>();
    run->d = d;
    if (d->bystate == 1) {
        run->first = d->gbeg;
        run->count = d->gend - d->gbeg;
    } else if (d->bystate == 0) {
        run->first = d->first;
        run->count = d->last - d->first;
    }
    run->offsets.assign(d->cols.size() + 1, 0);
    for (size_t i = 0; i < d->cols.size(); ++i) run->offsets[i + 1] = d->cols[i].offset;
    int wanted = req->wanted < 1 ? 1 : req->wanted;
    req->granted = std::min(wanted, blockThreads());
    req->reclen = d->rec.reclen;
    req->offsets = run->offsets.data();
    req->nrecs = run->count;
    req->host = run.get();
    req->records = d->data ? d->data->record(run->first) : nullptr;
    d->owned.push_back(run);
    return 0;
}

// xoblkrun: hand the records to the worker in blocks on host threads, then act on any completion code.
int blockRun(ZBLKREQ* req, void* ctxp) {
    BlockRun* run = runOf(req);
    auto* ctx = static_cast<ZBLKCTX*>(ctxp);
    if (!run || !ctx || !ctx->worker || !ctx->items) return ZST_BADARG;
    const int T = std::max(1, req->granted);
    const int64_t n = run->count;
    const int64_t bsize = std::clamp<int64_t>(n / ((int64_t)T * 8), 256, 16384);
    const StoredData& data = *run->d->data;
    const uint8_t* base = data.record(run->first);
    const int64_t reclen = req->reclen;
    const int64_t pieceRecs = kPieceBlocks * recordsPerBlock((int32_t)reclen);
    // The worker keeps nothing of a piece: its pages of a mapped file go once it is worked, and
    // the read holds a few pieces' worth of the file at a time instead of all of it.
    const bool release = (req->flags & ZBLK_RELEASE) != 0;
    std::atomic<int> status{0};
    std::atomic<int64_t> damaged{-1};   // the first damaged block a worker met
    std::atomic<bool> nomem{false};
    // Thread t takes the blocks t, t + T, t + 2T, ... in that order, each in pieces: which
    // records an item sees, and in which pieces, depends only on the record count, the record
    // length and T, so a worker that sums gives the same bits on every run. The checksum blocks
    // a piece touches are checked on the worker's thread just before the worker sees the piece
    // (a damaged one stops the read before any of its records is used); an allocation failure
    // on a worker ends the step with 1016 after the join.
    auto work = [&](int t) {
        try {
            for (int64_t b = (int64_t)t * bsize; b < n; b += (int64_t)T * bsize) {
                if (status.load(std::memory_order_relaxed)) return;
                const int64_t end = std::min(b + bsize, n);
                populate(base + b * reclen, (end - b) * reclen);
                // The block goes to the worker in pieces of a few checksum blocks, each handed
                // over right after its check, while its records are still in the core's cache.
                for (int64_t at = b, to; at < end; at = to) {
                    if (at > b && status.load(std::memory_order_relaxed)) return;
                    to = std::min(end, at + pieceRecs);
                    int64_t bad = 0;
                    if (!data.checkRecords(run->first + at, run->first + to, &bad)) {
                        int64_t none = -1;
                        damaged.compare_exchange_strong(none, bad);
                        int zero = 0;
                        status.compare_exchange_strong(zero, ZST_READERR);
                        return;
                    }
                    ZBLKSPAN span{base + at * reclen, to - at, at};
                    int rc = ctx->worker(ctx->items[t], &span);
                    if (rc) {
                        int zero = 0;
                        status.compare_exchange_strong(zero, rc);
                        return;
                    }
                    if (release) data.releaseRecords(run->first + at, run->first + to);
                }
            }
        } catch (const std::bad_alloc&) {
            nomem = true;
            int zero = 0;
            status.compare_exchange_strong(zero, VQ_NOMEM);
        }
    };
    std::vector<std::thread> th;
    // The threads started are joined however this is left: an item the step's thread works
    // itself may end the step (its worker out of memory), and the others are then told to stop.
    struct JoinAll {
        std::vector<std::thread>& th;
        std::atomic<int>& status;
        ~JoinAll() {
            int zero = 0;
            if (std::uncaught_exceptions() > 0) status.compare_exchange_strong(zero, VQ_NOMEM);
            for (auto& x : th)
                if (x.joinable()) x.join();
        }
    } joinAll{th, status};
    th.reserve((size_t)T);
    int started = 0;
    try {
        for (; started < T; ++started) th.emplace_back(work, started);
    } catch (const std::exception&) {
        // No more threads to be had (or no memory for one): the step's thread works the items
        // left itself.
        for (int t = started; t < T; ++t) work(t);
    }
    for (auto& x : th) x.join();
    if (nomem) raiseOutOfMemory();
    if (damaged.load() >= 0) run->d->damagedBlock(damaged.load());
    checkAfterJoin();
    return status.load();
}

// xoblkend: release the block read.
int blockEnd(ZBLKREQ* req) {
    BlockRun* run = runOf(req);
    if (!run) return 0;
    Dataset* d = run->d;
    req->host = nullptr;
    req->offsets = nullptr;
    req->records = nullptr;
    for (auto it = d->owned.begin(); it != d->owned.end(); ++it)
        if (it->get() == run) {
            d->owned.erase(it);
            break;
        }
    return 0;
}

}  // namespace zavh::data
