// The observation source of the design context and the levelize context's callbacks.
#include "design/obssrc.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "design/dalloc.h"
#include "design/desctx.h"
#include "design/lvobs.h"
#include "design/lvtypes.h"
#include "zav/calls.h"
#include "zav/missing.h"

namespace {

// Slot kinds of the design context's records.
enum Slot { S_CONT, S_RESP, S_FMT, S_WGT, S_FREQ, S_RAW };

// Whether a design variable has a descriptor in the bound data source.
bool has(const ZDESVAR* v) { return v && v->vdesc && v->vdesc->number > 0; }

// Walk the slots of the plain or formatted record in order: f(kind, index, variable, offset,
// length, defined). Returns the record's size.
template <class F>
int64_t walkRecord(const ZDESCTX* x, bool formatted, F&& f) {
    // defineRecord and zobsget both take their offsets from this walk, so a layout change made
    // here reaches both. With 2 continuous variables, 1 response and 1 numeric class variable of
    // key width 16, the formatted record has its text at 24, weight at 40, frequency at 48 and raw
    // value at 56, 64 bytes in all; the plain one has 48.
    const ZDESREC* d = x->design;
    int64_t off = 0;
    for (int32_t i = 0; i < d->ncontv; ++i, off += 8) f(S_CONT, i, &d->contv[i], off, 8, has(&d->contv[i]));
    for (int32_t r = 0; r < x->nrespvar; ++r, off += 8) {
        const ZDESVAR* v = &x->respvar[r];
        // A character response keeps its slot but is reported as undefined, so the later offsets
        // do not depend on the response's type.
        f(S_RESP, r, v, off, 8, has(v) && v->vdesc->type == ZVT_NUM);
    }
    if (formatted)
        for (int32_t i = 0; i < d->nclass; ++i) {
            const ZDESVAR* v = &d->classv[i];
            if (!has(v)) continue;
            f(S_FMT, i, v, off, v->keyw, true);
            off += v->keyw;
        }
    // Weight and frequency keep their 8 bytes even when the design has neither.
    f(S_WGT, 0, x->wgtvar, off, 8, has(x->wgtvar));
    off += 8;
    f(S_FREQ, 0, x->freqvar, off, 8, has(x->freqvar));
    off += 8;
    for (int32_t i = 0; i < d->nclass; ++i) {
        const ZDESVAR* v = &d->classv[i];
        if (!has(v)) continue;
        int32_t len = v->vdesc->type == ZVT_NUM ? 8 : v->vdesc->length;
        // Raw texts are not padded to a multiple of 8, so later numbers may be unaligned; readers
        // must copy them out with memcpy.
        f(S_RAW, i, v, off, len, true);
        off += len;
    }
    return off;
}

// The width a variable displays with: its formatted width when it has a format or an informat,
// else its default width.
int32_t displayWidth(const ZVARDESC* vd) {
    return vd->fmtlen > 0 || vd->infmtlen > 0 ? vd->fwidth : vd->dwidth;
}

// The key-width warning of a class variable, once.
void keyWidthWarning(ZDESVAR* v) {
    if (v->kwwarned || displayWidth(v->vdesc) <= v->keyw) return;
    // A variable's own message replaces the default only when both its set and its number are
    // nonzero.
    int set = v->kwmsgset && v->kwmsgnum ? v->kwmsgset : 172;
    int num = v->kwmsgset && v->kwmsgnum ? v->kwmsgnum : 14;
    xmsgn(set, num, (int)v->vdesc->namelen, v->vdesc->name, (int)v->keyw);
    v->kwwarned = 1;
}

// Define one get request of the design context (formatted or plain) with its record buffer. The
// buffer's undefined response slots hold the missing value. False when the host refuses.
bool defineRecord(ZDESCTX* x, bool formatted) {
    ZDESBIND* b = x->bind;
    ZALLOC* a = b->alloc ? b->alloc : zav_host->galloc;
    ZGETREQ*& req = formatted ? b->fmtget : b->plainget;
    void*& buf = formatted ? b->fmtbuf : b->plainbuf;
    int64_t size = walkRecord(x, formatted, [](int, int32_t, const ZDESVAR*, int64_t, int32_t, bool) {});
    // The catalog path's value buffer is the context's, never this routine's to free.
    if (buf && buf != x->valbuf) zdfree(a, buf);
    // An empty record still gets 8 bytes, so a null buffer means only that the allocation failed.
    buf = zdalloc(a, size > 0 ? size : 8, ZA_ZERO);
    // The request is cleared before anything can fail, so a refused definition leaves it null and
    // zobsbuf tries again on the next fetch.
    req = nullptr;
    if (!buf) return false;
    const ZDESREC* d = x->design;
    // The count allows for each field that could be defined, a class variable taking two in the
    // formatted record. It relies on nwgtvar, which zobsget sets before it gets here.
    int count = x->nrespvar + x->nwgtvar + d->ncontv + (formatted ? 2 : 1) * d->nclass + 2;
    ZGETREQ* r = nullptr;
    int rc = xvgeti(b->ds, count, &r);
    if (rc != 0 || !r) {
        if (rc != 0) xrcmsg(0, rc);
        return false;
    }
    char* base = static_cast<char*>(buf);
    walkRecord(x, formatted, [&](int kind, int32_t, const ZDESVAR* v, int64_t off, int32_t len, bool defined) {
        if (!defined) {
            if (kind == S_RESP) {
                // No field is defined over this slot, so the value set once here is what zobsget
                // delivers; the zeroed buffer alone would read as a response of 0.
                double m = zavmiss::value('.');
                std::memcpy(base + off, &m, 8);
            }
            return;
        }
        int gk = kind == S_FMT ? ZGK_FMT : ZGK_RAW;
        if (kind == S_FMT) {
            int32_t num = v->vdesc->number;
            xfmtres(b->ds, 'F', &num, 1);
        }
        int st = xvgetd(r, v->vdesc->number, off, nullptr, len, gk, 0, 0);
        if (st != 0) xrcmsg(0, st);
    });
    xvgete(r);
    req = r;
    return true;
}

// Define the requests the binding lacks (zobsbuf), and give the key-width warnings.
void zobsbuf(ZDESCTX* x, bool formatted) {
    ZDESBIND* b = x->bind;
    // A request belongs to the data set it was made for, so binding another one makes it stale and
    // has it defined anew.
    auto stale = [&](ZGETREQ* r) { return !r || r->ds != b->ds; };
    if (formatted && stale(b->fmtget)) defineRecord(x, true);
    if (stale(b->plainget)) defineRecord(x, false);
    ZDESREC* d = x->design;
    for (int32_t i = 0; i < d->nclass; ++i) {
        ZDESVAR* v = &d->classv[i];
        // A character variable is checked only when formatted values are asked for, a numeric one
        // in both cases.
        if (has(v) && (formatted || v->vdesc->type == ZVT_NUM)) keyWidthWarning(v);
    }
}

}  // namespace

int32_t zobsbeg(ZDESCTX* x) {
    ZIOREC io{};
    io.ds = x->bind ? x->bind->ds : nullptr;
    io.mode = 1;
    if (io.ds) xorewind(&io);
    return 0;
}

int32_t zobsbegv(ZDESCTX* x) {
    if (!x->bind || !x->bind->ds) return 1;
    return xomode(x->bind->ds, ZOM_READ) != 0 ? 1 : 0;
}

int32_t zobsnext(ZDESCTX* x) {
    ZIOREC io{};
    io.ds = x->bind ? x->bind->ds : nullptr;
    io.mode = 11;
    // xonext reports success as 0, which is turned round here; xoreadstep in zobsnextv already
    // gives nonzero for success.
    return io.ds && xonext(&io) == 0 ? 1 : 0;
}

int32_t zobsnextv(ZDESCTX* x) {
    if (!x->bind || !x->bind->ds) return 0;
    ZIOREC io{};
    io.ds = x->bind->ds;
    return xoreadstep(&io) ? 1 : 0;
}

int32_t zobsget(ZDESCTX* x, const char* letters, ...) {
    double* z = nullptr;
    double* y = nullptr;
    double* w = nullptr;
    double* f = nullptr;
    char** c = nullptr;
    double* u = nullptr;
    ZLVCHR* bb = nullptr;
    bool wantc = false, wantu = false, wantb = false;
    va_list ap;
    va_start(ap, letters);
    // The arguments are taken in the order of the letters, so the two must agree in order and
    // type. An unknown letter takes no argument.
    for (const char* p = letters; p && *p; ++p) {
        switch (*p) {
        case 'z': z = va_arg(ap, double*); break;
        case 'y': y = va_arg(ap, double*); break;
        case 'w': w = va_arg(ap, double*); break;
        case 'f': f = va_arg(ap, double*); break;
        case 'c': c = va_arg(ap, char**); wantc = true; break;
        case 'u': u = va_arg(ap, double*); wantu = true; break;
        case 'b': bb = va_arg(ap, ZLVCHR*); wantb = true; break;
        default: break;
        }
    }
    va_end(ap);
    // Letter c selects the formatted record even with a null pointer, and the context's fetch flag
    // selects it without the letter.
    const bool formatted = wantc || x->fetchfmt;
    x->nwgtvar = x->wgtvar ? 1 : 0;
    ZDESBIND* b = x->bind;
    if (!b || !b->ds) return 1;
    ZGETREQ* req = formatted ? b->fmtget : b->plainget;
    if (!req || req->ds != b->ds) {
        zobsbuf(x, formatted);
        req = formatted ? b->fmtget : b->plainget;
        if (!req) return 1;
    }
    char* buf = static_cast<char*>(formatted ? b->fmtbuf : b->plainbuf);
    // The direct reader gets no buffer argument, so the record's address has to be in the request
    // before the call.
    if ((req->flags & ZGR_DIRECT) && req->reader && req->reader->read) {
        req->recbuf = buf;
        req->reader->read(req);
    } else {
        XVGET(req, buf);
    }
    // These count numeric and character class variables separately and advance even when an output
    // is null. For character, numeric, character, u[0] is the second variable and b[0] and b[1]
    // are the first and third. Variables without a descriptor are not counted, whereas c is
    // indexed by the class variable's own number.
    int32_t nu = 0, nb = 0;
    walkRecord(x, formatted, [&](int kind, int32_t i, const ZDESVAR* v, int64_t off, int32_t len, bool defined) {
        const char* at = buf + off;
        switch (kind) {
        case S_CONT:
            // An absent continuous variable leaves the caller's z[i] as it was; an absent response
            // delivers the missing value preset in the buffer.
            if (z && defined) std::memcpy(&z[i], at, 8);
            break;
        case S_RESP:
            if (y) std::memcpy(&y[i], at, 8);
            break;
        case S_FMT:
            if (c && c[i]) std::memcpy(c[i], at, (size_t)len);
            break;
        case S_WGT:
            if (w && x->wgtvar) {
                // Any NaN weight becomes the ordinary missing value, so callers see a single form
                // of it.
                double v8;
                std::memcpy(&v8, at, 8);
                *w = defined && !std::isnan(v8) ? v8 : zavmiss::value('.');
            }
            break;
        case S_FREQ:
            // The frequency is passed on as read; truncating or rejecting it is left to the
            // caller.
            if (f && x->freqvar) std::memcpy(f, at, 8);
            break;
        case S_RAW:
            if (!wantu && !wantb) break;
            if (v->vdesc->type == ZVT_NUM) {
                if (u) std::memcpy(&u[nu], at, 8);
                ++nu;
            } else {
                if (bb && bb[nb].buf) std::memcpy(bb[nb].buf, at, (size_t)len);
                ++nb;
            }
            break;
        default:
            break;
        }
    });
    return 1;
}

int32_t zlevcbc(ZDESCTX* x, double* resp) {
    int32_t s = zlevobs(x, resp, nullptr, nullptr);
    // A weight, design or response bit rejects the observation outright, and otherwise the cell
    // bit decides. zlevcbu applies the same test but asks for the weight in place of the
    // responses.
    if (s & (ZLO_WEIGHT | ZLO_DESIGN | ZLO_RESP)) return 0;
    return (s & ZLO_CELL) ? 0 : 1;
}

int32_t zlevcbu(ZDESCTX* x, double* wgt) {
    int32_t s = zlevobs(x, nullptr, wgt, nullptr);
    if (s & (ZLO_WEIGHT | ZLO_DESIGN | ZLO_RESP)) return 0;
    return (s & ZLO_CELL) ? 0 : 1;
}

int32_t zdcbeg(ZDESCTX* x) { return reinterpret_cast<ZOBSBEG>(x->obsbeg)(x); }
int32_t zdcnext(ZDESCTX* x) { return reinterpret_cast<ZOBSNEXT>(x->obsnext)(x); }
ZOBSGET zdcget(ZDESCTX* x) {
    // The fetch slot is filled with zobsget on first use and then kept, so a routine already set
    // there wins. The start and next slots have no such default and must be set before zdcbeg and
    // zdcnext are called.
    if (!x->obsget) xmkcb(reinterpret_cast<void*>(&zobsget), &x->obsget, ztaskhandle(), zav_module);
    return reinterpret_cast<ZOBSGET>(x->obsget);
}

int32_t zlvtbeg(ZLVTCTX* c) {
    // The flag is handed on before the start routine runs, so that routine already sees which
    // record the pass will use.
    c->desctx->fetchfmt = (uint8_t)c->fetchfmt;
    return zdcbeg(c->desctx);
}

int32_t zlvtnext(ZLVTCTX* c) { return zdcnext(c->desctx); }

int32_t zlvtget(ZLVTCTX* c, ZDESREC* d) {
    ZDESCTX* x = c->desctx;
    ZOBSGET get = zdcget(x);
    x->fetchfmt = (uint8_t)c->fetchfmt;   // the pass asks for formatted values only when it needs them
    // One transfer serves the values and the frequency.
    if (d->freqv) {
        // The letters and the arguments behind them must stay in step: z, then c when formatted,
        // u, b and f. The frequency goes straight into the design record.
        if (c->fetchfmt) return get(x, "zcubf", c->contvals, c->fmtvals, c->numvals, c->chrvals, &d->desfreqval);
        return get(x, "zubf", c->contvals, c->numvals, c->chrvals, &d->desfreqval);
    }
    if (c->fetchfmt) return get(x, "zcub", c->contvals, c->fmtvals, c->numvals, c->chrvals);
    return get(x, "zub", c->contvals, c->numvals, c->chrvals);
}
