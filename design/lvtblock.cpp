// The threaded levelize pass through the host's threaded block read (zlvtblock). The host hands
// thread t the blocks t, t + T, t + 2T, ... of the stored records; thread t levelizes them into the
// trees of levelize thread record t, exactly as that record's thread does with a record buffer,
// and keeps the ranges of its records. The merge that follows is the buffer path's.
#include "design/lvtblock.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <vector>

#include "design/desctx.h"
#include "design/lvrawix.h"
#include "design/lvtthr.h"
#include "design/lvtypes.h"
#include "design/lvutil.h"
#include "frame/support/messages.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"

namespace {

// Where a design variable's stored value lies in a record.
struct Field {
    int32_t off;            // byte offset in the record
    int32_t len;            // stored length
};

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
    int32_t reclen;         // record length
    Field freq;             // the frequency (off -1: none)
    std::vector<Field> cls; // per class variable
    std::vector<uint8_t> numeric;   // per class variable: 1 numeric, 0 character
    std::vector<Field> cont;   // per continuous variable
};

// Whether a design variable is in the data set with a value the records hold as the levelize
// threads take it: a number of 8 bytes (the only length the host stores; any other goes through
// the host's reader and the record buffers), or (when text is allowed) a character value.
bool storedValue(const ZDESVAR* v, bool text) {
    const ZVARDESC* d = v ? v->vdesc : nullptr;
    if (!d || d->number < 1 || d->length < 1) return false;
    return d->type == ZVT_NUM ? d->length == 8 : text;
}

// The stored numeric value at rec + f.
inline double number(const char* rec, const Field& f) {
    double v;
    std::memcpy(&v, rec + f.off, 8);
    return v;
}

// The block worker: every complete record with a weight of at least 1 goes into the item's trees
// and ranges, as the calling thread screens and the buffer threads levelize. Stops at the first
// failure (kept in the item; the run then ends with it).
int blockWorker(void* item, ZBLKSPAN* span) {
    Item& it = *static_cast<Item*>(item);
    if (it.rc) return it.rc;
    const Pass& p = *it.pass;
    const ZDESREC* d = p.d;
    const int32_t nc = d->nclass, nk = d->ncontv;
    ZLVTTREC* r = it.rec;
    const char* rec = static_cast<const char*>(span->first);
    // The index slots of the first records' values, asked for before the loop (then those of
    // the record kAhead on, from each record).
    for (int64_t k = 0; k < kAhead && k < span->count; ++k)
        for (int32_t i = 0; i < nc; ++i) zlvrxahead(&r->rawix[i], rec + k * p.reclen + p.cls[(size_t)i].off);
    for (int64_t k = 0; k < span->count; ++k, rec += p.reclen) {
        if ((it.rc = zlvtnotified(r)) != 0) return it.rc;
        if (k + kAhead < span->count)
            for (int32_t i = 0; i < nc; ++i) zlvrxahead(&r->rawix[i], rec + kAhead * p.reclen + p.cls[(size_t)i].off);
        bool whole = true;
        for (int32_t i = 0; i < nc && whole; ++i) {
            const Field& f = p.cls[(size_t)i];
            whole = p.numeric[(size_t)i] ? !zlvmiss(number(rec, f)) : zulentrim(rec + f.off, f.len) != 0;
        }
        for (int32_t j = 0; j < nk && whole; ++j) whole = !zlvmiss(number(rec, p.cont[(size_t)j]));
        if (!whole) continue;
        const int64_t w = p.freq.off >= 0 ? zfreqw(number(rec, p.freq)) : 1;
        if (w == 0) continue;
        for (int32_t j = 0; j < nk; ++j) {
            const double x = number(rec, p.cont[(size_t)j]);
            if (x < it.minv[(size_t)j]) it.minv[(size_t)j] = x;
            if (x > it.maxv[(size_t)j]) it.maxv[(size_t)j] = x;
        }
        // The observation's number in the read, from 1, as the calling thread counts it.
        const int64_t obs = span->index + k + 1;
        for (int32_t i = 0; i < nc; ++i) {
            // A raw value seen before only counts its weight (zlvtval does the rest).
            ZLVRAWIX& ix = r->rawix[i];
            const char* value = rec + p.cls[(size_t)i].off;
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
    // The debug switch zlvnoblock=1 keeps the record buffers (tests of both paths).
    if (!b || !ds || zdbgopt("zlvnoblock") > 0) return 0;
    for (int32_t i = 0; i < d->nclass; ++i)
        if (!storedValue(&d->classv[i], true)) return 0;
    for (int32_t j = 0; j < d->ncontv; ++j)
        if (!storedValue(&d->contv[j], false)) return 0;
    if (d->freqv && !storedValue(d->freqv, false)) return 0;
    int32_t ok = 0;
    if (xoinfo(ds, ZOI_BLOCKOK, &ok) != 0 || ok == 0) return 0;
    ZBLKREQ req{};
    req.flags = 0x20;
    req.wanted = b->nthr;
    if (xoblkopen(ds, &req) != 0) return 0;
    const int32_t T = std::clamp(req.granted, 1, b->nthr);

    // The first observation is read as the buffer path reads it, so that the read's requests
    // and their notes are the same; the host's threads then read every record themselves.
    zlvtcstart(c);
    if (zlvtcnext(c)) zlvtcvalue(c, d);

    Pass p{};
    p.d = d;
    p.reclen = req.reclen;
    auto field = [&](const ZDESVAR* v) { return Field{req.offsets[v->vdesc->number], v->vdesc->length}; };
    p.freq = d->freqv ? field(d->freqv) : Field{-1, 0};
    for (int32_t i = 0; i < d->nclass; ++i) {
        p.cls.push_back(field(&d->classv[i]));
        p.numeric.push_back(d->classv[i].vdesc->type == ZVT_NUM ? 1 : 0);
    }
    for (int32_t j = 0; j < d->ncontv; ++j) p.cont.push_back(field(&d->contv[j]));
    std::vector<Item> items((size_t)T);
    std::vector<void*> itemp((size_t)T);
    for (int32_t t = 0; t < T; ++t) {
        Item& it = items[(size_t)t];
        it.pass = &p;
        it.rec = &b->recs[t];
        it.minv.assign((size_t)d->ncontv + kLine, DBL_MAX);
        it.maxv.assign((size_t)d->ncontv + kLine, -DBL_MAX);
        itemp[(size_t)t] = &it;
    }
    p.blk = ZBLKCTX{&blockWorker, itemp.data()};
    const int st = xoblkrun(&req, &p);
    xoblkend(&req);
    b->nrec = req.nrecs;
    // A failed thread posts its status as a buffer thread does, so that the release reports it.
    bool failed = st != 0;
    for (Item& it : items)
        if (it.rc) eventPost(it.rec->post, it.rc == 1 ? VQ_NOMEM : VQ_STOPPED);
    if (failed) {
        int status = VQ_STOPPED;
        for (const Item& it : items)
            if (it.rc == 1) status = VQ_NOMEM;
        b->failmsg = status == VQ_NOMEM ? 56 : 55;
        return -1;
    }
    for (const Item& it : items)
        for (int32_t j = 0; j < d->ncontv; ++j) {
            if (it.minv[(size_t)j] < c->minv[j]) c->minv[j] = it.minv[(size_t)j];
            if (it.maxv[(size_t)j] > c->maxv[j]) c->maxv[j] = it.maxv[(size_t)j];
        }
    return 1;
}
