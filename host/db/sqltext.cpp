// SQL tokens and quoting.
#include "host/db/sqltext.h"

#include "zav/sqlquote.h"

namespace zavh::db {

namespace {

// Splits SQL text into tokens and builds quoted names, strings and search-path statements.
// tokenize() looks at the byte at its position, picks a token kind from it, and lets helpers such
// as quotedEnd(), blockCommentEnd() and dollarTag() find where the longer ones end. Its tokens are
// contiguous and drop nothing, which is what lets joinTokens() restore the text by plain
// concatenation. The quoting functions work the other way, turning raw values into SQL, and
// userSearchPathStatement() combines them into a block that the server runs.
bool isWordStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
// Digits and $ can continue a word but not begin one, so a$1 is one word and not a word followed
// by a parameter.
bool isWordChar(unsigned char c) { return isWordStart(c) || (c >= '0' && c <= '9') || c == '$'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Characters the server groups into one operator.
bool isOpChar(unsigned char c) {
    // Colons, commas, brackets and semicolons are absent, so they never merge into a run of
    // operator characters.
    switch (c) {
    case '+': case '-': case '*': case '/': case '<': case '>': case '=': case '~': case '!':
    case '@': case '#': case '%': case '^': case '&': case '|': case '`': case '?':
        return true;
    default:
        return false;
    }
}

// The end of a quoted run that opened at i with quote q; a doubled quote stands for one, and
// with backslashes on a backslash escapes the next byte.
size_t quotedEnd(std::string_view s, size_t i, char q, bool backslashes) {
    // Starts after the opening quote. For 'it''s' opened at 0, the pair at 3 and 4 is skipped, the
    // quote at 6 closes, and 7 is returned.
    size_t j = i + 1;
    while (j < s.size()) {
        if (backslashes && s[j] == '\\') {
            // A backslash as the last byte takes j past the end; the loop then stops and the
            // text's size is returned, not j.
            j += 2;
            continue;
        }
        if (s[j] == q) {
            if (j + 1 < s.size() && s[j + 1] == q) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return s.size();
}

// The end of a nested /* */ comment that opened at i.
size_t blockCommentEnd(std::string_view s, size_t i) {
    int depth = 0;
    size_t j = i;
    while (j < s.size()) {
        if (s[j] == '/' && j + 1 < s.size() && s[j + 1] == '*') {
            ++depth;
            j += 2;
        } else if (s[j] == '*' && j + 1 < s.size() && s[j + 1] == '/') {
            j += 2;
            if (--depth == 0) return j;
        } else {
            ++j;
        }
    }
    return s.size();
}

// The tag of a dollar quote ("$tag$" or "$$") starting at i, or 0 when none stands there.
size_t dollarTag(std::string_view s, size_t i) {
    // The result is the tag's length with both dollar signs: 2 for $$, 4 for $ab$. $1 gives 0,
    // since a tag cannot begin with a digit, and is left to be read as a parameter.
    size_t j = i + 1;
    if (j < s.size() && s[j] == '$') return 2;
    if (j >= s.size() || !isWordStart((unsigned char)s[j]) || (unsigned char)s[j] >= 0x80) return 0;
    while (j < s.size() && (isWordStart((unsigned char)s[j]) || isDigit((unsigned char)s[j]))) ++j;
    return j < s.size() && s[j] == '$' ? j + 1 - i : 0;
}

}  // namespace

// Split a text into tokens.
std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    size_t i = 0;
    // Takes the bytes from i to end and moves i there. Each branch has to pass an end beyond i, or
    // the loop would not finish, and must not skip bytes, or the joined text would lose them.
    auto push = [&](TokKind k, size_t end) {
        out.push_back({k, std::string(s.substr(i, end - i))});
        i = end;
    };
    while (i < s.size()) {
        unsigned char c = (unsigned char)s[i];
        if (isSpace(c)) {
            size_t j = i;
            while (j < s.size() && isSpace((unsigned char)s[j])) ++j;
            push(TokKind::Space, j);
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            // The comment stops before the newline, which falls into the Space token that follows.
            size_t j = s.find('\n', i);
            push(TokKind::Comment, j == std::string_view::npos ? s.size() : j);
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            push(TokKind::Comment, blockCommentEnd(s, i));
        } else if (c == '\'') {
            push(TokKind::String, quotedEnd(s, i, '\'', false));
        } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && s[i + 1] == '\'' &&
                   (out.empty() || out.back().kind != TokKind::Word)) {
            // Tested before the word branch, which would take the E alone and leave the string to
            // be read without escapes. In E'a\'b' the escaped quote is passed over and all 7 bytes
            // form one token.
            push(TokKind::String, quotedEnd(s, i + 1, '\'', true));
        } else if (c == '"') {
            push(TokKind::QuotedName, quotedEnd(s, i, '"', false));
        } else if (c == '$') {
            if (size_t t = dollarTag(s, i)) {
                std::string_view tag = s.substr(i, t);
                // The search begins after the opening tag and looks for the identical tag only, so
                // quotes and comment marks in the body have no effect.
                size_t close = s.find(tag, i + t);
                push(TokKind::String, close == std::string_view::npos ? s.size() : close + t);
            } else if (i + 1 < s.size() && isDigit((unsigned char)s[i + 1])) {
                size_t j = i + 1;
                while (j < s.size() && isDigit((unsigned char)s[j])) ++j;
                push(TokKind::Param, j);
            } else {
                push(TokKind::Punct, i + 1);
            }
        } else if (isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit((unsigned char)s[i + 1]))) {
            size_t j = i;
            while (j < s.size() && isDigit((unsigned char)s[j])) ++j;
            // A point followed by another point is not part of the number: 1..10 yields 1 first.
            // For .5 the digit loop above takes nothing and the point is taken here.
            if (j < s.size() && s[j] == '.' && !(j + 1 < s.size() && s[j + 1] == '.')) {
                ++j;
                while (j < s.size() && isDigit((unsigned char)s[j])) ++j;
            }
            if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
                // Looks ahead with k so that j moves only when a digit follows: 1e+5 is one
                // number, while 1e+ gives the number 1, the word e and the operator +.
                size_t k = j + 1;
                if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
                if (k < s.size() && isDigit((unsigned char)s[k])) {
                    while (k < s.size() && isDigit((unsigned char)s[k])) ++k;
                    j = k;
                }
            }
            push(TokKind::Number, j);
        } else if (isWordStart(c)) {
            size_t j = i;
            while (j < s.size() && isWordChar((unsigned char)s[j])) ++j;
            push(TokKind::Word, j);
        } else if (c == ':' && i + 1 < s.size() && s[i + 1] == ':') {
            // Kept whole so that a cast such as a::int has one token between its operand and its
            // type.
            push(TokKind::Punct, i + 2);
        } else if (isOpChar(c)) {
            size_t j = i;
            while (j < s.size() && isOpChar((unsigned char)s[j])) {
                // An operator run stops where a comment opens, so +--x gives + and then a comment.
                // The run's first byte needs no test, as the branches above have already taken
                // comments that begin there.
                if (j > i && ((s[j] == '-' && j + 1 < s.size() && s[j + 1] == '-') ||
                              (s[j] == '/' && j + 1 < s.size() && s[j + 1] == '*')))
                    break;
                ++j;
            }
            push(TokKind::Punct, j);
        } else {
            // Whatever is left, such as a bracket or a comma, goes through one byte at a time.
            push(TokKind::Punct, i + 1);
        }
    }
    return out;
}

// Join tokens back into a text.
std::string joinTokens(const std::vector<Token>& tokens) {
    std::string s;
    // Nothing is put between tokens, so a rewrite that inserts words has to supply its own spaces.
    for (const Token& t : tokens) s += t.text;
    return s;
}

// A quoted SQL name.
std::string sqlName(std::string_view name) { return zsqlQuoted(name, '"'); }

// A quoted SQL string; with a backslash in it, an escape string whose backslashes are doubled.
std::string sqlString(std::string_view text) {
    // Without a backslash the plain form reads the same under either server setting. Otherwise
    // quotes and backslashes are both doubled: a\b'c becomes E'a\\b''c'.
    if (text.find('\\') == std::string_view::npos) return zsqlQuoted(text, '\'');
    std::string s = "E'";
    for (char c : text) {
        if (c == '\'' || c == '\\') s += c;
        s += c;
    }
    return s + "'";
}

// ASCII letters in lower case.
std::string asciiLower(std::string_view s) {
    std::string r(s);
    // Works on bytes without regard to locale, so the bytes of multi-byte UTF-8 characters pass
    // unchanged.
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return r;
}

std::string userSearchPath(std::string_view database) {
    // The name is quoted as given, with no lookup of case variants: Sales gives "Sales", public,
    // syslib.
    return (database.empty() ? std::string("\"$user\"") : sqlName(database)) + ", public, syslib";
}

std::string userSearchPathStatement(std::string_view database) {
    // With no database there is no schema to look up, so a plain SET is enough.
    if (database.empty()) return "SET search_path TO " + userSearchPath(database);
    const std::string name = sqlString(asciiLower(database));
    // held collects the schemas equal to the name once lower-cased. With none it is NULL, the
    // check does not raise, and COALESCE picks the lower-case name; with only Sales, held[1] is
    // used; SALES and Sales without sales raise the error. The final false in set_config makes the
    // path last beyond the transaction.
    const std::string body =
        "DECLARE held pg_catalog.text[]; BEGIN "
        "SELECT pg_catalog.array_agg(n.nspname::pg_catalog.text ORDER BY n.nspname) INTO held "
        "FROM pg_catalog.pg_namespace n WHERE pg_catalog.translate(n.nspname::pg_catalog.text, "
        "'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') OPERATOR(pg_catalog.=) " + name + "; "
        "IF pg_catalog.cardinality(held) OPERATOR(pg_catalog.>) 1 AND NOT " + name +
        " OPERATOR(pg_catalog.=) ANY (held) THEN RAISE EXCEPTION 'The database % stands for several schemas of the "
        "server that differ only in case (%); have all but one renamed.', " + name +
        ", (SELECT pg_catalog.string_agg(pg_catalog.format('\"%s\"', pg_catalog.replace(h, '\"', '\"\"')), ', ') "
        "FROM pg_catalog.unnest(held) AS h) USING ERRCODE = 'invalid_schema_name'; END IF; "
        "PERFORM pg_catalog.set_config('search_path', pg_catalog.concat_ws(', ', pg_catalog.quote_ident(CASE WHEN "
        "COALESCE(" + name + " OPERATOR(pg_catalog.=) ANY (held), true) THEN " + name +
        " ELSE held[1] END), 'public', 'syslib'), false); END";
    // A dollar quote that the body does not hold.
    std::string tag = "$zavpath$";
    // The database name is part of the body and could contain the tag, which would end the quote
    // early. A name holding $zavpath$ moves the tag on to $zavpath0$, then $zavpath1$, until one
    // is free.
    for (int k = 0; body.find(tag) != std::string::npos; ++k) tag = "$zavpath" + std::to_string(k) + "$";
    return "DO " + tag + body + tag;
}

}  // namespace zavh::db
