// The values of CSV fields: numbers, missing values and their markers, UTF-8 and separators.
#include "host/data/csv_field.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "host/data/csv.h"
#include "zav/missing.h"

namespace zavh::data {

namespace {

// Case-blind equality of a field with an upper-case marker.
bool sameUpper(const char* p, size_t n, std::string_view upper) {
    if (n != upper.size()) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

// The markers other programs write for a missing number (NaN forms are read by from_chars).
bool missingMarker(const char* p, size_t n) {
    static constexpr std::string_view kMarkers[] = {"NA", "N/A", "NULL", "#N/A", "<NA>"};
    for (std::string_view m : kMarkers)
        if (sameUpper(p, n, m)) return true;
    return false;
}

// The nearest double of a decimal number that from_chars found beyond the range of doubles:
// an infinity when its magnitude is above the largest double, a zero of its sign when below
// the smallest. [p, p+n) is a number from_chars read whole (sign, digits, point, exponent).
double beyondRange(const char* p, size_t n) {
    size_t i = 0;
    bool neg = false;
    if (i < n && (p[i] == '-' || p[i] == '+')) neg = p[i++] == '-';
    // The place of the first nonzero digit: an integer digit at index k (0-based) of intDigits
    // has magnitude intDigits - 1 - k; a fraction digit at place j (1-based) has -j.
    int64_t intDigits = 0, firstInt = -1, firstFrac = 0;
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i, ++intDigits)
        if (firstInt < 0 && p[i] != '0') firstInt = intDigits;
    if (i < n && p[i] == '.') ++i;
    for (int64_t j = 1; i < n && p[i] >= '0' && p[i] <= '9'; ++i, ++j)
        if (firstInt < 0 && firstFrac == 0 && p[i] != '0') firstFrac = j;
    int64_t mag = firstInt >= 0 ? intDigits - 1 - firstInt : -firstFrac;
    // The exponent, saturated far beyond the range of doubles.
    int64_t ex = 0;
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (p[i] == '-' || p[i] == '+')) eneg = p[i++] == '-';
        for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
            if (ex < 1000000000) ex = ex * 10 + (p[i] - '0');
        if (eneg) ex = -ex;
    }
    double r = mag + ex > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return neg ? -r : r;
}

// The common short decimal at the speed of one multiplication: [-]digits[.digits][e[+-]digits]
// whose significand w is at most 2^53 and whose power of ten q is within +-22. Both w and 10^|q|
// are then exact doubles, and one IEEE multiplication or division rounds w * 10^q to the
// nearest double, as a full conversion would. False for every other text (no value is set).
bool shortDecimal(const char* p, size_t n, double* v) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* e = p + n;
    bool neg = false;
    if (p < e && *p == '-') {
        neg = true;
        ++p;
    }
    // Every digit counts toward the 19 that fit in w (a text with leading zeros beyond that
    // takes the full conversion).
    uint64_t w = 0;
    int nd = 0;         // digits read
    int scale = 0;      // digits after the point
    for (; p < e && (unsigned)(*p - '0') < 10; ++p, ++nd) w = w * 10 + (uint64_t)(*p - '0');
    if (p < e && *p == '.') {
        const char* f = ++p;
        for (; p < e && (unsigned)(*p - '0') < 10; ++p) w = w * 10 + (uint64_t)(*p - '0');
        scale = (int)(p - f);
        nd += scale;
    }
    if (nd == 0 || nd > 19) return false;
    int ex = 0;
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        bool eneg = false;
        if (p < e && (*p == '-' || *p == '+')) eneg = *p++ == '-';
        const char* x = p;
        for (; p < e && (unsigned)(*p - '0') < 10 && p - x < 5; ++p) ex = ex * 10 + (*p - '0');
        if (p == x || p - x > 4) return false;
        if (eneg) ex = -ex;
    }
    if (p != e) return false;
    const int q = ex - scale;
    double d;
    if (w == 0) d = 0.0;
    else if (w > (1ull << 53) || q < -22 || q > 22) return false;
    else d = q < 0 ? (double)w / kPow10[-q] : (double)w * kPow10[q];
    *v = neg ? -d : d;
    return true;
}

}  // namespace

// Read a field as a number or a missing value (see csv_field.h).
CsvValue readCsvValue(const char* p, size_t n, double* v) {
    while (n && (*p == ' ' || *p == '\t')) {
        ++p;
        --n;
    }
    while (n && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
    if (n == 0 || (n == 1 && p[0] == '.')) {
        *v = zavmiss::value('.');
        return CsvValue::Number;
    }
    if (n == 2 && p[0] == '.' && (p[1] == '_' || (p[1] >= 'A' && p[1] <= 'Z') || (p[1] >= 'a' && p[1] <= 'z'))) {
        *v = zavmiss::value(p[1]);
        return CsvValue::Number;
    }
    const char* q = p;
    size_t m = n;
    if (*q == '+' && m > 1 && q[1] != '-' && q[1] != '+') {
        ++q;
        --m;
    }
    if (shortDecimal(q, m, v)) return CsvValue::Number;
    auto r = std::from_chars(q, q + m, *v, std::chars_format::general);
    if (r.ptr == q + m) {
        if (r.ec == std::errc()) {
            if (std::isnan(*v)) *v = zavmiss::value('.');   // NaN in any spelling is missing
            return CsvValue::Number;
        }
        if (r.ec == std::errc::result_out_of_range) {
            *v = beyondRange(q, m);
            return CsvValue::OutOfRange;
        }
    }
    if (missingMarker(p, n)) {
        *v = zavmiss::value('.');
        return CsvValue::Number;
    }
    return CsvValue::Text;
}

// How a field reads (see csv_field.h).
CsvValue csvValueKind(const char* p, size_t n) {
    if (plainDecimal(p, n)) return CsvValue::Number;
    double ignored;
    return readCsvValue(p, n, &ignored);
}

// True when the bytes are UTF-8 (no overlong forms, surrogates or code points above 10FFFF).
bool validUtf8(const char* s, size_t n, size_t* bad) {
    const unsigned char* p = (const unsigned char*)s;
    size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            *bad = i;
            return false;
        }
        if (i + len > n) {
            *bad = i;
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                *bad = i;
                return false;
            }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
            *bad = i;
            return false;
        }
        i += len;
    }
    return true;
}

// A separator as a user writes it (see csv.h).
char csvDelimiter(std::string_view t) {
    if (t == "tab" || t == "TAB" || t == "\\t") return '\t';
    if (t.size() != 1) return 0;
    char c = t[0];
    if (c == '"' || c == '\n' || c == '\r' || c == '\0' || c == '.' || c == '-' || c == '+' ||
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (unsigned char)c >= 0x80)
        return 0;
    return c;
}

// The name of a separator in messages.
std::string_view delimiterName(char d) {
    switch (d) {
        case ',': return "commas (,)";
        case ';': return "semicolons (;)";
        case '\t': return "tabs";
        case '|': return "vertical bars (|)";
        case ' ': return "blanks";
        default: return "the separator";
    }
}

}  // namespace zavh::data
