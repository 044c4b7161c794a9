// Searching counted 8-bit texts for bytes, byte sets and patterns.
#include <cstring>
#include <string_view>

#include "frame/support/textblock.h"
#include "frame/support/textutil.h"

using namespace zutext;

// Position of the first byte equal to c.
int32_t zuindexc(const char* text, int32_t len, int c) {
    if (!text || len <= 0) return -1;
    const void* p = std::memchr(text, static_cast<unsigned char>(c), static_cast<size_t>(len));
    return p ? static_cast<int32_t>(static_cast<const char*>(p) - text) : -1;
}

// Position of the first byte different from c.
int32_t zuspanc(const char* text, int32_t len, int c) {
    if (!text || len <= 0) return -1;
    const int64_t i = span_byte(text, len, static_cast<unsigned char>(c));
    return i < len ? static_cast<int32_t>(i) : -1;
}

// Position of the first byte that is not in the set.
int64_t zuindexs(const char* text, int64_t len, const char* set, int64_t setlen) {
    if (!text || len <= 0) return -1;
    if (!set || setlen <= 0) return 0;
    uint64_t in[4] = {0, 0, 0, 0};  // one bit per byte value of the set
    for (int64_t j = 0; j < setlen; ++j) {
        const auto c = static_cast<uint8_t>(set[j]);
        in[c >> 6] |= uint64_t{1} << (c & 63);
    }
    for (int64_t i = 0; i < len; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (!(in[c >> 6] >> (c & 63) & 1)) return i;
    }
    return -1;
}

// Position of the first occurrence of a pattern (a negative pattern length: zero-terminated).
int32_t zuindex(const char* text, int32_t len, const char* pat, int32_t patlen) {
    const int64_t m = !pat ? 0 : patlen < 0 ? static_cast<int64_t>(std::strlen(pat)) : patlen;
    if (m == 0) return 0;
    if (!text || len <= 0 || m > len) return -1;
    const size_t at = std::string_view(text, static_cast<size_t>(len))
                          .find(std::string_view(pat, static_cast<size_t>(m)));
    return at == std::string_view::npos ? -1 : static_cast<int32_t>(at);
}

// 1 when every byte of the text equals c.
int zuallchr(int c, const char* text, int32_t len) {
    if (!text || len <= 0) return 1;
    return span_byte(text, len, static_cast<unsigned char>(c)) == len;
}
