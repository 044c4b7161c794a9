// The Teradata forms the in-database client and its extensions send, rewritten into the SQL of
// the PostgreSQL server that stands behind a TERADATA library.
//
// The rewrite works on tokens (host/db/sqltext.h): it replaces, removes or adds whole words and
// punctuation, never bytes inside a literal, a quoted name or a comment. Every rewrite is one
// row of the table rewriteRules() (with an example of what it reads and what it writes); the
// rows run in the table's order over each statement of the text.
#pragma once

#include <functional>
#include <map>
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

// A relation a statement names (read, written, made or described), its parts as they stand in
// the statement: the schema part (empty: none, the session's search path finds the relation;
// a statement that names a database alone, HELP DATABASE d, has an empty table) and the
// relation's name, each as the server would take it (a plain word in lower case, a quoted name
// as written). A part marked exact is taken as it stands (a plain word, a quoted name without
// capitals); any other is resolved among the server's names that equal it but for case
// (zav/casenames.h).
struct NamedRelation {
    std::string schema, table;
    bool schemaExact = true, tableExact = true;
};

// The server's names for the names of one statement: per named relation the schema and the
// relation it stands for (empty when none), and for each of the statement's other quoted names
// with capitals, the name it stands for among the columns of those relations, the relations and
// their schemas (absent: none).
struct HeldNames {
    std::vector<std::string> schemas, tables;
    std::map<std::string, std::string> names;
};

// Asks the server about one statement's names (relations as above, names as written); false
// with a message when a name stands for several names that differ only in case.
using NameLookup = std::function<bool(const std::vector<NamedRelation>& relations,
                                      const std::vector<std::string>& names, HeldNames* held, std::string* error)>;

// The relations a statement names, found on its tokens: after FROM (and each "," of its list),
// JOIN, INTO, UPDATE, TABLE, VIEW, HELP STATISTICS, TRUNCATE, INSERT and DELETE without INTO
// and FROM, CREATE TABLE t AS src WITH DATA; HELP DATABASE d and DATABASE d name a database.
// Each entry gives the token indexes of its schema part (kNoToken when none) and its name.
inline constexpr size_t kNoToken = (size_t)-1;
struct RelationTokens {
    size_t schema = kNoToken, table = kNoToken;
};
std::vector<RelationTokens> namedRelations(const std::vector<Token>& statement);

// Rewrite a text of Teradata statements (separated by ";") into server statements, one per
// entry, without their ";". False with a message when a form cannot be carried over. Quoted
// names with capitals are resolved by lookup on the objects each statement names (without
// lookup, every quoted name is folded to lower case). DATABASE as a value is the session's
// current schema, or database when given (a session whose search path holds none of the user's
// schemas).
bool rewriteSql(std::string_view text, std::vector<std::string>* statements, std::string* error,
                const NameLookup* lookup = nullptr, const std::string* database = nullptr);

// Split a text into its statements at the ";" that stand outside parentheses, literals and
// comments, without rewriting; statements without any word or value are dropped.
std::vector<std::string> splitStatements(std::string_view text);

// The functions that run as per-unit aggregates over the rows of their input (the push-down
// table functions): TABLE(f(...)) AS t(...) over them becomes an aggregate whose array of result
// rows is unnested, instead of a lateral call per row.
bool isUnitTableFunction(std::string_view lowerName);

}  // namespace zavh::db
