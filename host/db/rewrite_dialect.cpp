// Rows of the rewrite table for the Teradata forms a user writes in pass-through SQL: SAMPLE,
// QUALIFY, DATE as a value, the FORMAT phrase, ZEROIFNULL and NULLIFZERO, and INSERT without
// VALUES. The table itself, with an example per row, is in host/db/rewrite.cpp.
#include <array>
#include <cstdlib>

#include "host/db/rewrite_stmt.h"

namespace zavh::db {

namespace {

bool anyWord(const Stmt& s, size_t i, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (s.word(i, w)) return true;
    return false;
}

bool setOperator(const Stmt& s, size_t i) { return anyWord(s, i, {"UNION", "INTERSECT", "EXCEPT", "MINUS"}); }

// The "(" that the ")" at close closes (kNone when none does).
size_t openOf(const Stmt& s, size_t close) {
    int depth = 0;
    for (size_t j = close + 1; j-- > 0;) {
        if (s.punct(j, ")") || s.punct(j, "]")) ++depth;
        else if (s.punct(j, "(") || s.punct(j, "[")) {
            if (--depth == 0) return j;
        }
    }
    return kNone;
}

// The SELECT that begins the query at the level of token i (the nearest one before i at that
// level), or kNone.
size_t selectOf(const Stmt& s, size_t i) {
    for (size_t j = s.prev(i); j != kNone; j = s.prev(j)) {
        if (s.punct(j, ")")) {
            j = openOf(s, j);
            if (j == kNone) return kNone;
            continue;
        }
        if (s.punct(j, "(")) return kNone;
        if (s.word(j, "SELECT")) return j;
    }
    return kNone;
}

// The end of the query at the level of token i: the ")" that closes the level, a set operator,
// or the end of the statement (t.size()). *setop tells whether a set operator follows; *order is
// the ORDER at that level (kNone when none).
size_t queryEnd(const Stmt& s, size_t i, bool* setop, size_t* order) {
    *setop = false;
    *order = kNone;
    int depth = 0;
    for (size_t m = s.next(i); m < s.size(); m = s.next(m)) {
        if (s.punct(m, "(")) ++depth;
        else if (s.punct(m, ")")) {
            if (depth == 0) return m;
            --depth;
        } else if (depth == 0 && setOperator(s, m)) {
            *setop = true;
            return m;
        } else if (depth == 0 && s.word(m, "ORDER") && s.word(s.next(m), "BY")) {
            *order = m;
        }
    }
    return s.size();
}

// Is the query beginning at select a later branch of a set operation (q1 UNION [ALL] SELECT ...)?
bool laterBranch(const Stmt& s, size_t select) {
    size_t p = s.prev(select);
    if (s.word(p, "ALL") || s.word(p, "DISTINCT")) p = s.prev(p);
    return setOperator(s, p);
}

// Text of tokens [a, b) without the blanks at its ends.
std::string trimmedText(const Stmt& s, size_t a, size_t b) { return std::string(trim(s.text(a, b))); }

// Put a rewritten query in the place of tokens [a, b): in parentheses of its own when it is a
// branch of a set operation, so that its ORDER BY and LIMIT stay its own.
void placeQuery(Stmt& s, size_t a, size_t b, const std::string& query, bool branch) {
    while (b > a && b <= s.size() && !significant(s.t[b - 1])) --b;   // the blanks before what follows stay
    s.splice(a, b, branch ? "(" + query + ")" : query);
}

// ---- SAMPLE -------------------------------------------------------------------------------------

bool isSampleClause(const Stmt& s, size_t i) {
    if (!s.bareWord(i) || !s.word(i, "SAMPLE")) return false;
    size_t p = s.prev(i);
    return p != kNone && !s.word(p, "AS") && !s.punct(p, ",") && !s.punct(p, "(") && !s.punct(s.next(i), "(");
}

}  // namespace

// SELECT ... SAMPLE n: n rows drawn at random; SAMPLE f (0 < f <= 1): that share of the rows,
// rounded to a whole number of rows (Teradata draws exactly so many). The rows drawn come from
// the query as it stands before SAMPLE; an ORDER BY after SAMPLE sorts them.
bool sampleClause(std::vector<Token>& v, std::string* error) {
    Stmt s{v};
    for (size_t i = 0; i < s.size(); ++i) {
        if (!isSampleClause(s, i)) continue;
        const size_t n = s.next(i);
        if (n >= s.size() || v[n].kind != TokKind::Number) {
            if (anyWord(s, n, {"WITH", "RANDOMIZED", "WHEN"})) {
                *error = "Only SAMPLE n and SAMPLE fraction can be run on the TERADATA server.";
                return false;
            }
            continue;   // a column or table named sample
        }
        if (s.punct(s.next(n), ",")) {
            *error = "SAMPLE with several sample sizes cannot be run on the TERADATA server.";
            return false;
        }
        const size_t select = selectOf(s, i);
        if (select == kNone) {
            *error = "SAMPLE stands outside a SELECT.";
            return false;
        }
        bool setop = false;
        size_t order = kNone;
        const size_t stop = queryEnd(s, n, &setop, &order);
        const std::string count = v[n].text;
        const bool fraction = count.find_first_of(".eE") != std::string::npos;
        std::string query = trimmedText(s, select, i), sampled;
        if (fraction) {
            const double f = std::strtod(count.c_str(), nullptr);
            if (!(f > 0 && f <= 1)) {
                *error = "A SAMPLE fraction must be above 0 and at most 1.";
                return false;
            }
            sampled = "SELECT (zav_sample).* FROM (SELECT zav_sample, row_number() OVER (ORDER BY random()) AS zav_rn, "
                      "count(*) OVER () AS zav_n FROM (" + query + ") AS zav_sample) AS zav_sampled WHERE zav_rn <= "
                      "round(zav_n * " + count + ")";
        } else {
            sampled = "SELECT * FROM (" + query + ") AS zav_sample ORDER BY random() LIMIT " + count;
        }
        if (order != kNone) sampled = "SELECT * FROM (" + sampled + ") AS zav_sampled " + trimmedText(s, order, stop);
        placeQuery(s, select, stop, sampled, setop || laterBranch(s, select));
        i = select;
    }
    return true;
}

// ---- QUALIFY --------------------------------------------------------------------------------------

namespace {

// One item of a select list.
struct SelectItem {
    std::string expr;       // the expression without its alias
    std::string name;       // the name of the result column, as an SQL name ("" for a star)
    std::string alias;      // the alias as written ("" when none)
    std::string wholeRow;   // a star: the relation whose row it stands for ("" otherwise)
};

bool expressionEnd(const Token& k) {
    return k.kind == TokKind::Word || k.kind == TokKind::QuotedName || k.kind == TokKind::String ||
           k.kind == TokKind::Number || (k.kind == TokKind::Punct && k.text == ")");
}

// Words that end an expression and are no alias.
bool keywordEnd(const Stmt& s, size_t i) {
    return anyWord(s, i, {"END", "NULL", "TRUE", "FALSE", "YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND",
                          "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "DATE"});
}

// The name the server gives a result column of an expression without alias: a column's name, a
// function's name, "case", else "?column?".
std::string defaultName(const Stmt& s, size_t a, size_t b) {
    a = significant(s.t[a]) ? a : s.next(a);
    if (a >= b) return "?column?";
    size_t last = s.prev(b);
    if (s.name(a) && (last == a || (s.punct(s.next(a), ".") && last == s.next(s.next(a)) && s.name(last))))
        return plainName(s.t[last]);
    if (s.word(a, "CASE")) return "case";
    if (s.name(a) && s.punct(s.next(a), "(")) {
        const size_t close = s.close(s.next(a));
        if (s.word(a, "CAST") && close == last) {
            // CAST(x AS t): the name of x, else the type's.
            size_t as = s.next(s.next(a));
            int depth = 0;
            for (; as < close; as = s.next(as)) {
                if (s.punct(as, "(")) ++depth;
                if (s.punct(as, ")")) --depth;
                if (depth == 0 && s.word(as, "AS")) break;
            }
            std::string inner = defaultName(s, s.next(s.next(a)), as);
            return inner != "?column?" ? inner : asciiLower(s.t[s.next(as)].text);
        }
        if (close == last) return asciiLower(s.t[a].text);
    }
    // x::type: the name of x.
    for (size_t j = a; j < b; j = s.next(j))
        if (s.punct(j, "::")) return defaultName(s, a, j);
    return "?column?";
}

// The relations of a FROM clause [from, stop) as whole-row references (their aliases or names).
std::vector<std::string> fromRelations(const Stmt& s, size_t from, size_t stop) {
    std::vector<std::string> rels;
    size_t i = s.next(from);
    while (i < stop) {
        while (anyWord(s, i, {"LATERAL", "ONLY"})) i = s.next(i);
        std::string ref;
        size_t j = i;
        if (s.punct(i, "(")) {
            j = s.close(i);
        } else if (s.word(i, "TABLE") && s.punct(s.next(i), "(")) {
            j = s.close(s.next(i));
        } else if (s.name(i)) {
            ref = s.t[i].text;
            while (s.punct(s.next(j), ".") && s.name(s.next(s.next(j)))) {
                j = s.next(s.next(j));
                ref = s.t[j].text;
            }
            if (s.punct(s.next(j), "(")) j = s.close(s.next(j));   // a function in FROM
        } else {
            return {};
        }
        size_t k = s.next(j);
        if (s.word(k, "AS")) k = s.next(k);
        if (k < stop && s.name(k) &&
            !anyWord(s, k, {"ON", "USING", "JOIN", "LEFT", "RIGHT", "FULL", "INNER", "CROSS", "NATURAL", "WHERE",
                            "GROUP", "HAVING", "QUALIFY"})) {
            ref = s.t[k].text;
            j = k;
            if (s.punct(s.next(k), "(")) j = s.close(s.next(k));   // alias (c1, ...)
        }
        if (ref.empty()) return {};
        rels.push_back(ref);
        // On to the next relation: after "," or JOIN at this level.
        int depth = 0;
        for (i = s.next(j); i < stop; i = s.next(i)) {
            if (s.punct(i, "(")) ++depth;
            if (s.punct(i, ")")) --depth;
            if (depth) continue;
            if (s.punct(i, ",")) break;
            if (s.word(i, "JOIN")) break;
        }
        if (i < stop) i = s.next(i);
    }
    return rels;
}

// The items of a select list [a, b).
bool selectItems(const Stmt& s, size_t a, size_t b, const std::vector<std::string>& rels, std::vector<SelectItem>* out,
                 std::string* error) {
    // The items' bounds: the commas at the list's own level.
    std::vector<std::pair<size_t, size_t>> parts;
    size_t begin = a;
    int depth = 0;
    for (size_t j = a; j < b; ++j) {
        if (s.punct(j, "(") || s.punct(j, "[")) ++depth;
        if (s.punct(j, ")") || s.punct(j, "]")) --depth;
        if (depth == 0 && s.punct(j, ",")) {
            parts.emplace_back(begin, j);
            begin = j + 1;
        }
    }
    parts.emplace_back(begin, b);
    for (auto [pa, pb] : parts) {
        const size_t first = significant(s.t[pa]) ? pa : s.next(pa);
        const size_t last = s.prev(pb);
        if (first >= pb || last == kNone || last < first) {
            *error = "QUALIFY: an item of the select list is empty.";
            return false;
        }
        if (s.punct(last, "*") && first == last) {
            if (rels.empty()) {
                *error = "QUALIFY with * needs the relations of its FROM clause named.";
                return false;
            }
            for (const std::string& r : rels) out->push_back({"", "", "", r});
            continue;
        }
        if (s.punct(last, "*") && s.punct(s.prev(last), ".") && s.prev(s.prev(last)) == first) {
            out->push_back({"", "", "", s.t[first].text});
            continue;
        }
        SelectItem it;
        size_t exprEnd = last + 1;
        const size_t p = s.prev(last);
        if (last != first && s.name(last) && !keywordEnd(s, last) &&
            (s.word(p, "AS") || (expressionEnd(s.t[p]) && !keywordEnd(s, p)))) {
            it.alias = s.t[last].text;
            exprEnd = s.word(p, "AS") ? p : last;
        }
        it.expr = trimmedText(s, first, exprEnd);
        if (it.alias.empty()) it.name = sqlName(defaultName(s, first, exprEnd));
        else it.name = s.t[last].kind == TokKind::Word ? sqlName(asciiLower(it.alias)) : it.alias;
        out->push_back(it);
    }
    return true;
}

}  // namespace

// SELECT list FROM ... QUALIFY condition: the rows whose condition holds, the condition taken
// after the window functions (and the aggregates of GROUP BY) are computed. The select list's
// aliases may stand in the condition. The query becomes a derived table that computes the list
// and the condition, and an outer query that keeps the list's columns of the rows that qualify.
bool qualifyClause(std::vector<Token>& v, std::string* error) {
    Stmt s{v};
    for (size_t q = 0; q < s.size(); ++q) {
        if (!s.bareWord(q) || !s.word(q, "QUALIFY")) continue;
        const size_t p = s.prev(q);
        if (p == kNone || s.word(p, "AS") || s.punct(p, ",")) continue;
        const size_t select = selectOf(s, q);
        if (select == kNone) {
            *error = "QUALIFY stands outside a SELECT.";
            return false;
        }
        bool setop = false;
        size_t order = kNone;
        const size_t stop = queryEnd(s, q, &setop, &order);
        // SELECT [DISTINCT|ALL] [TOP n [WITH TIES]] list FROM ...
        size_t j = s.next(select);
        std::string head;
        if (anyWord(s, j, {"DISTINCT", "ALL"})) {
            head += " " + s.t[j].text;
            j = s.next(j);
        }
        if (s.word(j, "TOP")) {
            size_t e = s.next(j);
            if (s.word(s.next(e), "WITH") && s.word(s.next(s.next(e)), "TIES")) e = s.next(s.next(e));
            head += " " + trimmedText(s, j, e + 1);
            j = s.next(e);
        }
        size_t from = kNone;
        int depth = 0;
        for (size_t m = j; m < q; m = s.next(m)) {
            if (s.punct(m, "(")) ++depth;
            if (s.punct(m, ")")) --depth;
            if (depth == 0 && s.word(m, "FROM")) {
                from = m;
                break;
            }
        }
        if (from == kNone) {
            *error = "QUALIFY needs a FROM clause.";
            return false;
        }
        size_t fromEnd = q;
        for (size_t m = s.next(from); m < q; m = s.next(m)) {
            if (s.punct(m, "(")) m = s.close(m);
            else if (anyWord(s, m, {"WHERE", "GROUP", "HAVING"})) {
                fromEnd = m;
                break;
            }
        }
        std::vector<SelectItem> items;
        if (!selectItems(s, j, from, fromRelations(s, from, fromEnd), &items, error)) return false;
        // The condition with the list's aliases replaced by their expressions.
        std::string cond;
        for (size_t m = s.next(q); m < (order != kNone ? order : stop); ++m) {
            const Token& k = v[m];
            bool replaced = false;
            if ((k.kind == TokKind::Word || k.kind == TokKind::QuotedName) && !s.punct(s.next(m), "(") &&
                !s.punct(s.next(m), ".") && !s.punct(s.prev(m), ".")) {
                for (const SelectItem& it : items)
                    if (!it.alias.empty() && plainName(k) == plainName(tokenize(it.alias)[0])) {
                        cond += "(" + it.expr + ")";
                        replaced = true;
                        break;
                    }
            }
            if (!replaced) cond += k.text;
        }
        std::string inner = "SELECT ", outer = "SELECT" + head + " ";
        for (size_t k = 0; k < items.size(); ++k) {
            const std::string col = "zav_c" + std::to_string(k + 1);
            const SelectItem& it = items[k];
            inner += (it.wholeRow.empty() ? it.expr : it.wholeRow) + " AS " + col + ", ";
            outer += (k ? ", " : "") + (it.wholeRow.empty() ? col + " AS " + it.name : "(" + col + ").*");
        }
        inner += "(" + std::string(trim(cond)) + ") AS zav_keep " + trimmedText(s, from, q);
        outer += " FROM (" + inner + ") AS zav_qualify WHERE zav_keep";
        if (order != kNone) outer += " " + trimmedText(s, order, stop);
        placeQuery(s, select, stop, outer, setop || laterBranch(s, select));
        q = select;
    }
    return true;
}

// ---- values -------------------------------------------------------------------------------------

namespace {

// Is token i inside the column definitions of a CREATE TABLE statement?
bool inColumnDefinitions(const Stmt& s, size_t i) {
    const size_t f = s.first();
    if (!s.word(f, "CREATE")) return false;
    size_t t = f;
    while (t < s.size() && !s.word(t, "TABLE")) t = s.next(t);
    size_t open = t;
    while (open < s.size() && !s.punct(open, "(") && !s.word(open, "AS")) open = s.next(open);
    if (!s.punct(open, "(")) return false;
    return i > open && i < s.close(open);
}

}  // namespace

// DATE where a value stands (after SELECT, an operator, "(", ",", THEN, ELSE, ...): the current
// date. DATE 'yyyy-mm-dd' stays a date literal and DATE as a type stays a type.
bool currentDate(std::vector<Token>& v, std::string*) {
    Stmt s{v};
    for (size_t i = 0; i < s.size(); ++i) {
        if (!s.bareWord(i) || !s.word(i, "DATE")) continue;
        const size_t n = s.next(i), p = s.prev(i);
        if (p == kNone || s.punct(n, "(") || (n < s.size() && v[n].kind == TokKind::String)) continue;
        bool value = anyWord(s, p, {"SELECT", "DISTINCT", "THEN", "ELSE", "WHEN", "AND", "OR", "NOT", "BETWEEN",
                                    "DEFAULT", "RETURN", "IS"});
        static const std::array<const char*, 16> kOps = {"=", "<>", "!=", "<", ">", "<=", ">=", "+", "-",
                                                         "*", "/", "||", "(", ",", "^=", "**"};
        for (const char* op : kOps) value = value || s.punct(p, op);
        // EXTRACT(part FROM DATE)
        if (s.word(p, "FROM")) {
            size_t o = s.prev(s.prev(p));
            value = s.punct(o, "(") && s.word(s.prev(o), "EXTRACT");
        }
        if (!value || (inColumnDefinitions(s, i) && !s.word(p, "DEFAULT"))) continue;
        v[i].text = "CURRENT_DATE";
    }
    return true;
}

namespace {

// A Teradata date format ('YYYY-MM-DD', 'YYYYMMDD', 'DD/MMM/YY') as a pattern of the server's
// to_date; false when it holds a letter the two do not share.
bool datePattern(std::string_view f, std::string* out) {
    static const std::array<std::pair<const char*, const char*>, 13> kParts = {{{"YYYY", "YYYY"},
                                                                               {"MMMM", "FMMonth"},
                                                                               {"EEEE", "FMDay"},
                                                                               {"MMM", "Mon"},
                                                                               {"EEE", "Dy"},
                                                                               {"DDD", "DDD"},
                                                                               {"YY", "YY"},
                                                                               {"MM", "MM"},
                                                                               {"DD", "DD"},
                                                                               {"HH", "HH24"},
                                                                               {"MI", "MI"},
                                                                               {"SS", "SS"},
                                                                               {"B", " "}}};
    out->clear();
    size_t i = 0;
    while (i < f.size()) {
        bool matched = false;
        for (auto [td, pg] : kParts) {
            const std::string_view w(td);
            if (i + w.size() <= f.size() && sameNoCase(f.substr(i, w.size()), w)) {
                *out += pg;
                i += w.size();
                matched = true;
                break;
            }
        }
        if (matched) continue;
        const char c = f[i];
        if (std::isalpha((unsigned char)c) || c == '"' || c == '\\') return false;
        *out += c;
        ++i;
    }
    return true;
}

// The text of a string literal token ('..' with doubled quotes).
std::string literalText(const Token& k) {
    std::string t;
    for (size_t i = 1; i + 1 < k.text.size(); ++i) {
        t += k.text[i];
        if (k.text[i] == '\'' && i + 2 < k.text.size() && k.text[i + 1] == '\'') ++i;
    }
    return t;
}

}  // namespace

// The FORMAT phrase: expr (FORMAT '...') and expr (TITLE '...') set how Teradata shows a value,
// which the server's rows do not carry: the phrase is dropped and the value comes as it is (a
// date as a date). CAST(x AS DATE FORMAT 'YYYYMMDD') reads a text written in that format
// (syslib.td_date; a date stays the same date); in a CAST to another type and after a column's
// type in CREATE TABLE the FORMAT is dropped.
bool formatPhrase(std::vector<Token>& v, std::string* error) {
    Stmt s{v};
    for (size_t i = 0; i < s.size(); ++i) {
        // expr (FORMAT 'x' [, TITLE 'y'])
        if (s.punct(i, "(") && (s.word(s.next(i), "FORMAT") || s.word(s.next(i), "TITLE"))) {
            const size_t p = s.prev(i), close = s.close(i);
            if (p == kNone || !expressionEnd(v[p]) || close >= s.size()) continue;
            bool phrase = true;
            for (size_t k = s.next(i); k < close && phrase; k = s.next(k)) {
                const size_t lit = s.next(k);
                phrase = (s.word(k, "FORMAT") || s.word(k, "TITLE")) && lit < close && v[lit].kind == TokKind::String;
                k = lit;
                if (phrase && s.next(k) < close) {
                    phrase = s.punct(s.next(k), ",");
                    k = s.next(k);
                }
            }
            if (!phrase) continue;
            size_t from = i;
            if (from > 0 && !significant(v[from - 1])) --from;
            s.splice(from, close + 1, "");
            i = from == 0 ? 0 : from - 1;
            continue;
        }
        if (!s.bareWord(i) || !s.word(i, "FORMAT")) continue;
        const size_t lit = s.next(i);
        if (lit >= s.size() || v[lit].kind != TokKind::String) continue;
        // CAST(x AS type FORMAT 'f')
        size_t as = s.prev(i);
        while (as != kNone && !s.word(as, "AS") && !s.punct(as, "(") && !s.punct(as, ",")) {
            if (s.punct(as, ")")) as = openOf(s, as);   // a type's (precision, scale)
            if (as != kNone) as = s.prev(as);
        }
        if (as != kNone && s.word(as, "AS")) {
            size_t open = s.prev(as);
            int depth = 0;
            for (; open != kNone; open = s.prev(open)) {
                if (s.punct(open, ")")) ++depth;
                if (s.punct(open, "(")) {
                    if (depth == 0) break;
                    --depth;
                }
            }
            if (open != kNone && s.word(s.prev(open), "CAST") && s.punct(s.next(lit), ")")) {
                const size_t close = s.next(lit);
                if (s.word(s.next(as), "DATE") && s.next(s.next(as)) == i) {
                    std::string pattern;
                    if (!datePattern(literalText(v[lit]), &pattern)) {
                        *error = "The date format of CAST ... AS DATE FORMAT cannot be read by the TERADATA server.";
                        return false;
                    }
                    const size_t cast = s.prev(open);
                    s.splice(cast, close + 1, "syslib.td_date(" + trimmedText(s, s.next(open), as) + ", " +
                                                  sqlString(pattern) + ")");
                    i = cast;
                    continue;
                }
                size_t from = i;
                if (from > 0 && !significant(v[from - 1])) --from;
                s.splice(from, lit + 1, "");
                i = from == 0 ? 0 : from - 1;
                continue;
            }
        }
        // A column's FORMAT (and TITLE) in CREATE TABLE.
        if (inColumnDefinitions(s, i)) {
            size_t from = i;
            if (from > 0 && !significant(v[from - 1])) --from;
            s.splice(from, lit + 1, "");
            i = from == 0 ? 0 : from - 1;
        }
    }
    return true;
}

// ZEROIFNULL(x): coalesce(x, 0); NULLIFZERO(x): nullif(x, 0).
bool nullFunctions(std::vector<Token>& v, std::string*) {
    Stmt s{v};
    for (size_t i = 0; i < s.size(); ++i) {
        if (v[i].kind != TokKind::Word) continue;
        const size_t o = s.next(i);
        if (!s.punct(o, "(") || s.punct(s.prev(i), ".")) continue;
        const bool zero = s.word(i, "ZEROIFNULL"), nul = s.word(i, "NULLIFZERO");
        if (!zero && !nul) continue;
        const size_t c = s.close(o);
        if (c >= s.size()) continue;
        s.splice(c, c, ", 0");
        v[i].text = zero ? "coalesce" : "nullif";
    }
    return true;
}

// INSERT [INTO] t (v1, ...) with nothing after the list: the list holds the values, as Teradata
// reads it: INSERT INTO t VALUES (v1, ...). INSERT t ... gets its INTO.
bool insertValues(std::vector<Token>& v, std::string*) {
    Stmt s{v};
    const size_t f = s.first();
    if (!s.word(f, "INSERT")) return true;
    size_t n = s.next(f);
    if (!s.word(n, "INTO")) {
        if (!s.name(n)) return true;
        s.splice(f, f + 1, "INSERT INTO");
        n = s.next(s.next(s.first()));
    } else {
        n = s.next(n);
    }
    if (!s.name(n)) return true;
    while (s.punct(s.next(n), ".") && s.name(s.next(s.next(n)))) n = s.next(s.next(n));
    const size_t o = s.next(n);
    if (!s.punct(o, "(")) return true;
    const size_t c = s.close(o);
    if (c >= s.size() || s.next(c) != s.size()) return true;
    s.splice(o, o, "VALUES ");
    return true;
}

}  // namespace zavh::db
