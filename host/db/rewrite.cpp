// The table of rewrites from Teradata SQL to the server's SQL, and the routine that runs it.
#include "host/db/rewrite.h"

#include <algorithm>
#include <array>

#include "host/core/strings.h"
#include "host/db/rewrite_stmt.h"

namespace zavh::db {

namespace {

// ---- the rows ------------------------------------------------------------------------------------

// The session's default database (rewriteSql's argument).
thread_local const std::string* tDatabase = nullptr;

// SEL, INS, UPD, DEL: the abbreviations of SELECT, INSERT, UPDATE and DELETE, where a statement
// of that kind begins: INS, UPD and DEL as the statement's first word; SEL there, after "(" or a
// set operator, and as the query of an INSERT, WITH, CREATE or REPLACE statement (the first SEL
// at the statement's outer level before any SELECT). Elsewhere the word is a name: "count(*)
// upd" keeps the alias upd.
// Where a statement's query may begin after token p: after ")" (a column list, a CTE), AS (a
// view's or table's query), or an INSERT's table name.
bool queryPlace(const Stmt& s, size_t p) {
    if (p == kNone) return false;
    if (s.punct(p, ")") || s.word(p, "AS")) return true;
    const size_t pp = s.prev(p);
    return s.name(p) && s.word(s.first(), "INSERT") && (s.word(pp, "INTO") || s.word(pp, "INSERT") || s.punct(pp, "."));
}

bool abbreviations(std::vector<Token>& v, std::string*) {
    Stmt s{v};
    static const std::array<std::pair<const char*, const char*>, 3> kStatement = {
        {{"INS", "INSERT"}, {"UPD", "UPDATE"}, {"DEL", "DELETE"}}};
    const size_t f = s.first();
    if (f >= s.size()) return true;
    for (auto [a, full] : kStatement)
        if (s.bareWord(f) && s.word(f, a) && !s.punct(s.next(f), "(")) v[f].text = full;
    const bool query = s.word(f, "INSERT") || s.word(f, "WITH") || s.word(f, "CREATE") || s.word(f, "REPLACE");
    bool outerSelect = false;   // a SELECT stood at the outer level already
    int depth = 0;
    for (size_t i = f; i < s.size(); i = s.next(i)) {
        if (s.punct(i, "(")) ++depth;
        if (s.punct(i, ")")) --depth;
        if (!s.bareWord(i) || !s.word(i, "SEL") || s.punct(s.next(i), "(")) {
            if (depth == 0 && s.word(i, "SELECT")) outerSelect = true;
            continue;
        }
        size_t p = s.prev(i);
        if (p != kNone && (s.word(p, "ALL") || s.word(p, "DISTINCT"))) p = s.prev(p);
        const bool starts = i == f || s.punct(p, "(") || s.word(p, "UNION") || s.word(p, "INTERSECT") ||
                            s.word(p, "EXCEPT") || s.word(p, "MINUS") || s.word(p, "EXPLAIN") ||
                            (query && depth == 0 && !outerSelect && queryPlace(s, p));
        if (!starts) continue;
        v[i].text = "SELECT";
        if (depth == 0) outerSelect = true;
    }
    return true;
}

// A SELECT without FROM whose list names columns as table.column: Teradata reads those tables
// implicitly; the server is told FROM them (in order of first use). A nested SELECT is its own.
bool implicitFrom(std::vector<Token>& v, std::string*) {
    Stmt s{v};
    for (size_t i = 0; i < s.size(); ++i) {
        if (!s.word(i, "SELECT")) continue;
        static const std::array<const char*, 9> kEnds = {"WHERE", "GROUP", "ORDER", "HAVING", "QUALIFY",
                                                         "UNION", "EXCEPT", "MINUS", "INTERSECT"};
        std::vector<std::string> rels;
        size_t end = s.size();
        bool from = false;
        int depth = 0;
        for (size_t j = s.next(i); j < s.size(); j = s.next(j)) {
            if (s.punct(j, "(")) {
                if (s.word(s.next(j), "SELECT") || s.word(s.next(j), "SEL")) {
                    j = s.close(j);
                    if (j >= s.size()) break;
                    continue;
                }
                ++depth;
                continue;
            }
            if (s.punct(j, ")")) {
                if (depth == 0) {
                    end = j;
                    break;
                }
                --depth;
                continue;
            }
            if (depth == 0 && s.word(j, "FROM")) {
                from = true;
                break;
            }
            bool stop = false;
            for (const char* w : kEnds) stop = stop || (depth == 0 && s.word(j, w));
            if (stop) {
                end = j;
                break;
            }
            size_t dot = s.next(j), col = s.next(dot);
            size_t before = s.prev(j);
            if (!s.name(j) || !s.punct(dot, ".") || !s.name(col) || s.punct(s.next(col), "(") ||
                (before != kNone && s.punct(before, ".")))
                continue;
            std::string r = sqlName(plainName(v[j]));
            if (s.punct(s.next(col), ".") && s.name(s.next(s.next(col)))) r += "." + sqlName(plainName(v[col]));
            if (std::find(rels.begin(), rels.end(), r) == rels.end()) rels.push_back(r);
            j = col;
        }
        if (from || rels.empty()) continue;
        std::string list;
        for (const std::string& r : rels) list += (list.empty() ? "" : ", ") + r;
        const bool spaceBefore = end > 0 && v[end - 1].kind == TokKind::Space;
        const bool wordAfter = end < s.size() && v[end].kind == TokKind::Word;
        s.splice(end, end, std::string(spaceBefore ? "" : " ") + "FROM " + list + (wordAfter ? " " : ""));
    }
    return true;
}

// BT and ET: begin and end a transaction.
bool transactions(std::vector<Token>& v, std::string*) {
    Stmt s{v};
    size_t f = s.first();
    if (f >= s.size() || s.next(f) != s.size()) return true;
    if (s.word(f, "BT")) v[f].text = "BEGIN";
    else if (s.word(f, "ET")) v[f].text = "COMMIT";
    return true;
}

// DATABASE name: the default database of the session, which is the schema search path here.
bool databaseStatement(std::vector<Token>& v, std::string*) {
    Stmt s{v};
    size_t f = s.first(), n = s.next(f);
    if (!s.word(f, "DATABASE") || !s.name(n) || s.next(n) != s.size()) return true;
    s.splice(f, s.size(), "SET search_path TO " + userSearchPath(plainName(v[n])));
    return true;
}

// A statement "<words> [db.]t" whose table token is at n1: the call of the dictionary function
// fn for that table (an unqualified table is looked up in the session's schemas: the function's
// own search_path is fixed); false with a message naming the statement when more follows.
bool tableCall(Stmt& s, size_t n1, const char* fn, const char* what, std::string* error) {
    std::string schema = "NULL", table = plainName(s.t[n1]);
    size_t end = n1;
    if (s.punct(s.next(n1), ".") && s.name(s.next(s.next(n1)))) {
        end = s.next(s.next(n1));
        schema = sqlString(table);
        table = plainName(s.t[end]);
    }
    if (s.next(end) != s.size()) {
        *error = std::string(what) + " names one table.";
        return false;
    }
    s.splice(s.first(), s.size(), std::string("SELECT * FROM dbc.") + fn + "(" + schema + ", " + sqlString(table) +
                                      (schema == "NULL" ? ", pg_catalog.current_schemas(true))" : ")"));
    return true;
}

// HELP TABLE, HELP STATISTICS, HELP DATABASE, HELP USER: the dictionary functions of schema dbc.
bool help(std::vector<Token>& v, std::string* error) {
    Stmt s{v};
    size_t f = s.first();
    if (!s.word(f, "HELP")) return true;
    size_t k = s.next(f), n1 = s.next(k);
    if ((s.word(k, "TABLE") || s.word(k, "VIEW")) && s.name(n1)) return tableCall(s, n1, "help_table", "HELP TABLE", error);
    if ((s.word(k, "STATISTICS") || s.word(k, "STATS") || s.word(k, "STAT")) && s.name(n1)) {
        if (s.word(n1, "TABLE")) n1 = s.next(n1);
        if (s.name(n1)) return tableCall(s, n1, "help_statistics", "HELP STATISTICS", error);
    }
    if ((s.word(k, "DATABASE") || s.word(k, "USER")) && s.name(n1) && s.next(n1) == s.size()) {
        s.splice(f, s.size(), "SELECT * FROM dbc.help_database(" + sqlString(plainName(v[n1])) + ")");
        return true;
    }
    *error = "Only HELP TABLE, HELP VIEW, HELP STATISTICS, HELP DATABASE and HELP USER can be run on the TERADATA "
             "server.";
    return false;
}

// SHOW TABLE [db.]t: the statement that makes the table, from the dictionary function of dbc
// (the server's own SHOW of a setting stays as it is).
bool showTable(std::vector<Token>& v, std::string* error) {
    Stmt s{v};
    size_t f = s.first(), k = s.next(f);
    if (!s.word(f, "SHOW")) return true;
    if (!s.word(k, "TABLE") || !s.name(s.next(k))) return true;   // the server's own SHOW
    return tableCall(s, s.next(k), "show_table", "SHOW TABLE", error);
}

// CREATE [SET|MULTISET] [VOLATILE] TABLE name [, options] (...) [PRIMARY INDEX (...)]
// [ON COMMIT PRESERVE|DELETE ROWS]: a table (a temporary one for VOLATILE) without the
// table options and indexes; a volatile table keeps Teradata's default ON COMMIT DELETE ROWS.
bool createTable(std::vector<Token>& v, std::string*) {
    Stmt s{v};
    size_t f = s.first();
    if (!s.word(f, "CREATE")) return true;
    bool temp = false;
    size_t j = s.next(f);
    while (s.word(j, "SET") || s.word(j, "MULTISET") || s.word(j, "VOLATILE") || s.word(j, "GLOBAL") ||
           s.word(j, "TEMPORARY")) {
        if (s.word(j, "VOLATILE") || s.word(j, "TEMPORARY")) temp = true;
        j = s.next(j);
    }
    if (!s.word(j, "TABLE")) return true;
    s.splice(f, j + 1, temp ? "CREATE TEMPORARY TABLE" : "CREATE TABLE");
    size_t tab = s.first();
    while (tab < s.size() && !s.word(tab, "TABLE")) tab = s.next(tab);
    size_t nameEnd = s.next(tab);
    if (!s.name(nameEnd)) return true;
    if (s.punct(s.next(nameEnd), ".") && s.name(s.next(s.next(nameEnd)))) nameEnd = s.next(s.next(nameEnd));
    // Table options: ", NO FALLBACK", ", NO LOG", ", CHECKSUM = DEFAULT" ...
    while (s.punct(s.next(nameEnd), ",") && s.name(s.next(s.next(nameEnd)))) {
        size_t c = s.next(nameEnd), e = s.next(c);
        while (e < s.size() && !s.punct(e, ",") && !s.punct(e, "(") && !s.word(e, "AS")) e = s.next(e);
        s.splice(c, s.prev(e) + 1, "");
    }
    // AS src WITH [NO] DATA: a copy of another table (AS TABLE src); WITH DATA AND STATISTICS
    // copies the rows (the server gathers its statistics itself).
    size_t as = s.next(nameEnd);
    if (s.word(as, "AS") && s.name(s.next(as)) && !s.word(s.next(as), "SELECT") && !s.word(s.next(as), "WITH"))
        s.splice(s.next(as), s.next(as), "TABLE ");
    for (size_t i = s.next(nameEnd); i < s.size(); i = s.next(i)) {
        if (s.punct(i, "(")) {
            i = s.close(i);
            continue;
        }
        size_t st = s.next(i);
        if (s.word(i, "AND") && (s.word(st, "STATISTICS") || s.word(st, "STATS") || s.word(st, "STAT")) &&
            s.word(s.prev(i), "DATA")) {
            size_t from = i;
            if (from > 0 && !significant(v[from - 1])) --from;
            s.splice(from, st + 1, "");
            break;
        }
    }
    // Index clauses and ON COMMIT at the statement's outer level.
    int commit = 0;   // 0 not given, 1 PRESERVE, 2 DELETE
    int depth = 0;
    for (size_t i = s.next(nameEnd); i < s.size(); i = s.next(i)) {
        if (s.punct(i, "(")) {
            ++depth;
            continue;
        }
        if (s.punct(i, ")")) {
            --depth;
            continue;
        }
        if (depth) continue;
        size_t a = i, e = kNone;
        if (s.word(i, "ON") && s.word(s.next(i), "COMMIT")) {
            size_t m = s.next(s.next(i));
            commit = s.word(m, "DELETE") ? 2 : 1;
            e = s.word(s.next(m), "ROWS") ? s.next(s.next(m)) : s.next(m);
        } else if (s.word(i, "NO") && s.word(s.next(i), "PRIMARY") && s.word(s.next(s.next(i)), "INDEX")) {
            e = s.next(s.next(s.next(i)));
        } else if (s.word(i, "UNIQUE") || s.word(i, "PRIMARY") || s.word(i, "INDEX")) {
            // [UNIQUE] [PRIMARY [AMP]] INDEX [name] (columns)
            size_t m = i;
            if (s.word(m, "UNIQUE")) m = s.next(m);
            bool primary = s.word(m, "PRIMARY");
            if (primary) m = s.next(m);
            if (primary && s.word(m, "AMP")) m = s.next(m);
            if (!s.word(m, "INDEX")) continue;
            m = s.next(m);
            if (s.name(m) && s.punct(s.next(m), "(")) m = s.next(m);
            if (!s.punct(m, "(")) continue;
            e = s.next(s.close(m));
            size_t p = s.prev(i);
            if (p != kNone && s.punct(p, ",")) a = p;
        }
        if (e == kNone) continue;
        s.splice(a, e, " ");
        i = a;
        if (!significant(v[i])) i = s.prev(i) == kNone ? 0 : s.prev(i);
    }
    if (!temp || commit == 1) return true;
    // Teradata's default for a volatile table (and an explicit DELETE ROWS) stays: the server
    // wants the clause after the column list, or in front of AS.
    depth = 0;
    for (size_t i = s.next(nameEnd); i < s.size(); i = s.next(i)) {
        if (s.word(i, "AS") && depth == 0) {
            s.splice(i, i, "ON COMMIT DELETE ROWS ");
            return true;
        }
        if (s.punct(i, "(") && depth == 0) {
            size_t c = s.close(i);
            if (c < s.size()) s.splice(c + 1, c + 1, " ON COMMIT DELETE ROWS");
            return true;
        }
    }
    return true;
}

// BLOB(n), VARBYTE(n), BYTE(n): bytea; CLOB(n): text; BYTEINT: smallint; NUMBER: numeric;
// CHARACTER SET x and [NOT] CASESPECIFIC are dropped.
bool types(std::vector<Token>& v, std::string*) {
    Stmt s{v};
    for (size_t i = 0; i < s.size(); ++i) {
        if (!s.bareWord(i)) continue;
        std::string type;
        if (s.word(i, "BLOB") || s.word(i, "VARBYTE") || s.word(i, "BYTE")) type = "bytea";
        else if (s.word(i, "CLOB")) type = "text";
        else if (s.word(i, "BYTEINT")) type = "smallint";
        else if (s.word(i, "NUMBER")) type = "numeric";
        if (!type.empty()) {
            size_t n = s.next(i), e = i + 1;
            if (type != "numeric" && s.punct(n, "(")) e = s.close(n) + 1;
            s.splice(i, e, type);
            continue;
        }
        // Dropped with the blanks in front of them.
        size_t from = kNone, to = kNone;
        if (s.word(i, "CHARACTER") && s.word(s.next(i), "SET") && s.name(s.next(s.next(i)))) {
            from = i;
            to = s.next(s.next(i)) + 1;
        } else if (s.word(i, "CASESPECIFIC")) {
            size_t p = s.prev(i);
            from = p != kNone && s.word(p, "NOT") ? p : i;
            to = i + 1;
        }
        if (from == kNone) continue;
        if (from > 0 && !significant(v[from - 1])) --from;
        s.splice(from, to, "");
        i = from - 1;
    }
    return true;
}

// MINUS: the set difference EXCEPT.
bool minus(std::vector<Token>& v, std::string*) {
    Stmt s{v};
    for (size_t i = 0; i < s.size(); ++i) {
        size_t n = s.next(i);
        if (s.bareWord(i) && s.word(i, "MINUS") &&
            (s.word(n, "SELECT") || s.word(n, "ALL") || s.word(n, "DISTINCT") || s.punct(n, "(")))
            v[i].text = "EXCEPT";
    }
    return true;
}

// SELECT [DISTINCT] TOP n [WITH TIES] ...: LIMIT n (FETCH FIRST n ROWS WITH TIES) at the end of
// that query; a query followed by a set operator is put in parentheses first.
bool top(std::vector<Token>& v, std::string* error) {
    Stmt s{v};
    for (size_t i = 0; i < s.size(); ++i) {
        if (!s.word(i, "SELECT")) continue;
        size_t j = s.next(i);
        if (s.word(j, "DISTINCT") || s.word(j, "ALL")) j = s.next(j);
        if (!s.word(j, "TOP")) continue;
        size_t n = s.next(j);
        if (n >= s.size() || (v[n].kind != TokKind::Number && v[n].kind != TokKind::Param)) {
            *error = "TOP needs a number of rows.";
            return false;
        }
        size_t k = s.next(n), end = n;
        if (s.word(k, "PERCENT")) {
            *error = "SELECT TOP n PERCENT cannot be run on the TERADATA server.";
            return false;
        }
        bool ties = s.word(k, "WITH") && s.word(s.next(k), "TIES");
        if (ties) end = s.next(k);
        std::string count = v[n].text;
        // The end of this query: a ")" that closes its level, ";", the end, or a set operator.
        size_t stop = s.size();
        bool setop = false;
        int depth = 0;
        for (size_t m = s.next(end); m < s.size(); m = s.next(m)) {
            if (s.punct(m, "(")) ++depth;
            else if (s.punct(m, ")")) {
                if (depth == 0) {
                    stop = m;
                    break;
                }
                --depth;
            } else if (depth == 0 && (s.word(m, "UNION") || s.word(m, "INTERSECT") || s.word(m, "EXCEPT"))) {
                stop = m;
                setop = true;
                break;
            }
        }
        // A later branch of a set operation (q1 UNION [ALL] SELECT TOP n ...) keeps its LIMIT
        // to itself as well: unparenthesised it would limit the whole result.
        size_t before = s.prev(i);
        if (s.word(before, "ALL") || s.word(before, "DISTINCT")) before = s.prev(before);
        if (s.word(before, "UNION") || s.word(before, "INTERSECT") || s.word(before, "EXCEPT")) setop = true;
        size_t bodyEnd = stop;
        while (bodyEnd > end + 1 && !significant(v[bodyEnd - 1])) --bodyEnd;
        std::string clause = ties ? " FETCH FIRST " + count + " ROWS WITH TIES" : " LIMIT " + count;
        std::string head = s.text(i, j);
        head.resize(trimRight(head).size());
        std::string text = (setop ? "(" : "") + head + s.text(end + 1, bodyEnd) + clause + (setop ? ")" : "");
        s.splice(i, bodyEnd, text);
    }
    return true;
}

// DELETE [FROM] table ALL: DELETE FROM table.
bool deleteAll(std::vector<Token>& v, std::string*) {
    Stmt s{v};
    size_t f = s.first();
    if (!s.word(f, "DELETE")) return true;
    size_t l = s.last();
    if (l != kNone && l != f && s.word(l, "ALL") && s.bareWord(l)) s.splice(l, l + 1, "");
    if (!s.word(s.next(f), "FROM")) s.splice(f, f + 1, "DELETE FROM");
    return true;
}

// TABLE(f(args)) AS t(c1, ...): a function in FROM. Arguments that name columns of other
// relations (x.col) make it run over those relations: per row through LATERAL, or, for the
// per-unit table functions, as an aggregate whose result rows are unnested. The column names
// of the alias list are quoted (OFFSET and the like are reserved words of the server).
bool tableOperator(std::vector<Token>& v, std::string* error) {
    Stmt s{v};
    for (size_t i = 0; i < s.size(); ++i) {
        if (!s.word(i, "TABLE") || !s.punct(s.next(i), "(")) continue;
        size_t p = s.prev(i);
        if (p == kNone || !(s.word(p, "FROM") || s.word(p, "JOIN") || s.punct(p, ","))) continue;
        size_t o1 = s.next(i), f1 = s.next(o1);
        if (!s.name(f1)) continue;
        size_t fl = f1;
        if (s.punct(s.next(f1), ".") && s.name(s.next(s.next(f1)))) fl = s.next(s.next(f1));
        size_t o2 = s.next(fl);
        if (!s.punct(o2, "(")) continue;
        size_t c2 = s.close(o2), c1 = s.next(c2);
        if (c2 >= s.size() || !s.punct(c1, ")")) {
            *error = "TABLE(...) in FROM holds one function call.";
            return false;
        }
        std::string fname = s.text(f1, fl + 1), lname = plainName(v[fl]);
        std::string args = s.text(o2 + 1, c2);
        // Relations whose columns the arguments name.
        std::vector<std::string> rels;
        for (size_t a = s.next(o2); a < c2; a = s.next(a)) {
            size_t dot = s.next(a), col = s.next(dot);
            if (!s.name(a) || !s.punct(dot, ".") || !s.name(col) || s.punct(s.next(col), "(")) continue;
            size_t before = s.prev(a);
            if (before != kNone && s.punct(before, ".")) continue;
            std::string r = v[a].kind == TokKind::Word ? asciiLower(v[a].text) : v[a].text;
            if (std::find(rels.begin(), rels.end(), r) == rels.end()) rels.push_back(r);
            a = col;
        }
        // [AS] alias [(c1, ...)]
        size_t k = s.next(c1), end = c1 + 1;
        if (s.word(k, "AS")) k = s.next(k);
        std::string alias = "zav_t", cols;
        if (s.name(k) && !s.word(k, "WHERE") && !s.word(k, "ORDER") && !s.word(k, "GROUP") && !s.word(k, "JOIN") &&
            !s.word(k, "ON")) {
            alias = v[k].kind == TokKind::Word ? asciiLower(v[k].text) : v[k].text;
            end = k + 1;
            size_t o3 = s.next(k);
            if (s.punct(o3, "(")) {
                size_t c3 = s.close(o3);
                if (c3 >= s.size()) {
                    *error = "The column list of TABLE(...) AS t(...) is not closed.";
                    return false;
                }
                for (size_t m = s.next(o3); m < c3; m = s.next(m)) {
                    if (s.punct(m, ",")) continue;
                    if (!s.name(m)) {
                        *error = "The column list of TABLE(...) AS t(...) holds names only.";
                        return false;
                    }
                    cols += (cols.empty() ? "" : ", ") + sqlName(plainName(v[m]));
                }
                cols = "(" + cols + ")";
                end = c3 + 1;
            }
        }
        std::string from;
        for (const std::string& r : rels) from += (from.empty() ? "" : ", ") + r;
        std::string call = fname + "(" + args + ")";
        std::string text;
        if (isUnitTableFunction(lname)) {
            text = "(SELECT (zav_r).* FROM (SELECT unnest(" + call + ") AS zav_r" + (from.empty() ? "" : " FROM " + from) +
                   ") AS zav_s) AS " + alias + cols;
        } else if (rels.empty()) {
            text = call + " AS " + alias + cols;
        } else {
            text = "(SELECT zav_f.* FROM " + from + ", LATERAL " + call + " AS zav_f" + cols + ") AS " + alias + cols;
        }
        s.splice(i, end, text);
    }
    return true;
}

// zav_tovb(v1, ..., vn), zav_tovbs, zav_tovc, zav_joinvb, zav_joinvbs, zav_joinvc: the values as one array argument
// (VARIADIC ARRAY[...]), since a call of the server takes at most 100 arguments. A zav_tovb, zav_tovbs or
// zav_tovc call of at most 100 values calls zav_tovb_args (zav_tovbs_args, zav_tovc_args) with each value
// cast to the type instead: the same packed value without an array made and taken apart at every row.
namespace {
constexpr size_t kServerMaxArgs = 100;

// The [begin, end) token ranges of the arguments between the brackets at open and close.
std::vector<std::pair<size_t, size_t>> argumentRanges(const Stmt& s, size_t open, size_t close) {
    std::vector<std::pair<size_t, size_t>> r;
    size_t from = open + 1;
    int depth = 0;
    for (size_t j = open + 1; j < close; ++j) {
        if (s.punct(j, "(") || s.punct(j, "[")) ++depth;
        else if (s.punct(j, ")") || s.punct(j, "]")) --depth;
        else if (depth == 0 && s.punct(j, ",")) {
            r.emplace_back(from, j);
            from = j + 1;
        }
    }
    r.emplace_back(from, close);
    return r;
}
}  // namespace

// A value packed by zav_tovc as text: a literal cast to text (it is read as text), any other
// value through syslib.zav_text, the text its type's output function makes. A cast to text of a
// column of a type made in the database would run whatever function the type's owner made that
// cast of.
namespace {
std::string packedText(std::string_view value) {
    const std::vector<Token> t = tokenize(value);
    std::vector<const Token*> sig;
    for (const Token& k : t)
        if (significant(k)) sig.push_back(&k);
    const bool literal = sig.size() == 1 && (sig[0]->kind == TokKind::String || sig[0]->kind == TokKind::Number ||
                                             (sig[0]->kind == TokKind::Word && sameNoCase(sig[0]->text, "NULL")));
    return literal ? "(" + std::string(value) + ")::text" : "syslib.zav_text(" + std::string(value) + ")";
}
}  // namespace

bool packing(std::vector<Token>& v, std::string*) {
    Stmt s{v};
    for (size_t i = 0; i < s.size(); ++i) {
        if (v[i].kind != TokKind::Word) continue;
        std::string n = asciiLower(v[i].text);
        const char* type = n == "zav_tovb" || n == "zav_tovbs"                          ? "float8"
                           : n == "zav_tovc"                                         ? "text"
                           : n == "zav_joinvb" || n == "zav_joinvbs" || n == "zav_joinvc" ? "bytea"
                                                                                     : nullptr;
        size_t o = s.next(i);
        if (!type || !s.punct(o, "(") || s.word(s.next(o), "VARIADIC")) continue;
        size_t c = s.close(o);
        if (c >= s.size() || s.next(o) == c) continue;
        const bool one = n == "zav_tovb" || n == "zav_tovbs" || n == "zav_tovc", texts = n == "zav_tovc";
        const auto args = argumentRanges(s, o, c);
        if (one && args.size() <= kServerMaxArgs) {
            std::string call = "(";
            for (size_t k = 0; k < args.size(); ++k) {
                const std::string a(trim(s.text(args[k].first, args[k].second)));
                call += (k ? ", " : "") + (texts ? packedText(a) : "(" + a + ")::" + type);
            }
            s.splice(o, c + 1, call + ")");
            v[i].text += "_args";
            continue;
        }
        std::string list = s.text(o + 1, c);
        if (texts) {
            list.clear();
            for (size_t k = 0; k < args.size(); ++k)
                list += (k ? ", " : "") + packedText(trim(s.text(args[k].first, args[k].second)));
        }
        s.splice(o, c + 1, "(VARIADIC ARRAY[" + list + "]::" + type + "[])");
    }
    return true;
}

// DATABASE as a value (databasename = DATABASE): the session's default database.
bool databaseValue(std::vector<Token>& v, std::string*) {
    Stmt s{v};
    for (size_t i = 0; i < s.size(); ++i) {
        if (!s.word(i, "DATABASE") || !s.bareWord(i) || s.punct(s.next(i), "(")) continue;
        size_t p = s.prev(i);
        if (p == kNone) continue;
        static const std::array<const char*, 9> kOps = {"=", "<>", "!=", "<", ">", "<=", ">=", "(", ","};
        bool value = s.word(p, "SELECT") || s.word(p, "THEN") || s.word(p, "ELSE");
        for (const char* op : kOps) value = value || s.punct(p, op);
        if (value) v[i].text = tDatabase ? sqlString(*tDatabase) : "current_schema()";
    }
    return true;
}

// The functions of the project's schema syslib, called by their plain names in Teradata text:
// each call is named with its schema, so that no schema ahead of syslib in the session's path
// (the DATABASE= schema, public) can put a function of its own in its place. substr of a level
// key (zav_qmnorm) is syslib's zav_substr, which keeps the key character (Teradata's CHAR).
bool qualifyFunctions(std::vector<Token>& v, std::string*) {
    Stmt s{v};
    static const std::array<const char*, 20> kSyslib = {
        "zav_put",   "zav_puti",   "zav_qmnorm",    "zav_tovb",        "zav_tovbs", "zav_joinvb",
        "zav_tovb_args", "zav_tovbs_args", "zav_tovc_args",
        "zav_joinvbs", "zav_tovc", "zav_joinvc",    "zav_buildvars",   "zav_buildqmvars",
        "zav_korva", "zav_ols",    "zav_pelto",     "zav_peltor2",     "zav_tirn",  "add_months"};
    for (size_t i = 0; i < s.size(); ++i) {
        if (v[i].kind != TokKind::Word || !s.punct(s.next(i), "(")) continue;
        size_t p = s.prev(i);
        if (p != kNone && (s.punct(p, ".") || s.word(p, "AS"))) continue;
        const std::string n = asciiLower(v[i].text);
        bool ours = std::any_of(kSyslib.begin(), kSyslib.end(), [&](const char* f) { return n == f; });
        if (!ours && n == "substr") {
            size_t a = s.next(s.next(i));
            ours = a < s.size() && v[a].kind == TokKind::Word && asciiLower(v[a].text) == "zav_qmnorm";
        }
        if (ours) v[i].text = n == "substr" ? "syslib.zav_substr" : "syslib." + v[i].text;
    }
    return true;
}

// A string literal holding a backslash: the same characters as an escape string (E'..', each
// backslash doubled), which means the same whatever the session's standard_conforming_strings
// says (with it off, a plain literal's backslash would escape the quote that follows it).
bool backslashStrings(std::vector<Token>& v, std::string*) {
    for (Token& k : v) {
        if (k.kind != TokKind::String || k.text.size() < 2 || k.text[0] != '\'' ||
            k.text.find('\\') == std::string::npos)
            continue;
        std::string e = "E'";
        for (size_t i = 1; i + 1 < k.text.size(); ++i) {
            if (k.text[i] == '\\') e += '\\';
            e += k.text[i];
        }
        k.text = e + "'";
    }
    return true;
}

const RewriteRule kRules[] = {
    {"fold-names", "\"Name\" (a quoted name with capitals): the name the server holds among the objects the statement "
                   "names (the name in lower case first, else the only one that differs from it in case only), else "
                   "\"name\"; names are case-blind",
     "select \"Age\" from \"Sch\".\"T\"", "select \"age\" from \"sch\".\"t\"", foldNames},
    {"abbreviations", "SEL, INS, UPD, DEL where a statement or query begins: SELECT, INSERT, UPDATE, DELETE "
                      "(elsewhere, as an alias, the word stays a name)",
     "sel a from t", "SELECT a from t", abbreviations},
    {"implicit-from", "SELECT t.c, ... without FROM (a table read implicitly): SELECT t.c, ... FROM t",
     "select \"zav_enc\".\"vrs\" as _vrs", "select \"zav_enc\".\"vrs\" as _vrs FROM \"zav_enc\"", implicitFrom},
    {"bt-et", "BT; ET: BEGIN; COMMIT", "BT", "BEGIN", transactions},
    {"database-stmt", "DATABASE name: SET search_path TO \"name\", public, syslib",
     "DATABASE Sales", "SET search_path TO \"sales\", public, syslib", databaseStatement},
    {"help", "HELP TABLE [db.]t, HELP STATISTICS [db.]t, HELP DATABASE d, HELP USER u: the dictionary functions of "
             "schema dbc (a table without its database looked up in the session's schemas)",
     "help table Sales.Orders", "SELECT * FROM dbc.help_table('sales', 'orders')", help},
    {"show-table", "SHOW TABLE [db.]t: the statement that makes the table (dbc.show_table; a table without its "
                   "database looked up in the session's schemas)",
     "show table Sales.Orders", "SELECT * FROM dbc.show_table('sales', 'orders')", showTable},
    {"create-table",
     "CREATE [SET|MULTISET] VOLATILE TABLE t[, NO LOG] (...) [NO] PRIMARY INDEX (...) ON COMMIT PRESERVE ROWS: "
     "CREATE TEMPORARY TABLE t (...) (a volatile table without ON COMMIT PRESERVE ROWS gets ON COMMIT DELETE ROWS); "
     "CREATE TABLE t AS src WITH [NO] DATA [AND STATISTICS]: CREATE TABLE t AS TABLE src WITH [NO] DATA",
     "create volatile multiset table zav_enc( vrs varbyte(16056) ) no primary index on commit preserve rows",
     "CREATE TEMPORARY TABLE zav_enc( vrs bytea )", createTable},
    {"types", "BLOB(n), VARBYTE(n), BYTE(n): bytea; CLOB(n): text; BYTEINT: smallint; NUMBER: numeric; "
              "CHARACTER SET x and [NOT] CASESPECIFIC dropped",
     "create table t (b Blob(60000), c varchar(9) character set latin not casespecific, k byteint)",
     "CREATE TABLE t (b bytea, c varchar(9), k smallint)", types},
    {"format-phrase",
     "expr (FORMAT '...') and (TITLE '...'): expr (the value as it is); CAST(x AS DATE FORMAT 'YYYYMMDD'): "
     "syslib.td_date(x, 'YYYYMMDD') (a text in that format read as a date); FORMAT in a CAST to another type and "
     "after a column's type in CREATE TABLE: dropped",
     "select d (format 'YYYY-MM-DD'), cast(s as date format 'DD/MM/YYYY') from t",
     "select d, syslib.td_date(s, 'DD/MM/YYYY') from t", formatPhrase},
    {"current-date", "DATE where a value stands: CURRENT_DATE (DATE 'yyyy-mm-dd' and DATE as a type stay)",
     "select * from t where d < date - 30", "select * from t where d < CURRENT_DATE - 30", currentDate},
    {"null-functions", "ZEROIFNULL(x): coalesce(x, 0); NULLIFZERO(x): nullif(x, 0)",
     "select zeroifnull(a), nullifzero(b) from t", "select coalesce(a, 0), nullif(b, 0) from t", nullFunctions},
    {"insert-values", "INSERT [INTO] t (v1, ...) with nothing after the list: INSERT INTO t VALUES (v1, ...)",
     "ins t (2, 'b')", "INSERT INTO t VALUES (2, 'b')", insertValues},
    {"minus", "q1 MINUS q2: q1 EXCEPT q2", "select a from t minus select a from u",
     "select a from t EXCEPT select a from u", minus},
    {"sample", "SELECT ... SAMPLE n: n rows at random; SAMPLE f (0 < f <= 1): that share of the rows, rounded; "
               "an ORDER BY after it sorts the rows drawn",
     "sel * from t sample 10", "SELECT * FROM (SELECT * from t) AS zav_sample ORDER BY random() LIMIT 10", sampleClause},
    {"qualify", "SELECT list FROM ... QUALIFY c: the rows for which c holds, computed with the window functions; the "
                "list's aliases may stand in c",
     "select a, row_number() over (order by b) rn from t qualify rn = 1",
     "SELECT zav_c1 AS \"a\", zav_c2 AS \"rn\" FROM (SELECT a AS zav_c1, row_number() over (order by b) AS zav_c2, "
     "((row_number() over (order by b)) = 1) AS zav_keep from t) AS zav_qualify WHERE zav_keep",
     qualifyClause},
    {"top", "SELECT [DISTINCT] TOP n ...: SELECT ... LIMIT n (TOP n WITH TIES: FETCH FIRST n ROWS WITH TIES); a "
            "branch of a set operation in parentheses of its own",
     "select top 1 * from t order by a", "select * from t order by a LIMIT 1", top},
    {"delete-all", "DELETE [FROM] t ALL: DELETE FROM t", "delete from zav_korInfo all", "delete from zav_korInfo",
     deleteAll},
    {"table-operator",
     "FROM TABLE(f(x.a, ...)) AS t(c1, ...): FROM (SELECT zav_f.* FROM x, LATERAL f(x.a, ...) AS zav_f(\"c1\", ...)) "
     "AS t(\"c1\", ...); without column arguments f(...) AS t(...); the per-unit table functions as "
     "(SELECT (zav_r).* FROM (SELECT unnest(f(...)) AS zav_r FROM x) AS zav_s) AS t(...)",
     "select * from table(g(1, tab1.v)) as tf(k, offset)",
     "select * from (SELECT zav_f.* FROM tab1, LATERAL g(1, tab1.v) AS zav_f(\"k\", \"offset\")) AS tf(\"k\", "
     "\"offset\")",
     tableOperator},
    {"packing", "zav_tovb(v1, ...), zav_tovbs, zav_tovc, zav_joinvb, zav_joinvbs, zav_joinvc: the values as one VARIADIC array; "
                "zav_tovb, zav_tovbs and zav_tovc of at most 100 values: zav_tovb_args((v1)::float8, ...) (zav_tovbs_args; "
                "zav_tovc_args with a literal cast to text and any other value as syslib.zav_text(v), the text of its "
                "type's output function), the same packed value",
     "select zav_joinvb(zav_tovb(a, 1.), zav_tovb(b))",
     "select syslib.zav_joinvb(VARIADIC ARRAY[syslib.zav_tovb_args((a)::float8, (1.)::float8), "
     "syslib.zav_tovb_args((b)::float8)]::bytea[])",
     packing},
    {"database-value", "DATABASE as a value (databasename=DATABASE): current_schema(), or the session's default "
                       "database as a literal where its search path holds none of the user's schemas",
     "select * from dbc.functions where databasename=DATABASE",
     "select * from dbc.functions where databasename=current_schema()", databaseValue},
    {"syslib-functions", "zav_put(...), zav_tovb(...), zav_korva(...) and the other functions of syslib (ADD_MONTHS "
                         "among them), and "
                         "substr(zav_qmnorm(...), ...): called with their schema, syslib.zav_put(...), "
                         "syslib.zav_substr(...)",
     "select substr(zav_qmnorm(zav_put(\"a\",'$8.')),1,8) from t",
     "select syslib.zav_substr(syslib.zav_qmnorm(syslib.zav_put(\"a\",'$8.')),1,8) from t", qualifyFunctions},
    {"backslash-strings", "'..\\..' (a literal holding a backslash): E'..\\\\..', the same text whatever "
                          "standard_conforming_strings says",
     "select 'a\\''b' from t", "select E'a\\\\''b' from t", backslashStrings},
};


}  // namespace

std::span<const RewriteRule> rewriteRules() { return kRules; }

// The push-down table functions: each unit's rows are accumulated by one aggregate.
bool isUnitTableFunction(std::string_view n) {
    return n == "zav_korva" || n == "zav_ols" || n == "zav_pelto" || n == "zav_peltor2" || n == "zav_tirn";
}

namespace {

// The statements of a token list, split at ";" outside parentheses.
std::vector<std::vector<Token>> splitTokens(std::vector<Token> all) {
    std::vector<std::vector<Token>> out(1);
    int depth = 0;
    for (Token& k : all) {
        if (k.kind == TokKind::Punct) {
            if (k.text == "(") ++depth;
            else if (k.text == ")" && depth > 0) --depth;
            else if (k.text == ";" && depth == 0) {
                out.emplace_back();
                continue;
            }
        }
        out.back().push_back(std::move(k));
    }
    std::vector<std::vector<Token>> kept;
    for (auto& st : out)
        if (std::any_of(st.begin(), st.end(), significant)) kept.push_back(std::move(st));
    return kept;
}

// A text without the blanks and line ends around it.
std::string trimmed(const std::string& s) { return std::string(trim(s)); }

}  // namespace

// Split a text into statements without rewriting.
std::vector<std::string> splitStatements(std::string_view text) {
    std::vector<std::string> out;
    for (auto& st : splitTokens(tokenize(text))) out.push_back(trimmed(joinTokens(st)));
    return out;
}

// Rewrite every statement of a text through the rows of the table.
bool rewriteSql(std::string_view text, std::vector<std::string>* statements, std::string* error,
                const NameLookup* lookup, const std::string* database) {
    struct Arguments {
        Arguments(const NameLookup* l, const std::string* d) {
            tNameLookup = l;
            tDatabase = d;
        }
        ~Arguments() {
            tNameLookup = nullptr;
            tDatabase = nullptr;
        }
    } arguments(lookup, database);
    statements->clear();
    for (auto& st : splitTokens(tokenize(text))) {
        for (const RewriteRule& r : kRules)
            if (!r.apply(st, error)) return false;
        statements->push_back(trimmed(joinTokens(st)));
    }
    return true;
}

}  // namespace zavh::db
