// UTF-8 and 16-bit text of the in-database client.
#include "indb/wide.h"

#include <cstdint>

// UTF-8 to 16-bit text.
std::u16string zsqlwide(std::string_view s) {
    std::u16string out;
    // Each UTF-8 byte yields at most one 16-bit unit (four bytes give two), so this reservation is
    // enough.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto b = (unsigned char)s[i];
        uint32_t cp = 0xFFFD;
        // The lead byte's high bits give the length. A continuation byte or an invalid lead gives
        // 0 and falls to the last branch.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 1) {
            cp = b;
        } else if (n > 1 && i + n <= s.size()) {
            // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for n of 2, 3 or 4. E2 82
            // AC starts as 2, becomes 0x82, then 0x20AC.
            cp = b & (0x7F >> n);
            for (size_t k = 1; k < n; ++k) {
                const auto c = (unsigned char)s[i + k];
                if ((c >> 6) != 2) {
                    // Only the bytes before the bad one are consumed, so that byte is read again
                    // as the start of the next character.
                    n = k;
                    cp = 0xFFFD;
                    break;
                }
                cp = (cp << 6) | (c & 0x3F);
            }
        } else {
            // A stray byte or a sequence cut off by the end costs one byte and one U+FFFD, which
            // keeps the loop advancing.
            n = 1;
        }
        i += n;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            cp -= 0x10000;
            out += (char16_t)(0xD800 + (cp >> 10));
            out += (char16_t)(0xDC00 + (cp & 0x3FF));
        } else {
            out += (char16_t)cp;
        }
    }
    return out;
}

// 16-bit text to UTF-8.
std::string zsqlnarrow(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            // The inverse of the split in zsqlwide: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += (char)cp;
        } else if (cp < 0x800) {
            out += (char)(0xC0 | (cp >> 6));
            out += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += (char)(0xE0 | (cp >> 12));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        } else {
            out += (char)(0xF0 | (cp >> 18));
            out += (char)(0x80 | ((cp >> 12) & 0x3F));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        }
    }
    return out;
}
