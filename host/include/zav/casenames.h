// Which of the names a server holds a case-blind name stands for: the one rule by which the
// host's database side and the modules' in-database clients resolve a name.
//
// Teradata's names are case-blind; the server folds an unquoted name to lower case and takes a
// quoted one exactly, so it may hold several names that differ only in case ("sales", "SALES",
// "Sales"), made by different users. A name looked up (LIBNAME's DATABASE= and SCHEMA=, a
// library's tables, the quoted names of the SQL sent, the dictionary's answer on a table) is
// resolved among the server's names that equal it but for case (ASCII letters):
//   1. the name as the server folds it (lower case) when the server holds it;
//   2. else the one such name, when there is exactly one;
//   3. else none when there is none; several is an error that names them.
// The callers ask the catalog for the candidates in a fixed order (ORDER BY), so that the answer
// and the message do not depend on the order in which the server returns rows.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "zav/sqlquote.h"

namespace zavnames {

enum class Pick {
    None,       // the server holds no name equal to it but for case
    Found,      // the name to use is the one given back
    Several     // several such names and none is the folded one: the caller refuses the name
};

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

inline std::string folded(std::string_view name) {
    std::string s(name);
    for (char& c : s) c = lowerAscii(c);
    return s;
}

inline bool sameButCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// The distinct names of held that equal written but for case, in held's order.
inline std::vector<std::string> caseVariants(std::string_view written, const std::vector<std::string>& held) {
    std::vector<std::string> v;
    for (const std::string& h : held)
        if (sameButCase(h, written) && std::find(v.begin(), v.end(), h) == v.end()) v.push_back(h);
    return v;
}

// Pick the name that written stands for among held (the server's names; those that differ from
// written other than in case are not considered). On exit chosen holds the name when Found.
inline Pick pick(std::string_view written, const std::vector<std::string>& held, std::string* chosen) {
    const std::vector<std::string> v = caseVariants(written, held);
    const std::string f = folded(written);
    if (std::find(v.begin(), v.end(), f) != v.end()) {
        *chosen = f;
        return Pick::Found;
    }
    if (v.size() == 1) {
        *chosen = v[0];
        return Pick::Found;
    }
    return v.empty() ? Pick::None : Pick::Several;
}

// The case variants of written among held, each a quoted name, joined by ", " (for the message
// of a name that stands for several).
inline std::string listed(std::string_view written, const std::vector<std::string>& held) {
    std::string s;
    for (const std::string& h : caseVariants(written, held)) s += (s.empty() ? "" : ", ") + zsqlQuoted(h, '"');
    return s;
}

}  // namespace zavnames
