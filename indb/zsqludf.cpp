// The function check: are the in-database functions that the procedure needs published?
#include <algorithm>
#include <string>
#include <vector>

#include "frame/support/messages.h"
#include "indb/dbmsphase.h"
#include "indb/zsqluse.h"
#include "indb/zvqts.h"

namespace {

// The names of a function list: the pieces between commas, blank-trimmed, each taken out of
// its single quotes (a doubled quote inside stands for one).
std::vector<std::string> elements(const std::string& list) {
    std::vector<std::string> out;
    size_t b = 0;
    for (;;) {
        const size_t c = list.find(',', b);
        std::string e = list.substr(b, c == std::string::npos ? std::string::npos : c - b);
        e.erase(0, std::min(e.size(), e.find_first_not_of(' ')));
        while (!e.empty() && e.back() == ' ') e.pop_back();
        if (e.size() >= 2 && e.front() == '\'' && e.back() == '\'') {
            std::string v;
            for (size_t i = 1; i + 1 < e.size(); ++i) {
                v += e[i];
                if (e[i] == '\'' && e[i + 1] == '\'') ++i;
            }
            e = v;
        }
        out.push_back(e);
        if (c == std::string::npos) return out;
        b = c + 1;
    }
}

// One parameter marker per name: "?, ?, ...".
std::string markers(size_t n) {
    std::string m;
    for (size_t i = 0; i < n; ++i) m += i ? ", ?" : "?";
    return m;
}

// Bind the names to the markers first, first + 1, ...: 0 or 1.
int bindNames(ZVQTS* s, const std::vector<std::string>& names, int first) {
    for (size_t i = 0; i < names.size(); ++i)
        if (zvqtsbp(s, first + (int)i, names[i]) != 0) return 1;
    return 0;
}

}  // namespace

// The number of functions of the list not published (-1: the check could not be made).
int zsqludf(ZSQLUSE* u, const char* list, int flags) {
    ZVQTS s;
    if (zsqlsession(&s, u, (flags & 0x800000) != 0) != 0) {
        zsqlwhy(&u->why, u"Failed to initialize query for checking UDFs");
        return -1;
    }
    s.name = " for checking UDFs";
    const std::vector<std::string> fns = elements(list);
    const int count = (int)fns.size();
    // The names are bound values, never part of the text.
    const std::string published = "select distinct functionname from dbc.functions where functionname in (" +
                                  markers(fns.size()) + ") and " + ZSQL_PUBLISHED;
    std::vector<ZVQTSCOL> cols;
    if (bindNames(&s, fns, 1) != 0 || zvqtsq(&s, published + " order by 1;") != 0 || zvqtsbindall(&s, &cols) != 0) {
        zsqlwhys(&u->why, (int)0x83BFC096);
        zvqtse(&s);
        return -1;
    }
    int missing = count;
    ZVQTSROW row;
    while (missing > 0 && zvqtsrow(&s, cols, &row) == 0) {
        if ((flags & 0x800000) && row[0]) xlogf("%3zThe UDF %*s has been published", (int)row[0]->size(), row[0]->c_str());
        --missing;
    }
    if (missing == 0) {
        if (u->detail)
            xlogf("%3zAll of the following %i UDFs that are required by the procedure have been published: %s.", count,
                  list);
        zvqtse(&s);
        return 0;
    }
    if (flags & 0x100000) zsqlwhys(&u->why, missing == 1 ? (int)0x83BFC094 : (int)0x83BFC095, missing, list);
    // Notes: a step whose functions are not published runs its passes in the procedure (the
    // reasons follow as notes), and succeeds; an ERROR line would say it failed.
    const int level = 3;
    if (u->explain)
        xlogf("%*zThe acronym \"UDF\" means a User-Defined Function that runs in the DBMS as part of an SQL query. "
              "Some Zav procedures use UDFs for in-database computation. The UDFs used by Zav are normally "
              "\"published\" (that is, installed on the DBMS server) when the Zav product that does in-database "
              "computation is installed. However, something has gone wrong, and some UDF either was not published "
              "properly or has subsequently been dropped.",
              level);
    if (count == 1) {
        xlogf("%*zThe following Zav-supplied UDF that is used by the procedure has not been published: %s.", level, list);
    } else if (missing == count) {
        xlogf("%*zNone of the following Zav-supplied %i UDFs that are used by the procedure have been published: %s.",
              level, count, list);
    } else {
        xlogf("%*z%i of the following %i Zav-supplied UDFs that are used by the procedure have not been published: %s.",
              level, missing, count, list);
        std::string q = "select all_names.functionname, (case when published_names.functionname is not null then "
                        "'Yes' else 'No' end) as yes_or_no from (";
        for (size_t i = 0; i < fns.size(); ++i)
            q += (i ? " union " : "") +
                 std::string("select cast( ? as varchar(30)) as functionname from dbc.dbcinfov where infokey='Release'");
        q += ") as all_names left outer join (" + published + ") as published_names on "
             "all_names.functionname=published_names.functionname order by 1";
        if (bindNames(&s, fns, 1) != 0 || bindNames(&s, fns, 1 + count) != 0 || zvqtsq(&s, q) != 0 ||
            zvqtsbindall(&s, &cols) != 0) {
            zsqlwhys(&u->why, (int)0x83BFC096);
        } else {
            while (zvqtsrow(&s, cols, &row) == 0) {
                const std::string name = row[0].value_or("");
                std::string yes = row.size() > 1 ? row[1].value_or("") : "";
                while (!yes.empty() && yes.back() == ' ') yes.pop_back();
                if (yes == "Yes" || yes == "YES" || yes == "yes") {
                    if (u->note) xlogf("%3zThe UDF %*s has been published.", (int)name.size(), name.c_str());
                } else {
                    xlogf("%*zThe UDF %*s has not been published.", level, (int)name.size(), name.c_str());
                }
            }
        }
    }
    u->explain = 1;
    zvqtse(&s);
    return missing;
}
