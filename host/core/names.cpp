// Valid variable names.
#include "host/core/names.h"

#include <algorithm>
#include <string>

#include "host/core/options.h"

namespace zavh {

namespace {

enum class Rule { V7, V6, Any };

// Blanks are dropped and letters folded before comparing; an unknown option or any other text
// counts as V7.
Rule currentRule() {
    const std::string* t = optionText("VALIDVARNAME", 0);
    if (!t) return Rule::V7;
    std::string v;
    for (char c : *t)
        if (c != ' ') v += (char)(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (v == "V6") return Rule::V6;
    if (v == "ANY") return Rule::Any;
    return Rule::V7;
}

// ASCII only, whatever the locale. Each byte of a multi-byte character fails, so a two-byte letter
// turns into two underscores.
bool plain(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Cut a UTF-8 text to at most n bytes without splitting a character; an incomplete character
// at the end goes too.
void cutUtf8(std::string& s, size_t n) {
    if (s.size() > n) {
        // s[k] is the first byte to go. While it is a continuation byte the cut would split a
        // character, so k moves back to that character's lead byte.
        size_t k = n;
        while (k > 0 && ((unsigned char)s[k] & 0xC0) == 0x80) --k;
        s.resize(k);
    }
    size_t k = s.size();
    while (k > 0 && ((unsigned char)s[k - 1] & 0xC0) == 0x80) --k;
    if (k == 0) return;
    // The last lead byte tells how long its character should be: a text ending in E2 82 needs
    // three bytes there and has two, so both are dropped.
    unsigned char lead = (unsigned char)s[k - 1];
    size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (s.size() - (k - 1) < need) s.resize(k - 1);
}

}  // namespace

int makeValidName(char* field, int width) {
    if (!field || width <= 0) return 0;
    int n = 0;
    while (n < width && field[n] != 0) ++n;
    std::string s(field, (size_t)n);
    size_t b = s.find_first_not_of(' ');
    s = b == std::string::npos ? "" : s.substr(b);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    Rule rule = currentRule();
    // Never more than width, as the result is written back into the same field.
    size_t limit = std::min<size_t>((size_t)width, rule == Rule::V6 ? 8 : 32);
    if (rule == Rule::Any) {
        for (char& c : s)
            if ((unsigned char)c < 0x20 || (unsigned char)c == 0x7F) c = '_';
        cutUtf8(s, limit);
        while (!s.empty() && s.back() == ' ') s.pop_back();
    } else {
        for (char& c : s)
            if (!plain((unsigned char)c)) c = '_';
        // Added before the cut, so the limit still holds: under V6 "12345678" becomes "_1234567".
        if (!s.empty() && s[0] >= '0' && s[0] <= '9') s = std::string("_") + s;
        if (s.size() > limit) s.resize(limit);
    }
    if (s.empty()) s.assign(1, '_');
    // The field is padded with blanks to its full width and gets no terminator.
    std::fill(field, field + width, ' ');
    std::copy(s.begin(), s.end(), field);
    return (int)s.size();
}

}  // namespace zavh
