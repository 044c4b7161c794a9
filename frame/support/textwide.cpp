// 16-bit texts (UTF-16 code units) of the toolkit: length, search, span and trimming.
#include <string_view>

#include "frame/support/textutil.h"

// Units before the zero unit.
int64_t zuwlen(const char16_t* text) {
    if (!text) return 0;
    const char16_t* p = text;
    while (*p) ++p;
    return p - text;
}

// Position of the first occurrence of a 16-bit pattern.
int64_t zuwindex(const char16_t* text, int64_t len, const char16_t* pat, int64_t patlen) {
    if (!pat || patlen <= 0) return 0;
    if (!text || len <= 0 || patlen > len) return -1;
    const size_t at = std::u16string_view(text, static_cast<size_t>(len))
                          .find(std::u16string_view(pat, static_cast<size_t>(patlen)));
    return at == std::u16string_view::npos ? -1 : static_cast<int64_t>(at);
}

// Position of the first unit different from u; an empty text gives 0, unlike zuspanc.
int64_t zuwspanc(const char16_t* text, int64_t len, char16_t u) {
    if (!text || len <= 0) return 0;
    for (int64_t i = 0; i < len; ++i)
        if (text[i] != u) return i;
    return -1;
}

// Length without trailing 16-bit blanks.
int64_t zuwlentrim(const char16_t* text, int64_t len) {
    if (!text || len <= 0) return 0;
    while (len > 0 && text[len - 1] == u' ') --len;
    return len;
}
