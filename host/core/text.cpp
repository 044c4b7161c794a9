/*
 * Converts text between UTF-8, Latin-1 and UTF-16, with 16-bit text as the middle form. Two
 * operation tables share the helpers fromWide and toWide: the session table works in the encoding
 * stored in g_ses, the national-language table in that of a converter record or, for n_towide
 * without one, of the session. Conversions report the full size needed before they check the room,
 * so a caller can retry after VQ_TOOSMALL.
 */
#include "host/core/text.h"

#include <cstring>
#include <string>

#include "host/core/format.h"
#include "host/core/options.h"

namespace zavh {

namespace {

constexpr int kUtf8 = 20;
constexpr int kUtf16le = 25;
constexpr int kLatin1 = 29;

struct Conv {
    VQCONV* self;
    int encoding;
};

// 16-bit text to an encoding; *subst is set when a character had to be replaced.
std::string fromWide(const char16_t* t, size_t n, int enc, bool* subst) {
    *subst = false;
    // Latin-1 covers exactly the units up to 0xFF, so a surrogate pair, being two units above
    // that, becomes two question marks.
    if (enc == kLatin1) {
        std::string r;
        r.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            if (t[i] > 0xFF) {
                r.push_back('?');
                *subst = true;
            } else {
                r.push_back((char)t[i]);
            }
        }
        return r;
    }
    // This pass only looks for surrogates without a partner, to set *subst; the conversion itself
    // is left to toUtf8. A proper pair such as D83D DE00 is stepped over as one character.
    for (size_t i = 0; i < n; ++i) {
        if (t[i] >= 0xD800 && t[i] <= 0xDBFF) {
            if (i + 1 < n && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) { ++i; continue; }
            *subst = true;
        } else if (t[i] >= 0xDC00 && t[i] <= 0xDFFF) {
            *subst = true;
        }
    }
    return toUtf8(std::u16string_view(t, n));
}

// Encoded text to 16-bit; false when it is not valid in its encoding.
bool toWide(const char* t, size_t n, int enc, std::u16string* out) {
    if (enc == kLatin1) {
        out->clear();
        for (size_t i = 0; i < n; ++i) out->push_back((char16_t)(unsigned char)t[i]);
        return true;
    }
    *out = toUtf16(std::string_view(t, n));
    for (char16_t c : *out)
        if (c == 0xFFFD) {
            // A replacement character is valid only when the text itself held one.
            if (std::string_view(t, n).find("\xEF\xBF\xBD") == std::string_view::npos) return false;
        }
    return true;
}

int s_transcode(VQSES* s, const char16_t* text, int64_t bytes, char* dest, int64_t cap, int64_t* outlen, void*) {
    if (!text && bytes > 0) return VQ_BADARG;
    bool subst = false;
    // bytes counts bytes, not characters: 6 bytes are 3 units. If they turn into 4 bytes of UTF-8
    // and cap is 3, *outlen gets 4 and nothing is copied.
    std::string r = fromWide(text, (size_t)(bytes / 2), s->encoding, &subst);
    if (outlen) *outlen = (int64_t)r.size();
    if ((int64_t)r.size() > cap) return VQ_TOOSMALL;
    if (!r.empty()) std::memcpy(dest, r.data(), r.size());
    return subst ? VQ_SUBST : 0;
}

int s_towide(VQSES* s, const char* text, int64_t len, char16_t* dest, int64_t cap, int64_t* outbytes, void*) {
    std::u16string w;
    if (!toWide(text, (size_t)(len > 0 ? len : 0), s->encoding, &w)) return VQ_BADCHAR;
    int64_t need = (int64_t)w.size() * 2;
    if (outbytes) *outbytes = need;
    if (need > cap) return VQ_TOOSMALL;
    if (need) std::memcpy(dest, w.data(), (size_t)need);
    return 0;
}

const VQSESOPS kSesOps = {s_transcode, s_towide};
// The initial encoding is a placeholder, as sessionTranscoder sets it before handing the object
// out.
VQSES g_ses = {&kSesOps, kUtf8};

struct ConvRec {
    int encoding;
};

VQCONV* n_converter(VQNLS*, int enc) {
    if (enc != kUtf8 && enc != kLatin1 && enc != kUtf16le) return nullptr;
    // The handle is really a ConvRec, so it must come back through n_convfree, which casts it to
    // the same type before deleting it.
    return reinterpret_cast<VQCONV*>(new ConvRec{enc});
}
int n_convfree(VQNLS*, VQCONV* c) {
    delete reinterpret_cast<ConvRec*>(c);
    return 0;
}
int n_transcode(VQNLS*, int fromenc, const void* text, int64_t bytes, VQCONV* to, int64_t* needed, void* dest,
                int64_t cap) {
    if (!to) return VQ_BADARG;
    int toenc = reinterpret_cast<ConvRec*>(to)->encoding;
    std::u16string w;
    if (fromenc == kUtf16le) {
        w.assign(static_cast<const char16_t*>(text), (size_t)(bytes / 2));
    } else if (!toWide(static_cast<const char*>(text), (size_t)bytes, fromenc, &w)) {
        return VQ_BADCHAR;
    }
    std::string out;
    bool subst = false;
    if (toenc == kUtf16le) out.assign(reinterpret_cast<const char*>(w.data()), w.size() * 2);
    else out = fromWide(w.data(), w.size(), toenc, &subst);
    if (needed) *needed = (int64_t)out.size();
    // Without dest the call is a size query: it returns 0 even when characters would be replaced,
    // and VQ_SUBST comes only with the real copy.
    if (!dest) return 0;
    if ((int64_t)out.size() > cap) return VQ_TOOSMALL;
    std::memcpy(dest, out.data(), out.size());
    return subst ? VQ_SUBST : 0;
}
int n_towide(VQNLS*, VQCONV* from, const char* text, int64_t len, char16_t* dest, int64_t cap, int64_t* outbytes) {
    int enc = from ? reinterpret_cast<ConvRec*>(from)->encoding : sessionEncoding();
    std::u16string w;
    if (!toWide(text, (size_t)len, enc, &w)) return VQ_BADCHAR;
    int64_t need = (int64_t)w.size() * 2;
    if (outbytes) *outbytes = need;
    if (need > cap) return VQ_TOOSMALL;
    std::memcpy(dest, w.data(), (size_t)need);
    return 0;
}
// Encoding information: what 0 gives the category (0 single-byte, 1 UTF-8, 2 UTF-16).
int n_encinfo(VQNLS*, int enc, int what, int64_t* value) {
    if (!value) return VQ_BADARG;
    if (what != 0) return VQ_BADARG;
    *value = enc == kUtf8 ? 1 : enc == kUtf16le ? 2 : 0;
    return 0;
}

const VQNLSOPS kNlsOps = {n_converter, n_convfree, n_transcode, n_towide, n_encinfo};
VQNLS g_nls = {&kNlsOps};

}  // namespace

int sessionEncoding() {
    // Only these two spellings select Latin-1; an unset option or another value means UTF-8.
    const std::string* e = optionText("ENCODING", 0);
    if (e && (*e == "LATIN1" || *e == "latin1")) return kLatin1;
    return kUtf8;
}

VQSES* sessionTranscoder() {
    // The option is read here and not at each conversion, so the shared object keeps this encoding
    // until the next call.
    g_ses.encoding = sessionEncoding();
    return &g_ses;
}

VQNLS* nlsServices() { return &g_nls; }

}  // namespace zavh
