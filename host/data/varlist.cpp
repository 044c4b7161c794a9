// Variable lists of the statement grammar, resolved over a data set's variable order.
#include <cctype>
#include <set>

#include "host/data/dataset.h"
#include "host/data/dsutil.h"
#include "host/core/closest.h"

namespace zavh::data {

namespace {

// Split x12 into "x" and 12; false when the name does not end in digits.
bool splitNumbered(std::string_view s, std::string* prefix, long* num, size_t* digits) {
    size_t e = s.size();
    size_t b = e;
    while (b > 0 && std::isdigit((unsigned char)s[b - 1])) --b;
    // The scan stops just after the last character that is not a digit, so x12 splits at 1 and
    // a7b3 at 3, into a7b and 3. A name without trailing digits, or made of digits alone, is
    // refused. At most nine digits are taken, which keeps std::stol within the range of a long.
    if (b == e || b == 0 || e - b > 9) return false;
    *prefix = std::string(s.substr(0, b));
    *num = std::stol(std::string(s.substr(b)));
    *digits = e - b;
    return true;
}

}  // namespace

// Resolve one variable-list item over the data set's variable order.
bool expandVariableList(const ZDATASET* ds, int kind, std::string_view first, std::string_view second,
                        std::vector<int>* out, std::string* error) {
    const Dataset* d = datasetOf(ds);
    if (!d) {
        *error = "There is no data set to resolve the variable list against.";
        return false;
    }
    first = trimBlanks(first);
    second = trimBlanks(second);
    const int n = (int)d->cols.size();
    // A name as written (hint: suggest the closest variable) or made from a numbered range.
    auto need = [&](std::string_view name, int* k, bool hint = true) {
        *k = d->findColumn(name);
        // Column numbers count from 1, so 0 from findColumn means not found. This is why the loops
        // below index cols with k - 1.
        if (*k) return true;
        ClosestWord near(hint ? name : std::string_view());
        for (const auto& c : d->cols) near.consider(c.name);
        *error = "The variable " + std::string(name) + " is not in the data set " + dataSetName(ds) +
                 (near.best().empty() ? "" : " (did you mean " + near.best() + "?)") + ".";
        return false;
    };
    switch (kind) {
    case ZVL_ONE: {
        int k;
        if (!need(first, &k)) return false;
        out->push_back(k);
        return true;
    }
    case ZVL_NUMBERED: {
        std::string p1, p2;
        long a, b;
        size_t da, db;
        if (!splitNumbered(first, &p1, &a, &da) || !splitNumbered(second, &p2, &b, &db) || !sameName(p1, p2)) {
            *error = "The list " + std::string(first) + "-" + std::string(second) +
                     " is not a numbered range: both ends need one prefix followed by a number.";
            return false;
        }
        // The range may run downwards: x3-x1 gives step -1 and adds x3, x2, x1 in that order.
        long step = a <= b ? 1 : -1;
        // The end is tested after the push, not in the loop head, so one loop serves both
        // directions and both ends are included. With a equal to b it adds one variable and stops.
        for (long i = a;; i += step) {
            std::string nm = p1 + std::to_string(i);
            int k;
            // Each number in the range must exist as a variable. A gap fails the item, but the
            // columns found before it are already in out, so a caller that needs all or nothing
            // must pass a scratch vector.
            if (!need(nm, &k, false)) return false;
            out->push_back(k);
            if (i == b) break;
        }
        return true;
    }
    case ZVL_POSITION:
    case ZVL_NUMRANGE:
    case ZVL_CHARRANGE: {
        int a, b;
        if (!need(first, &a) || !need(second, &b)) return false;
        // The ends are compared by position in the data set, not by name. Equal positions are
        // allowed and give a range of one variable.
        if (a > b) {
            *error = "The variable " + std::string(first) + " comes after " + std::string(second) +
                     " in the data set " + dataSetName(ds) + ".";
            return false;
        }
        for (int k = a; k <= b; ++k) {
            int t = d->cols[(size_t)k - 1].type;
            // Type 1 is a number and 2 a text. Only the columns kept are filtered: the two ends
            // may be of the other type and then just mark the limits. A range with no column of
            // the wanted type still succeeds and adds nothing.
            if (kind == ZVL_NUMRANGE && t != 1) continue;
            if (kind == ZVL_CHARRANGE && t != 2) continue;
            out->push_back(k);
        }
        return true;
    }
    case ZVL_PREFIX: {
        // The vector may already hold columns of earlier items, so a match is recognised by
        // growth, not by out being non-empty.
        size_t before = out->size();
        for (int k = 1; k <= n; ++k) {
            const std::string& nm = d->cols[(size_t)k - 1].name;
            if (nm.size() >= first.size() && sameName(std::string_view(nm).substr(0, first.size()), first))
                out->push_back(k);
        }
        if (out->size() == before) {
            *error = "No variable of the data set " + dataSetName(ds) + " begins with " + std::string(first) + ".";
            return false;
        }
        return true;
    }
    case ZVL_NUMERIC:
    case ZVL_CHARACTER:
    case ZVL_ALL:
        // Unlike a prefix, these kinds succeed even when no column fits, and then add nothing.
        for (int k = 1; k <= n; ++k) {
            int t = d->cols[(size_t)k - 1].type;
            if (kind == ZVL_NUMERIC && t != 1) continue;
            if (kind == ZVL_CHARACTER && t != 2) continue;
            out->push_back(k);
        }
        return true;
    }
    *error = "The variable-list kind " + std::to_string(kind) + " is not known.";
    return false;
}

// Resolve a whole variable list as written in a statement.
bool expandVariableListText(const ZDATASET* ds, std::string_view text, std::vector<int>* out, std::string* error) {
    // Tokens: names, "-", "--", "-NUMERIC-", "-CHARACTER-", ":" after a name.
    std::vector<std::string> tok;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (std::isspace((unsigned char)c)) {
            ++i;
            continue;
        }
        if (std::isalnum((unsigned char)c) || c == '_') {
            size_t b = i;
            while (i < text.size() && (std::isalnum((unsigned char)text[i]) || text[i] == '_')) ++i;
            tok.emplace_back(text.substr(b, i - b));
        } else if (c == '-') {
            // The double hyphen is tested first; otherwise a--b would be read as two single
            // hyphens.
            if (i + 1 < text.size() && text[i + 1] == '-') {
                tok.emplace_back("--");
                i += 2;
            } else {
                // Look ahead for a keyword between two hyphens with no blanks inside. In
                // a-numeric-b the letters end at a hyphen and the whole is one token. In x1-x5
                // they end at the digit 5, so only the hyphen is consumed and x5 is read again as
                // a name.
                size_t b = i + 1, e = b;
                while (e < text.size() && std::isalpha((unsigned char)text[e])) ++e;
                std::string w = upperName(text.substr(b, e - b));
                if (e < text.size() && text[e] == '-' && (w == "NUMERIC" || w == "CHARACTER" || w == "CHAR")) {
                    // Both spellings, CHAR and CHARACTER, become one token, so the code below
                    // tests for a single form.
                    tok.push_back(w == "NUMERIC" ? "-NUMERIC-" : "-CHARACTER-");
                    i = e + 1;
                } else {
                    tok.emplace_back("-");
                    ++i;
                }
            }
        } else if (c == ':') {
            tok.emplace_back(":");
            ++i;
        } else {
            *error = std::string("The character \"") + c + "\" is not valid in a variable list.";
            return false;
        }
    }
    // Columns are gathered here first, so a failure in a later item leaves the caller's vector as
    // it was.
    std::vector<int> all;
    for (size_t k = 0; k < tok.size();) {
        const std::string& t = tok[k];
        // Every item must start with a name. A dangling operator ends up here too: in "a -" there
        // is no third token, so a is taken as a single variable and the hyphen is reported on the
        // next round.
        if (t == "-" || t == "--" || t == "-NUMERIC-" || t == "-CHARACTER-" || t == ":") {
            *error = "The variable list \"" + std::string(text) + "\" has \"" + t + "\" where a name is expected.";
            return false;
        }
        std::string u = upperName(t);
        bool ok;
        // The special names are tested before any operator, so they cannot be an end or a prefix:
        // _ALL_ followed by a colon expands to all columns, then fails on the colon.
        if (u == "_ALL_") {
            ok = expandVariableList(ds, ZVL_ALL, "", "", &all, error);
            ++k;
        } else if (u == "_NUMERIC_") {
            ok = expandVariableList(ds, ZVL_NUMERIC, "", "", &all, error);
            ++k;
        } else if (u == "_CHARACTER_" || u == "_CHAR_") {
            ok = expandVariableList(ds, ZVL_CHARACTER, "", "", &all, error);
            ++k;
        } else if (k + 1 < tok.size() && tok[k + 1] == ":") {
            ok = expandVariableList(ds, ZVL_PREFIX, t, "", &all, error);
            k += 2;
        } else if (k + 2 < tok.size() && (tok[k + 1] == "-" || tok[k + 1] == "--" || tok[k + 1] == "-NUMERIC-" ||
                                          tok[k + 1] == "-CHARACTER-")) {
            int kind = tok[k + 1] == "-" ? ZVL_NUMBERED : tok[k + 1] == "--" ? ZVL_POSITION
                       : tok[k + 1] == "-NUMERIC-" ? ZVL_NUMRANGE : ZVL_CHARRANGE;
            ok = expandVariableList(ds, kind, t, tok[k + 2], &all, error);
            k += 3;
        } else {
            ok = expandVariableList(ds, ZVL_ONE, t, "", &all, error);
            ++k;
        }
        if (!ok) return false;
    }
    // Duplicates are dropped and the first mention keeps its place, counting what the caller
    // already had. With 2 in out and 3, 2, 3, 1 gathered, out becomes 2, 3, 1. A blank text has no
    // tokens and adds nothing.
    std::set<int> seen(out->begin(), out->end());
    for (int v : all)
        if (seen.insert(v).second) out->push_back(v);
    return true;
}

}  // namespace zavh::data
