// The function check: are the in-database functions that the procedure needs published?
#include <string>
#include <vector>

#include "frame/support/messages.h"
#include "indb/zsqluse.h"
#include "indb/zvqts.h"

namespace {

// The elements of a function list (the pieces between commas, as they stand).
std::vector<std::string> elements(const std::string& list) {
    std::vector<std::string> out;
    size_t b = 0;
    for (;;) {
        const size_t c = list.find(',', b);
        out.push_back(list.substr(b, c == std::string::npos ? std::string::npos : c - b));
        if (c == std::string::npos) return out;
        b = c + 1;
    }
}

}  // namespace

// The number of functions of the list not published (-1: the check could not be made).
int zsqludf(ZSQLUSE* u, const char* list, int flags) {
    ZDBTEXT conn{};
    ZVQTS s;
    s.autocommit = u->dbmsflag != 0;
    s.reportInfo = u->note;
    s.detail = (flags & 0x800000) != 0;
    s.name = " for checking UDFs";
    if (xoinfo(u->ds, ZOI_DBCONNSTR, &conn) != 0 || zvqtsc(&s, std::string(conn.text, (size_t)conn.len)) != 0) {
        zsqlwhy(&u->why, u"Failed to initialize query for checking UDFs");
        return -1;
    }
    const std::string fl(list);
    const std::vector<std::string> fns = elements(fl);
    const int count = (int)fns.size();
    const std::string published = "select distinct functionname from dbc.functions where functionname in (" + fl +
                                  ") and (databasename=DATABASE or databasename='SYSLIB')";
    if (zvqtsq(&s, published + ";") != 0) {
        zsqlwhys(&u->why, (int)0x83BFC096);
        zvqtse(&s);
        return -1;
    }
    int missing = count;
    ZVQTSROW row;
    while (missing > 0 && zvqtsf(&s, &row) == 1) {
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
    const int level = 1;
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
            q += (i ? " union " : "") + std::string("select cast( ") + fns[i] +
                 " as varchar(30)) as functionname from dbc.dbcinfov where infokey='Release'";
        q += ") as all_names left outer join (" + published + ") as published_names on "
             "all_names.functionname=published_names.functionname order by 1";
        if (zvqtsq(&s, q) != 0) {
            zsqlwhys(&u->why, (int)0x83BFC096);
        } else {
            while (zvqtsf(&s, &row) == 1) {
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
