// The format pool of the levelize threads: zfmtpool, zfmtval, zfmtfree.
#include "design/fmtpool.h"

#include <algorithm>
#include <cstring>

#include "design/lvtypes.h"
#include "zav/calls.h"

namespace {

// Builds a pool of per-thread records that turn raw numeric or character values into formatted
// text in the session encoding. zfmtpool sets up the shared column arrays, then gives each record
// its own formatters and buffers; zfmtval runs one value through one record, and zfmtfree takes it
// all down. Formatter parameters, converters and buffers are written during conversion, so a
// record must serve one thread at a time, while zfmtval only reads the pool header. The caller
// puts the raw value in the record before zfmtval and finds the text in out, with its byte length
// in outlen.
constexpr int kUtf16 = 25;           // the encoding id of 16-bit text
constexpr int32_t kDisplay = 16;     // the width of the text a numeric value is handed back in
constexpr int ZST_FMTSHORT = (int)0x803FE816;   // formatter: a shorter form was written

// Bytes of the output area: the widest output converted (4 bytes a unit at most) and its padding.
int32_t outArea(const ZFMTPOOL* h) { return 4 * h->maxfmtw + h->maxdisp; }

// Release what the pool made: the formatters of every thread, the converters, the variables'
// formatter fields (their ordinary formats restored), the extension and the pool.
void release(ZFMTPOOL* h) {
    // Also runs on a half-built pool, which is why arrays, formatters and converters are tested
    // for null before use.
    VQNLS* nls = h->nls;
    for (int32_t t = 0; t < h->nthr && h->recs; ++t) {
        ZFMTREC& r = h->recs[t];
        for (int32_t v = 0; v < h->nvar && r.fmts; ++v) {
            if (!r.fmts[v]) continue;
            xfmtdel(r.fmts[v]);
            r.fmts[v] = nullptr;
        }
        if (nls && r.outconv) nls->ops->nlsConvFree(nls, r.outconv);
        if (nls && r.inconv) nls->ops->nlsConvFree(nls, r.inconv);
        r.outconv = r.inconv = nullptr;
    }
    if (h->fmtext) {
        for (int32_t v = 0; v < h->nvar && h->varnums; ++v) {
            ZVARDESC* vd = nullptr;
            if (h->varnums[v] < 1 || xvname(h->reader, h->varnums[v], &vd) != 0 || !vd) continue;
            // The field can still point at a formatter deleted in the loop above, so it is cleared
            // before xfmtres restores the ordinary format.
            vd->formatter = nullptr;
            int32_t num = h->varnums[v];
            xfmtres(h->reader, 'F', &num, 1);
        }
        // The object's free function is reached through the extension's own table, so this must
        // come before the unload.
        if (h->fmtobj) reinterpret_cast<int (*)(void*)>(h->fmtext[VQEFMT_SLOT_OBJFREE])(h->fmtobj);
        vqExtensionUnload(h->fmtext);
    }
    // The header and its arrays were allocated from this pool, so it goes last and h is dead
    // afterwards.
    poolDestroy(h->pool);
}

}  // namespace

// Returns null on failure with status 2 for bad arguments, 3 when the session encoding can't be
// read and 1 for other failures; status is 0 on success. formatWidth makes a column's display
// width its format width when that is positive, otherwise it is kDisplay.
ZFMTPOOL* zfmtpool(ZDATASET* reader, const int32_t* varnums, int32_t n, int32_t t, int32_t* status,
                   bool formatWidth) {
    *status = 2;
    if (!varnums || n < 1 || t < 1) return nullptr;
    *status = 1;
    VQTOOLKIT* tk = ztoolkit();
    VQPOOLSPEC spec{0x80000000u, 0, 0};
    VQPOOL* pool = vqPoolCreate(tk, &spec, nullptr, "Format pool");
    if (!pool) return nullptr;
    // Memory is requested zeroed because release tells what was built by non-null pointers and
    // non-zero variable numbers.
    auto zalloc = [&](int64_t bytes) { return poolAlloc(pool, (size_t)(bytes > 0 ? bytes : 8), VQPOOL_ZERO); };
    auto* h = static_cast<ZFMTPOOL*>(zalloc(sizeof(ZFMTPOOL)));
    if (!h) {
        poolDestroy(pool);
        return nullptr;
    }
    h->pool = pool;
    h->reader = reader;
    h->nthr = t;
    h->nvar = n;
    h->types = static_cast<int32_t*>(zalloc(4 * (int64_t)n));
    h->dispw = static_cast<int32_t*>(zalloc(4 * (int64_t)n));
    h->fmtw = static_cast<int32_t*>(zalloc(4 * (int64_t)n));
    h->decs = static_cast<int32_t*>(zalloc(4 * (int64_t)n));
    h->varnums = static_cast<int32_t*>(zalloc(4 * (int64_t)n));
    h->recs = static_cast<ZFMTREC*>(zalloc((int64_t)sizeof(ZFMTREC) * t));
    auto fail = [&](int32_t st) {
        *status = st;
        release(h);
        return nullptr;
    };
    if (!h->types || !h->dispw || !h->fmtw || !h->decs || !h->varnums || !h->recs) return fail(1);
    h->nls = tk->nls;
    if (!h->nls) return fail(1);
    static const char16_t kEnc[] = u"VQNLS.OXA_SESSION_CEI";
    // The length leaves out the terminator: 44 bytes / 2 - 1 = 21 units.
    if (vqHostValue(tk, kEnc, (int)(sizeof kEnc / 2 - 1), 3, &h->sesenc, 8) != 0) return fail(3);
    h->fmtext = vqExtensionLoad(tk, u"vqefmt", 6, nullptr);
    if (!h->fmtext) return fail(1);
    using ObjNew = void* (*)(void**, ZLOCALE*);
    h->fmtobj = reinterpret_cast<ObjNew>(h->fmtext[VQEFMT_SLOT_OBJNEW])(h->fmtext, xlocale(0));
    if (!h->fmtobj) return fail(1);
    bool anychar = false;
    for (int32_t r = 0; r < t; ++r) {
        ZFMTREC& rec = h->recs[r];
        rec.hdr = h;
        rec.fmts = static_cast<ZFORMATTER**>(zalloc(8 * (int64_t)n));
        if (!rec.fmts) return fail(1);
        for (int32_t v = 0; v < n; ++v) {
            ZVARDESC* vd = nullptr;
            if (xvname(reader, varnums[v], &vd) != 0 || !vd) return fail(1);
            if (xfmtnew(ztaskhandle(), xlocale(0), reader, 'F', varnums[v], 1, 0, h->fmtext) != 0 || !vd->formatter)
                return fail(1);
            // Each pass makes a new formatter through the same descriptor field, so the pointer is
            // saved here before the next thread's pass replaces it.
            rec.fmts[v] = static_cast<ZFORMATTER*>(vd->formatter);
            // Column facts are the same for every thread, so only the first pass records them.
            if (r > 0) continue;
            h->types[v] = vd->type == ZVT_NUM ? 1 : 2;
            h->fmtw[v] = rec.fmts[v]->fmtw;
            h->dispw[v] = formatWidth && h->fmtw[v] > 0 ? h->fmtw[v] : kDisplay;
            h->decs[v] = rec.fmts[v]->fmtd;
            // Set only once the formatter exists; after a failure the later entries stay 0 and
            // release skips them.
            h->varnums[v] = varnums[v];
            h->maxdisp = std::max(h->maxdisp, h->dispw[v]);
            h->maxfmtw = std::max(h->maxfmtw, rec.fmts[v]->fmtw);
            if (vd->type != ZVT_NUM) {
                anychar = true;
                h->maxraw = std::max(h->maxraw, vd->length);
            }
        }
    }
    // Makes the wide buffer at least as long as the widest display. One numeric column with format
    // width 8 and display 16 gives maxfmtw 16 and an output area of 4 * 16 + 16 = 80 bytes.
    h->maxfmtw = std::max(h->maxfmtw, h->maxdisp);
    for (int32_t r = 0; r < t; ++r) {
        ZFMTREC& rec = h->recs[r];
        // One block holds the raw area of maxraw bytes followed by the output area, where out
        // points.
        rec.buf = static_cast<char*>(zalloc((int64_t)h->maxraw + outArea(h)));
        rec.out = rec.buf ? rec.buf + h->maxraw : nullptr;
        rec.wout = static_cast<char16_t*>(zalloc(2 * (int64_t)h->maxfmtw));
        if (anychar) rec.win = static_cast<char16_t*>(zalloc(2 * (int64_t)std::max(h->maxraw, h->maxfmtw)));
        if (!rec.buf || !rec.wout || (anychar && !rec.win)) return fail(1);
    }
    *status = 0;
    return h;
}

// Returns 0 on success, 1 without a pool or converter, 2 for a bad column index, 3 when formatting
// or widening fails and 4 when transcoding fails. Failures after the index check leave outlen at
// 0.
int32_t zfmtval(ZFMTREC* r, int32_t v) {
    ZFMTPOOL* h = r->hdr;
    if (!h) return 1;
    if (v < 0 || v >= h->nvar) return 2;
    r->outlen = 0;
    ZFORMATTER* f = r->fmts[v];
    VQNLS* nls = h->nls;
    // Converters are opened on first need, kept in the record for later values and closed by
    // release.
    if (f->outkind == 2 && !r->outconv && !(r->outconv = nls->ops->nlsConverter(nls, (int)h->sesenc))) return 1;
    if (f->inkind == 2 && h->types[v] == 2 && !r->inconv && !(r->inconv = nls->ops->nlsConverter(nls, (int)h->sesenc)))
        return 1;
    ZFMTPARM& p = f->parm;
    const int64_t cap = outArea(h);
    if (h->types[v] == 1) {
        p.in = &r->rawnum;
        p.inlen = 8;
        p.decimals = h->decs[v];
        if (f->outkind == 2) {
            p.width = h->fmtw[v];
            p.out = r->wout;
            p.outcap = h->maxfmtw;
            int st = f->format(f);
            if (st != 0 && st != ZST_FMTWIDTH && st != ZST_FMTSHORT) return 3;
            // Right-aligns the number: with display width 16 and 5 units written, 11 blanks go
            // first and the text starts at out + 11. Padding counts UTF-16 units, not transcoded
            // bytes.
            int64_t pad = h->dispw[v] - p.outlen;
            if (pad < 1) pad = 0;
            std::memset(r->out, ' ', (size_t)pad);
            int64_t need = 0;
            int cs = nls->ops->nlsTranscode(nls, kUtf16, r->wout, p.outlen * 2, r->outconv, &need, r->out + pad, cap - pad);
            // The padding never exceeds maxdisp, so at least 4 * maxfmtw bytes remain for the
            // text.
            if (cs != 0 && cs != VQ_SUBST) return 4;
            r->outlen = need + pad;
            return 0;
        }
        // Byte output needs no separate padding step here, as the formatter is given the display
        // width itself.
        p.width = h->dispw[v];
        p.out = r->out;
        p.outcap = cap;
        if (f->format(f) != 0) return 3;
        r->outlen = p.outlen;
        return 0;
    }
    // A character value is formatted in its format's width, so that a long value reaches the key
    // the way the host's reader gives it (leading blanks dropped before the key width cuts it).
    if (f->inkind == 2) {
        int64_t bytes = 0;
        // The capacity passed is in bytes, and so is the count returned; it is halved below
        // because inlen counts units for wide input.
        if (nls->ops->nlsToWide(nls, r->inconv, r->rawtext, r->rawlen, r->win,
                                2 * (int64_t)std::max(h->maxraw, h->maxfmtw), &bytes) != 0)
            return 3;
        p.in = r->win;
        p.inlen = bytes / 2;
    } else {
        p.in = r->rawtext;
        p.inlen = r->rawlen;
    }
    p.width = h->fmtw[v];
    p.decimals = 0;
    if (f->outkind == 2) {
        p.out = r->wout;
        p.outcap = h->maxfmtw;
        if (f->format(f) != 0) return 3;
        int64_t need = 0;
        int cs = nls->ops->nlsTranscode(nls, kUtf16, r->wout, p.outlen * 2, r->outconv, &need, r->out, cap);
        if (cs != 0 && cs != VQ_TOOSMALL && cs != VQ_SUBST) return 4;
        // A too-small result is accepted for character values, so the length is capped at the
        // output area's size.
        r->outlen = need < cap ? need : cap;
        return 0;
    }
    p.out = r->out;
    p.outcap = cap;
    if (f->format(f) != 0) return 3;
    r->outlen = p.outlen;
    return 0;
}

// Clears the caller's pointer before releasing, so a second call through the same handle does
// nothing.
void zfmtfree(ZFMTPOOL** hdr) {
    if (!hdr || !*hdr) return;
    ZFMTPOOL* h = *hdr;
    *hdr = nullptr;
    release(h);
}
