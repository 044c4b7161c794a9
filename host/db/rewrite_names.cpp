// Quoted names: the row "fold-names" of the rewrite table, and the relations a statement names.
//
// Teradata's names are case-blind, quoted or not; the server folds an unquoted name to lower
// case and takes a quoted one exactly. A quoted name without capitals is taken as it stands. A
// quoted name with capitals is resolved on the objects its statement names (zav/casenames.h): a
// schema or relation part of a named relation among the server's schemas and that schema's
// relations (an unqualified relation along the session's search path), and any other among the
// columns of those relations, their names and their schemas. Nothing else in the database counts:
// a table another user makes elsewhere changes no statement's names.
#include <algorithm>
#include <array>
#include <span>

#include "host/db/rewrite.h"
#include "host/db/rewrite_stmt.h"

namespace zavh::db {

thread_local const NameLookup* tNameLookup = nullptr;

namespace {

// Words that end a FROM list at its depth.
constexpr std::array<const char*, 16> kFromEnds = {"WHERE", "GROUP",  "HAVING", "ORDER",  "LIMIT",   "OFFSET",
                                                   "FETCH", "QUALIFY", "SAMPLE", "UNION", "EXCEPT", "INTERSECT",
                                                   "MINUS", "WINDOW",  "FOR",    "RETURNING"};
// Words that may follow a relation keyword without being a relation's name.
constexpr std::array<const char*, 9> kNotNames = {"SELECT", "SEL", "LATERAL", "TABLE", "VALUES",
                                                  "WITH",   "ONLY", "IF",     "DEFAULT"};
// Functions whose parentheses hold a FROM of their own (EXTRACT(YEAR FROM d)).
constexpr std::array<const char*, 6> kFromFunctions = {"EXTRACT", "SUBSTRING", "SUBSTR", "TRIM", "POSITION",
                                                       "OVERLAY"};

bool oneOf(const Stmt& s, size_t i, std::span<const char* const> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return s.word(i, w); });
}

// The relation whose first name token is at j; kNone parts when there is none. call: a name
// followed by "(" is a function, not a relation (FROM f(x)); otherwise "(" opens a column list.
RelationTokens relationAt(const Stmt& s, size_t j, bool call) {
    if (!s.name(j) || oneOf(s, j, kNotNames)) return {};
    RelationTokens r{kNoToken, j};
    size_t last = j;
    while (s.punct(s.next(last), ".") && s.name(s.next(s.next(last)))) {
        r.schema = last;
        last = s.next(s.next(last));
        r.table = last;
    }
    if (call && s.punct(s.next(last), "(")) return {};
    return r;
}

}  // namespace

std::vector<RelationTokens> namedRelations(const std::vector<Token>& statement) {
    // The statement helper edits tokens only when asked to splice; nothing here does.
    std::vector<Token>& v = const_cast<std::vector<Token>&>(statement);
    Stmt s{v};
    std::vector<RelationTokens> out;
    auto add = [&](RelationTokens r) {
        if (r.table != kNoToken) out.push_back(r);
    };
    const size_t f = s.first();
    // HELP DATABASE d, HELP USER d, DATABASE d: a database alone.
    if (s.word(f, "DATABASE") && s.name(s.next(f)) && s.next(s.next(f)) == s.size()) return {{s.next(f), kNoToken}};
    if (s.word(f, "HELP") && (s.word(s.next(f), "DATABASE") || s.word(s.next(f), "USER")) && s.name(s.next(s.next(f))))
        return {{s.next(s.next(f)), kNoToken}};
    std::vector<size_t> opens;   // the open parentheses around the token at hand
    for (size_t i = f; i < s.size(); i = s.next(i)) {
        if (s.punct(i, "(")) opens.push_back(i);
        if (s.punct(i, ")") && !opens.empty()) opens.pop_back();
        if (v[i].kind != TokKind::Word) continue;
        const size_t n = s.next(i);
        if (s.word(i, "FROM")) {
            if (!opens.empty() && oneOf(s, s.prev(opens.back()), kFromFunctions)) continue;
            add(relationAt(s, s.word(n, "ONLY") ? s.next(n) : n, true));
            // The items after each "," of the list at its depth.
            int depth = 0;
            for (size_t j = n; j < s.size(); j = s.next(j)) {
                if (s.punct(j, "(") || s.punct(j, "[")) ++depth;
                else if (s.punct(j, ")") || s.punct(j, "]")) {
                    if (--depth < 0) break;
                } else if (depth == 0 && (oneOf(s, j, kFromEnds) || s.punct(j, ";"))) {
                    break;
                } else if (depth == 0 && s.punct(j, ",")) {
                    add(relationAt(s, s.word(s.next(j), "ONLY") ? s.next(s.next(j)) : s.next(j), true));
                }
            }
        } else if (s.word(i, "JOIN")) {
            add(relationAt(s, s.word(n, "ONLY") ? s.next(n) : n, true));
        } else if (s.word(i, "INTO") || s.word(i, "VIEW") || s.word(i, "TRUNCATE")) {
            add(relationAt(s, s.word(n, "TABLE") ? s.next(n) : n, false));
        } else if (s.word(i, "TABLE") || (s.word(i, "STATISTICS") && s.word(s.prev(i), "HELP")) ||
                   (s.word(i, "STATS") && s.word(s.prev(i), "HELP"))) {
            if (!s.word(n, "TABLE")) add(relationAt(s, n, false));
        } else if ((i == f || s.punct(s.prev(i), ")")) && (s.word(i, "UPDATE") || s.word(i, "UPD"))) {
            // UPDATE (UPD) t, also after a WITH clause (not FOR UPDATE, ON UPDATE).
            add(relationAt(s, s.word(n, "ONLY") ? s.next(n) : n, false));
        } else if ((i == f || s.punct(s.prev(i), ")")) &&
                   (s.word(i, "INSERT") || s.word(i, "INS") || s.word(i, "DELETE") || s.word(i, "DEL")) &&
                   !s.word(n, "INTO") && !s.word(n, "FROM")) {
            // Teradata's INS t (...) and DEL t ALL.
            add(relationAt(s, n, false));
        } else if (s.word(i, "AS") && s.word(f, "CREATE") && s.name(n) && !oneOf(s, n, kNotNames)) {
            // CREATE TABLE t AS src WITH [NO] DATA: src is read.
            const RelationTokens r = relationAt(s, n, true);
            if (r.table != kNoToken && s.word(s.next(r.table), "WITH")) add(r);
        }
    }
    return out;
}

// The row: quoted names with capitals resolved on the objects the statement names, every
// other quoted name with capitals folded (a collation's name, COLLATE "C", is the server's own
// and stays).
bool foldNames(std::vector<Token>& v, std::string* error) {
    Stmt s{v};
    std::vector<size_t> quoted;   // the quoted names with capitals
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].kind == TokKind::QuotedName && !s.word(s.prev(i), "COLLATE") && asciiLower(v[i].text) != v[i].text)
            quoted.push_back(i);
    if (quoted.empty()) return true;
    auto fold = [&](size_t i) { v[i].text = asciiLower(v[i].text); };
    if (!tNameLookup || !*tNameLookup) {
        for (size_t i : quoted) fold(i);
        return true;
    }
    auto capitals = [&](size_t i) { return std::find(quoted.begin(), quoted.end(), i) != quoted.end(); };
    const std::vector<RelationTokens> rels = namedRelations(v);
    std::vector<NamedRelation> named;
    std::vector<size_t> parts;   // the tokens of the named relations
    for (const RelationTokens& r : rels) {
        NamedRelation n;
        if (r.schema != kNoToken) {
            n.schema = plainName(v[r.schema]);
            n.schemaExact = !capitals(r.schema);
            parts.push_back(r.schema);
        }
        if (r.table != kNoToken) {
            n.table = plainName(v[r.table]);
            n.tableExact = !capitals(r.table);
            parts.push_back(r.table);
        }
        named.push_back(n);
    }
    std::vector<std::string> names;
    for (size_t i : quoted)
        if (std::find(parts.begin(), parts.end(), i) == parts.end() &&
            std::find(names.begin(), names.end(), plainName(v[i])) == names.end())
            names.push_back(plainName(v[i]));
    HeldNames held;
    if (!(*tNameLookup)(named, names, &held, error)) return false;
    auto spell = [&](size_t i, const std::string& as) {
        if (as.empty()) fold(i);
        else v[i].text = sqlName(as);
    };
    for (size_t k = 0; k < rels.size(); ++k) {
        if (rels[k].schema != kNoToken && capitals(rels[k].schema))
            spell(rels[k].schema, k < held.schemas.size() ? held.schemas[k] : std::string());
        if (rels[k].table != kNoToken && capitals(rels[k].table))
            spell(rels[k].table, k < held.tables.size() ? held.tables[k] : std::string());
    }
    for (size_t i : quoted) {
        if (std::find(parts.begin(), parts.end(), i) != parts.end()) continue;
        auto it = held.names.find(plainName(v[i]));
        spell(i, it == held.names.end() ? std::string() : it->second);
    }
    return true;
}

}  // namespace zavh::db
