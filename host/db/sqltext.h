// SQL text as tokens, and the quoting of names and values that go into SQL.
//
// The tokenizer splits a text the way the database server's own lexer does: quoted strings
// ('..' with doubled quotes, E'..' with backslash escapes, $tag$..$tag$), quoted names (".."
// with doubled quotes), comments (-- to the line end, nested /* */), numbers, words, parameter
// markers ($n) and punctuation. Joining the tokens gives the text back byte for byte, so a
// rewrite that replaces whole tokens never touches what stands inside a literal or a comment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zavh::db {

enum class TokKind { Space, Comment, Word, QuotedName, String, Number, Param, Punct };

struct Token {
    TokKind kind = TokKind::Space;
    std::string text;      // the token's bytes as they stand in the SQL text
};

// Split a text into tokens (an unclosed quote or comment runs to the end of the text).
std::vector<Token> tokenize(std::string_view sql);
// The text of tokens, joined.
std::string joinTokens(const std::vector<Token>& tokens);

// A name as a quoted SQL name: "a""b" for a"b.
std::string sqlName(std::string_view name);
// A text as an SQL string literal that means the same whatever the session's
// standard_conforming_strings says: 'O''Neil' for O'Neil, E'a\\b' for a\b (a text holding a
// backslash becomes an escape string with its backslashes doubled).
std::string sqlString(std::string_view text);

// The ASCII letters of a text in lower case (other bytes unchanged).
std::string asciiLower(std::string_view s);

// The search path of the host's own statements on the server: the schemas that only the server's
// administrator writes to (the catalog, the extension's syslib) and the session's own temporary
// schema, named last (unnamed, it would be searched first). An unqualified function or operator
// then resolves among these only, whatever other schemas hold; the host names every table with
// its schema.
constexpr const char* kTrustedSearchPath = "pg_catalog, syslib, pg_temp";
// The search path of SQL a user passes through (and of Teradata's DATABASE statement): the
// default database (a schema; the user's own, "$user", when empty), public and syslib.
std::string userSearchPath(std::string_view database);
// The statement that sets that search path on the server, with database resolved among the
// server's schemas as every name the host looks up (zav/casenames.h): the name in lower case when
// the server holds it, else its only case variant; several case variants and none in lower case
// make the statement fail with an error that names them. Built-ins qualified: it runs before the
// session's path is set.
std::string userSearchPathStatement(std::string_view database);

}  // namespace zavh::db
