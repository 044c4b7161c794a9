// The statement lexer: the step's text as statements of tokens, with program positions.
//
// Names (letters, digits, underscores) are NAMEX whatever they spell: whether a name is a
// keyword is decided by the parser where it expects one. Quoted texts are QS, or DATE, TIME,
// DATETIME or VLITERAL by their suffix (d, t, dt, n); a.b is COMPOUND, a.b.c CATNAME, a name
// ending in '.' (best12. $char8. dollar10.2) FMT; . .A-.Z ._ are MISSING. /* */ comments and
// comment statements (* ...;) are skipped. Punctuation comes as ZPT_OTHER with its text; the
// parser gives it the grammar's terminal number.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zav/rt_parse.h"

namespace zavh::parse {

struct LexError {
    int line = 0, column = 0;   // where the offending text starts
    std::string message;        // what is wrong
};

class Lexer {
public:
    // text: the step's statements; line and column: where text starts in the program.
    Lexer(std::string_view text, int line, int column);

    // The next statement's tokens, the closing ';' (ENDJB) last. 1 read, 0 no more statements,
    // -1 a lexical error (err filled; the rest of that statement is skipped).
    int next(std::vector<ZPTOKEN>* out, LexError* err);
    // Where the lexer stands: a byte of the text, and its line and column in the program.
    size_t offset() const { return i_; }
    int line() const { return line_; }
    int column() const { return col_; }

private:
    bool atEnd() const { return i_ >= t_.size(); }
    char at(size_t k) const { return i_ + k < t_.size() ? t_[i_ + k] : '\0'; }
    void advance(size_t n);
    bool skipBlanksAndComments(LexError* err);
    void skipToStatementEnd();
    int lexOne(ZPTOKEN* tok, LexError* err);

    std::string_view t_;
    size_t i_ = 0;
    int line_, col_;
};

// The value of a quoted token without its quotes (doubled quotes made single) and without the
// suffix of DATE, TIME, DATETIME and VLITERAL tokens.
std::string unquote(const ZPTOKEN& tok);
// The token's text as a string.
inline std::string_view tokenText(const ZPTOKEN& t) { return std::string_view(t.text, (size_t)t.len); }
// The name a token stands for: a name literal's inner text, else the token's text.
std::string tokenName(const ZPTOKEN& t);
// Parse date, time and datetime constants: days since 1960-01-01, seconds since midnight,
// seconds since 1960-01-01 00:00; false when the text is not one.
bool parseDate(std::string_view s, double* days);
bool parseTime(std::string_view s, double* secs);
bool parseDateTime(std::string_view s, double* secs);

}  // namespace zavh::parse
