// The fitting set-up of the design (zdesprep): everything a levelization pass would find is taken
// from the summary-database catalog, then the design is completed and equipped for the passes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/dalloc.h"
#include "design/desctx.h"
#include "design/obssrc.h"
#include "design/readers.h"
#include "design/zlev.h"
#include "fitting/setup.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"

namespace {

// Raise the state's return code.
void raise(ZSTATE* st, int code) { st->rc = std::max(st->rc, code); }

// Centre and half-range of every continuous variable from its catalog entry: the midpoint and
// half-width of its range, or centre 0 and half-range 1 when it has no value. False after message
// (675, 861) for each variable the catalog lacks.
bool intervalRanges(ZQMARENA* cat, ZDESREC* d) {
    bool ok = true;
    for (int32_t i = 0; i < d->ncontv; ++i) {
        ZDESVAR& v = d->contv[i];
        const ZVARDESC* vd = v.vdesc;
        int len = vd && vd->name ? (int)vd->namelen : 0;
        const char* name = len ? vd->name : "";
        auto* r = len ? static_cast<const QM_INTREC*>(zqmfind(cat, name, len, 2)) : nullptr;
        if (!r) {
            xmsgn(675, 861, len, name);
            ok = false;
            continue;
        }
        if (!(r->n > 0)) {
            v.midpt = 0.0;
            v.halfw = 1.0;
            v.nlev = 0;
        } else {
            v.midpt = (r->min + r->max) * 0.5;
            v.halfw = (r->max - r->min) * 0.5;
            v.nlev = r->max == r->min ? 1 : 2;
        }
    }
    return ok;
}

// Centre 0 and half-range 1 for every continuous variable: the values used as they are.
bool noRanges(ZDESREC* d) {
    for (int32_t i = 0; i < d->ncontv; ++i) {
        d->contv[i].midpt = 0.0;
        d->contv[i].halfw = 1.0;
        d->contv[i].nlev = 2;
    }
    return true;
}

// Size of the value buffer: the training record (continuous values, responses, weight and
// frequency slots, class values as level numbers or formatted texts) with room for the raw class
// values that the secondary reader keeps beside them.
int64_t recordSize(const ZDESCTX* x, const ZSTATE* st) {
    const ZDESREC* d = x->design;
    int64_t fmtw = 0;
    for (int32_t i = 0; i < d->nclass; ++i) {
        const ZVARDESC* vd = d->classv[i].vdesc;
        fmtw += vd ? std::max(vd->fwidth, 0) : 16;
    }
    return std::max<int64_t>(8 * (int64_t)d->nclass, fmtw) + 16 + st->clsextra +
           8 * ((int64_t)d->ncontv + x->nrespvar);
}

}  // namespace

int zdesprep(ZSTATE* st) {
    ZDESCTX* x = &st->desctx;
    x->state = st;
    x->clstarget = st->targetix;   // the readers' copy of the class target's index (-1 none)
    ZDESREC* d = x->design;
    if (!x->bind) {
        x->bind = static_cast<ZDESBIND*>(zdalloc(zav_host->galloc, 1, sizeof(ZDESBIND), ZA_ZERO));
        if (!x->bind) return 1;
        x->bind->alloc = zav_host->galloc;
    }
    ZALLOC* a = x->bind->alloc ? x->bind->alloc : zav_host->galloc;
    auto* cat = static_cast<ZQMARENA*>(st->catalog);
    if (zlevelscounted(st)) {
        // A design without a catalog: the levels and ranges are counted over the training data
        // (on threads when threading is on), read through the host reader's start and next steps.
        xlogf("%3zNo TIRNCAT= catalog was given: the class levels and input ranges are counted from "
              "the training data.");
        const int32_t nresp = x->nrespvar;
        x->nrespvar += st->ndecvar;
        if (!x->bind->ds) x->bind->ds = st->trainsrc.ds ? st->trainsrc.ds : st->train;
        x->threaded = st->threadson ? 1 : 0;
        if (xmkcb(reinterpret_cast<void*>(&zobsbeg), &x->obsbeg, ztaskhandle(), zav_module) != 0 ||
            xmkcb(reinterpret_cast<void*>(&zobsnext), &x->obsnext, ztaskhandle(), zav_module) != 0)
            xsteprc(ZRC_FAIL, 0);
        const double t0 = xtime();
        int32_t lrc = zlev(x);
        st->levtime = xtime() - t0;
        x->nrespvar = nresp;
        if (lrc != 0) {
            xmsgn(675, 863);
            raise(st, std::max<int>(lrc == 2 ? 112 : ZRC_READFAIL, d->desrc));
            return 1;
        }
        raise(st, d->desrc);
        zrdrinit(st);
        if (st->coding == 0 && zcodednames(st, a) != 0) return 1;
        return 0;
    }

    // Every continuous and class variable is looked up in the catalog; all are reported. Without
    // a catalog (a design without class variables) no range is needed: every pass reads the
    // inputs as they are.
    bool ok = cat ? intervalRanges(cat, d) : noRanges(d);
    int crc = zclscode(cat, x, a);
    if (!ok || crc != 0) {
        raise(st, ok ? crc : std::max(crc, (int)ZRC_CONFLICT));
        return 1;
    }

    // The value buffer, sized with the decision variables among the responses.
    const int32_t nresp = x->nrespvar;
    x->nrespvar += st->ndecvar;
    int64_t size = recordSize(x, st);
    x->nrespvar = nresp;
    if (size > INT32_MAX) {
        xsteprc(ZRC_NOMEM, 0);
        return 1;
    }
    char* buf = static_cast<char*>(zdalloc(a, size, ZA_ZERO));
    if (!buf) return 1;
    x->valbuf = buf;
    x->contval = reinterpret_cast<double*>(buf);
    x->bind->fmtbuf = buf;
    st->recsize = st->rdvsize = (int32_t)size;
    if (d->nclass && !x->levix) {
        x->levix = static_cast<int32_t*>(zdalloc(a, d->nclass, 4, ZA_ZERO));
        if (!x->levix) return 1;
    }

    // The design's completion: level checks, column layout, level rows, names, unique names.
    if (zlev(x) != 0) {
        xmsgn(675, 863);
        raise(st, ZRC_READFAIL);
        return 1;
    }

    // The training data's record layout; the readers.
    if (st->trainsrc.ds) {
        ZGETREQ* h = nullptr;
        zoutrec(x, st->trainsrc.ds, &h);
        x->bind->ds = st->trainsrc.ds;
        x->bind->fmtget = h;
    }
    zrdrinit(st);
    return 0;
}
