// Fixed-width fields and counted 8-bit texts: moves with padding, trimming, justification,
// concatenation, squeezing and integer formatting.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "frame/support/textblock.h"
#include "frame/support/textutil.h"

using namespace zutext;

namespace {

// Capacity of a field of the given width: the width itself, or -width - 1 bytes for a
// zero-terminated field (negative width). 64-bit so that INT_MIN needs no care.
inline int64_t field_capacity(int32_t width) {
    return width >= 0 ? int64_t{width} : -int64_t{width} - 1;
}

// Blank-pads the field behind its first n bytes (width >= 0) or writes a zero byte after them.
inline void field_finish(char* dst, int32_t width, int64_t n) {
    if (width >= 0) {
        if (width > n) std::memset(dst + n, ' ', static_cast<size_t>(width - n));
    } else {
        dst[n] = '\0';
    }
}

}  // namespace

// Moves a counted text into a blank-padded or zero-terminated field.
int zumovpad(const char* src, uint32_t srclen, char* dst, int32_t width) {
    const int64_t n = src ? std::min<int64_t>(srclen, field_capacity(width)) : 0;
    if (n > 0) std::memmove(dst, src, static_cast<size_t>(n));
    field_finish(dst, width, n);
    return static_cast<int>(n);
}

// Moves a counted text into a blank-padded field; no read of src for an empty text.
void zumovpad2(const char* src, int32_t srclen, char* dst, int32_t width) {
    if (width <= 0) return;
    const int32_t n = (src && srclen > 0) ? std::min(srclen, width) : 0;
    if (n > 0) std::memmove(dst, src, static_cast<size_t>(n));
    if (width > n) std::memset(dst + n, ' ', static_cast<size_t>(width - n));
}

// Length without trailing blanks, scanning whole blocks of eight blanks at a time.
int64_t zulentrim(const char* text, int64_t len) {
    if (!text || len <= 0) return 0;
    return trim_byte(text, len, ' ');
}

// Finds the non-blank part of a field and moves it left, right or to the middle.
void zujustify(char* field, int32_t width, int mode, int32_t* nonblank, int32_t* start) {
    int32_t n = 0, at = 0;
    if (field && width > 0) {
        const auto end = static_cast<int32_t>(trim_byte(field, width, ' '));
        if (end > 0) {
            const auto first = static_cast<int32_t>(span_byte(field, end, ' '));
            n = end - first;
            switch (mode) {
            case 'L': case 'l': at = 0; break;
            case 'R': case 'r': at = width - n; break;
            case 'C': case 'c': at = (width - n) / 2; break;
            default: at = first; break;
            }
            if (at != first) {
                std::memmove(field + at, field + first, static_cast<size_t>(n));
                std::memset(field, ' ', static_cast<size_t>(at));
                std::memset(field + at + n, ' ', static_cast<size_t>(width - at - n));
            }
        }
    }
    if (nonblank) *nonblank = n;
    if (start) *start = at;
}

// Justifies a field and returns its non-blank length.
int32_t zutrimlen(char* field, int32_t width, int mode) {
    int32_t n = 0;
    zujustify(field, width, mode, &n, nullptr);
    return n;
}

// Concatenates n (text, length) pieces with an optional separator into a field.
int32_t zucatx(char* dst, int32_t width, int sep, int n, ...) {
    const int64_t cap = field_capacity(width);
    int64_t used = 0;
    va_list ap;
    va_start(ap, n);
    for (int i = 0; i < n; ++i) {
        const char* text = va_arg(ap, const char*);
        const int len = va_arg(ap, int);
        if (i > 0 && sep >= 0 && used < cap) dst[used++] = static_cast<char>(sep);
        const int64_t k = text && len > 0 ? std::min<int64_t>(len, cap - used) : 0;
        if (k > 0) {
            std::memmove(dst + used, text, static_cast<size_t>(k));
            used += k;
        }
    }
    va_end(ap);
    field_finish(dst, width, used);
    return static_cast<int32_t>(used);
}

// Collapses runs of one byte in place.
int32_t zusqueeze(char* text, int32_t len, int c) {
    if (!text || len == 0) return 0;
    const int64_t n = len > 0 ? int64_t{len} : static_cast<int64_t>(std::strlen(text));
    if (n == 0) return 0;
    const char ch = static_cast<char>(c);
    // Nothing moves before the first pair of c; find it first.
    int64_t w = 1;
    while (w < n && !(text[w] == ch && text[w - 1] == ch)) ++w;
    for (int64_t r = w; r < n; ++r) {
        if (text[r] == ch && text[w - 1] == ch) continue;
        text[w++] = text[r];
    }
    if (len > 0) {
        std::memset(text + w, ' ', static_cast<size_t>(n - w));
        return len;
    }
    text[w] = '\0';
    return static_cast<int32_t>(w);
}

// Decimal digits of a signed 32-bit value, no terminator.
int zuitoa(int32_t v, char* dst) {
    char buf[12];
    int p = sizeof buf;
    // Negate in unsigned arithmetic so that INT_MIN has a magnitude too.
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    do {
        buf[--p] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) buf[--p] = '-';
    const int k = static_cast<int>(sizeof buf) - p;
    std::memcpy(dst, buf + p, static_cast<size_t>(k));
    return k;
}

// A signed 32-bit value right-justified in a blank-filled field, or stars when it does not fit.
int32_t zuitoar(int32_t v, char* field, int32_t width) {
    if (width <= 0) return ZU_NOFIT;
    char buf[12];
    const int k = zuitoa(v, buf);
    if (k > width) {
        std::memset(field, '*', static_cast<size_t>(width));
        return ZU_NOFIT;
    }
    std::memset(field, ' ', static_cast<size_t>(width - k));
    std::memcpy(field + width - k, buf, static_cast<size_t>(k));
    return 0;
}
