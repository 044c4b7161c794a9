// The DATA-step lexer.
#include "host/datastep/lexer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "host/core/strings.h"
#include "zav/missing.h"

namespace zavh::datastep {

namespace {

// Turns the text of a DATA step into tokens while keeping the byte position, line and column
// together, so that an error can name its place. Each call of next() skips blanks and comments,
// then picks the kind of token from the first one or two characters; quoted texts and numbers have
// readers of their own. The readers measure a candidate with a local length and move the shared
// position only once it is accepted. The try functions work at that same position, so a caller
// that has already taken a token must rewind to it first.
constexpr size_t kMaxText = 32767;   // the longest text a character value can hold
constexpr size_t kMaxName = 32;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The cast matters: the character tests of the C library are undefined for negative values, which
// bytes above 127 are where char is signed.
bool nameStartChar(char c) { return std::isalpha((unsigned char)c) || c == '_'; }
bool nameChar(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

Lexer::Lexer(std::string_view text, const std::string* file, int line, int column)
    : t_(text), file_(file), line_(line), col_(column) {}

// All forward movement goes through here, so that line and column stay in step with the position.
// Columns count bytes, and the move stops at the end of the text.
void Lexer::advance(size_t n) {
    for (size_t k = 0; k < n && i_ < t_.size(); ++k, ++i_) {
        if (t_[i_] == '\n') {
            ++line_;
            col_ = 1;
        } else {
            ++col_;
        }
    }
}

void Lexer::fail(const Place& p, const std::string& msg) const { throw StepError{p, msg}; }

void Lexer::skipBlanksAndComments() {
    while (i_ < t_.size()) {
        if (std::isspace((unsigned char)at(0))) {
            advance(1);
            continue;
        }
        if (at(0) == '/' && at(1) == '*') {
            Place p = place();
            size_t e = t_.find("*/", i_ + 2);
            if (e == std::string_view::npos) fail(p, "The comment is not terminated.");
            advance(e + 2 - i_);
            continue;
        }
        break;
    }
}

// Line and column are restored with the offset; the token's own place is enough, since it was
// taken before any of its bytes were read.
void Lexer::rewind(const Token& t) {
    i_ = t.offset;
    line_ = t.at.line;
    col_ = t.at.column;
}

void Lexer::skipCommentStatement() {
    while (i_ < t_.size() && at(0) != ';') advance(1);
    if (i_ < t_.size()) advance(1);
}

// Accepts an optional $, letters or underscores, digits, a period and more digits, with no name
// character following: "8.2" is read whole, "8.2x" is refused. On false the place has moved past
// blanks and comments only.
bool Lexer::tryFormat(std::string* out) {
    skipBlanksAndComments();
    size_t k = 0;
    if (at(k) == '$') ++k;
    while (nameChar(at(k)) && !std::isdigit((unsigned char)at(k))) ++k;
    while (std::isdigit((unsigned char)at(k))) ++k;
    // The period cannot come first, so ".5" is left to be read as a number.
    if (at(k) != '.' || k == 0 || k > 40) return false;
    ++k;
    while (std::isdigit((unsigned char)at(k))) ++k;
    if (nameChar(at(k))) return false;
    out->assign(t_.substr(i_, k));
    advance(k);
    return true;
}

std::string Lexer::readFormat() {
    std::string f;
    if (!tryFormat(&f)) fail(place(), "A format name (such as BEST12., 8.2 or $10.) is expected here.");
    return f;
}

bool Lexer::tryDataSetName(std::string* out) {
    skipBlanksAndComments();
    size_t k = 0;
    if (!nameStartChar(at(k))) return false;
    while (nameChar(at(k))) ++k;
    // The period is taken only when a name starts right after it; in "work." the period stays for
    // the next token.
    if (at(k) == '.' && nameStartChar(at(k + 1))) {
        k += 2;
        while (nameChar(at(k))) ++k;
    }
    // A name too long for a data set is read whole all the same: the check of the name says
    // what is wrong with it.
    out->assign(t_.substr(i_, k));
    advance(k);
    return true;
}

bool Lexer::tryEntryName(std::string* out) {
    skipBlanksAndComments();
    size_t k = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            // A period that no name follows ends the entry name, as does the fourth part:
            // "a.b.c.d.e" gives "a.b.c.d" and leaves ".e".
            if (at(k) != '.' || !nameStartChar(at(k + 1))) break;
            ++k;
        }
        if (!nameStartChar(at(k))) return false;
        while (nameChar(at(k))) ++k;
    }
    if (k > 120) return false;
    out->assign(t_.substr(i_, k));
    advance(k);
    return true;
}

// A quoted text at the current place: a text, a hexadecimal text or a name literal.
Token Lexer::quoted(Token tok) {
    char q = at(0);
    size_t k = 1;
    std::string v;
    while (true) {
        // The end is tested by position, because at() returns a zero byte there, which could not
        // be told from a zero byte in the text.
        if (i_ + k >= t_.size()) fail(tok.at, "The quoted text is not terminated.");
        char c = t_[i_ + k];
        if (c == q) {
            // A doubled quote adds one quote and the text goes on: 'it''s' gives it's. The other
            // kind of quote is an ordinary character here.
            if (at(k + 1) == q) {
                v.push_back(q);
                k += 2;
                continue;
            }
            ++k;
            break;
        }
        v.push_back(c);
        ++k;
    }
    // The suffix, when no name character follows it.
    auto suffix = [&](const char* s) {
        size_t n = std::strlen(s);
        for (size_t j = 0; j < n; ++j)
            if (std::tolower((unsigned char)at(k + j)) != s[j]) return false;
        // This test keeps 'a'dt from matching "d" and leaves a longer word after the quote out of
        // the suffix.
        return !nameChar(at(k + n));
    };
    tok.kind = Tok::String;
    if (suffix("x")) {
        std::string bytes;
        size_t digits = 0;
        for (char c : v)
            if (c != ' ') ++digits;
        // With an even count the loop below ends with no half byte pending. Blanks are not
        // counted, so 'c3 a9'x is four digits and two bytes.
        if (digits % 2 != 0) fail(tok.at, "A hexadecimal text needs an even number of hexadecimal digits.");
        int hi = -1;
        for (char c : v) {
            if (c == ' ') continue;
            int d = hexDigit(c);
            if (d < 0) fail(tok.at, "A hexadecimal text holds only the digits 0-9 and A-F.");
            if (hi < 0) {
                hi = d;
            } else {
                // Two digits make a byte, the high one first: c and 3 give 12 * 16 + 3 = 195.
                bytes.push_back((char)(hi * 16 + d));
                hi = -1;
            }
        }
        v = std::move(bytes);
        ++k;
    } else if (suffix("n")) {
        tok.kind = Tok::NameLit;
        if (v.empty() || v.size() > kMaxName) fail(tok.at, "A name literal holds 1 to 32 characters.");
        ++k;
    } else if (suffix("dt") || suffix("d") || suffix("t")) {
        fail(tok.at, "Date, time and datetime constants are not supported in the DATA step.");
    }
    // Checked after decoding, so for a hexadecimal text the limit applies to its bytes and not to
    // its digits.
    if (v.size() > kMaxText) fail(tok.at, "The quoted text is longer than 32767 characters.");
    tok.text = std::move(v);
    advance(k);
    tok.end = i_;
    return tok;
}

// A number at the current place.
Token Lexer::number(Token tok) {
    size_t k = 0;
    while (std::isdigit((unsigned char)at(k))) ++k;
    if (at(k) == '.') {
        ++k;
        while (std::isdigit((unsigned char)at(k))) ++k;
    }
    // The e belongs to the number only when digits, or a sign and digits, follow. In "1e-08" it
    // does; in "1ex" it does not, and the name-character test below then rejects the text.
    if ((at(k) == 'e' || at(k) == 'E') &&
        (std::isdigit((unsigned char)at(k + 1)) ||
         ((at(k + 1) == '+' || at(k + 1) == '-') && std::isdigit((unsigned char)at(k + 2))))) {
        k += 2;
        while (std::isdigit((unsigned char)at(k))) ++k;
    }
    if (nameChar(at(k))) fail(tok.at, "\"" + std::string(t_.substr(i_, k + 1)) + "\" is not a number.");
    std::string s(t_.substr(i_, k));
    tok.kind = Tok::Number;
    tok.text = s;
    tok.num = std::strtod(s.c_str(), nullptr);
    advance(k);
    tok.end = i_;
    return tok;
}

Token Lexer::next() {
    skipBlanksAndComments();
    Token tok;
    tok.at = place();
    tok.offset = i_;
    // The token keeps its default kind, End, so calling again at the end gives End again.
    if (i_ >= t_.size()) {
        tok.end = i_;
        return tok;
    }
    char c = at(0);
    if (c == '\'' || c == '"') return quoted(tok);
    // Tested before the missing values, since ".5" also starts with a period.
    if (std::isdigit((unsigned char)c) || (c == '.' && std::isdigit((unsigned char)at(1)))) return number(tok);
    if (c == '.') {
        size_t n = 1;
        char kind = '.';
        // A single letter or underscore makes a special missing value, in either case: ".a" and
        // ".A" are the same. In ".ab" a second name character follows, so it is an error.
        if ((std::isalpha((unsigned char)at(1)) || at(1) == '_') && !nameChar(at(2))) {
            kind = (char)std::toupper((unsigned char)at(1));
            n = 2;
        } else if (nameChar(at(1))) {
            fail(tok.at, "\"." + std::string(1, at(1)) + "...\" is not a missing value (. ._ .A to .Z) or a number.");
        }
        tok.kind = Tok::Missing;
        tok.text = std::string(t_.substr(i_, n));
        tok.num = zavmiss::value(kind);
        advance(n);
        tok.end = i_;
        return tok;
    }
    // A % with no name after it falls through to the punctuation below.
    if (nameStartChar(c) || (c == '%' && nameStartChar(at(1)))) {
        size_t k = c == '%' ? 1 : 0;
        size_t b = k;
        while (nameChar(at(k))) ++k;
        if (k - b > kMaxName) fail(tok.at, "The name " + std::string(t_.substr(i_, k)) + " is longer than 32 characters.");
        tok.kind = c == '%' ? Tok::Macro : Tok::Name;
        tok.text = std::string(t_.substr(i_ + b, k - b));
        if (tok.kind == Tok::Macro)
            for (char& ch : tok.text) ch = (char)std::toupper((unsigned char)ch);
        advance(k);
        tok.end = i_;
        return tok;
    }
    // Pairs are tried before single characters, otherwise "<=" would come out as "<" and "=". The
    // spellings "!!" and "~=" are turned into "||" and "^=", so the parser meets one form of each.
    static const char* two[] = {"**", "||", "!!", "<=", ">=", "^=", "~=", "<>", "><"};
    for (const char* p : two)
        if (c == p[0] && at(1) == p[1]) {
            tok.kind = Tok::Punct;
            tok.text = p;
            if (tok.text == "!!") tok.text = "||";
            if (tok.text == "~=") tok.text = "^=";
            advance(2);
            tok.end = i_;
            return tok;
        }
    if (std::strchr(";()[]{},:=+-*/<>^~|!&$%", c)) {
        tok.kind = Tok::Punct;
        tok.text = std::string(1, c == '~' ? '^' : c);
        advance(1);
        tok.end = i_;
        return tok;
    }
    fail(tok.at, "The character \"" + shownCharacter(t_.substr(i_)) + "\" is not valid here.");
}

}  // namespace zavh::datastep
