// The line writer of generated code: templates with break marks, indentation, numbers that read
// back exactly, names and quoted texts that cannot change what the code does.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "codegen/zcod.h"
#include "frame/catalog/qmcatalog.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

// Without a precision argument to_chars gives the shortest text that reads back as the same
// double. 1e-08 comes out as 1E-08, and NaN as the missing value.
std::string zcodnum(double x) {
    if (std::isnan(x)) return ".";
    // Catches negative zero too, which would otherwise print as -0.
    if (x == 0) return "0";
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    std::string s(buf, r.ptr);
    // The DATA step reads exponents as E-08; keep the text as to_chars gives it otherwise.
    for (char& ch : s)
        if (ch == 'e') ch = 'E';
    return s;
}

// True for a name the generated code can hold as it stands: 1 to 32 letters, digits or
// underscores, with no digit first. The ranges are spelled out, so the locale has no say.
bool zcodplain(std::string_view n) {
    if (n.empty() || n.size() > 32) return false;
    auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!alpha(n[0])) return false;
    for (char c : n)
        if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// A name that is not plain becomes a name literal: my var is written as 'my var'n.
std::string zcodname(std::string_view n) {
    if (zcodplain(n)) return std::string(n);
    return zcodquote(n, 0) + "n";
}

// Bit 1 of flags drops trailing blanks and nulls, bit 2 selects double quotes instead of single
// ones.
std::string zcodquote(std::string_view text, int flags) {
    if (flags & 1)
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    const char q = (flags & 2) ? '"' : '\'';
    bool printable = true;
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e) printable = false;
    std::string out(1, q);
    if (!printable) {
        // One byte outside printable ASCII turns the whole text into a hex literal, two digits a
        // byte: bytes 41 and 0A give '410a'x.
        for (unsigned char c : text) {
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
        out += q;
        out += 'x';
        return out;
    }
    // An empty text is written as one blank between the quotes.
    if (text.empty()) out += ' ';
    for (char c : text) {
        // A quote inside the text is doubled, or it would end the literal: it's becomes 'it''s'.
        if (c == q) out += q;
        out += c;
    }
    out += q;
    return out;
}

// Blanks what could end the comment early, a semicolon or the star of a star-slash pair, and
// control characters as well. Characters are replaced one for one, so the length stays the same.
std::string zcodcmt(std::string_view text) {
    std::string s(text);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == ';') s[i] = ' ';
        if (s[i] == '*' && i + 1 < s.size() && s[i + 1] == '/') s[i] = ' ';
        if (static_cast<unsigned char>(s[i]) < 0x20) s[i] = ' ';
    }
    return s;
}

// The result is a view into text, so the caller's buffer must outlive it. Null or a length of 0 or
// less gives an empty view.
std::string_view zcodtrim(const char* text, int len) {
    if (!text || len <= 0) return {};
    while (len > 0 && (text[len - 1] == ' ' || text[len - 1] == '\0')) --len;
    return {text, (size_t)len};
}

// Trailing blanks, trailing nulls and case make no difference, so AGE padded to 32 characters
// equals age.
bool zcodsame(std::string_view a, std::string_view b) {
    a = zcodtrim(a.data(), (int)a.size());
    b = zcodtrim(b.data(), (int)b.size());
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper((unsigned char)a[i]) != std::toupper((unsigned char)b[i])) return false;
    return true;
}

// ---- ZCodeLines ---------------------------------------------------------------------------------

void ZCodeLines::start() {
    // An open line is left alone, so writers can call this before adding anything.
    if (open_) return;
    open_ = true;
    lastBreak_ = -1;
    // The cap at half the line size keeps room for code however deep the nesting goes.
    const int lv = left_ ? 0 : std::clamp(level_, 0, size_ / 2);
    cur_.assign((size_t)lv, ' ');
}

int ZCodeLines::room() const { return size_ - (int)cur_.size(); }

void ZCodeLines::text(std::string_view s) {
    start();
    cur_ += s;
    // Too long: continue after the last break mark, when one lies past the indentation.
    while ((int)cur_.size() > size_ && lastBreak_ > 0) {
        // The part before the mark is finished as a line and the rest moves to a continuation
        // line. Splits happen at marks alone, so a quoted text put in one piece is not cut.
        std::string head = cur_.substr(0, (size_t)lastBreak_);
        std::string tail = cur_.substr((size_t)lastBreak_);
        while (!head.empty() && head.back() == ' ') head.pop_back();
        size_t b = 0;
        while (b < tail.size() && tail[b] == ' ') ++b;
        tail.erase(0, b);
        // The mark sits right after the indentation; a split there would add a blank line and gain
        // nothing, so the line stays long.
        if (head.find_first_not_of(' ') == std::string::npos) break;
        done_.push_back(head);
        const int lv = std::clamp(level_, 0, size_ / 2);
        // Indents by contIndent_, or by one more than the level where that is larger: level 8 with
        // contIndent_ 6 gives 9.
        cur_.assign((size_t)(lv + std::max(contIndent_ - lv, 1)), ' ');
        cur_ += tail;
        // The mark belonged to the finished line. A rest that is still too long stays whole until
        // put sets a new mark.
        lastBreak_ = -1;
    }
}

// Expands a template: %i integer, %g number, %s text, %v name, %w break mark, %% a percent sign.
// The last two take no argument, and a directive that finds no argument left writes nothing.
void ZCodeLines::put(const char* t, std::initializer_list<ZCodeArg> args) {
    auto it = args.begin();
    std::string piece;
    auto flush = [&] {
        if (!piece.empty()) text(piece);
        piece.clear();
    };
    for (const char* p = t; *p; ++p) {
        if (*p != '%' || !p[1]) {
            piece += *p;
            continue;
        }
        const char d = *++p;
        if (d == '%') {
            piece += '%';
            continue;
        }
        if (d == 'w') {
            // Pending text must enter the line first, or the mark would be recorded too far left.
            // Opening the line makes the position include the indentation.
            flush();
            start();
            lastBreak_ = (int)cur_.size();
            continue;
        }
        if (it == args.end()) continue;
        const ZCodeArg& a = *it++;
        switch (d) {
        // A double given to %i is cut towards zero, so 2.9 prints as 2.
        case 'i': piece += std::to_string(a.kind == ZCodeArg::Num ? (int64_t)a.d : a.i); break;
        case 'g': piece += a.kind == ZCodeArg::Num ? zcodnum(a.d) : std::to_string(a.i); break;
        case 's': piece += a.s; break;
        case 'v': piece += zcodname(a.s); break;
        default: break;
        }
    }
    flush();
}

void ZCodeLines::line(const char* t, std::initializer_list<ZCodeArg> args) {
    put(t, args);
    eol();
}

void ZCodeLines::eol() {
    // With no line open this adds an empty line, which is how the writers set blocks apart.
    if (!open_) {
        done_.emplace_back();
        return;
    }
    while (!cur_.empty() && cur_.back() == ' ') cur_.pop_back();
    done_.push_back(cur_);
    cur_.clear();
    open_ = false;
}

// The open line keeps the indentation it began with; the new level counts from the next start or
// continuation.
void ZCodeLines::indent(int step) { level_ = std::max(0, level_ + step); }

// ---- small writers ------------------------------------------------------------------------------

void zcodind(ZCOD* c, int step) {
    if (c->pmml || !c->lines) return;
    c->indent += step;
    c->lines->indent(step);
}

void zcodqs(ZCOD* c, std::string_view text, int flags) {
    if (!c->lines) return;
    c->lines->put("%s ", {zcodquote(text, flags)});
}

void zcodlab(ZCOD* c, std::string_view name, std::string_view label) {
    if (!c->lines) return;
    c->lines->put("label %w%v%w = ", {ZCodeArg::name(name)});
    c->lines->put("%s;", {zcodquote(label, 1)});
    c->lines->eol();
}

void zcodasgn(ZCOD* c, std::string_view name, std::string_view value) {
    if (!c->lines) return;
    c->lines->put("%w%v%w = ", {ZCodeArg::name(name)});
    c->lines->put("%s;", {zcodquote(value, 1)});
    c->lines->eol();
}

void zcodcomment(ZCOD* c, std::string_view text) {
    if (!c->lines) return;
    // Finishes a line still open, or else leaves a blank line above the comment.
    c->lines->eol();
    c->lines->line("%s %s %s", {c->cmtopen, zcodcmt(text), c->cmtclose});
}

// Builds the format text, such as COMMA8.2 from name COMMA, width 8 and 2 decimals. The result 0
// tells zcodnorm that a character value can be used without put(), 1 that it has to be formatted.
int zcodfmt(std::string* out, const ZQMCLSENT* cls) {
    const QM_CLASSREC& r = cls->rec;
    const bool numeric = r.type == 1;
    const std::string_view name = zcodtrim(r.fmtname, 32);
    out->clear();
    if (name.empty() && r.fmtw == 0) {
        if (numeric) {
            *out = "BEST12.";
            return 1;
        }
        *out = "$" + std::to_string(r.w3) + ".";
        return 0;
    }
    if (r.fmtw == 0) {
        *out = std::string(name) + ".";
    } else {
        *out = std::string(name) + std::to_string(r.fmtw) + ".";
        if (r.fmtd > 0) *out += std::to_string(r.fmtd);
    }
    // A width can cut a character value, so such a format counts as a real one. Without a width,
    // the plain character formats listed below are treated as no format.
    if (numeric || r.fmtw > 0) return 1;
    std::string up(name);
    for (char& ch : up) ch = (char)std::toupper((unsigned char)ch);
    return (up.empty() || up == "$" || up == "$CHAR" || up == "CHAR") ? 0 : 1;
}
