// Statement handles: executing SQL text (rewritten from Teradata's forms unless the statement
// asks for its text to run as it stands), describing, binding and fetching result columns.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/core/format.h"
#include "host/core/strings.h"
#include "host/db/rewrite.h"
#include "host/db/sqltext.h"
#include "host/ext/vqedcm/objects.h"
#include "zav/casenames.h"

namespace dcm {

namespace {

// Type ids of the server's built-in types.
enum : Oid {
    // PQftype returns these ids for a result column. stmtDescribeCol and transfer compare against
    // them, and a type not listed here is described as a plain variable-length character type.
    kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
    kFloat4 = 700, kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083,
    kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700
};

// Record a failed server result (or a lost connection) as a diagnostic.
void resultDiag(Stmt* s, PGresult* r) {
    Conn* c = s->conn;
    // A null result is reported the same way as a dead connection, because there is no server
    // message to read in either case. The text then comes from the connection itself, trimmed
    // since libpq ends its messages with a newline.
    if (!r || PQstatus(c->pg) == CONNECTION_BAD) {
        std::string why(zavh::trimRight(PQerrorMessage(c->pg)));
        addDiag(s->diags, c, "08S01", "The connection to the database server was lost" + (why.empty() ? std::string(".") : ": " + why));
        return;
    }
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    const char* msg = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL);
    // A failure raised by libpq rather than the server may lack these fields, hence the fallbacks:
    // the whole error message for the text, and HY000 for the state.
    std::string text = msg ? msg : std::string(zavh::trimRight(PQresultErrorMessage(r)));
    if (detail) text += " (" + std::string(detail) + ")";
    addDiag(s->diags, c, state ? state : "HY000", text);
}

// Move the connection's pending server notices to the statement.
void takeNotices(Stmt* s) {
    // A record added here makes success() answer VQTS_SUCCESS_INFO instead of VQTS_OK. The list is
    // emptied so that the next statement on the connection doesn't report the same notices again.
    for (Diag& d : s->conn->notices) s->diags.push_back(std::move(d));
    s->conn->notices.clear();
}

// The first word of a statement, in upper case.
std::string firstWord(const std::string& sql) {
    std::string w;
    // Characters before the first letter are skipped and the first non-letter after it ends the
    // word, so "(select 1)" gives "SELECT" and "commit;" gives "COMMIT". A text without letters
    // gives an empty string.
    for (char ch : sql) {
        if (std::isalpha((unsigned char)ch)) w += (char)std::toupper((unsigned char)ch);
        else if (!w.empty()) break;
    }
    return w;
}

// Does a statement begin or end a transaction itself?
bool transactionStatement(const std::string& sql) {
    // runOne asks this with autocommit off. Without it the driver would put its own BEGIN before
    // the caller's, or open an empty transaction just for a COMMIT to close.
    const std::string w = firstWord(sql);
    return w == "BEGIN" || w == "COMMIT" || w == "ROLLBACK" || w == "END" || w == "ABORT" || w == "START";
}

// Turn the parameter markers "?" of a statement (which stand only in punctuation, never inside a
// literal, a quoted name or a comment) into the server's $1, $2, ...; the number of markers.
int numberMarkers(std::string* sql) {
    // Working on tokens rather than on the raw text is what keeps a "?" inside a literal or a
    // quoted name untouched.
    std::vector<zavh::db::Token> tokens = zavh::db::tokenize(*sql);
    int n = 0;
    for (zavh::db::Token& t : tokens) {
        if (t.kind != zavh::db::TokKind::Punct || t.text.find('?') == std::string::npos) continue;
        std::string out;
        // One punctuation token may hold several markers, so it is walked by character: "(?,?)"
        // becomes "( $1 , $2 )". The blanks keep the number from running into whatever follows it.
        // Numbers run on across tokens, in the order of the text.
        for (char ch : t.text) out += ch == '?' ? " $" + std::to_string(++n) + " " : std::string(1, ch);
        t.text = out;
    }
    *sql = zavh::db::joinTokens(tokens);
    return n;
}

// Run one statement (with the statement's bound values for its markers when it has any); the
// result stays on the statement when it is the last.
bool runOne(Stmt* s, const std::string& sql, bool last) {
    Conn* c = s->conn;
    // With autocommit off the transaction is opened lazily, by the first statement that finds the
    // session idle. Later statements see a transaction in progress and join it. If BEGIN fails the
    // statement is not sent, since it would otherwise commit by itself.
    if (!c->autocommit && PQtransactionStatus(c->pg) == PQTRANS_IDLE && !transactionStatement(sql)) {
        PGresult* b = PQexec(c->pg, "BEGIN");
        bool ok = b && PQresultStatus(b) == PGRES_COMMAND_OK;
        if (!ok) resultDiag(s, b);
        PQclear(b);
        if (!ok) return false;
    }
    PGresult* r;
    if (s->params.empty()) {
        // PQexec accepts a text of several commands and returns the result of the last one, which
        // matters for a noscan text that was not split. PQexecParams below accepts a single
        // command, so stmtExecDirect refuses bound values for more than one statement.
        r = PQexec(c->pg, sql.c_str());
    } else {
        // The values travel apart from the text: none of them can change what the statement does.
        std::vector<const char*> values;
        // A null pointer is how libpq is told of an SQL NULL. The pointers refer into s->params,
        // which must therefore stay unchanged until the call returns.
        for (const auto& p : s->params) values.push_back(p ? p->c_str() : nullptr);
        r = PQexecParams(c->pg, sql.c_str(), (int)values.size(), nullptr, values.data(), nullptr, nullptr, 0);
    }
    // Taken before the status is looked at, so notices raised by a failing statement are kept too
    // and stand ahead of its error record.
    takeNotices(s);
    ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    // An empty query counts as success: it has no rows and no count, so rowCount ends as -1.
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) {
        resultDiag(s, r);
        PQclear(r);
        return false;
    }
    // Rows of any statement but the last are dropped here; the caller sees the result of the last
    // one alone.
    if (!last) {
        PQclear(r);
        return true;
    }
    if (st == PGRES_TUPLES_OK) {
        // Ownership of the result passes to the statement, and clearResult releases it later. On
        // the other paths the result is cleared before returning.
        s->res = r;
        s->rowCount = PQntuples(r);
    } else {
        const char* n = PQcmdTuples(r);
        // PQcmdTuples gives an empty string for commands that report no count, such as CREATE
        // TABLE; that is kept as -1, so it can be told from 0 affected rows.
        s->rowCount = n && *n ? std::atoll(n) : -1;
        PQclear(r);
    }
    return true;
}

// An array literal of texts for a parameter ('{"a","b\\"c",NULL}'); nullopt is NULL.
std::string arrayLiteral(const std::vector<std::optional<std::string>>& values) {
    std::string a = "{";
    for (size_t i = 0; i < values.size(); ++i) {
        a += i ? "," : "";
        // NULL goes in without quotes. A text value that happens to read NULL is quoted below and
        // so remains a text.
        if (!values[i]) {
            a += "NULL";
            continue;
        }
        a += '"';
        for (char ch : *values[i]) {
            // Inside a quoted array element only the quote and the backslash have a meaning, so
            // these two are escaped and commas, braces and blanks pass as they are. An empty value
            // becomes "" and an empty list becomes {}.
            if (ch == '"' || ch == '\\') a += '\\';
            a += ch;
        }
        a += '"';
    }
    return a + "}";
}

// The candidates of one statement's names, in one query: the schemas each qualified relation's
// schema part may stand for ('S'), the relations each named relation may stand for with the
// position of their schema in the session's search path ('R'), and the columns of those
// relations that equal one of the other names but for case ('C'). A part marked exact matches
// exactly, any other case-blind. Every function, operator, type and collation is named with its
// schema: a user's session may search schemas that others write to.
const char kNameQuery[] =
    "WITH r AS (SELECT * FROM ROWS FROM (pg_catalog.unnest($1::pg_catalog.text[]), pg_catalog.unnest($2::pg_catalog.bool[]), "
    "pg_catalog.unnest($3::pg_catalog.text[]), pg_catalog.unnest($4::pg_catalog.bool[])) "
    "WITH ORDINALITY AS r(sch, schexact, tab, tabexact, k)), "
    "p AS (SELECT * FROM pg_catalog.unnest(pg_catalog.current_schemas(true)) WITH ORDINALITY AS p(s, o)), "
    "ns AS (SELECT r.k, n.oid, n.nspname FROM r JOIN pg_catalog.pg_namespace n ON r.sch IS NOT NULL AND "
    "CASE WHEN r.schexact THEN n.nspname OPERATOR(pg_catalog.=) r.sch::pg_catalog.name "
    "ELSE pg_catalog.lower(n.nspname::pg_catalog.text) OPERATOR(pg_catalog.=) pg_catalog.lower(r.sch) END), "
    "rc AS (SELECT r.k, n.nspname, c.relname, c.oid, p.o FROM r JOIN pg_catalog.pg_class c ON r.tab IS NOT NULL AND "
    "c.relkind OPERATOR(pg_catalog.=) ANY ('{r,p,v,m,f}'::pg_catalog.\"char\"[]) AND "
    "CASE WHEN r.tabexact THEN c.relname OPERATOR(pg_catalog.=) r.tab::pg_catalog.name "
    "ELSE pg_catalog.lower(c.relname::pg_catalog.text) OPERATOR(pg_catalog.=) pg_catalog.lower(r.tab) END "
    "JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) c.relnamespace "
    "LEFT JOIN p ON p.s OPERATOR(pg_catalog.=) n.nspname "
    "WHERE CASE WHEN r.sch IS NULL THEN p.o IS NOT NULL ELSE EXISTS (SELECT FROM ns WHERE ns.k OPERATOR(pg_catalog.=) "
    "r.k AND ns.oid OPERATOR(pg_catalog.=) n.oid) END) "
    "SELECT * FROM (SELECT 'S'::pg_catalog.text AS kind, k, nspname::pg_catalog.text AS a, NULL::pg_catalog.text AS b, "
    "NULL::pg_catalog.oid AS id, NULL::pg_catalog.int8 AS o FROM ns "
    "UNION ALL SELECT 'R', k, nspname::pg_catalog.text, relname::pg_catalog.text, oid, o FROM rc "
    "UNION ALL SELECT 'C', 0, a.attname::pg_catalog.text, NULL, a.attrelid, NULL FROM pg_catalog.pg_attribute a "
    "WHERE a.attrelid OPERATOR(pg_catalog.=) ANY (SELECT oid FROM rc) AND a.attnum OPERATOR(pg_catalog.>) 0 AND "
    "NOT a.attisdropped AND pg_catalog.lower(a.attname::pg_catalog.text) OPERATOR(pg_catalog.=) ANY "
    "($5::pg_catalog.text[])) AS u "
    "ORDER BY kind, k, a COLLATE pg_catalog.\"C\", b COLLATE pg_catalog.\"C\", id, o";

// One name of a statement resolved among held (zav/casenames.h); false with a message when it
// stands for several.
bool pick(const std::string& written, const std::vector<std::string>& held, const char* what, std::string* chosen,
          std::string* error) {
    // A name the server doesn't hold is no failure here: chosen is left empty and the result is
    // true. Callers must test for the empty string. Only an ambiguous name returns false.
    switch (zavnames::pick(written, held, chosen)) {
    case zavnames::Pick::Found: return true;
    case zavnames::Pick::None: chosen->clear(); return true;
    case zavnames::Pick::Several: break;
    }
    *error = "The name " + zavh::db::sqlName(written) + " stands for several " + what +
             " of the server that differ only in case (" + zavnames::listed(written, held) +
             "); Teradata's names are case-blind, so it cannot tell them apart.";
    return false;
}

// The server's names for one statement's names (a NameLookup of the rewrite), asked once per
// question and connection until a statement that may change the catalog runs; false with a
// message when the question fails or a name stands for several.
bool lookupNames(Conn* c, const std::vector<zavh::db::NamedRelation>& rels, const std::vector<std::string>& names,
                 zavh::db::HeldNames* held, std::string* error) {
    // The first four lists run in parallel, one element per relation, and feed $1 to $4 of
    // kNameQuery. The query numbers their positions from 1, and that number brings each answer row
    // back to its relation. The fifth list holds the other names, for $5.
    std::vector<std::optional<std::string>> sch, schExact, tab, tabExact, low;
    std::string key;
    for (const zavh::db::NamedRelation& r : rels) {
        sch.push_back(r.schema.empty() ? std::nullopt : std::optional<std::string>(r.schema));
        schExact.push_back(std::string(r.schemaExact ? "t" : "f"));
        tab.push_back(r.table.empty() ? std::nullopt : std::optional<std::string>(r.table));
        tabExact.push_back(std::string(r.tableExact ? "t" : "f"));
        // The key spells out the whole question, exact marks included, because the same name gives
        // different answers when matched exactly or case-blind. Control characters separate the
        // parts so that neighbouring names don't run together, as "ab" + "c" and "a" + "bc" would.
        key += r.schema + '\1' + (r.schemaExact ? "t" : "f") + r.table + '\1' + (r.tableExact ? "t" : "f") + '\2';
    }
    for (const std::string& n : names) {
        // The query compares these with the lower-case form of the column names, so they must be
        // lowered here. The key keeps the spelling as written, since the answer is stored under
        // that spelling.
        low.push_back(zavh::db::asciiLower(n));
        key += n + '\3';
    }
    // A hit saves the round trip to the server. It is valid because stmtExecDirect empties
    // heldNames after a statement that may change what a name stands for.
    if (auto it = c->heldNames.find(key); it != c->heldNames.end()) {
        *held = it->second;
        return true;
    }
    const std::string p1 = arrayLiteral(sch), p2 = arrayLiteral(schExact), p3 = arrayLiteral(tab),
                      p4 = arrayLiteral(tabExact), p5 = arrayLiteral(low);
    const char* values[5] = {p1.c_str(), p2.c_str(), p3.c_str(), p4.c_str(), p5.c_str()};
    PGresult* r = PQexecParams(c->pg, kNameQuery, 5, nullptr, values, nullptr, nullptr, 0);
    // Nothing is stored on failure, so the same question is asked again next time.
    if (!r || PQresultStatus(r) != PGRES_TUPLES_OK) {
        *error = "The quoted names of the statement could not be looked up: " +
                 std::string(zavh::trimRight(r ? PQresultErrorMessage(r) : PQerrorMessage(c->pg)));
        PQclear(r);
        return false;
    }
    struct Candidate {
        std::string schema, name, oid;
        // The query gives NULL for a schema outside the search path, which is possible only for a
        // relation named with its schema; it is read as 0 and not used for such a relation.
        long long position = 0;   // of the schema in the search path (unqualified relations)
    };
    std::vector<std::vector<std::string>> schemas(rels.size());
    std::vector<std::vector<Candidate>> relations(rels.size());
    std::vector<std::pair<std::string, std::string>> columns;   // relation oid, column
    for (int i = 0; i < PQntuples(r); ++i) {
        const std::string kind = PQgetvalue(r, i, 0);
        // The query counts relations from 1, the vectors from 0. Column rows carry 0, which wraps
        // to a huge index here, but their branch doesn't use it.
        const size_t k = (size_t)std::atoll(PQgetvalue(r, i, 1)) - 1;
        if (kind == "S" && k < rels.size()) schemas[k].push_back(PQgetvalue(r, i, 2));
        else if (kind == "R" && k < rels.size())
            relations[k].push_back({PQgetvalue(r, i, 2), PQgetvalue(r, i, 3), PQgetvalue(r, i, 4),
                                    PQgetisnull(r, i, 5) ? 0 : std::atoll(PQgetvalue(r, i, 5))});
        else if (kind == "C") columns.emplace_back(PQgetvalue(r, i, 4), PQgetvalue(r, i, 2));
    }
    PQclear(r);
    zavh::db::HeldNames h;
    // The pool gathers the spellings of the schemas, tables and columns that the relations resolve
    // to. The remaining names are then matched against it, so a table the statement doesn't use
    // can't make a name ambiguous.
    std::vector<std::string> pool, chosenOids;   // the names of the objects the statement names
    for (size_t k = 0; k < rels.size(); ++k) {
        const zavh::db::NamedRelation& nr = rels[k];
        std::string schema, table;
        std::vector<Candidate> in;   // the relations among which the name is resolved
        if (!nr.schema.empty()) {
            // The schema is settled before the table. If the server holds both "Sales" and
            // "sales", the query returns relations from each of them, and the loop below keeps
            // those of the chosen schema.
            if (!pick(nr.schema, schemas[k], "schemas", &schema, error)) return false;
            for (const Candidate& cand : relations[k])
                if (!schema.empty() && cand.schema == schema) in.push_back(cand);
            if (!schema.empty()) pool.push_back(schema);
        } else {
            // Along the search path, as the server finds a relation: the first schema that holds
            // the name as it is folded, else the first that holds any of its case variants.
            std::stable_sort(relations[k].begin(), relations[k].end(),
                             [](const Candidate& a, const Candidate& b) { return a.position < b.position; });
            // With a search path of a, b and the name Orders, where a holds "ORDERS" and b holds
            // "orders", the folded form "orders" wins and b is taken. Had b held nothing, the
            // variants in a would be the candidates.
            const std::string folded = zavh::db::asciiLower(nr.table);
            for (const Candidate& cand : relations[k])
                if (cand.name == folded) {
                    in = {cand};
                    break;
                }
            // After the sort the front element has the lowest position, so this keeps the variants
            // of the first schema that has one. If that schema holds two of them, both go on to
            // pick, which decides or reports the ambiguity. With no candidates the loop body, and
            // so front(), is never reached.
            if (in.empty())
                for (const Candidate& cand : relations[k])
                    if (cand.position == relations[k].front().position) in.push_back(cand);
        }
        // Both branches end here with the candidates of a single schema, so they can differ only
        // in the spelling of the table name.
        std::vector<std::string> spellings;
        for (const Candidate& cand : in) spellings.push_back(cand.name);
        if (!nr.table.empty() && !pick(nr.table, spellings, "tables", &table, error)) return false;
        for (const Candidate& cand : in)
            if (!table.empty() && cand.name == table) {
                // The oid is remembered because the query returned columns for every candidate
                // relation, including those just ruled out.
                chosenOids.push_back(cand.oid);
                pool.push_back(cand.name);
                pool.push_back(cand.schema);
            }
        // One entry is pushed per relation, even an empty one, so that the positions in h.schemas
        // and h.tables match those in rels.
        h.schemas.push_back(schema);
        h.tables.push_back(table);
    }
    // Columns of relations that were not chosen are left out; otherwise a rejected case variant of
    // a table could make a column name ambiguous.
    for (const auto& [oid, column] : columns)
        if (std::find(chosenOids.begin(), chosenOids.end(), oid) != chosenOids.end()) pool.push_back(column);
    for (const std::string& n : names) {
        std::string as;
        if (!pick(n, pool, "names", &as, error)) return false;
        // A name that matches nothing is left out of the map rather than stored empty.
        if (!as.empty()) h.names[n] = as;
    }
    // Stored only now, when every name has been resolved. An ambiguous name returns earlier and
    // leaves no half-filled answer behind.
    c->heldNames[key] = h;
    *held = std::move(h);
    return true;
}

// Does a statement leave the catalog as it was (a query or a change of rows)? Any other may
// make, drop or rename what a name stands for, or change the search path.
bool keepsCatalog(const std::string& sql) {
    // ROLLBACK is missing from the list on purpose of the rule: it can undo a CREATE or DROP whose
    // effect the held names already reflect. An unknown first word also counts as a change, which
    // costs one more lookup at worst.
    const std::string w = firstWord(sql);
    return w == "SELECT" || w == "WITH" || w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "VALUES" ||
           w == "BEGIN" || w == "COMMIT" || w == "START" || w == "END";
}

// Runs a text in stages: drop the old result, convert to UTF-8, rewrite and split unless noscan is
// set, fit the bound values to the markers, bring the timeout up to date, then send the statements
// one by one through runOne. A failure at any stage ends the call with a diagnostic. Column
// bindings survive, so they serve the new result as well.
int stmtExecDirect(void* ctx, const char16_t* text, int len) {
    auto* s = static_cast<Stmt*>(ctx);
    // The bound values serve this execution only, whatever its outcome.
    struct Forget {
        Stmt* s;
        ~Forget() { s->params.clear(); }
    } forget{s};
    s->diags.clear();
    clearResult(s);
    s->rowCount = -1;
    Conn* c = s->conn;
    if (!text) return VQTS_BAD_ARG;
    if (!c->pg) {
        addDiag(s->diags, c, "08003", "The connection is not open.");
        return VQTS_ERROR;
    }
    // A negative length means that the text ends at its zero unit; otherwise len counts UTF-16
    // units, not bytes.
    std::string sql = zavh::toUtf8(std::u16string_view(text, len < 0 ? zavh::u16len(text) : (size_t)len));
    std::vector<std::string> stmts;
    std::string err;
    if (s->noscan) {
        // The text goes out as one piece, neither split nor rewritten, and its names are not
        // looked up.
        stmts.push_back(sql);
    } else if (const zavh::db::NameLookup lookup =
                   [c](const std::vector<zavh::db::NamedRelation>& rels, const std::vector<std::string>& names,
                       zavh::db::HeldNames* held, std::string* e) { return lookupNames(c, rels, names, held, e); };
               !zavh::db::rewriteSql(sql, &stmts, &err, &lookup, c->userPath ? nullptr : &c->database)) {
        addDiag(s->diags, c, "42000", err);
        return VQTS_ERROR;
    }
    if (stmts.empty()) {
        addDiag(s->diags, c, "42000", "The SQL text holds no statement.");
        return VQTS_ERROR;
    }
    // Without bound values a "?" is left as it stands. With them, numberMarkers rewrites the
    // statement in place, so this step has to come before the text is sent.
    if (!s->params.empty()) {
        // Bound values go with one statement whose markers they fill, one value each.
        const size_t bound = s->params.size();
        // -1 stands for a text of several statements and can't equal a count of values, so the one
        // comparison below covers both errors.
        const int markers = stmts.size() == 1 ? numberMarkers(&stmts[0]) : -1;
        if (markers != (int)bound) {
            addDiag(s->diags, c, "07002",
                    markers < 0 ? "Bound values go with an SQL text of one statement."
                                : "The SQL text has " + std::to_string(markers) + " parameter markers and " +
                                      std::to_string(bound) + " values are bound.");
            return VQTS_ERROR;
        }
    }
    // The setting is sent only when it differs from what the session has, which saves a round trip
    // for most statements. A timeout of 30 is sent as 30000 milliseconds; 0 lifts the limit.
    if (s->queryTimeout != c->statementTimeout) {
        PGresult* r = PQexec(c->pg, ("SET statement_timeout = " + std::to_string(s->queryTimeout * 1000)).c_str());
        bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok) resultDiag(s, r);
        PQclear(r);
        if (!ok) return VQTS_ERROR;
        // Updated only after the server accepted the setting, so a failed SET is tried again at
        // the next execution.
        c->statementTimeout = s->queryTimeout;
    }
    // The first failure stops the loop and the statements after it are not sent. Those that ran
    // before it are not undone here.
    for (size_t i = 0; i < stmts.size(); ++i) {
        const bool ran = runOne(s, stmts[i], i + 1 == stmts.size());
        // Done before the outcome is looked at, so a failed statement clears the held names as
        // well.
        if (!keepsCatalog(stmts[i])) c->heldNames.clear();
        if (!ran) return VQTS_ERROR;
    }
    return success(s->diags);
}

// Stores a copy of one value for the next stmtExecDirect, so the caller's buffer may be reused at
// once. Numbers count from 1 and may come in any order. The values are used up by that one
// execution, even if it fails, and have to be bound again for the next.
int stmtBindParam(void* ctx, int number, int ctype, const void* value, int64_t length) {
    auto* s = static_cast<Stmt*>(ctx);
    s->diags.clear();
    // 65535 is the largest number of parameters the server's protocol can carry in one statement.
    if (number < 1 || number > 65535) {
        addDiag(s->diags, s->conn, "07009", "The parameter number " + std::to_string(number) + " is out of range.");
        return VQTS_ERROR;
    }
    // Values are passed as text and without a type, so the server derives each parameter's type
    // from where its marker stands.
    if (ctype != VQTS_C_CHAR) {
        addDiag(s->diags, s->conn, "HY003", "The C type " + std::to_string(ctype) + " cannot be bound to a parameter.");
        return VQTS_ERROR;
    }
    // A length of 0 is an empty string, not NULL; NULL is asked for with VQTS_NULL_DATA, and the
    // pointer is then not read.
    if (length != VQTS_NULL_DATA && (length < 0 || (!value && length > 0))) return VQTS_BAD_ARG;
    std::optional<std::string> v;
    if (length != VQTS_NULL_DATA) {
        v = std::string(static_cast<const char*>(value), (size_t)length);
        // libpq takes a text parameter as a zero-terminated string, so the part after an inner
        // zero byte would be lost without notice.
        if (v->find('\0') != std::string::npos) {
            addDiag(s->diags, s->conn, "22021", "A bound character value holds a zero byte.");
            return VQTS_ERROR;
        }
    }
    // Gaps are filled with NULL: binding number 3 alone makes three values, the first two NULL,
    // and the text must then have three markers.
    if ((size_t)number > s->params.size()) s->params.resize((size_t)number);
    s->params[(size_t)number - 1] = std::move(v);
    return VQTS_OK;
}

int stmtSetAttr(void* ctx, int attr, intptr_t value, int) {
    auto* s = static_cast<Stmt*>(ctx);
    s->diags.clear();
    switch (attr) {
    case VQTS_ATTR_NULL_TERMINATE: s->nullTerminate = value != 0; return VQTS_OK;
    case VQTS_ATTR_NOSCAN: s->noscan = value != 0; return VQTS_OK;
    case VQTS_ATTR_QUERY_TIMEOUT:
        if (value < 0) return VQTS_BAD_ARG;
        // The cap of one day keeps the later conversion to milliseconds within an int: 86400 *
        // 1000 = 86400000. The value reaches the server at the next execution.
        s->queryTimeout = (int)std::min<intptr_t>(value, 86400);
        return VQTS_OK;
    case VQTS_ATTR_CHAR_ENCODING:
        // Any other encoding is answered with a warning and changes nothing: results are still
        // delivered as UTF-8.
        if (value == 0 || value == 20) return VQTS_OK;
        addDiag(s->diags, s->conn, "01S02", "Character results are UTF-8 (encoding 20).");
        return VQTS_SUCCESS_INFO;
    default:
        addDiag(s->diags, s->conn, "HY092", "The statement attribute " + std::to_string(attr) + " is not known.");
        return VQTS_ERROR;
    }
}

// A column number that names a result column (1-based); false with a diagnostic.
bool checkColumn(Stmt* s, int col) {
    // Without a result n is 0 and every column number is refused. Callers rely on this: once it
    // returns true, s->res is not null and col - 1 is a valid index.
    int n = s->res ? PQnfields(s->res) : 0;
    if (col >= 1 && col <= n) return true;
    addDiag(s->diags, s->conn, "07009",
            "The column number " + std::to_string(col) + " is not one of the " + std::to_string(n) + " result columns.");
    return false;
}

// The longest value of a column in the rows at hand (at least 1).
int64_t longest(const PGresult* r, int col) {
    // Lengths are in bytes of the text form. Each call walks all the rows, so its cost grows with
    // the result.
    int64_t m = 1;
    for (int i = 0; i < PQntuples(r); ++i) m = std::max<int64_t>(m, PQgetlength(r, i, col));
    return m;
}

// Describes one column of the result at hand; an output whose pointer is null is skipped. The size
// comes from the declared type where it has one, else from the longest value in the rows, so it
// may differ between two runs of the same query.
int stmtDescribeCol(void* ctx, int col, char16_t* name, int cap, int32_t* namelen, int32_t* sqltype, int64_t* size,
                    int32_t* digits, int32_t* nullable) {
    auto* s = static_cast<Stmt*>(ctx);
    s->diags.clear();
    if (!checkColumn(s, col)) return VQTS_ERROR;
    int k = col - 1;
    std::u16string w = zavh::toUtf16(PQfname(s->res, k));
    if (namelen) *namelen = (int32_t)w.size();
    bool cut = false;
    if (name && cap > 0) {
        // cap counts UTF-16 units including the terminator. With cap 5 the name "customer" is cut
        // to "cust", while namelen still reports 8, so the caller can tell how large a buffer it
        // needs.
        size_t n = std::min(w.size(), (size_t)cap - 1);
        std::memcpy(name, w.data(), n * 2);
        name[n] = 0;
        cut = n < w.size();
    }
    Oid t = PQftype(s->res, k);
    int mod = PQfmod(s->res, k);
    int type = VQTS_SQL_OTHER, dig = 0;
    int64_t sz = 0;
    switch (t) {
    case kBool: type = VQTS_SQL_BIT; sz = 1; break;
    case kInt2: type = VQTS_SQL_SMALLINT; sz = 5; break;
    case kInt4: case kOid: type = VQTS_SQL_INTEGER; sz = 10; break;
    case kInt8: type = VQTS_SQL_BIGINT; sz = 19; break;
    case kFloat4: type = VQTS_SQL_REAL; sz = 7; break;
    case kFloat8: type = VQTS_SQL_DOUBLE; sz = 15; break;
    case kNumeric:
        type = VQTS_SQL_NUMERIC;
        // The modifier is precision * 65536 + scale + 4. For numeric(10,2) it is 655366; less 4
        // and shifted by 16 that gives 10, and its low 16 bits give 2. A numeric without a
        // declared precision has -1 and is described with size 38 and no decimals.
        if (mod >= 4) {
            sz = ((mod - 4) >> 16) & 0xffff;
            dig = (mod - 4) & 0xffff;
        } else {
            sz = 38;
        }
        break;
    case kBpchar: case kChar:
        type = VQTS_SQL_CHAR;
        sz = mod >= 4 ? mod - 4 : longest(s->res, k);
        break;
    case kVarchar:
        type = VQTS_SQL_VARCHAR;
        // The declared length counts characters while the buffers are filled in bytes, so the
        // larger of the two is used. A varchar(3) has modifier 7, hence 3, but the value "äöü"
        // takes 6 bytes and the size becomes 6.
        sz = mod >= 4 ? std::max<int64_t>(mod - 4, longest(s->res, k)) : longest(s->res, k);
        break;
    case kDate: type = VQTS_SQL_DATE; sz = 10; break;
    case kTime: type = VQTS_SQL_TIME; sz = 15; dig = 6; break;
    case kTimestamp: case kTimestampTz: type = VQTS_SQL_TIMESTAMP; sz = 26; dig = 6; break;
    // This measures the escaped text form, which is at least as long as the bytes it stands for,
    // so a buffer of this size holds the decoded value.
    case kBytea: type = VQTS_SQL_VARBINARY; sz = longest(s->res, k); break;
    default: type = t == kText || t == kName ? VQTS_SQL_LONGVARCHAR : VQTS_SQL_VARCHAR; sz = longest(s->res, k); break;
    }
    if (sqltype) *sqltype = type;
    if (size) *size = sz;
    if (digits) *digits = dig;
    // A libpq result doesn't tell whether a column may be NULL, so every column is described as
    // nullable.
    if (nullable) *nullable = 1;
    // Reported last, after the other outputs are filled, so a cut name doesn't cost the caller the
    // rest of the description.
    if (cut) {
        addDiag(s->diags, s->conn, "01004", "The column name was cut to the buffer.");
        return VQTS_SUCCESS_INFO;
    }
    return VQTS_OK;
}

// Gives -1 when nothing has run yet, or when the last statement failed or reported no count. For a
// query it is the number of rows received, whether fetched or not.
int stmtRowCount(void* ctx, int64_t* count) {
    auto* s = static_cast<Stmt*>(ctx);
    s->diags.clear();
    if (!count) return VQTS_BAD_ARG;
    *count = s->rowCount;
    return VQTS_OK;
}

// 0 means that the last statement returned no rows at all, as an UPDATE does; a query that found
// nothing still has its columns.
int stmtNumResultCols(void* ctx, int32_t* count) {
    auto* s = static_cast<Stmt*>(ctx);
    s->diags.clear();
    if (!count) return VQTS_BAD_ARG;
    *count = s->res ? PQnfields(s->res) : 0;
    return VQTS_OK;
}

// VQTS_NO_INDICATOR is a marker value and not an address, so testing for null alone would let
// transfer write through it.
bool haveIndicator(const int64_t* ind) { return ind && ind != VQTS_NO_INDICATOR; }

// Copy a value of the current row into a buffer as a C type.
int transfer(Stmt* s, int k, int ctype, void* buf, int64_t size, int64_t* ind) {
    // Shared by stmtFetch and stmtGetData, which must make sure that a result exists, that s->row
    // is one of its rows and that k, counted from 0, is one of its columns. Values arrive as text
    // and are converted here.
    Conn* c = s->conn;
    const PGresult* r = s->res;
    int row = s->row;
    // NULL is told by the indicator. The buffer is also set to zero or to an empty string, so it
    // doesn't keep the value of the row before; without an indicator the caller can't tell this
    // from a real 0.
    if (PQgetisnull(r, row, k)) {
        if (haveIndicator(ind)) *ind = VQTS_NULL_DATA;
        if (buf && size > 0) {
            if (ctype == VQTS_C_DOUBLE && size >= 8) *static_cast<double*>(buf) = 0;
            else if (ctype == VQTS_C_LONG && size >= 4) *static_cast<int32_t*>(buf) = 0;
            else *static_cast<char*>(buf) = 0;
        }
        return VQTS_OK;
    }
    const char* v = PQgetvalue(r, row, k);
    size_t n = (size_t)PQgetlength(r, row, k);
    Oid t = PQftype(r, k);
    if (ctype == VQTS_C_CHAR || ctype == VQTS_C_BINARY) {
        unsigned char* raw = nullptr;
        // Only bytea is decoded; any other type asked for as binary gives the bytes of its text
        // form. The decoded copy belongs to libpq and is freed below, after the last use of v.
        if (ctype == VQTS_C_BINARY && t == kBytea) {
            raw = PQunescapeBytea((const unsigned char*)v, &n);
            if (!raw) {
                addDiag(s->diags, c, "HY001", "Out of memory for a binary value.");
                return VQTS_ERROR;
            }
            v = (const char*)raw;
        }
        // With termination on, one byte is set aside. A value of 12 bytes and a buffer of 10 give
        // 9 bytes and a zero, the indicator says 12, and the result is VQTS_SUCCESS_INFO with
        // state 01004.
        int64_t room = size - (ctype == VQTS_C_CHAR && s->nullTerminate ? 1 : 0);
        size_t copy = room > 0 ? std::min(n, (size_t)room) : 0;
        if (buf && copy) std::memcpy(buf, v, copy);
        if (buf && ctype == VQTS_C_CHAR && s->nullTerminate && size > 0) static_cast<char*>(buf)[copy] = 0;
        if (haveIndicator(ind)) *ind = (int64_t)n;
        if (raw) PQfreemem(raw);
        if (copy < n) {
            addDiag(s->diags, c, "01004", "The value of column " + std::to_string(k + 1) + " was cut to the buffer.");
            return VQTS_SUCCESS_INFO;
        }
        return VQTS_OK;
    }
    if (ctype != VQTS_C_DOUBLE && ctype != VQTS_C_LONG) {
        addDiag(s->diags, c, "HY003", "The C type " + std::to_string(ctype) + " is not known.");
        return VQTS_ERROR;
    }
    double x;
    if (t == kBool) {
        x = v[0] == 't' ? 1 : 0;
    } else {
        char* end = nullptr;
        errno = 0;
        // The whole value has to be a number, except for trailing blanks such as those a char(n)
        // column is padded with: "12   " gives 12, while "12ab" is refused.
        x = std::strtod(v, &end);
        while (end && *end == ' ') ++end;
        if (end == v || *end) {
            addDiag(s->diags, c, "22018",
                    "The value of column " + std::to_string(k + 1) + " is not a number.");
            return VQTS_ERROR;
        }
    }
    if (ctype == VQTS_C_DOUBLE) {
        if (buf) *static_cast<double*>(buf) = x;
        if (haveIndicator(ind)) *ind = 8;
        return VQTS_OK;
    }
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // as well. "3.00" passes as 3; "3.5" and "2147483648" are refused rather than rounded or
    // wrapped. A double holds every 32-bit integer exactly, so nothing is lost on the way.
    if (!(x >= -2147483648.0 && x <= 2147483647.0) || x != std::trunc(x)) {
        addDiag(s->diags, c, "22003", "The value of column " + std::to_string(k + 1) + " is not a 32-bit integer.");
        return VQTS_ERROR;
    }
    if (buf) *static_cast<int32_t*>(buf) = (int32_t)x;
    if (haveIndicator(ind)) *ind = 4;
    return VQTS_OK;
}

// Remembers where stmtFetch is to put a column. The pointers are kept, not copied from, so buffer
// and indicator must stay valid for as long as rows are fetched. A result must already be there,
// since the column number is checked against it.
int stmtBindCol(void* ctx, int col, int ctype, void* buf, int64_t size, int64_t* ind) {
    auto* s = static_cast<Stmt*>(ctx);
    s->diags.clear();
    if (!checkColumn(s, col)) return VQTS_ERROR;
    if (ctype != VQTS_C_CHAR && ctype != VQTS_C_BINARY && ctype != VQTS_C_DOUBLE && ctype != VQTS_C_LONG) {
        addDiag(s->diags, s->conn, "HY003", "The C type " + std::to_string(ctype) + " is not known.");
        return VQTS_ERROR;
    }
    if ((size_t)col > s->bindings.size()) s->bindings.resize((size_t)col);
    // A null buffer unbinds the column: the empty binding has ctype 0, which stmtFetch skips.
    // Columns passed over by the resize above have the same state.
    s->bindings[(size_t)col - 1] = buf ? Binding{ctype, buf, size, ind} : Binding{};
    return VQTS_OK;
}

// Moves to the next row and fills the bound columns from it. The rows are already in memory, so
// nothing is asked of the server.
int stmtFetch(void* ctx) {
    auto* s = static_cast<Stmt*>(ctx);
    s->diags.clear();
    if (!s->res) {
        addDiag(s->diags, s->conn, "24000", "The statement has no result rows to fetch.");
        return VQTS_ERROR;
    }
    if (s->row + 1 >= PQntuples(s->res)) {
        // The row is set past the end, so stmtGetData refuses to read after the last fetch, and
        // further fetches keep answering VQTS_NO_DATA.
        s->row = PQntuples(s->res);
        return VQTS_NO_DATA;
    }
    ++s->row;
    int rc = VQTS_OK;
    // Bindings outlive a result, so a new one may have fewer columns than are bound; the surplus
    // is ignored.
    for (size_t i = 0; i < s->bindings.size() && (int)i < PQnfields(s->res); ++i) {
        const Binding& b = s->bindings[i];
        if (!b.ctype) continue;
        int r = transfer(s, (int)i, b.ctype, b.buffer, b.size, b.indicator);
        // An error ends the row at once: columns before it are filled, those after it are not, and
        // the position has already moved on. A cut value doesn't stop the loop but turns the
        // result into VQTS_SUCCESS_INFO.
        if (r == VQTS_ERROR) return r;
        if (r == VQTS_SUCCESS_INFO) rc = r;
    }
    return rc;
}

// Reads one column of the current row without a binding. Each call starts at the beginning of the
// value, so after a cut the caller repeats it with a larger buffer rather than reading on.
int stmtGetData(void* ctx, int col, int ctype, void* buf, int64_t size, int64_t* ind) {
    auto* s = static_cast<Stmt*>(ctx);
    s->diags.clear();
    if (!checkColumn(s, col)) return VQTS_ERROR;
    if (s->row < 0 || s->row >= PQntuples(s->res)) {
        addDiag(s->diags, s->conn, "24000", "No row has been fetched.");
        return VQTS_ERROR;
    }
    return transfer(s, col - 1, ctype, buf, size, ind);
}

// Drops the rows but keeps the column bindings, the attributes and the row count, so the statement
// can be executed again as it is.
int stmtCloseCursor(void* ctx, int) {
    auto* s = static_cast<Stmt*>(ctx);
    s->diags.clear();
    clearResult(s);
    return VQTS_OK;
}

// Unlike the other operations, this one and stmtGetDiagRec don't clear the diagnostics first,
// since those are what the caller wants to read.
int stmtGetDiagField(void* ctx, int record, int field, void* value, int type, int32_t* length) {
    return getDiagField(static_cast<Stmt*>(ctx)->diags, record, field, value, type, length);
}

int stmtGetDiagRec(void* ctx, int record, char16_t* state, int32_t* native, char16_t* text, int cap, int32_t* length) {
    return getDiagRec(static_cast<Stmt*>(ctx)->diags, record, state, native, text, cap, length);
}

// Run a query as COPY ... TO STDOUT in the binary format and hand its data to the sink as it
// arrives: no result is kept, no value is turned into text on either side.
int stmtCopyOut(void* ctx, const char* query, VQTSCopyFn sink, void* sinkContext) {
    auto* s = static_cast<Stmt*>(ctx);
    s->diags.clear();
    clearResult(s);
    s->rowCount = -1;
    Conn* c = s->conn;
    if (!query || !sink) return VQTS_BAD_ARG;
    if (!c->pg) {
        addDiag(s->diags, c, "08003", "The connection is not open.");
        return VQTS_ERROR;
    }
    // The query is embedded as it stands, without rewriting or bound values, so it must be a
    // single query in the server's own SQL and have no closing semicolon.
    PGresult* r = PQexec(c->pg, ("COPY (" + std::string(query) + ") TO STDOUT (FORMAT binary)").c_str());
    takeNotices(s);
    if (!r || PQresultStatus(r) != PGRES_COPY_OUT) {
        resultDiag(s, r);
        PQclear(r);
        return VQTS_ERROR;
    }
    PQclear(r);
    bool stopped = false;
    char* buf = nullptr;
    int n;
    // PQgetCopyData returns the size of a piece, -1 at the regular end and -2 on failure. The
    // piece is freed right after the sink returns, so a sink that needs the data later has to copy
    // it.
    while ((n = PQgetCopyData(c->pg, &buf, 0)) > 0) {
        // After a stop the rest is drained: the connection stays usable.
        if (!stopped && sink(sinkContext, buf, n) != 0) stopped = true;
        PQfreemem(buf);
    }
    bool ok = n == -1;
    // The final status of the COPY comes after its data. Reading until null is required as well:
    // the connection accepts no new command before that.
    while ((r = PQgetResult(c->pg)) != nullptr) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            // Only the first failure is recorded; results after it are just cleared.
            if (ok) resultDiag(s, r);
            ok = false;
        } else if (const char* t = PQcmdTuples(r); t && *t) {
            s->rowCount = std::atoll(t);
        }
        PQclear(r);
    }
    if (n == -2 && s->diags.empty()) resultDiag(s, nullptr);
    takeNotices(s);
    // The server finished normally in this case, so without this record the caller would get
    // VQTS_ERROR with no reason given.
    if (ok && stopped) addDiag(s->diags, c, "HY008", "The reader of the rows stopped the copy.");
    if (!ok || stopped) return VQTS_ERROR;
    return success(s->diags);
}

int stmtFree(void* ctx) {
    auto* s = static_cast<Stmt*>(ctx);
    // Stmt has no destructor that frees the libpq result, so it has to be released before the
    // object goes.
    clearResult(s);
    auto& v = s->conn->stmts;
    // The connection owns the statement, and erasing its entry destroys it, together with the
    // handle and the table. Neither s nor the caller's handle may be used afterwards.
    v.erase(std::remove_if(v.begin(), v.end(), [s](const auto& p) { return p.get() == s; }), v.end());
    return VQTS_OK;
}

}  // namespace

// Release a statement's rows.
void clearResult(Stmt* s) {
    // Setting the pointer to null makes a second call harmless. The row goes back to before the
    // first; rowCount and the bindings are left to the caller.
    if (s->res) PQclear(s->res);
    s->res = nullptr;
    s->row = -1;
}

// The statement's operation table.
void fillStmtTable(Stmt* s) {
    // Every entry gets the statement as its context and no routine, so an operation not set below
    // stays null. The table must not change size after this, because the handle keeps a pointer to
    // its data.
    s->table.assign(VQTS_STMT_COUNT, VQTSENTRY{nullptr, s});
    // The cast drops the function's type, so nothing checks a call against it: a changed parameter
    // list here must be matched wherever the table is called.
    auto set = [&](int i, auto fn) { s->table[(size_t)i].routine = reinterpret_cast<void*>(fn); };
    set(VQTS_STMT_SETATTR, &stmtSetAttr);
    set(VQTS_STMT_DESCRIBECOL, &stmtDescribeCol);
    set(VQTS_STMT_EXECDIRECT, &stmtExecDirect);
    set(VQTS_STMT_ROWCOUNT, &stmtRowCount);
    set(VQTS_STMT_NUMRESULTCOLS, &stmtNumResultCols);
    set(VQTS_STMT_BINDCOL, &stmtBindCol);
    set(VQTS_STMT_FETCH, &stmtFetch);
    set(VQTS_STMT_GETDATA, &stmtGetData);
    set(VQTS_STMT_GETDIAGFIELD, &stmtGetDiagField);
    set(VQTS_STMT_GETDIAGREC, &stmtGetDiagRec);
    set(VQTS_STMT_CLOSECURSOR, &stmtCloseCursor);
    set(VQTS_STMT_FREE, &stmtFree);
    set(VQTS_STMT_COPYOUT, &stmtCopyOut);
    set(VQTS_STMT_BINDPARAM, &stmtBindParam);
    s->h = VQTSHANDLE{VQTS_KIND_STMT, VQTS_STMT_COUNT, s->table.data(), nullptr};
}

}  // namespace dcm
