#include "frame/support/capture.h"

#include <cstring>

namespace {

constexpr int kUtf16le = 25;        // the encoding of journal lines
constexpr int kUtf8 = 20;
constexpr int kFallbackEnc = 62;    // when the session cannot say
constexpr int64_t kLogPiece = 8180; // units of one log line piece
constexpr int64_t kLogArea = 3 * kLogPiece + 1; // bytes of its converted form: UTF-8 takes up to
                                                 // 3 bytes a unit (a surrogate pair 4 for 2)
constexpr int64_t kCapArea = 1000;  // bytes of a line handed to the capture callback
constexpr int64_t kBytePiece = 999; // bytes of one piece of raw output

VQNLS* nls() { return zav_host->toolkit ? zav_host->toolkit->nls : nullptr; }

ZUCAPFLD* capf(ZSINK* s) { return reinterpret_cast<ZUCAPFLD*>(s->owner); }
ZULOGFLD* logf(ZSINK* s) { return reinterpret_cast<ZULOGFLD*>(s->owner); }

// The session's encoding id: the named host value, else the session transcoder's, else 62.
int sessionEncoding() {
    static const char16_t name[] = u"VQNLS.OXA_SESSION_CEI";
    int64_t v = 0;
    VQTOOLKIT* tk = ztoolkit();
    if (tk && vqHostValue(tk, name, (int)(sizeof name / 2 - 1), 3, &v, 8) == 0) return (int)v;
    if (tk && tk->ses) return tk->ses->encoding;
    return kFallbackEnc;
}

VQCONV* makeConverter(int enc) {
    VQNLS* n = nls();
    return n ? n->ops->nlsConverter(n, enc) : nullptr;
}

void releaseConverter(VQCONV* c) {
    VQNLS* n = nls();
    if (c && n) n->ops->nlsConvFree(n, c);
}

// Convert n 16-bit units with c into dest (cap bytes). The bytes written, or -1 when the
// converter refused the text or the destination was too small (*toosmall tells which).
int64_t convert(VQCONV* c, const char16_t* text, int64_t n, char* dest, int64_t cap, bool* toosmall) {
    *toosmall = false;
    VQNLS* nl = nls();
    if (!c || !nl) return -1;
    int64_t need = 0;
    int st = nl->ops->nlsTranscode(nl, kUtf16le, text, n * 2, c, &need, dest, cap);
    if (st == VQ_TOOSMALL) {
        *toosmall = true;
        return -1;
    }
    if (st != 0 && st != VQ_SUBST) return -1;
    return need;
}

// The low byte of each unit, for text that cannot be converted.
int64_t lowBytes(const char16_t* text, int64_t n, char* dest, int64_t cap) {
    int64_t k = n < cap ? n : cap;
    for (int64_t i = 0; i < k; ++i) dest[i] = (char)(text[i] & 0xFF);
    return k;
}

// Fill a sink's fixed part.
void sinkHead(ZSINK* s, int (*bytes)(ZSINK*, const char*, int64_t), int (*line)(ZSINK*, const char16_t*, int64_t, int)) {
    std::memset(s, 0, sizeof *s);
    std::memcpy(s->tag, "nevo", 4);
    s->house1 = &zunull;
    s->house2 = &zunull;
    s->bytes = bytes;
    s->line = line;
}

}  // namespace

int zunull() { return 0; }

int zucapline(ZSINK* s, const char16_t* text, int64_t n, int) {
    if (n <= 0) return 0;
    ZUCAPFLD* f = capf(s);
    bool toosmall = false;
    int64_t need = -1;
    if (f->conv) {
        VQNLS* nl = nls();
        int64_t k = 0;
        int st = nl ? nl->ops->nlsTranscode(nl, kUtf16le, text, n * 2, f->conv, &k, nullptr, 0) : VQ_BADARG;
        if (st == 0 || st == VQ_SUBST || st == VQ_TOOSMALL) need = k;
    }
    bool low = need < 0;
    if (low) need = n;
    if (f->buf8 && f->used + need + 1 <= f->cap) {
        char* at = f->buf8 + f->used;
        std::memset(at, 0, (size_t)(f->cap - f->used));
        int64_t got = low ? -1 : convert(f->conv, text, n, at, f->cap - f->used, &toosmall);
        if (got < 0) got = lowBytes(text, n, at, f->cap - f->used - 1);
        at[got] = '\n';
        f->used += got + 1;
        return 0;
    }
    char area[kCapArea];
    std::memset(area, 0, sizeof area);
    int64_t got = -1;
    if (!low) {
        // Convert as much of the line as the area holds.
        for (int64_t k = n; k > 0 && got < 0; k = toosmall ? k * 3 / 4 : 0) {
            got = convert(f->conv, text, k, area, kCapArea - 1, &toosmall);
            if (got < 0 && !toosmall) break;
        }
    }
    if (got < 0) got = lowBytes(text, n, area, kCapArea - 1);
    if (got > kCapArea - 1) got = kCapArea - 1;
    if (f->callback) f->callback(f->cbctx, area, got);
    return 0;
}

int zucapbytes(ZSINK* s, const char* bytes, int64_t n) {
    ZUCAPFLD* f = capf(s);
    if (n <= 0) return 0;
    if (f->buf8 && f->used + n <= f->cap) {
        std::memcpy(f->buf8 + f->used, bytes, (size_t)n);
        f->used += n;
    } else if (f->callback) {
        f->callback(f->cbctx, bytes, n);
    }
    return 0;
}

int zucapwide(ZSINK* s, const char16_t* text, int64_t n, int) {
    if (n <= 0) return 0;
    ZUCAPFLD* f = capf(s);
    if (f->buf16 && f->used + n + 2 <= f->cap) {
        std::memcpy(f->buf16 + f->used, text, (size_t)n * 2);
        f->buf16[f->used + n] = u'\r';
        f->buf16[f->used + n + 1] = u'\n';
        f->used += n + 2;
    } else if (f->callback) {
        f->callback(f->cbctx, reinterpret_cast<const char*>(text), n * 2);
    }
    return 0;
}

int zucapture(VQJOURNAL* j, void* buf, int64_t* inout, ZUCAPCB callback, void* ctx, int flags) {
    ZSINK s;
    bool wide = (flags & ZUCAP_WIDE) != 0;
    sinkHead(&s, &zucapbytes, wide ? &zucapwide : &zucapline);
    ZUCAPFLD* f = capf(&s);
    f->callback = callback;
    f->cbctx = ctx;
    f->cap = inout ? *inout : 0;
    f->used = 0;
    if (wide) {
        f->buf16 = static_cast<char16_t*>(buf);
    } else {
        f->buf8 = static_cast<char*>(buf);
        f->conv = makeConverter((flags & ZUCAP_UTF8) ? kUtf8 : sessionEncoding());
    }
    if (jnlToSink(j, 0x20000, 0, &s) != 0) {
        releaseConverter(f->conv);
        return 1;
    }
    jnlClear(j);
    jnlToSink(j, 0x20000, 0, nullptr);
    releaseConverter(f->conv);
    if (inout) *inout = f->used;
    return 0;
}

namespace {

// Write one finished line to the sink's destination.
void logPut(ZSINK* s, const char* line) {
    ZULOGFLD* f = logf(s);
    if (f->flags & ZULOG_PRINT) xfputlp(f->dest, line);
    else xfputl(f->dest, line);
}

}  // namespace

int zulogline(ZSINK* s, const char16_t* text, int64_t n, int severity) {
    if (n <= 0) return 0;
    ZULOGFLD* f = logf(s);
    const char* code = nullptr;
    if ((f->flags & ZULOG_TAGCOLON) && severity != 0 && severity != 1) {
        int64_t colon = -1;
        for (int64_t i = 0; i < n; ++i)
            if (text[i] == u':') {
                colon = i;
                break;
            }
        if (colon >= 0) {
            int64_t start = colon + 1;
            if (start < n && text[start] == u' ') ++start;
            text += start;
            n -= start;
            if (n <= 0) return 0;
            code = severity == 2 ? "%3z" : severity == 3 ? "%2z" : "%1z";
        }
    }
    // The line goes out in pieces; each converted (or its low bytes taken) and terminated.
    char area[kLogArea + 4];
    for (int64_t off = 0; off < n; off += kLogPiece) {
        int64_t k = n - off < kLogPiece ? n - off : kLogPiece;
        size_t lead = 0;
        if (code || (f->flags & ZULOG_LEVEL)) {
            if (code) {
                std::memcpy(area, code, 3);
                lead = 3;
            }
        }
        bool toosmall = false;
        int64_t got = convert(f->conv, text + off, k, area + lead, kLogArea - 1 - (int64_t)lead, &toosmall);
        if (got < 0) got = lowBytes(text + off, k, area + lead, kLogArea - 1 - (int64_t)lead);
        area[lead + (size_t)got] = '\0';
        size_t len = lead + (size_t)got;
        if (code || (f->flags & ZULOG_LEVEL)) {
            // Eight 0x05 bytes at the end of a line close the destination instead.
            if (len >= 8 && std::memcmp(area + len - 8, "\x05\x05\x05\x05\x05\x05\x05\x05", 8) == 0) {
                xfclose(f->dest);
                continue;
            }
        }
        logPut(s, area);
    }
    return 0;
}

int zulogbytes(ZSINK* s, const char* bytes, int64_t n) {
    char piece[kBytePiece + 1];
    for (int64_t off = 0; off < n; off += kBytePiece) {
        int64_t k = n - off < kBytePiece ? n - off : kBytePiece;
        std::memcpy(piece, bytes + off, (size_t)k);
        piece[k] = '\0';
        logPut(s, piece);
    }
    return 0;
}

int zulogcall(void* dest, VQJOURNAL* j, int flags) {
    if (!jnlHasText(j)) return 0;
    ZSINK s;
    sinkHead(&s, &zulogbytes, &zulogline);
    ZULOGFLD* f = logf(&s);
    f->dest = dest;
    f->conv = makeConverter(sessionEncoding());
    f->flags = (uint32_t)flags;
    if (jnlToSink(j, 0x20000, 0, &s) != 0) {
        releaseConverter(f->conv);
        return ZULOG_REFUSED;
    }
    jnlClear(j);
    jnlToSink(j, 0x20000, 0, nullptr);
    releaseConverter(f->conv);
    return 0;
}
