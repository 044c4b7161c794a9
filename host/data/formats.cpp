// Formats of the host: parsing, ids and the one formatting routine.
#include "host/data/formats.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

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
        int n = std::snprintf(buf, sizeof buf, "%.*G", p, v);
        std::string s(buf, (size_t)n);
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

// Digits of |v| with d decimals, optionally with thousands separators.
std::string fixedText(double v, int d, bool commas) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", d, std::fabs(v));
    std::string s(buf);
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
        *error = "The format " + std::string(trimBlanks(name)) + " is not known.";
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
        s = v > 0 ? "I" : "-I";
        if ((int)s.size() > w) s = "*";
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
