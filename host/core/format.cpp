/*
 * Expands the host's format language, a variant of printf with directives for level codes,
 * margins, tabs, names and 16-bit text, into UTF-8. vformat walks the format once, parses each
 * directive into a Spec and appends to the Writer's text, which column() reads back when a
 * directive depends on the position in the line. Numbers go to the C library through printfOne, or
 * to formatNumber when they are missing, infinite or have no precision. Arguments are taken in the
 * order width, precision, value, so a directive must consume exactly what its caller passed.
 */
#include "host/core/format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zav/missing.h"

namespace zavh {

namespace {

// Indexed by the level number, so the order is fixed; the widths are 0, 7, 9 and 6.
const char* const kPrefix[] = {"", "ERROR: ", "WARNING: ", "NOTE: "};

// One parsed directive. A starred width or precision is only noted here; its argument is fetched
// by the directive, since a star means a length in some and a field width in others.
struct Spec {
    // Not zero-terminated, nflags gives the length. The parser stores at most seven, which leaves
    // a place for the '-' that a negative starred width adds.
    char flags[8] = {};
    int nflags = 0;
    bool minus = false;
    int width = -1;          // -1: none
    bool widthStar = false;
    int prec = -1;           // -1: none
    bool precStar = false;
    bool signedWidth = false;  // width given with an explicit + or -
    int lenmod = 0;          // 0 none, 'h', 'l', 'L' (ll), 'z'
    char conv = 0;
};

class Writer {
public:
    Writer(const FormatOptions& o) : opt_(o) {}
    std::string out;
    int margin = 0;

    // The 0-based column of the end of the text, counted from the last newline. "%2zAbc" gives 12:
    // 9 for the prefix that will replace the code, plus 3.
    int column() const {
        size_t nl = out.rfind('\n');
        size_t start = nl == std::string::npos ? 0 : nl + 1;
        int col = 0;
        size_t i = start;
        // A leading level code counts as the width of its prefix.
        if (out.size() - start >= 3 && out[start] == '%' && out[start + 2] == 'z' &&
            out[start + 1] >= '1' && out[start + 1] <= '3') {
            col = levelPrefixWidth(out[start + 1] - '0');
            i = start + 3;
        }
        // Break marks take no room, and UTF-8 continuation bytes are skipped so that a character
        // counts once.
        for (; i < out.size(); ++i)
            if (out[i] != '\x01' && ((unsigned char)out[i] & 0xC0) != 0x80) ++col;
        return col;
    }
    void newline(int extra) {
        out.push_back('\n');
        int n = margin + (extra > 0 ? extra : 0);
        out.append((size_t)n, ' ');
    }
    const FormatOptions& opt_;
};

// Rebuilds a C directive from the Spec and runs it; conv carries the length modifier too, and the
// one argument after it must have the matching type.
std::string printfOne(const Spec& s, const char* conv, ...) {
    std::string f = "%";
    f.append(s.flags, (size_t)s.nflags);
    if (s.width >= 0) f += std::to_string(s.width);
    if (s.prec >= 0) f += "." + std::to_string(s.prec);
    f += conv;
    va_list ap;
    va_start(ap, conv);
    va_list ap2;
    // The first vsnprintf uses up ap, so a result of 512 bytes or more is formatted again from the
    // copy.
    va_copy(ap2, ap);
    char buf[512];
    int n = vsnprintf(buf, sizeof buf, f.c_str(), ap);
    std::string r;
    if (n >= 0 && n < (int)sizeof buf) {
        r.assign(buf, (size_t)n);
    } else if (n >= 0) {
        // One byte more for the terminating zero, cut off again below.
        r.resize((size_t)n + 1);
        vsnprintf(r.data(), r.size(), f.c_str(), ap2);
        r.resize((size_t)n);
    }
    va_end(ap2);
    va_end(ap);
    return r;
}

// Pads with blanks only, on the right when minus is set; text longer than the width is not cut.
void pad(std::string& out, const std::string& s, const Spec& spec) {
    if (spec.width > (int)s.size()) {
        std::string fill((size_t)(spec.width - (int)s.size()), ' ');
        if (spec.minus) out += s + fill;
        else out += fill + s;
    } else {
        out += s;
    }
}

// Writes a name as a name literal when it is not plain: O'Brien becomes 'O''Brien'n, and an empty
// name ''n.
std::string nameText(std::string_view name) {
    if (isPlainName(name)) return std::string(name);
    std::string r = "'";
    for (char c : name) {
        r.push_back(c);
        if (c == '\'') r.push_back('\'');
    }
    r += "'n";
    return r;
}

}  // namespace

int levelPrefixWidth(int level) {
    return (level >= 1 && level <= 3) ? (int)std::strlen(kPrefix[level]) : 0;
}
const char* levelPrefix(int level) { return (level >= 1 && level <= 3) ? kPrefix[level] : ""; }

bool isPlainName(std::string_view name) {
    if (name.empty()) return false;
    if (name[0] >= '0' && name[0] <= '9') return false;
    // Explicit ASCII ranges keep the result independent of the locale; a byte of a multibyte
    // character makes the name not plain.
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

size_t u16len(const char16_t* s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

std::string toUtf8(std::u16string_view s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Each half of the pair gives 10 bits: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner has no UTF-8 form and becomes the replacement
            // character.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            r.push_back((char)c);
        } else if (c < 0x800) {
            r.push_back((char)(0xC0 | (c >> 6)));
            r.push_back((char)(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            r.push_back((char)(0xE0 | (c >> 12)));
            r.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            r.push_back((char)(0x80 | (c & 0x3F)));
        } else {
            r.push_back((char)(0xF0 | (c >> 18)));
            r.push_back((char)(0x80 | ((c >> 12) & 0x3F)));
            r.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            r.push_back((char)(0x80 | (c & 0x3F)));
        }
    }
    return r;
}

std::u16string toUtf16(std::string_view s) {
    std::u16string r;
    r.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = (unsigned char)s[i];
        uint32_t c;
        int more;
        if (b < 0x80) { c = b; more = 0; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; more = 1; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; more = 2; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; more = 3; }
        else { r.push_back(0xFFFD); ++i; continue; }
        bool ok = true;
        for (int k = 1; k <= more; ++k) {
            if (i + (size_t)k >= s.size() || ((unsigned char)s[i + (size_t)k] & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | ((unsigned char)s[i + (size_t)k] & 0x3F);
        }
        // Only the lead byte is skipped, so decoding picks up again at the next one: E2 82 41
        // gives two replacement characters and then A.
        if (!ok) { r.push_back(0xFFFD); ++i; continue; }
        i += (size_t)more + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            r.push_back((char16_t)(0xD800 + (c >> 10)));
            r.push_back((char16_t)(0xDC00 + (c & 0x3FF)));
        } else {
            r.push_back((char16_t)c);
        }
    }
    return r;
}

std::string formatNumber(double v, const FormatOptions& opt) {
    if (std::isnan(v)) {
        // A nonzero kind is itself the character to print; kind 0 prints the missing character of
        // the options.
        int m = zavmiss::kind(v);
        if (m == 0) return std::string(1, opt.missing);
        return std::string(1, (char)m);
    }
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    char buf[64];
    // Fifteen digits hide binary rounding: 0.1 + 0.2 prints as 0.3.
    snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

std::string vformat(const char* fmt, va_list ap, const FormatOptions& opt) {
    Writer w(opt);
    std::string& out = w.out;
    if (!fmt) return out;
    for (const char* p = fmt; *p;) {
        if (*p != '%') {
            out.push_back(*p++);
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out.push_back('%');
            ++p;
            continue;
        }
        Spec s;
        // A leading zero is taken as a flag here, so %08X has flag 0 and width 8.
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '0' || *p == '#') {
            if (*p == '-') s.minus = true;
            if (*p == '-' || *p == '+') s.signedWidth = true;
            if (s.nflags < 7) s.flags[s.nflags++] = *p;
            ++p;
        }
        if (*p == '*') {
            s.widthStar = true;
            ++p;
        } else if (*p >= '0' && *p <= '9') {
            s.width = 0;
            while (*p >= '0' && *p <= '9') s.width = s.width * 10 + (*p++ - '0');
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                s.precStar = true;
                ++p;
            } else {
                s.prec = 0;
                while (*p >= '0' && *p <= '9') s.prec = s.prec * 10 + (*p++ - '0');
            }
        }
        if (*p == 'h') { s.lenmod = 'h'; ++p; }
        else if (*p == 'l') { s.lenmod = 'l'; ++p; if (*p == 'l') { s.lenmod = 'L'; ++p; } }
        s.conv = *p;
        // The format ended inside a directive: its start is written as it stands and the loop
        // ends.
        if (!s.conv) {
            out.append(start);
            break;
        }
        ++p;
        // A minus sign counts as part of the number for %z, so %-2z has level -2.
        int signedW = s.width;
        if (s.minus && s.width >= 0) signedW = -s.width;

        switch (s.conv) {
        case 'z': {  // level code
            int level = s.widthStar ? va_arg(ap, int) : signedW;
            // A negative level starts a new line unless already at the start of one, then indents
            // by the prefix width: 9 blanks for %-2z.
            if (level < 0) {  // continuation line of a message
                if (!out.empty() && out.back() != '\n') out.push_back('\n');
                out.append((size_t)levelPrefixWidth(-level), ' ');
            } else if (level >= 1 && level <= 3) {
                // The code is written into the result unexpanded, so the prefix itself does not
                // appear yet; column() allows for its width.
                out += '%';
                out += (char)('0' + level);
                out += 'z';
            }
            break;
        }
        case 'n': {
            int extra = s.width > 0 && !s.minus ? s.width : 0;
            w.newline(extra);
            break;
        }
        case 'm':
            // Later %n directives indent to this column: "%1z%mText%nMore" puts More under Text,
            // after 7 blanks.
            w.margin = w.column();
            break;
        case 'w':
            if (opt.keepBreaks) out.push_back('\x01');
            break;
        case 't': {
            int n = s.width < 0 ? 0 : s.width;
            // Three forms: %-3t removes up to 3 bytes but stops at a newline, %+3t adds 3 blanks,
            // and %20t fills up to column 20 or does nothing when already there.
            if (s.minus) {
                for (int k = 0; k < n && !out.empty() && out.back() != '\n'; ++k) out.pop_back();
            } else if (s.signedWidth) {
                out.append((size_t)n, ' ');
            } else {
                int col = w.column();
                if (n > col) out.append((size_t)(n - col), ' ');
            }
            break;
        }
        case 's': {
            // Unlike in C, %*s takes a length and a pointer and copies that many bytes without
            // padding; %*.*s keeps the C meaning.
            if (s.widthStar && !s.precStar && s.prec < 0) {  // counted text
                int len = va_arg(ap, int);
                const char* t = va_arg(ap, const char*);
                if (t && len > 0) out.append(t, (size_t)len);
                break;
            }
            if (s.widthStar) s.width = va_arg(ap, int);
            if (s.precStar) s.prec = va_arg(ap, int);
            if (s.width < 0 && s.widthStar) { s.minus = true; s.width = -s.width; }
            const char* t = va_arg(ap, const char*);
            std::string txt;
            if (t) {
                // strnlen reads no further than the precision, so the text need not be
                // zero-terminated when one is given. A null pointer counts as empty text and is
                // still padded.
                if (s.prec >= 0) txt.assign(t, strnlen(t, (size_t)s.prec));
                else txt = t;
            }
            pad(out, txt, s);
            break;
        }
        case 'S': {  // 16-bit text: %S zero-terminated, %*S and %.*S counted
            size_t count = SIZE_MAX;
            if (s.widthStar && !s.precStar && s.prec < 0) {
                count = (size_t)std::max(va_arg(ap, int), 0);
                s.width = -1;
            } else {
                if (s.widthStar) s.width = va_arg(ap, int);
                if (s.precStar) count = (size_t)std::max(va_arg(ap, int), 0);
                else if (s.prec >= 0) count = (size_t)s.prec;
            }
            const char16_t* t = va_arg(ap, const char16_t*);
            std::string txt;
            if (t) {
                size_t n = 0;
                // A count from a starred argument is used as it is, zeros included; a plain
                // precision such as %.5S is only an upper bound and stops at a zero.
                if (s.precStar || (s.widthStar && count != SIZE_MAX)) n = count;
                else while (n < count && t[n]) ++n;
                txt = toUtf8(std::u16string_view(t, n));
            }
            pad(out, txt, s);
            break;
        }
        case 'v': {
            // Without a star, or with a negative length, the name is read up to its terminating
            // zero. Trailing blanks are dropped before the choice between plain and quoted.
            int len = s.widthStar ? va_arg(ap, int) : -1;
            const char* t = va_arg(ap, const char*);
            if (!t) break;
            std::string_view name = len >= 0 ? std::string_view(t, (size_t)len) : std::string_view(t);
            while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
            out += nameText(name);
            break;
        }
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            // As in C, a negative width means left-justified. The '-' must go into flags as well,
            // because printfOne builds its directive from those and not from minus.
            if (s.widthStar) { s.width = va_arg(ap, int); if (s.width < 0) { s.minus = true; s.width = -s.width; s.flags[s.nflags++] = '-'; } }
            if (s.precStar) s.prec = va_arg(ap, int);
            char conv[4] = {'l', 'l', s.conv == 'i' ? 'd' : s.conv, 0};
            long long v;
            bool isSigned = s.conv == 'd' || s.conv == 'i';
            // With l or ll the caller must pass a 64-bit value. Narrower values are widened by
            // their own signedness, so that %X of 0xFFFFFFFF prints 8 digits and not 16.
            if (s.lenmod == 'l' || s.lenmod == 'L' || s.lenmod == 'z') v = va_arg(ap, long long);
            else if (isSigned) v = va_arg(ap, int);
            else v = (long long)va_arg(ap, unsigned int);
            // Cut to 16 bits after reading: %hd of 65537 prints 1.
            if (s.lenmod == 'h') v = isSigned ? (long long)(short)v : (long long)(unsigned short)v;
            out += printfOne(s, conv, v);
            break;
        }
        case 'c': {
            int c = va_arg(ap, int);
            std::string t(1, (char)c);
            pad(out, t, s);
            break;
        }
        case 'p': {
            void* v = va_arg(ap, void*);
            char buf[32];
            snprintf(buf, sizeof buf, "%016llx", (unsigned long long)(uintptr_t)v);
            pad(out, buf, s);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            if (s.widthStar) { s.width = va_arg(ap, int); if (s.width < 0) { s.minus = true; s.width = -s.width; s.flags[s.nflags++] = '-'; } }
            if (s.precStar) s.prec = va_arg(ap, int);
            double v = va_arg(ap, double);
            // Missing values print as their letter and not as the C library's nan; pad fills with
            // blanks even under a 0 flag.
            if (std::isnan(v) || std::isinf(v)) {
                pad(out, formatNumber(v, opt), s);
            } else if ((s.conv == 'g' || s.conv == 'G') && s.prec < 0) {
                pad(out, formatNumber(v, opt), s);
            } else {
                char conv[2] = {s.conv, 0};
                out += printfOne(s, conv, v);
            }
            break;
        }
        // No argument is consumed here, so the directives that follow still get their own.
        default:  // unknown directive: written as it stands
            out.append(start, (size_t)(p - start));
            break;
        }
    }
    return out;
}

std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string r = vformat(fmt, ap);
    va_end(ap);
    return r;
}

}  // namespace zavh
