// The threaded levelize engine and the threaded cell count: set-up (zlvtstart, zcellinit), the
// thread body and its workers (zlvtthr, zcellthr, zlvtrow, zcelladd), the notification (zlvtcbi),
// the threaded passes with their merges (zlvtthreaded, zcellcount) and the releases (zlvtfree,
// zcellfree, zlvtabort).
#include "design/lvtthr.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "design/desctx.h"
#include "design/fmtpool.h"
#include "design/lvcblock.h"
#include "design/lvtblock.h"
#include "design/lvfaults.h"
#include "design/lvrawix.h"
#include "design/lvtpass.h"
#include "design/lvtypes.h"
#include "design/lvutil.h"
#include "design/obssrc.h"
#include "design/zlev.h"
#include "design/ztree.h"
#include "fitting/threadopt.h"
#include "frame/support/messages.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"
#include "zav/vqeavl.h"

namespace {

constexpr int32_t kCellBlock = 50;    // cell nodes per block
constexpr int32_t kNotice = 3;        // the notification number of the test switch "lvnotify"

int64_t round8(int64_t n) { return (n + 7) & ~int64_t(7); }

// A block of the levelize pool (zero-filled), or null.
void* palloc(VQPOOL* p, int64_t n) { return p && n > 0 ? poolAlloc(p, (size_t)n, VQPOOL_ZERO) : nullptr; }

// The raw-value index's allocator in a thread's cache pool.
void* indexBlock(void* p, int64_t n) { return palloc(static_cast<VQPOOL*>(p), n); }
void indexFree(void* p, void* block) { poolFree(static_cast<VQPOOL*>(p), block); }

// A node pool of a thread.
VQPOOL* nodePool() {
    VQPOOLSPEC spec{0x90000001u, 0, 0};
    return vqPoolCreate(ztoolkit(), &spec, nullptr, nullptr);
}

// Raise the design's return code.
void raiseDesign(ZDESREC* d, int32_t code) {
    if (d && d->desrc < code) d->desrc = code;
}

// ---- threads ----------------------------------------------------------------------------------

// The thread body around a worker: wait for a buffer or the stop request, work, hand back.
int32_t body(ZLVTTREC* r) {
    VQEVENT* ev[2] = {r->work, r->stop};
    for (;;) {
        int idx = -1;
        if (zuthrcall(nullptr, 2, ev, &idx, 0, -1) != 0 || idx < 0) {
            eventPost(r->post, VQ_STOPPED);
            break;
        }
        if (eventTest(r->stop, nullptr)) break;
        r->failcode = 0;
        int32_t w = r->worker(r);
        if (w == 2) {
            zuqstat();
            eventPost(r->post, VQ_STOPPED);
            break;
        }
        if (w != 0) {
            eventPost(r->post, w == 1 ? VQ_NOMEM : VQ_STOPPED);
            break;
        }
        eventReset(r->work);
        r->buf->count = 0;
        eventPost(r->done, 0);
    }
    if (eventTest(r->stop, nullptr)) eventReset(r->stop);
    if (eventTest(r->work, nullptr)) eventReset(r->work);
    return 0;
}

// The five events of a thread; false when one cannot be made.
bool makeEvents(ZLVTTREC& r) {
    VQTOOLKIT* tk = ztoolkit();
    r.work = vqEventCreate(tk, 0);
    r.post = vqEventCreate(tk, 0);
    r.ended = vqEventCreate(tk, 0);
    r.stop = vqEventCreate(tk, 0);
    r.done = vqEventCreate(tk, 0);
    if (!r.work || !r.post || !r.ended || !r.stop || !r.done) return false;
    eventPost(r.done, 0);   // the buffer is free
    return true;
}

void freeEvents(ZLVTTREC& r) {
    for (VQEVENT** e : {&r.work, &r.post, &r.ended, &r.stop, &r.done})
        if (*e) {
            eventReset(*e);
            eventFree(*e);
            *e = nullptr;
        }
}

int levelEntry(void* a) { return zlvtthr(static_cast<ZLVTTREC*>(a)); }
int cellEntry(void* a) { return zcellthr(static_cast<ZLVTTREC*>(a)); }

// Start thread i of the block; false when it cannot be started.
bool startThread(ZLVTHRB* b, int32_t i, int (*entry)(void*), const char* fault) {
    ZLVTTREC& r = b->recs[i];
    if (zlvfault(fault)) return false;
    VQTHREADSPEC spec{entry, &r, r.ended, 0x80000000u};
    r.thread = vqThreadCreate(ztoolkit(), &spec, 0, 0);
    b->handles[i] = r.thread;
    return r.thread != nullptr;
}

// The failure message of a thread's failure code (a notification number + 1).
int32_t codeMessage(int32_t code) {
    if (code >= 1 && code <= 9) return 42 + code;
    if (code == 11) return 52;
    if (code == 12) return 53;
    if (code == 13) return 54;
    return 55;
}

// Stop every thread of the block and free it with its events. With messages (the threads were
// being fed): the failure codes become the failure message, a thread that had failed gives
// (174, 66) once, and a failure message of 43 or more is given; the pass is then done again, so
// the messages are warnings and the design's return code rises to 4.
void reap(ZLVTHRB* b, ZDESREC* d, bool messages) {
    bool told = false;
    for (int32_t i = 0; i < b->nthr && b->recs; ++i) {
        ZLVTTREC& r = b->recs[i];
        if (messages && b->failmsg > 1 && r.failcode) b->failmsg = codeMessage(r.failcode);
        if (r.thread) {
            eventPost(r.stop, 0);
            VQEVENT* ended = r.ended;
            int idx = 0;
            zuthrcall(nullptr, 1, &ended, &idx, 0, -1);
            int res = 0;
            threadJoin(r.thread, &res);
            r.thread = nullptr;
            if (b->handles) b->handles[i] = nullptr;
        }
        if (r.post && eventTest(r.post, nullptr) && messages && !told) {
            xmsgn(174, 66);
            raiseDesign(d, ZRC_WARN);
            told = true;
        }
        freeEvents(r);
    }
    b->running = 0;
    if (messages && b->failmsg >= 43) {
        xmsgn(174, b->failmsg);
        raiseDesign(d, ZRC_WARN);
    }
}

// Hand buffer t to its thread.
void handOver(ZLVTHRB* b, int32_t t) {
    ZLVTTREC& r = b->recs[t];
    ++b->bufs[t].handovers;
    eventReset(r.done);
    eventPost(r.work, 0);
}

// Wait for a free buffer: its thread index; -1 when a thread failed (*status: its post status).
int32_t waitFree(ZLVTHRB* b, int* status) {
    const int32_t t = b->nthr;
    for (int32_t i = 0; i < t; ++i) {
        b->waitev[i] = b->recs[i].done;
        b->waitev[t + i] = b->recs[i].post;
    }
    int idx = -1;
    if (zuthrcall(nullptr, 2 * t, b->waitev, &idx, 0, -1) != 0 || idx < 0) {
        *status = VQ_STOPPED;
        return -1;
    }
    if (idx < t) return idx;
    *status = VQ_STOPPED;
    eventTest(b->waitev[idx], status);
    return -1;
}

// Wait until every buffer is free: false when a thread failed (*status: its post status).
bool waitAll(ZLVTHRB* b, int* status) {
    const int32_t t = b->nthr;
    for (int32_t i = 0; i < t; ++i) {
        b->waitev[0] = b->recs[i].done;
        for (int32_t j = 0; j < t; ++j) b->waitev[1 + j] = b->recs[j].post;
        int idx = -1;
        if (zuthrcall(nullptr, t + 1, b->waitev, &idx, 0, -1) != 0 || idx < 0) {
            *status = VQ_STOPPED;
            return false;
        }
        if (idx != 0) {
            *status = VQ_STOPPED;
            eventTest(b->waitev[idx], status);
            return false;
        }
    }
    return true;
}

// The record just written to buffer *cur is counted: when that fills it, hand it over and take
// the next free buffer into *cur, emptied. False when a thread failed (*status: its post status).
bool recordWritten(ZLVTHRB* b, int32_t* cur, int* status) {
    ZLVTBUF& u = b->bufs[*cur];
    u.cursor += u.recsize;
    if (++u.count < u.capacity) return true;
    handOver(b, *cur);
    *cur = waitFree(b, status);
    if (*cur < 0) return false;
    b->bufs[*cur].count = 0;
    b->bufs[*cur].cursor = b->bufs[*cur].data;
    return true;
}

// The end of the reading: unless a thread failed already, hand the last buffer over and wait for
// every thread. False, with the failure's message noted, when a thread failed.
bool readingEnded(ZLVTHRB* b, int32_t cur, bool failed, int status) {
    if (!failed) {
        handOver(b, cur);
        failed = !waitAll(b, &status);
    }
    if (failed) b->failmsg = status == VQ_NOMEM ? 56 : 55;
    return !failed;
}

// Empty every buffer for a new pass.
void resetBuffers(ZLVTHRB* b) {
    for (int32_t i = 0; i < b->nthr; ++i) {
        ZLVTBUF& u = b->bufs[i];
        u.count = 0;
        u.handovers = 0;
        u.cursor = u.data;
    }
    b->nrec = 0;
    b->failmsg = 0;
}

// ---- releases --------------------------------------------------------------------------------

// Destroy a tree (its root cleared under its lock, so that nothing visits the nodes) and null it.
void dropTree(VQAVL*& t) {
    if (!t) return;
    avlLockGet(t);
    t->root = nullptr;
    avlLockPut(t);
    avlTreeFree(t);
    t = nullptr;
}

void dropPool(VQPOOL*& p) {
    if (p) poolDestroy(p);
    p = nullptr;
}

// Destroy a thread's raw-value cache of class variable v with its index (the cache pool holds
// both).
void dropCache(ZLVTTREC& r, int32_t v) {
    dropPool(r.cachepools[v]);
    if (r.rawix) r.rawix[v] = ZLVRAWIX{};
}

// Destroy the thread caches of every thread (thread 0's too).
void dropCaches(ZLVTHRB* b, int32_t nclass) {
    for (int32_t i = 0; i < b->nthr && b->recs; ++i) {
        ZLVTTREC& r = b->recs[i];
        for (int32_t v = 0; v < nclass && r.cachepools; ++v) dropCache(r, v);
    }
    b->cachekept = 0;
}

// Destroy the cell structures of every thread.
void dropCells(ZLVTHRB* b) {
    for (int32_t i = 0; i < b->nthr && b->recs; ++i) {
        ZLVTTREC& r = b->recs[i];
        for (int32_t k = 0; k < b->ncelleff && r.celltrees; ++k) {
            dropTree(r.celltrees[k]);
            dropPool(r.cellpools[k]);
        }
    }
}

// Give the pool and the extensions back and clear the block (its thread count stays).
void dropBlock(ZLVTHRB* b) {
    if (b->avlext) vqExtensionUnload(b->avlext);
    dropPool(b->pool);
    b->avlext = nullptr;
    b->handles = nullptr;
    b->bufs = nullptr;
    b->recs = nullptr;
    b->valoff = b->cachenodesz = b->vallen = b->mergeorder = nullptr;
    b->ixslots = nullptr;
    b->morder = nullptr;
    b->mnodes = nullptr;
    b->mrunfrom = nullptr;
    b->numvals = nullptr;
    b->chrvals = nullptr;
    b->ints1 = b->ints2 = b->celleff = nullptr;
    b->waitev = nullptr;
    b->setup = b->cellsetup = b->cacheon = b->cachekept = b->threadsmade = 0;
}

// The whole release of the levelize structures (zlvtfree), with or without messages.
void releaseLevelize(ZLVTHRB* b, ZDESREC* d, bool failed, bool messages) {
    const int32_t nclass = d ? d->nclass : 0;
    reap(b, d, messages && b->running);
    b->threadsmade = 0;
    const bool keep = !failed && b->cacheon;
    for (int32_t i = 0; i < b->nthr && b->recs; ++i) {
        ZLVTTREC& r = b->recs[i];
        for (int32_t v = 0; v < nclass && r.cachepools; ++v)
            if (!keep || i != 0) dropCache(r, v);
    }
    b->cachekept = keep ? 1 : 0;
    zfmtfree(&b->fmtpool);
    if (!keep) dropBlock(b);
}

// ---- set-up -----------------------------------------------------------------------------------

// Whether some model effect has class variables.
bool anyClassEffect(const ZDESREC* d) {
    for (int32_t e = 0; e < d->nmeff; ++e)
        if (d->meff[e].menclass > 0) return true;
    return false;
}

// The cache-node size of class variable i.
int32_t cacheNodeSize(const ZDESREC* d, const ZLVTHRB* b, int32_t i) {
    const ZDESVAR& v = d->classv[i];
    int64_t n = (int64_t)offsetof(ZLVCACHE, text) + std::max(v.keyw, 8);
    if (v.vdesc->type != ZVT_NUM) n += b->maxtext;
    return (int32_t)round8(n);
}

// The buffer capacity of the levelize pass.
int64_t levelCapacity(ZDATASET* ds, int32_t r, int32_t t) {
    double b = 256.0 * (double)xmemquery();
    double mb = b / ((double)r * t * 5.0);
    int64_t m = mb > 9.0e18 ? INT64_MAX : (int64_t)mb;
    int64_t nobs = 0;
    if (!ds || xoinfo(ds, ZOI_NOBS, &nobs) != 0) nobs = 0;
    int64_t c = nobs < 1 ? 1000 : nobs < 200000 ? nobs / (2 * t) : nobs / (4 * t);
    return std::max<int64_t>(20, std::min(c, m));
}

// Make the per-thread arrays of one thread record; false when out of memory.
bool threadArrays(ZLVTHRB* b, ZLVTTREC& r, int32_t nclass) {
    VQPOOL* p = b->pool;
    const int64_t n = std::max(nclass, 1);
    r.cachepools = static_cast<VQPOOL**>(palloc(p, 8 * n));
    r.rawix = static_cast<ZLVRAWIX*>(palloc(p, (int64_t)sizeof(ZLVRAWIX) * n));
    return r.cachepools && r.rawix;
}

// The threading decision of the design context is "off": 0.
int32_t threadsOff(ZDESCTX* x, ZLVTHRB* b) {
    x->threaded = 0;
    if (b) {
        b->nthr = 0;
        b->failmsg = 1;
    }
    return 0;
}

}  // namespace

// ---- the levelize pass -------------------------------------------------------------------------

int32_t zlvtstart(ZDESCTX* x, ZLVTCTX* c) {
    ZDESREC* d = x->design;
    auto* b = static_cast<ZLVTHRB*>(x->lvthr);
    if (!x->threaded || d->nclass < 1) return threadsOff(x, b);
    for (int32_t i = 0; i < d->nclass; ++i)
        if (!d->classv[i].vdesc || d->classv[i].vdesc->number < 1) return threadsOff(x, b);
    if (!b) {
        b = static_cast<ZLVTHRB*>(xmalloc(zav_host->galloc, sizeof(ZLVTHRB), 0x3006));
        if (!b) return threadsOff(x, nullptr);
        x->lvthr = b;
    }
    c->thr = b;
    b->failmsg = 0;
    b->running = b->cacheon = b->setup = b->cellsetup = b->threadsmade = b->cachekept = b->blockread = 0;
    uint8_t on = 0;
    int32_t cpus = 0;
    zthropts(&on, &cpus);
    int64_t t = 2 * (int64_t)cpus;
    // The debug switch zlvthreads=N sets the thread count itself (tests of odd counts).
    if (int64_t forced = zdbgopt("zlvthreads"); forced > 0) t = forced;
    if (!on || t < 1) return threadsOff(x, b);
    if (t > 2048) t = 2048;
    b->nthr = (int32_t)t;
    b->cacheon = anyClassEffect(d) ? 1 : 0;
    const int32_t nc = d->nclass;

    auto fail = [&]() {
        releaseLevelize(b, d, true, false);
        return threadsOff(x, b);
    };
    // The pool, the thread handles and records.
    VQPOOLSPEC spec{0x80000000u, 0, 0};
    b->pool = vqPoolCreate(ztoolkit(), &spec, nullptr, "Levelize pool");
    if (!b->pool) return fail();
    b->handles = static_cast<VQTHREAD**>(palloc(b->pool, 8 * t));
    b->recs = static_cast<ZLVTTREC*>(palloc(b->pool, (int64_t)sizeof(ZLVTTREC) * t));
    b->waitev = static_cast<VQEVENT**>(palloc(b->pool, 8 * (2 * t + 1)));
    if (!b->handles || !b->recs || !b->waitev) return fail();
    for (int32_t i = 0; i < b->nthr; ++i) {
        ZLVTTREC& r = b->recs[i];
        r.block = b;
        r.index = i;
        r.worker = &zlvtrow;
        if (!threadArrays(b, r, nc)) return fail();
        for (int32_t v = 0; v < nc; ++v)
            if (!(r.cachepools[v] = nodePool())) return fail();
        if (!makeEvents(r)) return fail();
        if (i == 0)
            for (int32_t v = 0; v < nc; ++v) {
                int32_t o = d->classv[v].order;
                if (o != 'M' && o != 'F' && o != 'D' && o != 'X' && o != 'Y' && o != 'Z' && o != 'I')
                    d->classv[v].order = d->deforder ? d->deforder : 'F';
            }
        if (!startThread(b, i, &levelEntry, "lvthread")) return fail();
    }
    b->threadsmade = 1;
    b->nent = nc;

    // The record layout.
    b->valoff = static_cast<int32_t*>(palloc(b->pool, 4 * (int64_t)nc));
    b->vallen = static_cast<int32_t*>(palloc(b->pool, 4 * (int64_t)nc));
    b->cachenodesz = static_cast<int32_t*>(palloc(b->pool, 4 * (int64_t)nc));
    b->mergeorder = static_cast<int32_t*>(palloc(b->pool, 4 * (int64_t)nc));
    b->ixslots = static_cast<int64_t*>(palloc(b->pool, 8 * (int64_t)nc));
    b->morder = static_cast<ZLVFIRST**>(palloc(b->pool, 8 * (int64_t)nc));
    b->mnodes = static_cast<char**>(palloc(b->pool, 8 * (int64_t)nc));
    b->mrunfrom = static_cast<int64_t*>(palloc(b->pool, 8 * ((int64_t)nc + 1)));
    if (!b->valoff || !b->vallen || !b->cachenodesz || !b->mergeorder || !b->ixslots || !b->morder || !b->mnodes ||
        !b->mrunfrom)
        return fail();
    int64_t off = 8;
    b->freqoff = -1;
    if (d->freqv) {
        b->freqoff = 8;
        off += 8;
    }
    b->maxtext = 0;
    for (int32_t i = 0; i < nc; ++i) {
        const ZVARDESC* vd = d->classv[i].vdesc;
        b->valoff[i] = (int32_t)off;
        b->vallen[i] = vd->type == ZVT_NUM ? 8 : vd->length;
        if (vd->type != ZVT_NUM) b->maxtext = std::max(b->maxtext, vd->length);
        off += round8(b->vallen[i]);
    }
    if (off > INT32_MAX) return fail();
    b->recsize = (int32_t)off;

    // The raw-value indexes of every thread (the threads count raw values only: no trees), and
    // the tree extension of the cell count.
    b->avlext = vqExtensionLoad(ztoolkit(), u"vqeavl", 6, nullptr);
    if (!b->avlext) return fail();
    for (int32_t v = 0; v < nc; ++v) b->cachenodesz[v] = cacheNodeSize(d, b, v);
    for (int32_t i = 0; i < b->nthr; ++i) {
        ZLVTTREC& r = b->recs[i];
        for (int32_t v = 0; v < nc; ++v)
            if (!zlvrxinit(&r.rawix[v], b->vallen[v], &indexBlock, &indexFree, r.cachepools[v], true)) return fail();
    }

    // The buffers.
    b->capacity = levelCapacity(x->bind ? x->bind->ds : nullptr, b->recsize, b->nthr);
    b->bufs = static_cast<ZLVTBUF*>(palloc(b->pool, (int64_t)sizeof(ZLVTBUF) * t));
    if (!b->bufs) return fail();
    for (int32_t i = 0; i < b->nthr; ++i) {
        ZLVTBUF& u = b->bufs[i];
        u.capacity = b->capacity;
        u.thread = i;
        u.recsize = b->recsize;
        u.valoff = b->valoff;
        u.vallen = b->vallen;
        // Not zero-filled: every record is written whole before its thread reads it, and a pass
        // whose records the host's threads read never touches the pages.
        u.data = zlvfault("lvbuffer") ? nullptr : static_cast<char*>(poolAlloc(b->pool, (size_t)(b->capacity * b->recsize), 0));
        if (!u.data) return fail();
        u.cursor = u.data;
        u.design = d;
        u.ctx = c;
        b->recs[i].buf = &u;
    }

    // The format pool.
    std::vector<int32_t> nums((size_t)nc);
    for (int32_t i = 0; i < nc; ++i) nums[(size_t)i] = d->classv[i].vdesc->number;
    int32_t st = 0;
    b->fmtpool = zfmtpool(x->bind->ds, nums.data(), nc, b->nthr, &st);
    if (!b->fmtpool) return fail();
    for (int32_t i = 0; i < b->nthr; ++i) b->recs[i].fmtrec = &b->fmtpool->recs[i];
    b->setup = 1;
    return 1;
}

int32_t zlvtthr(ZLVTTREC* r) { return body(r); }
int32_t zcellthr(ZLVTTREC* r) { return body(r); }

int32_t zlvtcbi(void*, ZLVTTREC* r, int32_t n) {
    r->failcode = n + 1;
    __atomic_store_n(&r->cancel, 1, __ATOMIC_RELEASE);
    return 2;
}

int32_t zlvtval(ZLVTTREC* r, int32_t i, const char* val, int64_t obs, int64_t w) {
    // The threads count raw values only; the merge formats each distinct one once.
    ZLVRAWIX& ix = r->rawix[i];
    if (const int64_t s = zlvrxfind(&ix, val); s >= 0) {
        ix.slots[s].tally += w;
        return 0;
    }
    if (zlvfault("lvindex")) return 1;
    if (2 * (ix.count + 1) > ix.mask + 1) {
        // Every thread meets much the same raw values: an index that must grow takes at once the
        // size another thread's index of the variable has reached.
        int64_t* reached = &r->block->ixslots[i];
        if (!zlvrxroom(&ix, __atomic_load_n(reached, __ATOMIC_RELAXED))) return 1;
        int64_t seen = __atomic_load_n(reached, __ATOMIC_RELAXED);
        while (seen < ix.mask + 1 && !__atomic_compare_exchange_n(reached, &seen, ix.mask + 1, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
        }
    }
    return zlvrxput(&ix, val, obs, w) ? 0 : 1;
}

int32_t zlvtnotified(ZLVTTREC* r) {
    if (zlvfault("lvnotify")) zlvtcbi(nullptr, r, kNotice);
    return __atomic_load_n(&r->cancel, __ATOMIC_ACQUIRE) ? 2 : 0;
}

int32_t zlvtrow(ZLVTTREC* r) {
    ZLVTBUF* u = r->buf;
    ZLVTHRB* b = r->block;
    const int32_t nc = u->design->nclass;
    const char* rec = u->data;
    for (int64_t k = 0; k < u->count; ++k, rec += u->recsize) {
        if (zlvtnotified(r)) return 2;
        int64_t obs;
        std::memcpy(&obs, rec, 8);
        int64_t w = 1;
        if (b->freqoff >= 0) {
            double f;
            std::memcpy(&f, rec + b->freqoff, 8);
            w = zfreqw(f);
        }
        for (int32_t i = 0; i < nc; ++i) zlvrxahead(&r->rawix[i], rec + u->valoff[i]);
        for (int32_t i = 0; i < nc; ++i)
            if (const int32_t rc = zlvtval(r, i, rec + u->valoff[i], obs, w)) return rc;
    }
    return 0;
}

namespace {

// Gather the raw values the threads counted for class variable i into thread 0's index: weights
// summed, the first observation the smallest; the other threads' indexes are then given up. False
// when thread 0's index cannot grow.
bool gatherRaw(ZLVTHRB* b, int32_t i) {
    ZLVRAWIX& x0 = b->recs[0].rawix[i];
    for (int32_t t = 1; t < b->nthr; ++t) {
        ZLVTTREC& r = b->recs[t];
        const ZLVRAWIX& x = r.rawix[i];
        for (int64_t s = 0; x.slots && s <= x.mask; ++s) {
            if (!x.slots[s].tally) continue;
            const void* key = zlvrxkeyat(&x, s);
            if (const int64_t s0 = zlvrxfind(&x0, key); s0 >= 0) {
                x0.slots[s0].tally += x.slots[s].tally - 1;
                x0.firsts[s0] = std::min(x0.firsts[s0], x.firsts[s]);
            } else if (zlvfault("lvmerge") || !zlvrxput(&x0, key, x.firsts[s], x.slots[s].tally - 1)) {
                return false;
            }
        }
        dropCache(r, i);
    }
    return true;
}

// Give the raw value in slot s of thread 0's index of class variable i its cache node cn, with
// the formatted value made by formatting record fr: 0; 3 the value cannot be formatted.
int32_t cacheValue(ZLVTHRB* b, const ZDESREC* d, int32_t i, int64_t s, ZLVCACHE* cn, ZFMTREC* fr) {
    ZLVRAWIX& x0 = b->recs[0].rawix[i];
    const ZDESVAR& v = d->classv[i];
    const int32_t len = b->vallen[i];
    const char* val = static_cast<const char*>(zlvrxkeyat(&x0, s));
    if (v.vdesc->type == ZVT_NUM) {
        std::memcpy(&cn->raw, val, 8);
        cn->fmt = cn->text;
        fr->rawnum = cn->raw;
    } else {
        std::memcpy(cn->text, val, (size_t)len);
        if (len < b->maxtext) std::memset(cn->text + len, ' ', (size_t)(b->maxtext - len));
        cn->fmt = cn->text + b->maxtext;
        fr->rawtext = cn->text;
        fr->rawlen = len;
    }
    cn->level = -1;
    cn->lvnode = nullptr;
    x0.nodes[s] = cn;
    if (zfmtval(fr, i) != 0) return 3;
    zlvkey(cn->fmt, v.keyw, v.keyw, fr->out, fr->outlen);
    return 0;
}

// File the raw value of slot s of thread 0's index of class variable i (formatted already) under
// its level in the context's tree. The values come in the order of their first appearance, as in
// the calling thread: a new level takes the value, its weight and first observation; a level found
// adds the weight and takes a raw value that orders strictly before its own. *spare: a node left
// over from an insertion that found its level. False when a block cannot be had.
bool levelValue(ZLVTHRB* b, ZLVTCTX* c, const ZDESREC* d, int32_t i, int64_t s, ZLVNODE** spare) {
    ZLVRAWIX& x0 = b->recs[0].rawix[i];
    const ZDESVAR& v = d->classv[i];
    const bool numeric = v.vdesc->type == ZVT_NUM;
    auto* cn = static_cast<ZLVCACHE*>(x0.nodes[s]);
    const char* val = numeric ? reinterpret_cast<const char*>(&cn->raw) : cn->text;
    const int32_t len = b->vallen[i];
    const int64_t weight = x0.slots[s].tally - 1;
    x0.slots[s].tally = 1;
    ZLVNODE* node = *spare;
    if (!node) {
        node = zlvfault("lvmerge") ? nullptr : static_cast<ZLVNODE*>(xmalloc(c->pool, (size_t)c->nodesize, 0x3006));
        if (!node) return false;
    }
    std::memcpy(node->key, cn->fmt, (size_t)v.keyw);
    auto* got = static_cast<ZLVNODE*>(xavlins(reinterpret_cast<void**>(&c->roots[i]), node, v.keyw, c->keypos));
    cn->lvnode = got;
    if (got == node) {
        *spare = nullptr;
        if (numeric) {
            node->raw.num = cn->raw;
        } else {
            node->rawlen = len;
            node->raw.text = zlvfault("lvmerge") ? nullptr : static_cast<char*>(xmalloc(c->pool, (size_t)std::max(len, 1), 0x3004));
            if (!node->raw.text) return false;
            std::memcpy(node->raw.text, val, (size_t)len);
        }
        node->freq = weight;
        node->first = x0.firsts[s];
        ++c->nlev[i];
        return true;
    }
    *spare = node;
    got->freq += weight;
    if (numeric) {
        if (cn->raw < got->raw.num) got->raw.num = cn->raw;
    } else if (std::memcmp(val, got->raw.text, (size_t)got->rawlen) < 0) {
        std::memcpy(got->raw.text, val, (size_t)got->rawlen);
    }
    return true;
}

// The next class variable of the merge order a merge thread takes, or -1 when none is left.
int32_t nextVariable(ZLVTHRB* b, int32_t nclass) {
    const int32_t k = __atomic_fetch_add(&b->mergenext, 1, __ATOMIC_ACQ_REL);
    return k < nclass ? b->mergeorder[k] : -1;
}

// Merge step 1 of class variable i: the raw values of every thread gathered in thread 0's index,
// listed in the order of their first appearance, and a cache node for each (one block in thread
// 0's cache pool). The codes of zlvtrow.
int32_t gatherVariable(ZLVTHRB* b, ZLVTCTX* c, int32_t i) {
    if (!gatherRaw(b, i)) return 1;
    ZLVTTREC& r0 = b->recs[0];
    ZLVRAWIX& x0 = r0.rawix[i];
    c->nlev[i] = 0;
    b->morder[i] = nullptr;
    if (x0.count == 0) return 0;
    VQPOOL* p = r0.cachepools[i];
    auto* order = zlvfault("lvmerge") ? nullptr : static_cast<ZLVFIRST*>(palloc(p, x0.count * (int64_t)sizeof(ZLVFIRST)));
    char* nodes = zlvfault("lvmerge") ? nullptr : static_cast<char*>(palloc(p, x0.count * (int64_t)b->cachenodesz[i]));
    if (!order || !nodes) return 1;
    int64_t n = 0;
    for (int64_t s = 0; s <= x0.mask; ++s)
        if (x0.slots[s].tally) order[n++] = {x0.firsts[s], s};
    std::sort(order, order + n, [](const ZLVFIRST& x, const ZLVFIRST& y) { return x.first < y.first; });
    b->morder[i] = order;
    b->mnodes[i] = nodes;
    return 0;
}

// The merge steps on the threads: 1 gather (a class variable a time), 2 format (a run of at most
// kFormatRun raw values a time, so that a variable of many values is formatted by every thread),
// 3 file under the levels (a class variable a time). The codes of zlvtrow.
constexpr int64_t kFormatRun = 1024;

int32_t gatherWorker(ZLVTTREC* r) {
    ZLVTHRB* b = r->block;
    const int32_t nc = r->buf->design->nclass;
    for (int32_t i; (i = nextVariable(b, nc)) >= 0;) {
        if (__atomic_load_n(&r->cancel, __ATOMIC_ACQUIRE)) return 2;
        if (const int32_t rc = gatherVariable(b, static_cast<ZLVTCTX*>(r->buf->ctx), i)) return rc;
    }
    return 0;
}

int32_t formatWorker(ZLVTTREC* r) {
    ZLVTHRB* b = r->block;
    const ZDESREC* d = r->buf->design;
    const int32_t nc = d->nclass;
    auto* fr = static_cast<ZFMTREC*>(r->fmtrec);
    for (;;) {
        if (__atomic_load_n(&r->cancel, __ATOMIC_ACQUIRE)) return 2;
        // Run number k of the variables in merge order: the variable whose runs hold it.
        const int64_t k = __atomic_fetch_add(&b->mrunnext, 1, __ATOMIC_ACQ_REL);
        int32_t j = 0;
        while (j < nc && b->mrunfrom[j + 1] <= k) ++j;
        if (j >= nc) return 0;
        const int32_t i = b->mergeorder[j];
        const int64_t n = b->recs[0].rawix[i].count;
        const int64_t from = (k - b->mrunfrom[j]) * kFormatRun, to = std::min(n, from + kFormatRun);
        const int32_t csz = b->cachenodesz[i];
        for (int64_t q = from; q < to; ++q) {
            auto* cn = reinterpret_cast<ZLVCACHE*>(b->mnodes[i] + q * csz);
            if (const int32_t rc = cacheValue(b, d, i, b->morder[i][q].slot, cn, fr)) return rc;
        }
    }
}

int32_t levelWorker(ZLVTTREC* r) {
    ZLVTHRB* b = r->block;
    const ZDESREC* d = r->buf->design;
    auto* c = static_cast<ZLVTCTX*>(r->buf->ctx);
    for (int32_t i; (i = nextVariable(b, d->nclass)) >= 0;) {
        const ZLVFIRST* order = b->morder[i];
        const int64_t n = order ? b->recs[0].rawix[i].count : 0;
        ZLVNODE* spare = nullptr;
        int32_t rc = 0;
        for (int64_t q = 0; q < n && rc == 0; ++q) {
            if (__atomic_load_n(&r->cancel, __ATOMIC_ACQUIRE)) rc = 2;
            else if (!levelValue(b, c, d, i, order[q].slot, &spare)) rc = 1;
        }
        if (spare) xmfree(c->pool, spare, -1, 0x3006);
        if (rc) return rc;
    }
    return 0;
}

// Run one merge step on every thread: false when a thread failed (*status as waitAll's).
bool mergeStep(ZLVTHRB* b, ZLVTWORK worker, int* status) {
    b->mergenext = 0;
    b->mrunnext = 0;
    for (int32_t t = 0; t < b->nthr; ++t) {
        b->recs[t].worker = worker;
        handOver(b, t);
    }
    return waitAll(b, status);
}

// Merge what the threads counted, on the threads: false when a thread failed (*status: VQ_NOMEM
// when a block could not be had, else a notification stopped it or a value could not be
// formatted).
bool mergeOnThreads(ZLVTHRB* b, int32_t nclass, int* status) {
    // The class variables with the most raw values (summed over the threads) are merged first.
    std::vector<int64_t> size((size_t)nclass, 0);
    for (int32_t i = 0; i < nclass; ++i) {
        b->mergeorder[i] = i;
        for (int32_t t = 0; t < b->nthr; ++t) size[(size_t)i] += b->recs[t].rawix[i].count;
    }
    std::stable_sort(b->mergeorder, b->mergeorder + nclass, [&](int32_t x, int32_t y) { return size[(size_t)x] > size[(size_t)y]; });
    if (!mergeStep(b, &gatherWorker, status)) return false;
    b->mrunfrom[0] = 0;
    for (int32_t j = 0; j < nclass; ++j) {
        const int32_t i = b->mergeorder[j];
        const int64_t n = b->morder[i] ? b->recs[0].rawix[i].count : 0;
        b->mrunfrom[j + 1] = b->mrunfrom[j] + (n + kFormatRun - 1) / kFormatRun;
    }
    return mergeStep(b, &formatWorker, status) && mergeStep(b, &levelWorker, status);
}

}  // namespace

int32_t zlvtthreaded(ZLVTCTX* c, ZDESREC* d) {
    ZLVTHRB* b = c->thr;
    c->fetchfmt = 0;
    resetBuffers(b);
    b->running = 1;
    // The host's threads read the records themselves where the data set allows; otherwise the
    // calling thread reads them into the threads' buffers.
    const int32_t blocks = zlvtblock(c, d);
    b->blockread = blocks > 0 ? 1 : 0;
    int32_t cur = 0;
    int status = 0;
    bool failed = blocks < 0;
    if (blocks == 0) zlvtcstart(c);
    while (blocks == 0 && zlvtcnext(c)) {
        zlvtcvalue(c, d);
        ++b->nrec;
        bool whole = true;
        for (int32_t j = 0; j < c->nnum && whole; ++j) whole = !zlvmiss(c->numvals[j]);
        for (int32_t j = 0; j < c->nchr && whole; ++j) whole = zulentrim(c->chrvals[j].buf, c->chrvals[j].len) != 0;
        for (int32_t i = 0; i < d->ncontv && whole; ++i) whole = !zlvmiss(c->contvals[i]);
        if (!whole) continue;   // a weight of 0 still makes its levels
        ZLVTBUF& u = b->bufs[cur];
        char* rec = u.cursor;
        std::memcpy(rec, &b->nrec, 8);
        if (b->freqoff >= 0) std::memcpy(rec + b->freqoff, &d->desfreqval, 8);
        for (int32_t i = 0; i < d->nclass; ++i) {
            const int32_t k = c->kindpos[i];
            if (d->classv[i].vdesc->type == ZVT_NUM) std::memcpy(rec + b->valoff[i], &c->numvals[k], 8);
            else std::memcpy(rec + b->valoff[i], c->chrvals[k].buf, (size_t)b->vallen[i]);
        }
        for (int32_t i = 0; i < d->ncontv; ++i) {
            double x = c->contvals[i];
            if (x < c->minv[i]) c->minv[i] = x;
            if (x > c->maxv[i]) c->maxv[i] = x;
        }
        if (!recordWritten(b, &cur, &status)) {
            failed = true;
            break;
        }
    }
    if (blocks == 0 ? !readingEnded(b, cur, failed, status) : failed) {
        b->cacheon = 0;
        zlvtfree(b, d, 1);
        b->nthr = 0;
        zlvtreset(c, d);
        return 0;
    }
    status = 0;
    if (!mergeOnThreads(b, d->nclass, &status)) {
        // Levels half merged are forgotten and counted again; a thread stopped by its task is
        // reported as when it stops during the pass.
        b->cacheon = 0;
        if (status == VQ_NOMEM) {
            releaseLevelize(b, d, true, false);
            xmsgn(174, 67);
            raiseDesign(d, ZRC_WARN);
        } else {
            b->failmsg = 55;
            zlvtfree(b, d, 1);
        }
        b->nthr = 0;
        zlvtreset(c, d);
        return 0;
    }
    zlvtfree(b, d, 0);
    return 1;
}

void zlvtfree(ZLVTHRB* b, ZDESREC* d, int failed) {
    if (b) releaseLevelize(b, d, failed != 0, true);
}

void zlvcachemap(ZLVTCTX* c, ZDESREC* d, int32_t i) {
    ZLVTHRB* b = c->thr;
    if (!b || !b->cachekept || !b->recs || i >= d->nclass) return;
    zlvrxeach(&b->recs[0].rawix[i], [](void* p) {
        auto* n = static_cast<ZLVCACHE*>(p);
        n->level = n->lvnode ? n->lvnode->level : -1;
    });
}

// ---- the cell count ----------------------------------------------------------------------------

int32_t zcellinit(ZDESCTX* x) {
    auto* b = static_cast<ZLVTHRB*>(x->lvthr);
    ZDESREC* d = x->design;
    if (!b || !x->threaded || d->nclass < 1 || b->nthr < 1 || !b->setup || !b->cachekept || !anyClassEffect(d)) return 0;
    const int32_t nc = d->nclass;
    b->threadsmade = 0;
    b->running = 0;
    int32_t ne = 0;
    for (int32_t e = 0; e < d->nmeff; ++e) ne += d->meff[e].menclass > 0;
    auto fail = [&]() {
        zcellfree(x);
        return 0;
    };
    b->handles = static_cast<VQTHREAD**>(palloc(b->pool, 8 * (int64_t)b->nthr));
    b->celleff = static_cast<int32_t*>(palloc(b->pool, 4 * (int64_t)ne));
    if (!b->handles || !b->celleff) return fail();
    b->ncelleff = ne;
    for (int32_t e = 0, k = 0; e < d->nmeff; ++e)
        if (d->meff[e].menclass > 0) b->celleff[k++] = e;
    for (int32_t i = 0; i < b->nthr; ++i) {
        ZLVTTREC& r = b->recs[i];
        r.worker = &zcelladd;
        r.failcode = 0;
        r.cancel = 0;
        r.celltrees = static_cast<VQAVL**>(palloc(b->pool, 8 * (int64_t)ne));
        r.cellpools = static_cast<VQPOOL**>(palloc(b->pool, 8 * (int64_t)ne));
        r.cellblocks = static_cast<ZCELLNODE**>(palloc(b->pool, 8 * (int64_t)ne));
        r.cellused = static_cast<int32_t*>(palloc(b->pool, 4 * (int64_t)ne));
        r.levrow = static_cast<int32_t*>(palloc(b->pool, 4 * (int64_t)nc));
        if (!r.celltrees || !r.cellpools || !r.cellblocks || !r.cellused || !r.levrow) return fail();
        for (int32_t k = 0; k < ne; ++k)
            if (!(r.cellpools[k] = nodePool())) return fail();
        if (!makeEvents(r)) return fail();
        if (!startThread(b, i, &cellEntry, "cellthread")) return fail();
    }
    b->threadsmade = 1;
    b->nent = ne;
    for (int32_t i = 0; i < b->nthr; ++i) {
        ZLVTTREC& r = b->recs[i];
        for (int32_t k = 0; k < ne; ++k) {
            const ZMEFF& m = d->meff[b->celleff[k]];
            VQAVLDESC desc{m.menclass, (int32_t)offsetof(ZCELLNODE, keyv), VQAVL_INT32, 1};
            if (avlTreeNew(b->avlext, &desc, &r.celltrees[k]) != 0) return fail();
            int64_t sz = round8((int64_t)offsetof(ZCELLNODE, keyv) + 4 * (int64_t)std::max(m.menclass, 2));
            r.cellblocks[k] = static_cast<ZCELLNODE*>(palloc(r.cellpools[k], kCellBlock * sz));
            r.cellused[k] = 0;
            if (!r.cellblocks[k]) return fail();
        }
    }
    b->numvals = static_cast<double*>(palloc(b->pool, 8 * (int64_t)nc));
    b->chrvals = static_cast<ZLVCHR*>(palloc(b->pool, (int64_t)sizeof(ZLVCHR) * nc));
    b->ints1 = static_cast<int32_t*>(palloc(b->pool, 4 * ((int64_t)nc + 1)));
    b->ints2 = static_cast<int32_t*>(palloc(b->pool, 4 * ((int64_t)nc + 1)));
    if (!b->numvals || !b->chrvals || !b->ints1 || !b->ints2) return fail();
    for (int32_t i = 0, k = 0; i < nc; ++i) {
        const ZVARDESC* vd = d->classv[i].vdesc;
        if (vd->type == ZVT_NUM) continue;
        ZLVCHR& e = b->chrvals[k++];
        e.len = vd->length;
        e.buf = static_cast<char*>(palloc(b->pool, std::max(e.len, 1)));
        if (!e.buf) return fail();
    }
    // Records of one level index per class variable; the capacity within the memory budget, at
    // least one record.
    const int64_t r = round8(4 * (int64_t)nc);
    int64_t c = b->capacity;
    const double budget = 102.0 * (double)xmemquery();
    if ((double)b->nthr * (double)r * (double)c > budget) c = (int64_t)(budget / ((double)r * b->nthr));
    if (c < 1) c = 1;
    b->recsize = (int32_t)r;
    b->capacity = c;
    for (int32_t i = 0; i < b->nthr; ++i) {
        ZLVTBUF& u = b->bufs[i];
        if (u.data) poolFree(b->pool, u.data);   // the levelize records are no longer needed
        u.capacity = c;
        u.recsize = (int32_t)r;
        u.data = static_cast<char*>(palloc(b->pool, r * c));
        if (!u.data) return fail();
        u.cursor = u.data;
        u.ctx = x;
    }
    b->cellsetup = 1;
    return 1;
}

int32_t zcellrow(ZLVTTREC* r, const ZDESREC* d) {
    ZLVTHRB* b = r->block;
    for (int32_t e = 0; e < b->ncelleff; ++e) {
        const ZMEFF& m = d->meff[b->celleff[e]];
        const int64_t sz = round8((int64_t)offsetof(ZCELLNODE, keyv) + 4 * (int64_t)std::max(m.menclass, 2));
        if (r->cellused[e] == kCellBlock) {
            auto* blk = zlvfault("cellnodes") ? nullptr : static_cast<ZCELLNODE*>(palloc(r->cellpools[e], kCellBlock * sz));
            if (!blk) return 1;
            r->cellblocks[e] = blk;
            r->cellused[e] = 0;
        }
        auto* n = reinterpret_cast<ZCELLNODE*>(reinterpret_cast<char*>(r->cellblocks[e]) + r->cellused[e] * sz);
        n->key = n->keyv;
        for (int32_t j = 0; j < m.menest; ++j) n->keyv[j] = r->levrow[m.menestl[j]];
        for (int32_t j = 0; j < m.mencross; ++j) n->keyv[m.menest + j] = r->levrow[m.mecrossl[j]];
        if (avlIns(r->celltrees[e], &n->head) == &n->head) ++r->cellused[e];
    }
    return 0;
}

int32_t zcelladd(ZLVTTREC* r) {
    ZLVTBUF* u = r->buf;
    const ZDESREC* d = u->design;
    const char* rec = u->data;
    for (int64_t k = 0; k < u->count; ++k, rec += u->recsize) {
        if (__atomic_load_n(&r->cancel, __ATOMIC_ACQUIRE)) return 2;
        std::memcpy(r->levrow, rec, 4 * (size_t)d->nclass);
        if (zcellrow(r, d)) return 1;
    }
    return 0;
}

int32_t zcellcount(ZDESCTX* x, void** roots, void* poolp) {
    auto* b = static_cast<ZLVTHRB*>(x->lvthr);
    ZDESREC* d = x->design;
    auto* pool = static_cast<ZALLOC*>(poolp);
    const int32_t nc = d->nclass;
    resetBuffers(b);
    b->running = 1;
    ZLVTTREC& r0 = b->recs[0];
    // The host's threads read the records themselves where the data set allows; otherwise the
    // calling thread reads them into the threads' buffers.
    const int32_t blocks = zcellblock(x);
    b->blockread = blocks > 0 ? 1 : 0;
    if (blocks < 0) {
        reap(b, d, true);
        return 0;
    }
    if (blocks == 0) zdcbeg(x);
    ZOBSGET get = zdcget(x);
    int32_t cur = 0;
    int status = 0;
    bool failed = false;
    while (blocks == 0 && zdcnext(x)) {
        double freq = 1.0;
        get(x, "zubywf", x->contval, b->numvals, b->chrvals, nullptr, nullptr, &freq);
        ++b->nrec;
        bool keep = !zuanynotfinite(x->contval, d->ncontv);   // every frequency counts its cell
        for (int32_t j = 0; j < d->ncontv && keep; ++j) keep = !zlvmiss(x->contval[j]);
        for (int32_t i = 0, nu = 0, nb = 0; i < nc && keep; ++i) {
            const ZDESVAR& v = d->classv[i];
            if (!v.vdesc || v.vdesc->number < 1) {
                x->levix[i] = -1;
                continue;
            }
            const void* key = v.vdesc->type == ZVT_NUM ? static_cast<const void*>(&b->numvals[nu++]) : b->chrvals[nb++].buf;
            const int64_t s = zlvrxfind(&r0.rawix[i], key);
            const auto* hit = s >= 0 ? static_cast<const ZLVCACHE*>(r0.rawix[i].nodes[s]) : nullptr;
            keep = hit && hit->level >= 0;
            if (keep) x->levix[i] = hit->level;
        }
        if (!keep) continue;
        ZLVTBUF& u = b->bufs[cur];
        std::memcpy(u.cursor, x->levix, 4 * (size_t)nc);
        if (!recordWritten(b, &cur, &status)) {
            failed = true;
            break;
        }
    }
    if (blocks == 0 && !readingEnded(b, cur, failed, status)) {
        reap(b, d, true);
        return 0;
    }
    // Merge: every thread's cells into the effects' trees, counting the new ones.
    for (int32_t k = 0; k < b->ncelleff; ++k) {
        ZMEFF& m = d->meff[b->celleff[k]];
        const int32_t n = m.menclass;
        char* spare = nullptr;
        for (int32_t t = 0; t < b->nthr; ++t) {
            ZLVTTREC& r = b->recs[t];
            for (auto* c = reinterpret_cast<ZCELLNODE*>(avlFirst(r.celltrees[k])); c;
                 c = reinterpret_cast<ZCELLNODE*>(avlNext(r.celltrees[k]))) {
                if (!spare) {
                    spare = zlvfault("cellmerge") ? nullptr : static_cast<char*>(xmalloc(pool, 24 + 4 * (size_t)n, 0x3004));
                    if (!spare) {
                        xmsgn(174, 67);
                        raiseDesign(d, ZRC_WARN);
                        reap(b, d, false);
                        return 0;
                    }
                }
                std::memcpy(spare + 24, c->keyv, 4 * (size_t)n);
                if (ztrebld(&roots[b->celleff[k]], spare, 4 * n, 24, zcmpints) == spare) {
                    ++m.mencells;
                    spare = nullptr;
                }
            }
            dropTree(r.celltrees[k]);
            dropPool(r.cellpools[k]);
        }
        if (spare) xmfree(pool, spare, -1, 4);
    }
    reap(b, d, true);
    return 1;
}

void zcellfree(ZDESCTX* x) {
    auto* b = static_cast<ZLVTHRB*>(x->lvthr);
    if (!b) return;
    reap(b, x->design, b->running != 0);
    b->threadsmade = 0;
    dropCells(b);
    if (b->cachekept) dropCaches(b, x->design ? x->design->nclass : 0);
    for (int32_t i = 0; i < b->nthr && b->recs; ++i) {
        ZLVTTREC& r = b->recs[i];
        for (int32_t v = 0; v < (x->design ? x->design->nclass : 0) && r.cachepools; ++v) dropCache(r, v);
    }
    zfmtfree(&b->fmtpool);
    dropBlock(b);
}

void zlvtabort(ZDESCTX* x) {
    auto* b = static_cast<ZLVTHRB*>(x->lvthr);
    if (!b) return;
    b->running = 0;
    zcellfree(x);
}
