// The DATA-step lexer: tokens of a step's text (or of an included file) with their places.
//
// Names are letters, digits and underscores (not starting with a digit, 32 characters at most);
// 'text'n is a name literal. Numbers are decimal (12, 1.5, .5, 1e-08); '.', '._' and '.A' to
// '.Z' are missing-value literals. Texts stand in single or double quotes (a doubled quote
// inside stands for one); 'c3a9'x is a text given by hexadecimal digits. /* */ comments are
// skipped anywhere; a comment statement (* ...;) is skipped when the parser, at the start of a
// statement, asks for it. "%name" is a macro word (%INCLUDE, %QMNORMCP, %QMNORMIP). Format names
// (BEST12. $8. 8.2) are read only where the parser expects one, so that "12." stays a number
// everywhere else.
#pragma once

#include <string>
#include <string_view>

#include "host/datastep/place.h"

namespace zavh::datastep {

enum class Tok {
    End,       // no more text
    Name,      // a name as written
    NameLit,   // a name literal: text is the name inside the quotes
    Number,    // num holds the value
    String,    // text holds the value (quotes removed, hexadecimal decoded)
    Missing,   // num holds the missing value
    Punct,     // text holds the operator or punctuation: ; ( ) [ ] { } , : = + - * / ** || < <= ...
    Macro,     // text holds the macro word in upper case, without the %
};

struct Token {
    Tok kind = Tok::End;
    std::string text;     // see Tok
    double num = 0;       // Number, Missing
    Place at;             // where the token starts
    size_t offset = 0;    // its first byte in the lexer's text
    size_t end = 0;       // one past its last byte
};

class Lexer {
public:
    // text: the statements; file: the included file (null for the program); line and column:
    // where text starts.
    Lexer(std::string_view text, const std::string* file, int line, int column);

    // The next token. Throws StepError on a text that is not a token.
    Token next();
    // Go back to the start of a token this lexer gave.
    void rewind(const Token& t);
    // Skip a comment statement from the current place through its ';' (quotes are not special).
    void skipCommentStatement();
    // Read a format name (BEST12. $8. $CHAR10. COMMA12.2 8.2 BEST.) from the current place; the
    // format's text. Throws StepError when none stands there.
    std::string readFormat();
    // The same without throwing: false (nothing read) when no format stands there.
    bool tryFormat(std::string* out);
    // Read a data-set name (member or lib.member, of any length) from the current place; false
    // when none stands there (nothing read).
    bool tryDataSetName(std::string* out);
    // A name of up to four parts joined by periods (lib.cat.entry.type) at the current place.
    bool tryEntryName(std::string* out);

    std::string_view text() const { return t_; }
    Place place() const { return {file_, line_, col_}; }

private:
    char at(size_t k) const { return i_ + k < t_.size() ? t_[i_ + k] : '\0'; }
    void advance(size_t n);
    void skipBlanksAndComments();
    [[noreturn]] void fail(const Place& p, const std::string& msg) const;
    Token quoted(Token tok);
    Token number(Token tok);

    std::string_view t_;
    const std::string* file_;
    size_t i_ = 0;
    int line_, col_;
};

// Letters, digits and underscores, not starting with a digit: a name character test each.
bool nameStartChar(char c);
bool nameChar(char c);

}  // namespace zavh::datastep
