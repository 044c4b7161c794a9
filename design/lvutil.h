// Small rules the levelization shares between the calling thread and its threads: what counts
// as a missing value, the frequency rule, and the level key of a formatted value.
#pragma once

#include <cstdint>
#include <cstring>

// A value whose exponent bits are all set: every host missing value, and infinities too.
inline bool zlvmiss(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return ((b >> 52) & 0x7FF) == 0x7FF;
}

// The frequency rule of the design (levels, cells, screens and readers alike): an observation
// counts its frequency truncated to an integer; one whose frequency is missing, below 1 or not
// below 2^63 does not take part at all (0). Without a frequency variable every observation
// counts 1.
inline int64_t zfreqw(double f) {
    if (!(f >= 1.0) || !(f < 9.223372036854775808e18)) return 0;
    return (int64_t)f;
}

// The frequency rule of the passes that fit and score (crossproducts, likelihood and prediction
// passes): the frequency as read, not truncated; a missing, infinite, zero or negative one leaves
// the observation out (0). A frequency of 0.5 counts half an observation.
inline double zfreqfit(double f) { return f > 0.0 && f <= 1.7976931348623157e308 ? f : 0.0; }

// The design level of a stored level number v of a class variable whose catalog has nraw levels,
// through map (catalog level -> design level): a number within the catalog's levels is truncated
// to its level; a missing, negative or too large one is -1 and never indexes the map.
inline int32_t zlevofcode(double v, int32_t nraw, const int32_t* map) {
    if (!map || !(v >= 0.0) || !(v < (double)nraw)) return -1;
    return map[(int32_t)v];
}

// The level key of a formatted value: its leading blanks dropped, cut to the key width w, then
// blank-padded to padw bytes (padw >= w). Values that differ only in leading or trailing blanks,
// or beyond the key width, have one key.
inline void zlvkey(char* dst, int32_t w, int32_t padw, const char* text, int64_t len) {
    int64_t b = 0;
    while (b < len && text[b] == ' ') ++b;
    int64_t n = len - b < w ? len - b : w;
    if (n > 0) std::memmove(dst, text + b, (size_t)n);
    if (n < padw) std::memset(dst + (n > 0 ? n : 0), ' ', (size_t)(padw - (n > 0 ? n : 0)));
}
