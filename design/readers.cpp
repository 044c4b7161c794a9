// Observation readers, design binding and design-row builders.
#include "design/readers.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "design/dalloc.h"
#include "design/desctx.h"
#include "design/desrow.h"
#include "design/lvobs.h"
#include "design/lvutil.h"
#include "fitting/setup.h"
#include "frame/state/zstate.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"
#include "zav/missing.h"

namespace {

// Move the current observation into the record buffer buf through a get request (the direct
// reader when the request already reads into buf); 0, or the host's failing status.
int readObs(ZGETREQ* req, void* buf) {
    if (!req) return ZST_NOOBS;
    if ((req->flags & ZGR_DIRECT) && req->reader && req->reader->read && (!buf || req->recbuf == buf))
        return req->reader->read(req);
    return XVGET(req, buf);
}

// A read that failed ends the pass: completion code 1008 (on a worker thread only recorded).
int32_t readFailed() {
    xsteprc(ZRC_READFAIL, 0);
    return ZOBS_READFAIL | ZOBS_UNUSABLE;
}

// A value no fit can use: missing, or an infinity.
bool missing(double v) { return !std::isfinite(v); }

// Copy the responses, the weight and the frequency from their slots behind the continuous
// values to the outputs given (weight and frequency only when the design has them).
void copyRespWeightFreq(const ZDESCTX* x, const double* slots, double* resp, double* wgt, double* freq) {
    if (resp)
        for (int32_t r = 0; r < x->nrespvar; ++r) resp[r] = slots[r];
    if (wgt && x->wgtvar) *wgt = slots[x->nrespvar];
    if (freq && x->freqvar) *freq = zfreqfit(slots[x->nrespvar + 1]);
}

// Status bits of the responses, weight and frequency of the outputs given.
int32_t respWeightFreqStatus(const ZDESCTX* x, const double* slots, bool resp, bool wgt, bool freq) {
    int32_t s = 0;
    if (resp)
        for (int32_t r = 0; r < x->nrespvar; ++r)
            if (missing(slots[r])) s |= (r == 0 && x->clstarget < 0) ? ZOBS_TARGET : ZOBS_UNUSABLE;
    double w = slots[x->nrespvar], f = slots[x->nrespvar + 1];
    if (wgt && x->wgtvar && (missing(w) || !(w > 0))) s |= ZOBS_WEIGHT;
    if (freq && x->freqvar && zfreqfit(f) == 0) s |= ZOBS_WEIGHT;
    return s;
}

// Responses, weight and frequency: copied to the outputs given, with their status bits.
int32_t respWeightFreq(ZDESCTX* x, const double* slots, double* resp, double* wgt, double* freq) {
    copyRespWeightFreq(x, slots, resp, wgt, freq);
    return respWeightFreqStatus(x, slots, resp, wgt, freq);
}

// Whether the formatted text of a numeric value (left-justified, n characters) is that of a
// missing value: one character, the MISSING option's character, '.', '_' or a letter. Asked only
// for a value the catalog does not hold, so a level whose text is one such character stays a
// level.
bool missingText(const char* t, int32_t n) {
    if (n != 1) return false;
    char c = t[0];
    if (c == '.' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    char buf[8];
    int len = (int)sizeof buf;
    return xoptget("MISSING", 0, buf, &len, ztaskhandle()) >= 0 && len >= 1 && buf[0] == c;
}

// Whether the bound data source has a design variable (a null descriptor: it has not).
bool present(const ZDESVAR* v) { return v && v->vdesc; }

// The values of the design's variables that the bound data set lacks, set before every read: the
// value buffer is shared by the records of every data source, so a value preset when a request was
// declared may since have been overwritten. Responses are missing, the frequency 1; class values
// missing level numbers (preindexed) or blank texts of width 16 (formatted).
void presetAbsent(ZDESCTX* x, bool formatted) {
    ZDESREC* d = x->design;
    if (!x->valbuf) return;
    double* slots = reinterpret_cast<double*>(x->valbuf) + d->ncontv;
    for (int32_t r = 0; r < x->nrespvar; ++r)
        if (!present(&x->respvar[r])) slots[r] = zavmiss::value('.');
    if (x->freqvar && !present(x->freqvar)) slots[x->nrespvar + 1] = 1.0;
    char* cls = x->valbuf + 8 * ((int64_t)d->ncontv + x->nrespvar + 2);
    for (int32_t i = 0; i < d->nclass; ++i) {
        const ZDESVAR& v = d->classv[i];
        if (!formatted) {
            if (!present(&v)) reinterpret_cast<double*>(cls)[i] = zavmiss::value('.');
            continue;
        }
        int32_t w = v.vdesc ? v.vdesc->fwidth : 16;
        if (!present(&v)) std::memset(cls, ' ', (size_t)w);
        cls += w;
    }
}

int32_t levelStatus(ZDESCTX* x, int32_t i) { return i == x->clstarget ? ZOBS_TARGET : ZOBS_UNUSABLE; }

// The per-effect current values of the observation, with its status. They are taken for an
// unusable observation too, so that an effect with a missing or unseen level has no cell and a row
// built for it writes nothing there (rather than the previous observation's cell).
int32_t effectValues(ZDESCTX* x, int32_t s) {
    int32_t v = zdesvals(x);
    return (s & ZOBS_UNUSABLE) ? s : s | v;
}

}  // namespace

bool zlevelscounted(const ZSTATE* st) { return !st->catalog && st->desctx.design && st->desctx.design->nclass > 0; }

void zrdrinit(ZSTATE* st) {
    if (zlevelscounted(st)) st->rdobs = reinterpret_cast<void*>(&zobsreadl);
    else st->rdobs = reinterpret_cast<void*>(st->preindexed ? &zobsread : &zobsreadf);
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
    presetAbsent(x, false);
    if (!x->bind || readObs(x->bind->fmtget, x->valbuf) != 0) return readFailed();
    int32_t s = 0;
    if (zuanynotfinite(x->contval, d->ncontv)) s |= ZOBS_UNUSABLE;
    const double* slots = x->contval + d->ncontv;
    s |= respWeightFreq(x, slots, resp, wgt, freq);
    const double* cls = slots + x->nrespvar + 2;
    int32_t** map = x->state ? x->state->clsmap : nullptr;
    for (int32_t i = 0; i < d->nclass; ++i) {
        double v = cls[i];
        const ZDESVAR& var = d->classv[i];
        const int32_t lev = zlevofcode(v, var.nraw, map ? map[i] : nullptr);
        x->levix[i] = lev;
        if (lev < 0) s |= levelStatus(x, i);
    }
    return effectValues(x, s);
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

int32_t zobsreadf(ZDESCTX* x, double* resp, double* wgt, double* freq) {
    ZDESREC* d = x->design;
    presetAbsent(x, true);
    if (!x->bind || readObs(x->bind->fmtget, x->valbuf) != 0) return readFailed();
    int32_t s = 0;
    if (zuanynotfinite(x->contval, d->ncontv)) s |= ZOBS_UNUSABLE;
    const double* slots = x->contval + d->ncontv;
    s |= respWeightFreq(x, slots, resp, wgt, freq);
    ZSTATE* st = x->state;
    char* text = reinterpret_cast<char*>(const_cast<double*>(slots + x->nrespvar + 2));
    for (int32_t i = 0; i < d->nclass; ++i) {
        const ZDESVAR& v = d->classv[i];
        const ZVARDESC* vd = v.vdesc;
        int32_t fw = vd ? vd->fwidth : 16;
        int32_t lev = -1;
        if (present(&v) && st && st->clshash && st->clshash[i] && st->rdvkey) {
            int32_t n = 0;
            zujustify(text, fw, 'l', &n, nullptr);
            if (n > 0) {
                // The key: the value's non-blank part, cut to the key width and upper-cased,
                // blank-padded in the scratch buffer (a field narrower than the key is not read
                // past its end).
                int32_t kw = st->clskeyw[i];
                n = std::min(n, kw);
                zumovpad(text, (uint32_t)n, st->rdvkey, kw);
                xupcase(st->rdvkey, n);
                int num = zlvfind(static_cast<const ZLVHTAB*>(st->clshash[i]), st->rdvkey, kw);
                if (num < 0 && !(vd->type == ZVT_NUM && missingText(text, n))) {
                    lev = -2;   // a value the training data never had
                    ++x->nunseen;
                } else if (num >= 0 && num < v.nraw && st->clsmap && st->clsmap[i]) {
                    lev = st->clsmap[i][num];
                }
            }
        }
        x->levix[i] = lev;
        if (lev < 0) s |= levelStatus(x, i);
        text += fw;
    }
    return effectValues(x, s);
}

namespace {

// Declare the record of zrdropen on the bound data set: sized (the value buffer grows when it is
// too small) and laid out as continuous values, responses, weight and frequency slots, raw class
// values, then the formatted-value area. False when the host refuses the request.
bool declareRecord(ZDESCTX* x) {
    ZDESREC* d = x->design;
    ZSTATE* st = x->state;
    ZDESBIND* b = x->bind;
    ZDATASET* ds = b->ds;
    int64_t size = 8 * ((int64_t)d->ncontv + x->nrespvar) + 16;
    for (int32_t i = 0; i < d->nclass; ++i) {
        ZVARDESC* vd = d->classv[i].vdesc;
        if (present(&d->classv[i]) && vd->number > 0) {
            int32_t num = vd->number;
            xfmtres(ds, 'F', &num, 1);
        }
        size += (!vd || vd->type != ZVT_CHAR) ? 8 : ((int64_t)vd->length + 7) / 8 * 8;
        size += vd ? std::max(vd->fwidth, 0) : 16;
    }
    if (size > INT32_MAX) {
        xsteprc(ZRC_NOMEM, 0);
        return false;
    }
    if (size > st->rdvsize) {
        // Every request reads into the buffer it is handed, so the old buffer can go.
        ZALLOC* a = b->alloc ? b->alloc : zav_host->galloc;
        char* buf = static_cast<char*>(zdalloc(a, size, ZA_ZERO));
        if (!buf) return false;
        if (st->rdvsize > 0) zdfree(a, x->valbuf);
        x->valbuf = buf;
        x->contval = reinterpret_cast<double*>(buf);
        b->fmtbuf = buf;
        st->rdvsize = (int32_t)size;
    }
    ZGETREQ* req = nullptr;
    int rc = xvgeti(ds, d->ncontv + x->nrespvar + 2 * d->nclass + 2, &req);
    if (rc != 0 || !req) {
        if (rc != 0) xrcmsg(0, rc);
        return false;
    }
    int64_t off = 0;
    bool ok = true;
    auto def = [&](const ZDESVAR* v, int len, int kind) {
        if (!present(v) || v->vdesc->number <= 0) return;
        int st2 = xvgetd(req, v->vdesc->number, off, nullptr, len, kind, 0, 0);
        if (st2 != 0) {
            xrcmsg(0, st2);
            ok = false;
        }
    };
    for (int32_t i = 0; i < d->ncontv; ++i, off += 8) def(&d->contv[i], 8, ZGK_NUM);
    for (int32_t r = 0; r < x->nrespvar; ++r, off += 8) def(&x->respvar[r], 8, ZGK_NUM);
    def(x->wgtvar, 8, ZGK_NUM);
    off += 8;
    def(x->freqvar, 8, ZGK_NUM);
    off += 8;
    for (int32_t i = 0; i < d->nclass; ++i) {
        const ZDESVAR& v = d->classv[i];
        const ZVARDESC* vd = v.vdesc;
        bool ch = vd && vd->type == ZVT_CHAR;
        def(&v, ch ? vd->length : 8, ch ? ZGK_CHAR : ZGK_NUM);
        off += ch ? ((int64_t)vd->length + 7) / 8 * 8 : 8;
    }
    st->rdvfmt = (int32_t)off;
    for (int32_t i = 0; i < d->nclass; ++i) {
        const ZVARDESC* vd = d->classv[i].vdesc;
        int32_t w = vd ? vd->fwidth : 16;
        def(&d->classv[i], w, ZGK_FMT);
        off += w;
    }
    xvgete(req);
    b->fmtget = req;
    return ok;
}

// The raw-value and formatted areas of absent class variables, set before every read of the
// secondary record: a missing raw value and 16 blanks.
void presetAbsentRaw(ZDESCTX* x) {
    ZDESREC* d = x->design;
    char* raw = x->valbuf + 8 * ((int64_t)d->ncontv + x->nrespvar + 2);
    char* fmt = x->valbuf + (x->state ? x->state->rdvfmt : 0);
    for (int32_t i = 0; i < d->nclass; ++i) {
        const ZDESVAR& v = d->classv[i];
        const ZVARDESC* vd = v.vdesc;
        int32_t rawlen = (!vd || vd->type != ZVT_CHAR) ? 8 : (vd->length + 7) / 8 * 8;
        int32_t fw = vd ? vd->fwidth : 16;
        if (!present(&v)) {
            double m = zavmiss::value('.');
            std::memcpy(raw, &m, 8);
            std::memset(fmt, ' ', (size_t)fw);
        }
        raw += rawlen;
        fmt += fw;
    }
}

}  // namespace

int zrdropen(ZDESCTX* x, const char* letters, ...) {
    double* yout = nullptr;
    double* wout = nullptr;
    double* fout = nullptr;
    va_list ap;
    va_start(ap, letters);
    for (const char* p = letters; p && *p; ++p) {
        switch (*p) {
        case 'c':
        case 'z':
            (void)va_arg(ap, void*);
            break;
        case 'y':
            yout = va_arg(ap, double*);
            break;
        case 'w':
            wout = va_arg(ap, double*);
            break;
        case 'f':
            fout = va_arg(ap, double*);
            break;
        default:
            break;
        }
    }
    va_end(ap);
    ZDESBIND* b = x->bind;
    if (!b || !x->state) return 0;
    if (!b->fmtget && (!b->ds || !declareRecord(x))) return 0;
    ZDESREC* d = x->design;
    double* slots = reinterpret_cast<double*>(x->valbuf) + d->ncontv;
    for (int32_t r = 0; r < x->nrespvar; ++r)
        if (!present(&x->respvar[r])) slots[r] = zavmiss::value('.');
    if (x->freqvar && !present(x->freqvar)) slots[x->nrespvar + 1] = 1.0;
    presetAbsentRaw(x);
    if (readObs(b->fmtget, x->valbuf) != 0) return 0;
    copyRespWeightFreq(x, slots, yout, wout, fout);
    return 1;
}

int32_t zobsreadv(ZDESCTX* x, double* resp, double* wgt, double* freq) {
    ZDESREC* d = x->design;
    if (!x->valbuf || zrdropen(x, "zcywf", x->contval, x, resp, wgt, freq) != 1) return readFailed();
    double* vals = reinterpret_cast<double*>(x->valbuf);
    const double* slots = vals + d->ncontv;
    int32_t s = respWeightFreqStatus(x, slots, resp, wgt, freq);
    // Raw class values, then the formatted-value area.
    const char* raw = x->valbuf + 8 * (d->ncontv + x->nrespvar + 2);
    const char* fmt = x->valbuf + x->state->rdvfmt;
    char* key = x->state->rdvkey;
    for (int32_t i = 0; i < d->nclass; ++i) {
        const ZDESVAR& v = d->classv[i];
        const ZVARDESC* vd = v.vdesc;
        int32_t rawlen = (!vd || vd->type != ZVT_CHAR) ? 8 : (vd->length + 7) / 8 * 8;
        int32_t fw = vd ? vd->fwidth : 16;
        int32_t lev = -1;
        if (vd && key) {
            bool blank = vd->type == ZVT_CHAR ? zuallchr(' ', raw, vd->length) != 0 : !std::isfinite(*reinterpret_cast<const double*>(raw));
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
    return effectValues(x, s);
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

int32_t zobsreadl(ZDESCTX* x, double* resp, double* wgt, double* freq) {
    ZDESREC* d = x->design;
    const int32_t zl = zlevobs(x, resp, wgt, freq);
    int32_t s = zl & (ZOBS_WEIGHT | ZOBS_TARGET);
    if (zl & (ZLO_CONT | ZLO_CELL)) s |= ZOBS_UNUSABLE;
    for (int32_t i = 0; i < d->nclass; ++i) {
        const ZDESVAR& v = d->classv[i];
        if (!present(&v) || x->levix[i] >= 0) continue;
        // A value that is neither missing nor blank is a level the training data never had.
        int32_t n = 0;
        zujustify(x->fmtbuf[i], v.keyw, 'l', &n, nullptr);
        if (n > 0 && !(v.vdesc->type == ZVT_NUM && missingText(x->fmtbuf[i], n))) {
            x->levix[i] = -2;
            ++x->nunseen;
        }
        s |= levelStatus(x, i);
    }
    if (freq && x->freqvar && !(s & ZOBS_WEIGHT)) *freq = zfreqfit(*freq);
    return s;
}
