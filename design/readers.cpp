// Observation readers, design binding and design-row builders.
#include "design/readers.h"

#include <cmath>
#include <cstring>

#include "design/dalloc.h"
#include "design/desctx.h"
#include "design/desrow.h"
#include "fitting/setup.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"

namespace {

// Read the next observation through a get request; 0, or the host's failing status.
int readObs(ZGETREQ* req, void* buf) {
    if (!req) return ZST_NOOBS;
    if ((req->flags & ZGR_DIRECT) && req->reader && req->reader->read && !buf) return req->reader->read(req);
    return XVGET(req, buf);
}

// A read that failed ends the pass: completion code 1008 (on a worker thread only recorded).
int32_t readFailed() {
    xsteprc(ZRC_READFAIL, 0);
    return ZOBS_READFAIL | ZOBS_UNUSABLE;
}

bool missing(double v) { return std::isnan(v); }

// Responses, weight and frequency from their slots behind the continuous values.
int32_t respWeightFreq(ZDESCTX* x, const double* slots, double* resp, double* wgt, double* freq) {
    int32_t s = 0;
    if (resp) {
        for (int32_t r = 0; r < x->nrespvar; ++r) {
            resp[r] = slots[r];
            if (missing(slots[r])) s |= (r == 0 && x->clstarget < 0) ? ZOBS_TARGET : ZOBS_UNUSABLE;
        }
    }
    double w = slots[x->nrespvar], f = slots[x->nrespvar + 1];
    if (wgt && x->wgtvar) {
        *wgt = w;
        if (missing(w) || !(w > 0)) s |= ZOBS_WEIGHT;
    }
    if (freq && x->freqvar) {
        *freq = f;
        if (missing(f) || !(f > 0)) s |= ZOBS_WEIGHT;
    }
    return s;
}

int32_t levelStatus(ZDESCTX* x, int32_t i) { return i == x->clstarget ? ZOBS_TARGET : ZOBS_UNUSABLE; }

}  // namespace

void zrdrinit(ZSTATE* st) {
    st->rdobs = reinterpret_cast<void*>(&zobsread);
    st->rdrowm = reinterpret_cast<void*>(st->rowcache ? &zrowcachem : &zrowbuildm);
    st->rdrow = reinterpret_cast<void*>(st->rowcache ? &zrowcache : &zrowbuild);
}

void* zdesbind(ZDESCTX* x, ZDATASRC* src, int secondary) {
    if (src->kind > ZDK_OTHER) return reinterpret_cast<void*>((intptr_t)src->kind);
    ZGETREQ*& h = secondary ? src->fullget : src->shortget;
    if (x->bind && x->bind->ds == src->ds) {
        if (h == x->bind->fmtget) return h;
        if (h) {
            x->bind->fmtget = h;
            return h;
        }
        if (secondary && src->fulllist == src->shortlist) {
            h = src->shortget;
            x->bind->fmtget = h;
            return h;
        }
    }
    ZDESREC* d = x->design;
    ZVARDESC** list = secondary ? src->fulllist : src->shortlist;
    int32_t k = 0;
    if (list) {
        for (int32_t i = 0; i < d->nclass; ++i) d->classv[i].vdesc = list[k++];
        for (int32_t i = 0; i < d->ncontv; ++i) d->contv[i].vdesc = list[k++];
        for (int32_t i = 0; i < x->nrespvar; ++i) x->respvar[i].vdesc = list[k++];
        if (x->wgtvar) x->wgtvar->vdesc = list[k++];
        if (x->freqvar) x->freqvar->vdesc = list[k++];
    }
    if (src->kind == ZDK_TRAIN) zoutrec(x, src->ds, &h);
    if (x->bind) {
        x->bind->ds = src->ds;
        x->bind->fmtget = h;
    }
    return h ? static_cast<void*>(h) : static_cast<void*>(src->ds);
}

int32_t zobsread(ZDESCTX* x, double* resp, double* wgt, double* freq) {
    ZDESREC* d = x->design;
    if (!x->bind || readObs(x->bind->fmtget, nullptr) != 0) return readFailed();
    int32_t s = 0;
    if (zuanymiss(x->contval, d->ncontv)) s |= ZOBS_UNUSABLE;
    const double* slots = x->contval + d->ncontv;
    s |= respWeightFreq(x, slots, resp, wgt, freq);
    const double* cls = slots + x->nrespvar + 2;
    int32_t** map = x->state ? x->state->clsmap : nullptr;
    for (int32_t i = 0; i < d->nclass; ++i) {
        double v = cls[i];
        const ZDESVAR& var = d->classv[i];
        int32_t lev = -1;
        // A level number is used only when it is a number within the catalog's levels: a missing
        // value or one out of range is level -1, never an index into the map.
        if (!std::isnan(v) && v >= 0 && v < (double)var.nraw && map && map[i]) lev = map[i][(int32_t)v];
        x->levix[i] = lev;
        if (lev < 0) s |= levelStatus(x, i);
    }
    if (s & ZOBS_UNUSABLE) return s;
    return s | zdesvals(x);
}

int32_t zlevmatch(const ZDESVAR* v, const char* text, int32_t len, char* key) {
    int32_t b = 0, e = len;
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    int32_t n = e - b;
    if (n == 0) return -1;
    int32_t w = v->keyw;
    zumovpad(text + b, (uint32_t)(n < w ? n : w), key, w);
    xupcase(key, n < w ? n : w);
    for (int32_t l = 0; l < v->nlev; ++l)
        if (v->levtext && v->levtext[l] && std::memcmp(v->levtext[l], key, (size_t)w) == 0) return l;
    return -2;
}

int32_t zobsreadv(ZDESCTX* x, double* resp, double* wgt, double* freq) {
    ZDESREC* d = x->design;
    if (!x->bind || !x->valbuf || readObs(x->bind->fmtget, x->valbuf) != 0) return readFailed();
    int32_t s = 0;
    double* vals = reinterpret_cast<double*>(x->valbuf);
    const double* slots = vals + d->ncontv;
    s |= respWeightFreq(x, slots, resp, wgt, freq);
    // Raw class values, then the formatted-value area.
    const char* raw = x->valbuf + 8 * (d->ncontv + x->nrespvar + 2);
    const char* fmt = x->valbuf + (x->state ? x->state->rdvfmt : 0);
    char* key = x->state ? x->state->rdvkey : nullptr;
    for (int32_t i = 0; i < d->nclass; ++i) {
        const ZDESVAR& v = d->classv[i];
        const ZVARDESC* vd = v.vdesc;
        int32_t rawlen = (!vd || vd->type != ZVT_CHAR) ? 8 : (vd->length + 7) / 8 * 8;
        int32_t fw = vd ? vd->fwidth : 16;
        int32_t lev = -1;
        if (vd && key) {
            bool blank = vd->type == ZVT_CHAR ? zuallchr(' ', raw, vd->length) != 0 : std::isnan(*reinterpret_cast<const double*>(raw));
            if (!blank) lev = zlevmatch(&v, fmt, fw, key);
        }
        if (lev == -2) ++x->nunseen;
        x->levix[i] = lev;
        if (lev < 0) s |= levelStatus(x, i);
        raw += rawlen;
        fmt += fw;
    }
    for (int32_t i = 0; i < d->ncontv; ++i) {
        if (missing(vals[i])) {
            s |= ZOBS_UNUSABLE;
        } else if (!(d->desflags & ZDF_ASREAD)) {
            const ZDESVAR& v = d->contv[i];
            vals[i] = v.halfw > 0 ? (vals[i] - v.midpt) / v.halfw : 0.0;
        }
    }
    if (s & ZOBS_UNUSABLE) return s;
    return s | zdesvals(x);
}

int32_t zrowbuild(ZDESCTX* x, const double*, const int32_t*, double* row, const char*, void*, const int32_t*, double**) {
    zdesrow(x, nullptr, nullptr, row);
    return 0;
}

int32_t zrowbuildm(ZDESCTX* x, const double*, const int32_t*, double* row, const char* effstat, void*, const int32_t*, double**) {
    ZDESREC* d = x->design;
    double* at = row;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        if (effstat && effstat[e] >= '2') continue;
        for (int32_t c = 0; c < d->meff[e].mencol; ++c) at[c] = 0.0;
        zdeseff(x, e, at);
        at += d->meff[e].mencol;
    }
    return 0;
}

namespace {

// Cached-row builder over all effects or the model's effects.
int32_t cached(ZDESCTX* x, const double* cont, const int32_t* lev, double* row, const char* effstat,
               const int32_t* nlev, double** rows, bool packed) {
    ZDESREC* d = x->design;
    double* at = row;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        if (packed && effstat && effstat[e] >= '2') continue;
        double v = 1.0;
        for (int32_t j = 0; j < m.mencont; ++j) v *= cont[m.mecontl[j]];
        if (m.menclass == 0) {
            at[0] = v;
            at += packed ? 1 : m.mencol;
            continue;
        }
        int64_t cell = 0;
        bool ok = true;
        for (int32_t j = 0; j < m.menclass; ++j) {
            int32_t l = lev[m.meclassl[j]], k = nlev[m.meclassl[j]];
            // A negative level (missing or unseen) has no cached row: its block is zero.
            if (l < 0 || l >= k) ok = false;
            cell = cell * k + (ok ? l : 0);
        }
        const double* src = (ok && rows && rows[e]) ? rows[e] + cell * m.mencol : nullptr;
        for (int32_t c = 0; c < m.mencol; ++c) at[c] = src ? (m.mencont ? src[c] * v : src[c]) : 0.0;
        at += m.mencol;
    }
    return 0;
}

}  // namespace

int32_t zrowcache(ZDESCTX* x, const double* cont, const int32_t* lev, double* row, const char*, void*, const int32_t* nlev, double** rows) {
    return cached(x, cont, lev, row, nullptr, nlev, rows, false);
}
int32_t zrowcachem(ZDESCTX* x, const double* cont, const int32_t* lev, double* row, const char* effstat, void*, const int32_t* nlev, double** rows) {
    return cached(x, cont, lev, row, effstat, nlev, rows, true);
}
