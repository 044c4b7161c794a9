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
