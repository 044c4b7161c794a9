// Small text helpers of the host.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace zavh {

inline std::string upperCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = (char)std::toupper((unsigned char)c);
    return r;
}

inline std::string lowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = (char)std::tolower((unsigned char)c);
    return r;
}

inline std::string_view trimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

inline std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace((unsigned char)s.front())) s.remove_prefix(1);
    return trimRight(s);
}

// A count and its noun, the noun in the plural unless the count is 1 ("1 observation",
// "3 observations"); plural defaults to the noun followed by "s".
inline std::string countOf(long long n, std::string_view noun, std::string_view plural = {}) {
    std::string s = std::to_string(n) + " ";
    if (n == 1) return s + std::string(noun);
    return s + (plural.empty() ? std::string(noun) + "s" : std::string(plural));
}

// The character that s starts with, as a message shows it: a printable ASCII character or a
// whole UTF-8 character (2 to 4 bytes) as it stands, anything else (a control character, DEL, a
// C1 control, a byte that starts no UTF-8 character) as \xHH, so that a message naming it stays
// valid UTF-8. *bytes, when given, receives the bytes of s it takes (0 for an empty s).
inline std::string shownCharacter(std::string_view s, size_t* bytes = nullptr) {
    static const char hex[] = "0123456789ABCDEF";
    if (bytes) *bytes = s.empty() ? 0 : 1;
    if (s.empty()) return {};
    unsigned char b = (unsigned char)s[0];
    if (b >= 0x20 && b < 0x7F) return std::string(1, (char)b);
    size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    for (size_t k = 1; k < n; ++k)
        if (k >= s.size() || ((unsigned char)s[k] & 0xC0) != 0x80) n = 0;
    if (n == 2 && b == 0xC2 && (unsigned char)s[1] < 0xA0) n = 0;   // C1 control characters
    if (n == 0) return std::string("\\x") + hex[b >> 4] + hex[b & 15];
    if (bytes) *bytes = n;
    return std::string(s.substr(0, n));
}

// The columns a UTF-8 text takes on a terminal or in the listing: one per character (the bytes
// that continue a character take none), so that texts with accented letters line up.
inline size_t textColumns(std::string_view s) {
    size_t n = 0;
    for (char c : s) n += ((unsigned char)c & 0xC0) != 0x80;
    return n;
}

// Equal without regard to case.
inline bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper((unsigned char)a[i]) != std::toupper((unsigned char)b[i])) return false;
    return true;
}

// Read a quoted text whose opening quote stands at i (a doubled quote inside stands for one);
// on return i is past the closing quote, or at the end when the text is not closed (false).
// The closing quote is the opening one unless close names another ('}' for '{').
inline bool readQuoted(std::string_view t, size_t& i, std::string* out, char close = 0) {
    char q = close ? close : t[i];
    ++i;
    out->clear();
    while (i < t.size()) {
        if (t[i] == q) {
            if (i + 1 < t.size() && t[i + 1] == q) {
                out->push_back(q);
                i += 2;
                continue;
            }
            ++i;
            return true;
        }
        out->push_back(t[i++]);
    }
    return false;
}

}  // namespace zavh
