// The Teradata forms the in-database client and its extensions send, rewritten into the SQL of
// the PostgreSQL server that stands behind a TERADATA library.
//
// The rewrite works on tokens (host/db/sqltext.h): it replaces, removes or adds whole words and
// punctuation, never bytes inside a literal, a quoted name or a comment. Every rewrite is one
// row of the table rewriteRules() (with an example of what it reads and what it writes); the
// rows run in the table's order over each statement of the text.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/db/sqltext.h"

namespace zavh::db {

struct RewriteRule {
    const char* id;          // short id of the row (tests and messages name it)
    const char* what;        // the Teradata form and what it becomes
    const char* example;     // an input statement
    const char* result;      // what the example becomes
    // Rewrite one statement's tokens in place; false with a message when the form cannot be
    // carried over (the message names the form, never the statement's values).
    bool (*apply)(std::vector<Token>& statement, std::string* error);
};

// The rows of the rewrite table, in the order they run.
std::span<const RewriteRule> rewriteRules();

// Which quoted names with capitals in them the server holds exactly as written (a table made
// outside the host with mixed-case column names): such a name is kept as it stands, every other
// quoted name is folded to lower case.
using ExactNames = std::function<bool(std::string_view name)>;

// Rewrite a text of Teradata statements (separated by ";") into server statements, one per
// entry, without their ";". False with a message when a form cannot be carried over. Without
// exact, every quoted name is folded. DATABASE as a value is the session's current schema, or
// database when given (a session whose search path holds none of the user's schemas).
bool rewriteSql(std::string_view text, std::vector<std::string>* statements, std::string* error,
                const ExactNames* exact = nullptr, const std::string* database = nullptr);

// Split a text into its statements at the ";" that stand outside parentheses, literals and
// comments, without rewriting; statements without any word or value are dropped.
std::vector<std::string> splitStatements(std::string_view text);

// The functions that run as per-unit aggregates over the rows of their input (the push-down
// table functions): TABLE(f(...)) AS t(...) over them becomes an aggregate whose array of result
// rows is unnested, instead of a lateral call per row.
bool isUnitTableFunction(std::string_view lowerName);

}  // namespace zavh::db
