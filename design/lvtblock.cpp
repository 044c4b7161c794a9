// The threaded levelize pass through the host's threaded block read (zlvtblock). The host hands
// thread t the blocks t, t + T, t + 2T, ... of the stored records; thread t levelizes them into the
// trees of levelize thread record t, exactly as that record's thread does with a record buffer,
// and keeps the ranges of its records. The merge that follows is the buffer path's.
#include "design/lvtblock.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "design/desctx.h"
#include "design/lvblkrec.h"
#include "design/lvrawix.h"
#include "design/lvtthr.h"
#include "design/lvtypes.h"
#include "zav/calls.h"

namespace {

struct Pass;

// What one host thread works with: its levelize thread record and the ranges of its records.
// Items and their arrays keep a cache line apart, so that threads never write one line.
constexpr size_t kLine = 8;   // doubles of a cache line
struct alignas(64) Item {
    Pass* pass;             // the pass
    ZLVTTREC* rec;          // the levelize thread record whose trees it fills
    std::vector<double> minv, maxv;   // per continuous variable the smallest and largest value
    int32_t rc = 0;         // the first failure: zlvtrow's codes
};

// Records ahead of the one levelized whose values' index slots are asked for in advance.
constexpr int64_t kAhead = 2;

// The pass context of the block read (the host's two words first).
struct Pass {
    ZBLKCTX blk;            // worker and items
    const ZDESREC* d;       // the design record
    ZLVBLKREC f;            // where the variables lie in a record
};

// The block worker: every complete record with a weight of at least 1 goes into the item's trees
// and ranges, as the calling thread screens and the buffer threads levelize. Stops at the first
// failure (kept in the item; the run then ends with it).
int blockWorker(void* item, ZBLKSPAN* span) {
    Item& it = *static_cast<Item*>(item);
    if (it.rc) return it.rc;
    const Pass& p = *it.pass;
    const ZLVBLKREC& f = p.f;
    const int32_t nc = p.d->nclass, nk = p.d->ncontv;
    ZLVTTREC* r = it.rec;
    const char* rec = static_cast<const char*>(span->first);
    // The index slots of the first records' values, asked for before the loop (then those of
    // the record kAhead on, from each record).
    for (int64_t k = 0; k < kAhead && k < span->count; ++k)
        for (int32_t i = 0; i < nc; ++i) zlvrxahead(&r->rawix[i], rec + k * f.reclen + f.cls[(size_t)i].off);
    for (int64_t k = 0; k < span->count; ++k, rec += f.reclen) {
        if ((it.rc = zlvtnotified(r)) != 0) return it.rc;
        if (k + kAhead < span->count)
            for (int32_t i = 0; i < nc; ++i) zlvrxahead(&r->rawix[i], rec + kAhead * f.reclen + f.cls[(size_t)i].off);
        if (!zlvblkwhole(f, rec)) continue;
        const int64_t w = f.freq.off >= 0 ? zfreqw(zlvblknum(rec, f.freq)) : 1;   // 0 still makes levels
        for (int32_t j = 0; j < nk; ++j) {
            const double x = zlvblknum(rec, f.cont[(size_t)j]);
            if (x < it.minv[(size_t)j]) it.minv[(size_t)j] = x;
            if (x > it.maxv[(size_t)j]) it.maxv[(size_t)j] = x;
        }
        // The observation's number in the read, from 1, as the calling thread counts it.
        const int64_t obs = span->index + k + 1;
        for (int32_t i = 0; i < nc; ++i) {
            // A raw value seen before only counts its weight (zlvtval does the rest).
            ZLVRAWIX& ix = r->rawix[i];
            const char* value = rec + f.cls[(size_t)i].off;
            if (const int64_t s = zlvrxfind(&ix, value); s >= 0) {
                ix.slots[s].tally += w;
                continue;
            }
            if ((it.rc = zlvtval(r, i, value, obs, w)) != 0) return it.rc;
        }
    }
    return 0;
}

}  // namespace

int32_t zlvtblock(ZLVTCTX* c, ZDESREC* d) {
    ZLVTHRB* b = c->thr;
    ZDESCTX* x = c->desctx;
    ZDATASET* ds = x && x->bind ? x->bind->ds : nullptr;
    Pass p{};
    ZBLKREQ req{};
    if (!b || !zlvblkopen(ds, d, b->nthr, &req, &p.f)) return 0;
    const int32_t T = std::clamp(req.granted, 1, b->nthr);

    // The first observation is read as the buffer path reads it, so that the read's requests
    // and their notes are the same; the host's threads then read every record themselves.
    zlvtcstart(c);
    if (zlvtcnext(c)) zlvtcvalue(c, d);

    p.d = d;
    p.blk.worker = &blockWorker;
    std::vector<Item> items((size_t)T);
    for (int32_t t = 0; t < T; ++t) {
        Item& it = items[(size_t)t];
        it.pass = &p;
        it.rec = &b->recs[t];
        it.minv.assign((size_t)d->ncontv + kLine, DBL_MAX);
        it.maxv.assign((size_t)d->ncontv + kLine, -DBL_MAX);
    }
    if (zlvblkrun(&req, &p, items, b) != 0) return -1;
    for (const Item& it : items)
        for (int32_t j = 0; j < d->ncontv; ++j) {
            if (it.minv[(size_t)j] < c->minv[j]) c->minv[j] = it.minv[(size_t)j];
            if (it.maxv[(size_t)j] > c->maxv[j]) c->maxv[j] = it.maxv[(size_t)j];
        }
    return 1;
}
