// Formats of the host: parsing, ids and the one formatting routine.
#include "host/data/formats.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/core/closest.h"
#include "host/core/options.h"
#include "host/data/dsutil.h"
#include "zav/missing.h"

namespace zavh::data {

namespace {

struct FmtDef {
    const char* name;
    FormatKind kind;
    int minw, maxw, defw, maxd;
};
const FmtDef kFormats[] = {
    {"BEST", FormatKind::Best, 1, 32, 12, 0},
    {"", FormatKind::Plain, 1, 32, 12, 31},
    {"F", FormatKind::Plain, 1, 32, 12, 31},
    {"COMMA", FormatKind::Comma, 2, 32, 6, 31},
    {"DOLLAR", FormatKind::Dollar, 2, 32, 6, 31},
    {"$", FormatKind::Char, 1, 32767, 0, 0},
    {"CHAR", FormatKind::Char, 1, 32767, 0, 0},
};

// The definition of a format name, or null.
const FmtDef* findDef(std::string_view name) {
    std::string u = upperName(trimBlanks(name));
    if (u == "$CHAR") u = "$";
    for (const FmtDef& d : kFormats)
        if (u == d.name) return &d;
    return nullptr;
}

// The character that an ordinary missing value prints as (the MISSING option).
char missingChar() {
    const std::string* m = optionText("MISSING", 0);
    return (m && !m->empty()) ? (*m)[0] : '.';
}

// The printed form of a missing value: the MISSING character or its letter.
std::string missingText(double v) {
    int k = zavmiss::kind(v);
    if (k == 0) return std::string(1, missingChar());
    return std::string(1, (char)k);
}

// Pad a text on the left to width w.
void rightJustify(std::string* s, int w) {
    if ((int)s->size() < w) s->insert(0, (size_t)(w - (int)s->size()), ' ');
}

// Formats round a value that lies exactly halfway between two printed values away from zero,
// as ROUND does; the C library's conversions round such a tie to even. Only values whose exact
// binary value ends at the digit after the last printed one are ties: these helpers find them
// and carry the rounding up where the library took it down.

// True when |v| * 10^d (d may be negative) lies exactly halfway between two whole numbers N and
// N + 1 with N even: a tie that rounding to even takes toward zero, and away from zero goes up.
bool tieRoundedDown(double v, int d) {
    if (v == 0 || !std::isfinite(v)) return false;
    int e2;
    double m = std::frexp(std::fabs(v), &e2);     // |v| = m * 2^e2, 0.5 <= m < 1
    uint64_t odd = (uint64_t)std::ldexp(m, 53);   // |v| = odd * 2^(e2 - 53), made odd below
    int e = e2 - 53;
    while ((odd & 1) == 0) {
        odd >>= 1;
        ++e;
    }
    if (d >= 0) {
        // |v| * 10^d = odd * 5^d * 2^(e + d): a half exactly when e + d = -1; then
        // 2N + 1 = odd * 5^d, and N is even when that is 1 modulo 4 (5^d is).
        return e + d == -1 && (odd & 3) == 1;
    }
    // |v| / 10^j = odd * 2^(e - j) / 5^j: a half when 5^j divides odd and e - j = -1.
    const int j = -d;
    if (e - j != -1 || j > 22) return false;
    uint64_t p5 = 1;
    for (int k = 0; k < j; ++k) p5 *= 5;
    return odd % p5 == 0 && ((odd / p5) & 3) == 1;
}

// Add one unit in the last place to a text of decimal digits (with an optional point): "2" to
// "3", "0.12" to "0.13", "9.99" to "10.00".
void addLastUnit(std::string* s) {
    for (size_t i = s->size(); i-- > 0;) {
        char& c = (*s)[i];
        if (c == '.') continue;
        if (c < '9') {
            ++c;
            return;
        }
        c = '0';
    }
    s->insert(0, "1");
}

}  // namespace

std::string scientificText(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*E", decimals, v);
    const char* e = std::strchr(buf, 'E');
    if (!e) return buf;   // not a finite number
    int x = std::atoi(e + 1);
    if (!tieRoundedDown(v, decimals - x)) return buf;
    std::string mant(buf, (size_t)(e - buf));
    if (!mant.empty() && mant[0] == '-') mant.erase(0, 1);
    addLastUnit(&mant);
    if (mant.size() > 1 && mant[0] == '1' && mant[1] == '0') {   // 9.99 became 10.00: 1.000 and one more
        mant = decimals > 0 ? "1." + std::string((size_t)decimals, '0') : "1";
        ++x;
    }
    char ex[16];
    std::snprintf(ex, sizeof ex, "E%c%02d", x < 0 ? '-' : '+', x < 0 ? -x : x);
    return (v < 0 ? "-" : "") + mant + ex;
}

std::string generalText(double v, int p) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.*E", p - 1, v);
    const char* e = std::strchr(buf, 'E');
    double r = v;
    if (e && tieRoundedDown(v, p - 1 - std::atoi(e + 1))) {
        // The p digits rounded up, as a double (a decimal of 15 digits or fewer reads back as
        // itself), which %G then writes with no tie to round.
        r = std::strtod(scientificText(v, p - 1).c_str(), nullptr);
    }
    n = std::snprintf(buf, sizeof buf, "%.*G", p, r);
    return std::string(buf, (size_t)n);
}

namespace {

// The shortest text of v with at most w characters, most significant digits first.
bool bestText(double v, int w, std::string* out) {
    if (v == 0) v = 0;   // no "-0"
    char buf[64];
    double a = std::fabs(v);
    if (a < 1e15 && v == std::nearbyint(v)) {
        int n = std::snprintf(buf, sizeof buf, "%.0f", v);
        if (n <= w) {
            *out = buf;
            return true;
        }
    }
    for (int p = 15; p >= 1; --p) {
        std::string s = generalText(v, p);
        // Exponents without "+" and leading zeros: 1.5E+07 -> 1.5E7.
        size_t e = s.find('E');
        if (e != std::string::npos) {
            std::string mant = s.substr(0, e), ex = s.substr(e + 1);
            bool neg = !ex.empty() && ex[0] == '-';
            if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.erase(0, 1);
            while (ex.size() > 1 && ex[0] == '0') ex.erase(0, 1);
            s = mant + "E" + (neg ? "-" : "") + ex;
        }
        if ((int)s.size() > w && s.rfind("0.", 0) == 0) s.erase(0, 1);
        if ((int)s.size() > w && s.rfind("-0.", 0) == 0) s.erase(1, 1);
        if ((int)s.size() <= w) {
            *out = s;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string fixedDigits(double v, int d) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", d, std::fabs(v));
    std::string s(buf);
    if (tieRoundedDown(v, d)) addLastUnit(&s);   // halves away from zero
    return s;
}

namespace {

// Digits of |v| with d decimals, optionally with thousands separators.
std::string fixedText(double v, int d, bool commas) {
    std::string s = fixedDigits(v, d);
    if (commas) {
        size_t dot = s.find('.');
        size_t intlen = dot == std::string::npos ? s.size() : dot;
        std::string ip = s.substr(0, intlen), rest = s.substr(intlen);
        std::string g;
        for (size_t i = 0; i < ip.size(); ++i) {
            if (i > 0 && (ip.size() - i) % 3 == 0) g.push_back(',');
            g.push_back(ip[i]);
        }
        s = g + rest;
    }
    // A value that rounds to zero prints without a sign.
    bool allzero = true;
    for (char c : s)
        if (c >= '1' && c <= '9') allzero = false;
    if (v < 0 && !allzero) s.insert(0, "-");
    return s;
}

std::mutex g_idmu;
// Format specs by id (id = index + 1).
std::vector<FormatSpec>& ids() {
    static std::vector<FormatSpec> v;
    return v;
}

}  // namespace

// True when the name is a format of this host.
bool knownFormat(std::string_view name) { return findDef(name) != nullptr; }

// A format spec from a name, width and decimals.
bool makeFormat(std::string_view name, int width, int decimals, FormatSpec* out, std::string* error) {
    const FmtDef* d = findDef(name);
    if (!d) {
        std::vector<std::string> names;
        for (const FmtDef& k : kFormats)
            if (*k.name) names.push_back(k.name);
        *error = "The format " + std::string(trimBlanks(name)) + " is not known" +
                 closestOrPeriod(upperName(trimBlanks(name)), names);
        return false;
    }
    if (width != 0 && (width < d->minw || width > d->maxw)) {
        *error = "The width " + std::to_string(width) + " of format " + std::string(d->name) +
                 " is outside " + std::to_string(d->minw) + " to " + std::to_string(d->maxw) + ".";
        return false;
    }
    if (decimals < 0 || decimals > d->maxd || (width != 0 && decimals > 0 && decimals >= width)) {
        *error = "The decimals " + std::to_string(decimals) + " of format " + std::string(d->name) +
                 std::to_string(width) + ". are not possible.";
        return false;
    }
    if (d->kind == FormatKind::Plain && width == 0) {
        *error = "A plain numeric format needs a width (w.d).";
        return false;
    }
    out->kind = d->kind;
    out->width = width;
    out->decimals = decimals;
    out->name = d->kind == FormatKind::Plain ? "" : d->kind == FormatKind::Char ? "$" : d->name;
    return true;
}

// A format spec from a format text.
bool parseFormat(std::string_view text, FormatSpec* out, std::string* error) {
    std::string_view t = trimBlanks(text);
    size_t i = 0;
    if (i < t.size() && t[i] == '$') ++i;
    while (i < t.size() && (std::isalpha((unsigned char)t[i]) || t[i] == '_')) ++i;
    std::string_view name = t.substr(0, i);
    int w = 0, d = 0;
    size_t j = i;
    while (j < t.size() && std::isdigit((unsigned char)t[j])) {
        w = w * 10 + (t[j] - '0');
        if (w > 100000) break;
        ++j;
    }
    if (j >= t.size() || t[j] != '.') {
        *error = "The format \"" + std::string(t) + "\" is not valid: a format ends with a period (BEST12., 8.2, $10.).";
        return false;
    }
    ++j;
    while (j < t.size() && std::isdigit((unsigned char)t[j])) {
        d = d * 10 + (t[j] - '0');
        if (d > 1000) break;
        ++j;
    }
    if (j != t.size()) {
        *error = "The format \"" + std::string(t) + "\" is not valid.";
        return false;
    }
    return makeFormat(name, w, d, out, error);
}

// Format a text, or the text of a format spec.
std::string formatText(const FormatSpec& f) {
    std::string s = f.name;
    if (f.width) s += std::to_string(f.width);
    s += ".";
    if (f.decimals) s += std::to_string(f.decimals);
    return s;
}

// BEST12. for a number, $length. for a text.
FormatSpec defaultFormat(int type, int length) {
    FormatSpec f;
    if (type == 2) {
        f.kind = FormatKind::Char;
        f.name = "$";
        f.width = length;
    } else {
        f.kind = FormatKind::Best;
        f.name = "BEST";
        f.width = 12;
    }
    return f;
}

// The width a format gives.
int formatWidth(const FormatSpec& f, int length) {
    if (f.width) return f.width;
    for (const FmtDef& d : kFormats)
        if (d.kind == f.kind) return d.kind == FormatKind::Char ? (length > 0 ? length : 1) : d.defw;
    return length > 0 ? length : 12;
}

// Format a number (the one formatting routine of numbers).
bool formatNumber(const FormatSpec& f0, double v, std::string* out) {
    FormatSpec f = f0;
    if (f.kind == FormatKind::None || f.kind == FormatKind::Char) f = defaultFormat(1, 8);
    int w = formatWidth(f, 8);
    out->clear();
    if (std::isnan(v)) {
        *out = missingText(v);
        rightJustify(out, w);
        return true;
    }
    bool ok = true;
    std::string s;
    if (std::isinf(v)) {
        // Not "I", which is how the special missing value .I prints.
        s = v > 0 ? "Inf" : "-Inf";
        ok = (int)s.size() <= w;
    } else if (f.kind == FormatKind::Best) {
        ok = bestText(v, w, &s);
    } else {
        bool commas = f.kind == FormatKind::Comma || f.kind == FormatKind::Dollar;
        s = fixedText(v, f.decimals, commas);
        if (f.kind == FormatKind::Dollar) s.insert(s[0] == '-' ? 1 : 0, "$");
        if ((int)s.size() > w && commas) s = fixedText(v, f.decimals, false);
        if ((int)s.size() > w) ok = bestText(v, w, &s);
    }
    if (!ok || (int)s.size() > w) {
        *out = std::string((size_t)w, '*');
        return false;
    }
    *out = s;
    rightJustify(out, w);
    return true;
}

namespace {

// Where a text of len bytes cut to w bytes should end in the session encoding: at w, or in UTF-8
// before the first byte of a character that the cut would split (a whole UTF-8 sequence only:
// bytes that are not UTF-8 are cut where w falls).
size_t characterCut(const char* text, size_t len, size_t w) {
    if (w >= len) return len;
    const std::string* enc = optionText("ENCODING", 0);
    if (enc && (*enc == "LATIN1" || *enc == "latin1")) return w;
    auto cont = [&](size_t i) { return ((unsigned char)text[i] & 0xC0) == 0x80; };
    size_t start = w;
    while (start > 0 && w - start < 3 && cont(start)) --start;
    if (start == w || cont(start)) return w;
    unsigned char lead = (unsigned char)text[start];
    size_t need = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (need == 0 || start + need > len) return w;
    for (size_t i = start + 1; i < start + need; ++i)
        if (!cont(i)) return w;
    return start + need > w ? start : w;
}

}  // namespace

// Format a text, or the text of a format spec. A width that would cut a character keeps the
// characters before it and fills the width with blanks, so the value stays text of its encoding.
void formatText(const FormatSpec& f, const char* text, size_t len, std::string* out) {
    int w = f.kind == FormatKind::Char && f.width ? f.width : (int)len;
    if (w < 1) w = 1;
    out->assign(text, characterCut(text, len, (size_t)w));
    if ((int)out->size() < w) out->append((size_t)w - out->size(), ' ');
}

// The id of a format spec (made on first use).
int formatId(const FormatSpec& f) {
    std::lock_guard<std::mutex> g(g_idmu);
    auto& v = ids();
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].kind == f.kind && v[i].width == f.width && v[i].decimals == f.decimals) return (int)i + 1;
    v.push_back(f);
    return (int)v.size();
}

// The format spec of an id.
bool formatById(int id, FormatSpec* out) {
    std::lock_guard<std::mutex> g(g_idmu);
    if (id < 1 || id > (int)ids().size()) return false;
    *out = ids()[(size_t)id - 1];
    return true;
}

}  // namespace zavh::data
