// Pairs of a 16-bit connection text.
#include "indb/zuwattr.h"

#include <string>

namespace {

bool blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Only a to z are folded, by subtracting 32; other letters, accented ones included, must match
// exactly.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? (char16_t)(c - 32) : c; }

bool sameKey(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// Only the view shrinks, so the result still points into the caller's text; an all-blank piece
// becomes empty.
std::u16string_view trim(std::u16string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// The pairs of a connection text.
std::vector<ZUWPAIR> zuwpairs(std::u16string_view t) {
    std::vector<ZUWPAIR> out;
    size_t i = 0;
    while (i < t.size()) {
        const size_t eq = t.find(u'=', i);
        const size_t semi = t.find(u';', i);
        // A ";" before the next "=" ends a piece that has no value: in "A;B=1" the first pass
        // finds "=" at 3 and ";" at 1, and restarts at 2.
        if (eq == std::u16string_view::npos || (semi != std::u16string_view::npos && semi < eq)) {
            if (semi == std::u16string_view::npos) break;
            i = semi + 1;   // a piece without "=" is skipped
            continue;
        }
        ZUWPAIR p;
        p.key = trim(t.substr(i, eq - i));
        size_t v = eq + 1;
        while (v < t.size() && blank(t[v])) ++v;
        p.begin = v;
        const char16_t q = v < t.size() ? t[v] : 0;
        if (q == u'{' || q == u'"' || q == u'\'') {
            const char16_t close = q == u'{' ? u'}' : q;
            size_t k = v + 1;
            while (k < t.size()) {
                if (t[k] == close) {
                    // A doubled closer is part of the value, so both characters are stepped over;
                    // a single one ends the scan. Without a closer, k stops at the text's end.
                    if (k + 1 < t.size() && t[k + 1] == close) {
                        k += 2;
                        continue;
                    }
                    break;
                }
                ++k;
            }
            // The view cannot drop characters, so doubled closers stay doubled: {a}}b} gives a}}b.
            p.value = t.substr(v + 1, (k < t.size() ? k : t.size()) - v - 1);
            p.end = k < t.size() ? k + 1 : t.size();
            const size_t next = t.find(u';', p.end);
            i = next == std::u16string_view::npos ? t.size() : next + 1;
        } else {
            const size_t next = t.find(u';', v);
            const size_t stop = next == std::u16string_view::npos ? t.size() : next;
            p.value = trim(t.substr(v, stop - v));
            // Leading blanks were skipped before v, so trim cut only the tail and this sum is the
            // true end: "PWD=  x ;" gives begin 6, end 7.
            p.end = v + p.value.size();
            i = next == std::u16string_view::npos ? t.size() : next + 1;
        }
        if (!p.key.empty()) out.push_back(p);
    }
    return out;
}

// The value of a key.
int zuwattr(std::u16string_view text, std::u16string_view key, std::u16string_view* value) {
    // With duplicate keys the first pair wins.
    for (const ZUWPAIR& p : zuwpairs(text))
        if (sameKey(p.key, key)) {
            *value = p.value;
            return 1;
        }
    *value = {};
    return 0;
}

// The text with its passwords masked.
std::u16string zuwmask(std::u16string_view text) {
    std::u16string out;
    // Start of the text not yet copied; pairs come in text order, so it never passes a later
    // begin.
    size_t at = 0;
    for (const ZUWPAIR& p : zuwpairs(text)) {
        if (!(sameKey(p.key, u"PWD") || sameKey(p.key, u"PASSWORD") || sameKey(p.key, u"PW") || sameKey(p.key, u"PASS")))
            continue;
        out.append(text.substr(at, p.begin - at));
        // The mask has a fixed length, and an empty value gets it too: "PWD=;" becomes
        // "PWD=********;".
        out += u"********";
        at = p.end;
    }
    out.append(text.substr(at));
    return out;
}
