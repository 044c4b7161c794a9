// Values of the server's binary copy format as host doubles.
#include "host/db/pgbinary.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "zav/missing.h"

namespace zavh::db {

namespace {

// Type ids of the server's built-in types.
enum : int {
    kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat8 = 701, kNumeric = 1700
};

// A big-endian integer of the wire.
template <class T>
T bigEndian(const uint8_t* p) {
    static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (sizeof(T) == 2) return (T)__builtin_bswap16((uint16_t)v);
    else if constexpr (sizeof(T) == 4) return (T)__builtin_bswap32((uint32_t)v);
    else return (T)__builtin_bswap64((uint64_t)v);
}

// Powers of ten that a double holds exactly.
constexpr double kTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A numeric value: ndigits base-10000 digits, the first of weight w (value = sum d_i 10000^(w-i)).
bool numericValue(const uint8_t* p, int32_t len, double* x) {
    if (len < 8) return false;
    const int16_t nd = bigEndian<int16_t>(p), weight = bigEndian<int16_t>(p + 2);
    const uint16_t sign = bigEndian<uint16_t>(p + 4);
    if (nd < 0 || len != 8 + 2 * nd) return false;
    switch (sign) {
    case 0xC000: *x = zavmiss::value('.'); return true;
    case 0xD000: *x = std::numeric_limits<double>::infinity(); return true;
    case 0xF000: *x = -std::numeric_limits<double>::infinity(); return true;
    case 0x0000: case 0x4000: break;
    default: return false;
    }
    const double sgn = sign == 0x4000 ? -1.0 : 1.0;
    if (nd == 0) {
        *x = 0.0;
        return true;
    }
    // An integer mantissa of at most 16 decimal digits below 2^53 and a power of ten that a
    // double holds: one correctly rounded operation, as the text reader would round.
    const int e10 = 4 * (weight - nd + 1);
    if (nd <= 4) {
        uint64_t m = 0;
        for (int i = 0; i < nd; ++i) m = m * 10000 + bigEndian<uint16_t>(p + 8 + 2 * i);
        if (m < (uint64_t(1) << 53) && e10 >= -22 && e10 <= 22) {
            const double dm = (double)m;
            *x = sgn * (e10 >= 0 ? dm * kTen[e10] : dm / kTen[-e10]);
            return true;
        }
    }
    // Otherwise through the digits' text, read once.
    char buf[8 * 1024 + 32];
    if (nd > 2000) return false;
    size_t k = 0;
    if (sgn < 0) buf[k++] = '-';
    for (int i = 0; i < nd; ++i) {
        const unsigned d = bigEndian<uint16_t>(p + 8 + 2 * i);
        if (d > 9999) return false;
        buf[k++] = char('0' + d / 1000);
        buf[k++] = char('0' + d / 100 % 10);
        buf[k++] = char('0' + d / 10 % 10);
        buf[k++] = char('0' + d % 10);
    }
    k += (size_t)std::snprintf(buf + k, sizeof buf - k, "e%d", e10);
    *x = std::strtod(buf, nullptr);
    return true;
}

}  // namespace

Wire wireOf(int typeOid, bool numeric) {
    if (!numeric) return Wire::Text;
    switch (typeOid) {
    case kFloat8: return Wire::Float8;
    case kInt2: return Wire::Int2;
    case kInt4: return Wire::Int4;
    case kInt8: return Wire::Int8;
    case kNumeric: return Wire::Numeric;
    case kBool: return Wire::Bool;
    default: return Wire::TextNumber;   // real (its text is its shortest decimal), oid, ...
    }
}

bool builtInType(int typeOid) { return typeOid > 0 && typeOid < 16384; }   // FirstNormalObjectId

bool characterType(int typeOid) { return typeOid == 25 || typeOid == 1042 || typeOid == 1043; }

std::string textOf(const std::string& quotedName, const std::string& output) {
    return output.empty() ? quotedName + "::text" : "pg_catalog.textin(" + output + "(" + quotedName + "))";
}

std::string wireSelect(const std::string& quotedName, Wire w, const std::string& output) {
    return w == Wire::Text || w == Wire::TextNumber ? textOf(quotedName, output) : quotedName;
}

bool wireNumber(Wire w, const uint8_t* p, int32_t len, double* x) {
    switch (w) {
    case Wire::Float8:
        if (len != 8) return false;
        *x = std::bit_cast<double>(bigEndian<uint64_t>(p));
        if (std::isnan(*x)) *x = zavmiss::value('.');
        return true;
    case Wire::Int2:
        if (len != 2) return false;
        *x = bigEndian<int16_t>(p);
        return true;
    case Wire::Int4:
        if (len != 4) return false;
        *x = bigEndian<int32_t>(p);
        return true;
    case Wire::Int8:
        if (len != 8) return false;
        *x = (double)bigEndian<int64_t>(p);
        return true;
    case Wire::Bool:
        if (len != 1) return false;
        *x = p[0] ? 1.0 : 0.0;
        return true;
    case Wire::Numeric: return numericValue(p, len, x);
    default: return false;
    }
}

}  // namespace zavh::db
