// Case-blind and ordered comparison of texts and record keys.
#include <algorithm>
#include <cstring>

#include "frame/support/textblock.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"

using namespace zutext;

namespace {

// True when the session encoding is multi-byte: the locale then carries a case mapper and
// case-blind work is left to the host.
inline bool multibyte_session() {
    const ZLOCALE* loc = zav_host->locale;
    return loc && loc->casemap;
}

// A null text or a negative length counts as an empty text.
template <class N>
inline void as_counted(const char*& t, N& n) {
    if (!t || n < 0) {
        t = "";
        n = 0;
    }
}

// Compares the tail t[from..n) of the longer text with blanks through the table up (null: raw
// bytes): the 1-based position of the first byte that is not a blank, positive when it is above
// a blank, negative when below; 0 for an all-blank tail.
template <class N>
inline N tail_vs_blanks(const char* t, N from, N n, const uint8_t* up) {
    for (N i = from; i < n;) {
        i += static_cast<N>(span_byte(t + i, n - i, ' '));
        if (i >= n) break;
        const auto raw = static_cast<uint8_t>(t[i]);
        const uint8_t c = up ? up[raw] : raw;
        if (c != ' ') return c > ' ' ? i + 1 : -(i + 1);
        ++i;  // a byte that the table maps to a blank
    }
    return 0;
}

// The rank of a double whose exponent bits are all ones among the missing values: ._ first,
// then ., then .A to .Z; infinities and NaNs that are not host missing values come last.
inline int missing_rank(uint64_t bits) {
    if ((bits >> 48) != 0xFFFF) return 40;
    const auto tag = static_cast<unsigned>((bits >> 40) & 0xFF);
    if (tag == 0xD2) return 0;
    if (tag == 0xD1) return 1;
    if (tag >= 0xA5 && tag <= 0xBE) return 2 + static_cast<int>(0xBE - tag);
    return 40;
}

template <class T>
inline int32_t sign_of(T a, T b) {
    return (a > b) - (a < b);
}

}  // namespace

// Case-blind equality of two counted texts of the same length.
int zueqci(const char* a, int32_t la, const char* b, int32_t lb) {
    as_counted(a, la);
    as_counted(b, lb);
    if (la != lb) return 0;
    if (multibyte_session()) return xmbicmp(a, la, b, lb);
    const uint8_t* up = zav_host->upcase;
    for (int64_t i = 0; i < la;) {
        i += mismatch_bytes(a + i, b + i, la - i);  // bytes equal as they stand need no table
        if (i >= la) break;
        if (up[static_cast<uint8_t>(a[i])] != up[static_cast<uint8_t>(b[i])]) return 0;
        ++i;
    }
    return 1;
}

// Case-blind comparison of two blank-padded texts: signed position of the first difference.
int zucmpci(const char* a, int32_t la, const char* b, int32_t lb, void* x) {
    as_counted(a, la);
    as_counted(b, lb);
    if (multibyte_session()) return xmbcoll(a, la, b, lb, x);
    const uint8_t* up = zav_host->upcase;
    const int32_t m = std::min(la, lb);
    for (int32_t i = 0; i < m;) {
        i += static_cast<int32_t>(mismatch_bytes(a + i, b + i, m - i));
        if (i >= m) break;
        const uint8_t ca = up[static_cast<uint8_t>(a[i])];
        const uint8_t cb = up[static_cast<uint8_t>(b[i])];
        if (ca != cb) return ca < cb ? -(i + 1) : i + 1;
        ++i;
    }
    if (la > lb) return tail_vs_blanks(a, m, la, up);
    if (lb > la) return -tail_vs_blanks(b, m, lb, up);
    return 0;
}

// Blank-padded comparison of raw unsigned bytes, eight at a time over the common prefix.
// The longer text's tail orders by its first non-blank byte against a blank, as when one text
// is empty, so that the order is the same as comparing the texts padded to equal length.
int64_t zucmppad(const char* a, int64_t la, const char* b, int64_t lb) {
    as_counted(a, la);
    as_counted(b, lb);
    const int64_t m = std::min(la, lb);
    const int64_t i = mismatch_bytes(a, b, m);
    if (i < m)
        return static_cast<uint8_t>(a[i]) < static_cast<uint8_t>(b[i]) ? -(i + 1) : i + 1;
    if (la > lb) return tail_vs_blanks<int64_t>(a, m, la, nullptr);
    if (lb > la) return -tail_vs_blanks<int64_t>(b, m, lb, nullptr);
    return 0;
}

// Compares the keys of two records: doubles with host missing values, integers or bytes.
int32_t zucmpkey(const void* a, const void* b, int32_t kind, int32_t off) {
    const auto* ka = static_cast<const char*>(a) + off;
    const auto* kb = static_cast<const char*>(b) + off;
    if (kind < 0) {
        uint64_t ba, bb;
        std::memcpy(&ba, ka, 8);
        std::memcpy(&bb, kb, 8);
        constexpr uint64_t kExp = 0x7FF0000000000000ull;
        const bool ma = (ba & kExp) == kExp;
        const bool mb = (bb & kExp) == kExp;
        if (ma || mb) {
            if (!mb) return -1;  // a missing value orders below every number
            if (!ma) return 1;
            const int ra = missing_rank(ba), rb = missing_rank(bb);
            if (ra != rb) return sign_of(ra, rb);
            return ra == 40 ? sign_of(ba, bb) : 0;  // a fixed order among the strays
        }
        double da, db;
        std::memcpy(&da, ka, 8);
        std::memcpy(&db, kb, 8);
        return sign_of(da, db);
    }
    if (kind == 0) {
        int32_t ia, ib;
        std::memcpy(&ia, ka, 4);
        std::memcpy(&ib, kb, 4);
        return sign_of(ia, ib);
    }
    const int c = std::memcmp(ka, kb, static_cast<size_t>(kind));
    return sign_of(c, 0);
}
