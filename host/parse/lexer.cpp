/*
 * Splits program text into statements of classified tokens, one statement per call of next, and
 * turns numbers, missing values and quoted date and time constants into numeric values. next
 * passes over blanks, comments and empty statements, then has lexOne add one token at a time until
 * an end token closes the list. The methods share a reading position with its line and column,
 * which advance moves together. After an error the position goes past the rest of the statement,
 * or to the end of the text, so next can be called again. The helpers at the end decode token
 * texts: dates become days from 1960-01-01, times become seconds.
 */
#include "host/parse/lexer.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/core/strings.h"
#include "zav/missing.h"

namespace zavh::parse {

namespace {

// The cast matters: isalpha and its relatives are undefined for negative values, which a plain
// char can hold for bytes beyond ASCII.
bool nameStart(char c) { return std::isalpha((unsigned char)c) || c == '_'; }
bool nameChar(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

constexpr size_t kMaxToken = 32767;   // the token length field is 16 bits

}  // namespace

Lexer::Lexer(std::string_view text, int line, int column) : t_(text), line_(line), col_(column) {}

// Stops at the end of the text, so a caller may ask for more than is left. Columns count bytes
// from 1; a tab counts as one.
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

bool Lexer::skipBlanksAndComments(LexError* err) {
    while (!atEnd()) {
        if (std::isspace((unsigned char)at(0))) {
            advance(1);
            continue;
        }
        if (at(0) == '/' && at(1) == '*') {
            // Keep the start of the comment: the error has to name where it opened, not where the
            // text ran out.
            int l0 = line_, c0 = col_;
            size_t e = t_.find("*/", i_ + 2);
            if (e == std::string_view::npos) {
                *err = {l0, c0, "the comment is not terminated"};
                advance(t_.size() - i_);
                return false;
            }
            advance(e + 2 - i_);
            continue;
        }
        break;
    }
    return true;
}

// Recovery after a bad token. Quoted stretches are jumped over so that a ';' inside them does not
// count as the end; a doubled quote simply reads as two adjacent stretches. The final step
// consumes the ';' itself.
void Lexer::skipToStatementEnd() {
    while (!atEnd() && at(0) != ';') {
        if (at(0) == '\'' || at(0) == '"') {
            char q = at(0);
            advance(1);
            while (!atEnd() && at(0) != q) advance(1);
        }
        advance(1);
    }
    if (!atEnd()) advance(1);
}

// Returns 1 with a statement in out, 0 when no statement is left, and -1 with err filled. After
// -1, out may hold the tokens read before the error, so it must not be used as a whole statement.
int Lexer::next(std::vector<ZPTOKEN>* out, LexError* err) {
    out->clear();
    while (true) {
        if (!skipBlanksAndComments(err)) return -1;
        if (atEnd()) return 0;
        // A comment statement: '*' where a statement starts, through its ';'.
        if (at(0) == '*') {
            while (!atEnd() && at(0) != ';') advance(1);
            // Quotes do not protect a ';' here: the first one ends the comment statement. This
            // test runs only before the first token, so a '*' further on is an ordinary operator.
            if (!atEnd()) advance(1);
            continue;
        }
        if (at(0) == ';') {   // an empty statement
            advance(1);
            continue;
        }
        break;
    }
    while (true) {
        if (!skipBlanksAndComments(err)) return -1;
        ZPTOKEN tok{};
        // The loop above stopped at a real character, so this made-up ';' always follows at least
        // one token. Its text is a literal and does not point into the program text.
        if (atEnd()) {
            // The step's text ends without ';': the statement ends here.
            tok.text = ";";
            tok.len = 1;
            tok.cls = ZPT_ENDJB;
            tok.line = line_;
            tok.column = col_;
            out->push_back(tok);
            return 1;
        }
        int r = lexOne(&tok, err);
        if (r < 0) {
            // The bad token may or may not have been consumed. An unterminated quote is still
            // ahead, so this skip then runs to the end of the text.
            skipToStatementEnd();
            return -1;
        }
        out->push_back(tok);
        if (tok.cls == ZPT_ENDJB) return 1;
    }
}

int Lexer::lexOne(ZPTOKEN* tok, LexError* err) {
    tok->line = line_;
    tok->column = col_;
    size_t b = i_;
    char c = at(0);
    // Completes the token and moves past it. The text is a pointer into the source with no
    // terminator, so len must go with it. A token over the limit is refused before the cast to 16
    // bits and leaves the position unchanged.
    auto finish = [&](int16_t cls, size_t n) {
        if (n > kMaxToken) {
            *err = {tok->line, tok->column, "the text is too long for one token"};
            return -1;
        }
        tok->text = t_.data() + b;
        tok->len = (int16_t)n;
        tok->cls = cls;
        advance(n);
        return 0;
    };
    if (c == ';') return finish(ZPT_ENDJB, 1);
    if (c == '\'' || c == '"') {
        size_t k = 1;
        while (true) {
            if (b + k >= t_.size()) {
                *err = {tok->line, tok->column, "the quoted text is not terminated"};
                return -1;
            }
            if (t_[b + k] == c) {
                // A doubled quote stands for one quote character and does not end the literal.
                if (b + k + 1 < t_.size() && t_[b + k + 1] == c) {
                    k += 2;
                    continue;
                }
                ++k;
                break;
            }
            ++k;
        }
        // A suffix makes a literal of another class, when no name character follows it.
        auto suffix = [&](const char* s) {
            size_t n = std::strlen(s);
            if (b + k + n > t_.size()) return false;
            for (size_t j = 0; j < n; ++j)
                if (std::tolower((unsigned char)t_[b + k + j]) != s[j]) return false;
            // The name-character test keeps 'abc'data as a plain string followed by the name data,
            // and lets 'x'dt match only "dt", not "d".
            return b + k + n >= t_.size() || !nameChar(t_[b + k + n]);
        };
        int16_t cls = ZPT_QS;
        size_t n = k;
        if (suffix("dt")) cls = ZPT_DATETIME, n = k + 2;
        else if (suffix("d")) cls = ZPT_DATE, n = k + 1;
        else if (suffix("t")) cls = ZPT_TIME, n = k + 1;
        else if (suffix("n")) cls = ZPT_VLITERAL, n = k + 1;
        if (finish(cls, n) < 0) return -1;
        if (cls == ZPT_DATE || cls == ZPT_TIME || cls == ZPT_DATETIME) {
            // finish must have run first, because unquote reads the text and length it stored in
            // the token.
            std::string v = unquote(*tok);
            bool ok = cls == ZPT_DATE ? parseDate(v, &tok->value)
                    : cls == ZPT_TIME ? parseTime(v, &tok->value) : parseDateTime(v, &tok->value);
            if (!ok) {
                *err = {tok->line, tok->column,
                        std::string("invalid ") + (cls == ZPT_DATE ? "date" : cls == ZPT_TIME ? "time" : "datetime") +
                            " constant " + std::string(tokenText(*tok))};
                return -1;
            }
        }
        return 0;
    }
    if (std::isdigit((unsigned char)c) || (c == '.' && std::isdigit((unsigned char)at(1)))) {
        size_t k = 0;
        bool isInt = true;
        while (std::isdigit((unsigned char)at(k))) ++k;
        if (at(k) == '.') {
            isInt = false;
            ++k;
            while (std::isdigit((unsigned char)at(k))) ++k;
        }
        // An exponent counts only when a digit follows, after an optional sign. 1e5 is one number,
        // while 1e gives the integer 1 and then the name e.
        if ((at(k) == 'e' || at(k) == 'E') &&
            (std::isdigit((unsigned char)at(k + 1)) ||
             ((at(k + 1) == '+' || at(k + 1) == '-') && std::isdigit((unsigned char)at(k + 2))))) {
            isInt = false;
            k += 2;
            while (std::isdigit((unsigned char)at(k))) ++k;
        }
        std::string num(t_.substr(b, k));
        if (finish(isInt ? ZPT_INT : ZPT_NBR, k) < 0) return -1;
        tok->value = std::strtod(num.c_str(), nullptr);
        return 0;
    }
    if (c == '.') {
        // . alone, or .A-.Z and ._ (a special missing value).
        if ((std::isalpha((unsigned char)at(1)) || at(1) == '_') && !nameChar(at(2))) {
            char m = (char)std::toupper((unsigned char)at(1));
            if (finish(ZPT_MISSING, 2) < 0) return -1;
            tok->value = zavmiss::value(m);
            return 0;
        }
        if (!nameChar(at(1))) {
            if (finish(ZPT_MISSING, 1) < 0) return -1;
            tok->value = zavmiss::value('.');
            return 0;
        }
        // A longer name follows, as in .ab: the period becomes a token of its own and the name is
        // read by the next call.
        return finish(ZPT_OTHER, 1);
    }
    if (nameStart(c) || (c == '$' && (nameChar(at(1)) || at(1) == '.'))) {
        size_t k = 1;
        while (nameChar(at(k))) ++k;
        int16_t cls = ZPT_NAMEX;
        if (c == '$') {
            // $char8. and $8.: a character format name.
            if (at(k) != '.') return finish(ZPT_OTHER, 1);
            ++k;
            while (std::isdigit((unsigned char)at(k))) ++k;
            return finish(ZPT_FMT, k);
        }
        // The character after the period decides: a.b is a compound name and a.b.c a catalog name,
        // but best12. and dollar10.2 are formats, since no name can start with a digit.
        if (at(k) == '.') {
            if (nameStart(at(k + 1))) {
                size_t k2 = k + 2;
                while (nameChar(at(k2))) ++k2;
                cls = ZPT_COMPOUND;
                if (at(k2) == '.' && nameStart(at(k2 + 1))) {
                    size_t k3 = k2 + 2;
                    while (nameChar(at(k3))) ++k3;
                    return finish(ZPT_CATNAME, k3);
                }
                return finish(cls, k2);
            }
            // best12. dollar10.2: a format name.
            ++k;
            while (std::isdigit((unsigned char)at(k))) ++k;
            return finish(ZPT_FMT, k);
        }
        return finish(cls, k);
    }
    // A control character or a character beyond ASCII never stands outside quotes and comments.
    unsigned char u = (unsigned char)c;
    if (u < 0x20 || u >= 0x7F) {
        *err = {tok->line, tok->column, "the character " + shownCharacter(t_.substr(i_)) + " is not valid here"};
        return -1;
    }
    // Punctuation: the two-character comparisons first.
    static const char* two[] = {"<=", ">=", "^=", "~=", "!=", "<>", "||", "**"};
    // "||" and "**" are passed over by the test, so each comes out as two one-character tokens.
    for (const char* p : two)
        if (c == p[0] && at(1) == p[1] && !(p[0] == '|' || p[0] == '*')) return finish(ZPT_OTHER, 2);
    return finish(ZPT_OTHER, 1);
}

std::string unquote(const ZPTOKEN& tok) {
    std::string_view s = tokenText(tok);
    if (s.empty() || (s[0] != '\'' && s[0] != '"')) return std::string(s);
    char q = s[0];
    // Searching from the back finds the closing quote even when a suffix follows, so '1jan1960'd
    // gives 1jan1960.
    size_t end = s.rfind(q);
    std::string out;
    for (size_t k = 1; k < end; ++k) {
        out.push_back(s[k]);
        // Skips the second of a doubled pair: 'it''s' gives it's.
        if (s[k] == q && k + 1 < end && s[k + 1] == q) ++k;
    }
    return out;
}

std::string tokenName(const ZPTOKEN& t) {
    if (t.cls == ZPT_VLITERAL) return unquote(t);
    return std::string(tokenText(t));
}

namespace {

// Returns 1 to 12 whatever the letter case, or 0 when the text is no month.
int monthOf(std::string_view m) {
    static const char* names[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    if (m.size() != 3) return 0;
    for (int i = 0; i < 12; ++i) {
        bool eq = true;
        for (int j = 0; j < 3; ++j)
            if (std::toupper((unsigned char)m[j]) != names[i][j]) eq = false;
        if (eq) return i + 1;
    }
    return 0;
}

// Days from 1960-01-01 to y-m-d (proleptic Gregorian).
double daysFrom1960(int y, int m, int d) {
    auto civil = [](int y, int m, int d) {
        // Years are counted from March, so a leap day falls at the end of its year. January and
        // February therefore belong to the year before: 1960-01-01 is computed with y = 1959.
        y -= m <= 2;
        int era = (y >= 0 ? y : y - 399) / 400;
        int yoe = y - era * 400;
        int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        // An era is 400 years, or 146097 days. For 1960-01-01, era 4 and doe 131427 give 584388 +
        // 131427 - 719468 = -3653; subtracting that base makes the day 0 and 1960-01-02 day 1.
        return (double)era * 146097 + doe - 719468;
    };
    return civil(y, m, d) - civil(1960, 1, 1);
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit((unsigned char)c)) return false;
    return true;
}

}  // namespace

bool parseDate(std::string_view s, double* days) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    size_t k = 0;
    while (k < s.size() && std::isdigit((unsigned char)s[k])) ++k;
    // One or two day digits, then at least three letters of month and two digits of year.
    if (k < 1 || k > 2 || s.size() < k + 5) return false;
    int d = std::atoi(std::string(s.substr(0, k)).c_str());
    int m = monthOf(s.substr(k, 3));
    std::string_view ys = s.substr(k + 3);
    if (!m || !allDigits(ys) || (ys.size() != 2 && ys.size() != 4)) return false;
    int y = std::atoi(std::string(ys).c_str());
    // 19 becomes 2019 and 20 becomes 1920.
    if (ys.size() == 2) y += y < 20 ? 2000 : 1900;   // YEARCUTOFF 1920
    static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The table allows 29 days in February, so other than leap years are refused here: 29feb2000
    // passes, 29feb1900 does not.
    if (d < 1 || d > mdays[m - 1] || (m == 2 && d == 29 && !leap)) return false;
    *days = daysFrom1960(y, m, d);
    return true;
}

bool parseTime(std::string_view s, double* secs) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    double parts[3] = {0, 0, 0};
    int n = 0;
    size_t k = 0;
    while (n < 3) {
        size_t b = k;
        while (k < s.size() && (std::isdigit((unsigned char)s[k]) || (n == 2 && s[k] == '.'))) ++k;
        if (k == b) return false;
        parts[n++] = std::strtod(std::string(s.substr(b, k - b)).c_str(), nullptr);
        if (k >= s.size()) break;
        if (s[k] != ':') return false;
        ++k;
    }
    // Hours and minutes are both required, so a bare 12 fails. Hours have no upper limit: 30:00
    // gives 108000.
    if (k < s.size() || n < 2 || parts[1] >= 60 || parts[2] >= 60) return false;
    *secs = parts[0] * 3600 + parts[1] * 60 + parts[2];
    return true;
}

bool parseDateTime(std::string_view s, double* secs) {
    // The first colon separates the date from the time, whose own colons stay with it:
    // 2jan1960:1:30 gives 1 * 86400 + 5400 = 91800.
    size_t colon = s.find(':');
    if (colon == std::string_view::npos) return false;
    double d, t;
    if (!parseDate(s.substr(0, colon), &d) || !parseTime(s.substr(colon + 1), &t)) return false;
    *secs = d * 86400 + t;
    return true;
}

}  // namespace zavh::parse
