// The threaded cell count through the host's threaded block read (zcellblock). The host hands
// thread t the blocks t, t + T, t + 2T, ... of the stored records; thread t screens them as the
// calling thread does, finds each class value's level in thread 0's raw-value caches and files
// the record's cells into the trees of thread record t, as that record's thread does with a
// record buffer. The merge that follows is the buffer path's.
#include "design/lvcblock.h"

#include <algorithm>
#include <vector>

#include "design/desctx.h"
#include "design/lvblkrec.h"
#include "design/lvrawix.h"
#include "design/lvtthr.h"
#include "design/lvtypes.h"
#include "design/lvutil.h"
#include "design/obssrc.h"
#include "zav/calls.h"

namespace {

struct Pass;

// What one host thread works with: its thread record (cell trees and level row). Items keep a
// cache line apart, so that threads never write one line.
struct alignas(64) Item {
    Pass* pass;             // the pass
    ZLVTTREC* rec;          // the thread record whose cell trees it fills
    int32_t rc = 0;         // the first failure: 1 no memory, 2 stopped by a notification
};

// The pass context of the block read (the host's two words first).
struct Pass {
    ZBLKCTX blk;            // worker and items
    const ZDESREC* d;       // the design record
    const ZLVTTREC* r0;     // thread 0's record: the raw-value caches with their level indexes
    ZLVBLKREC f;            // where the variables lie in a record
};

// The block worker: every complete record with a weight of at least 1 whose class values all
// have a level goes into the item's cell trees. Stops at the first failure (kept in the item).
int blockWorker(void* item, ZBLKSPAN* span) {
    Item& it = *static_cast<Item*>(item);
    if (it.rc) return it.rc;
    const Pass& p = *it.pass;
    const ZLVBLKREC& f = p.f;
    const int32_t nc = p.d->nclass;
    ZLVTTREC* r = it.rec;
    const char* rec = static_cast<const char*>(span->first);
    for (int64_t k = 0; k < span->count; ++k, rec += f.reclen) {
        if (__atomic_load_n(&r->cancel, __ATOMIC_ACQUIRE)) return it.rc = 2;
        if (!zlvblkwhole(f, rec)) continue;   // every frequency counts its cell: 0.5 is fitted
        bool keep = true;
        for (int32_t i = 0; i < nc && keep; ++i) {
            const ZLVRAWIX& ix = p.r0->rawix[i];
            const int64_t s = zlvrxfind(&ix, rec + f.cls[(size_t)i].off);
            const auto* hit = s >= 0 ? static_cast<const ZLVCACHE*>(ix.nodes[s]) : nullptr;
            keep = hit && hit->level >= 0;
            if (keep) r->levrow[i] = hit->level;
        }
        if (keep && zcellrow(r, p.d)) return it.rc = 1;
    }
    return 0;
}

}  // namespace

int32_t zcellblock(ZDESCTX* x) {
    auto* b = static_cast<ZLVTHRB*>(x->lvthr);
    const ZDESREC* d = x->design;
    ZDATASET* ds = x->bind ? x->bind->ds : nullptr;
    // The frequency the calling thread's count reads must be the design's.
    if (!b || (x->freqvar == nullptr) != (d->freqv == nullptr)) return 0;
    Pass p{};
    ZBLKREQ req{};
    if (!zlvblkopen(ds, d, b->nthr, &req, &p.f)) return 0;
    const int32_t T = std::clamp(req.granted, 1, b->nthr);

    // The first observation is read as the buffer path reads it, so that the read's requests
    // and their notes are the same; the host's threads then read every record themselves.
    zdcbeg(x);
    zdcnext(x);

    p.d = d;
    p.r0 = &b->recs[0];
    p.blk.worker = &blockWorker;
    std::vector<Item> items((size_t)T);
    for (int32_t t = 0; t < T; ++t) {
        items[(size_t)t].pass = &p;
        items[(size_t)t].rec = &b->recs[t];
    }
    return zlvblkrun(&req, &p, items, b) == 0 ? 1 : -1;
}
