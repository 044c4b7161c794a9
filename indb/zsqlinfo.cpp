// The in-database diagnostic reports: host programs of one PROC SQL step that copies the answer
// of a pass-through query into a work table and prints it in the listing (its title goes to the
// log first), submitted when debug switches ask for them. The programs connect through the library (CONNECT USING), or
// through the macro variable INDCONN left unresolved in the text: no submitted program, and so
// no log or listing line, holds the connect options or their password.
#include <cstring>
#include <string>

#include "frame/support/messages.h"
#include "frame/support/modglobals.h"
#include "indb/dbmstypes.h"
#include "indb/zcat.h"
#include "indb/zsqluse.h"

namespace {

// One report.
struct Report {
    const char* chain;     // the chain's name
    const char* table;     // the work table
    const char* title;     // its title
};

const char kFuncColumns[] =
    "select \"DatabaseName\" as \"Database\", \"FunctionName\" as \"Function\", \"SpecificName\", "
    "\"FunctionType\" as \"FuncType\", case \"CharacterType\" when 1 then 'Latin' when 2 then 'Unicode' "
    "when 3 then 'KanjiSJIS' when 4 then 'Graphic' when 5 then 'Kanji1' when 0 then 'Other' else 'Unknown' end "
    "as \"CharType\", \"ExecProtectionMode\" as \"Protect\", \"RoutineKind\", \"ParameterStyle\" as \"ParamStyle\", "
    "\"NumParameters\" as \"NumberParams\", \"MaxOutParameters\" as \"MaxOutParams\", \"NullCall\" "
    "from dbc.functions where ";
const char kFuncOrder[] = " order by \"Database\", \"Function\", \"SpecificName\"";

// The connect clause: the macro variable INDCONN when it is set, else the library's connection.
// A pass-through session searches the DATABASE= schema, which others may write to, ahead of
// syslib (an operator of that schema on citext would take the place of syslib's in the
// dictionary's comparisons): the reports' queries run with the search path of the client's own
// statements, the schemas only the server's administrator writes to.
void connectClause(ZCATCHAIN* c, const ZSQLUSE* u, bool indconn) {
    if (indconn) {
        zcatadd(c, "proc sql; connect to teradata( &indconn ); ", -1, 0);
    } else {
        zcatadd(c, "proc sql; connect using ", -1, 0);
        zcatadd(c, u->libref, u->libreflen, 0);
        zcatadd(c, " as teradata; ", -1, 0);
    }
    zcatadd(c, "execute( set search_path to pg_catalog, syslib, pg_temp ) by teradata; ", -1, 0);
}

// The database name as a literal and the query's "in DATABASE or SYSLIB" condition.
void inDatabase(ZCATCHAIN* c, const ZSQLUSE* u) {
    zcatadd(c, "\"DatabaseName\" in (", -1, 0);
    if (u->database && u->databaselen > 0) {
        zcatadd(c, u->database, u->databaselen, ZCAT_SQUOTE);
        zcatadd(c, ", ", -1, 0);
    }
    zcatadd(c, "'SYSLIB') and ", -1, 0);
}

// The parameters of the ZAV_PUT functions in DATABASE or SYSLIB, one row per parameter (and the
// result), numbered per function, with the names of their types, character types, collations and
// directions.
void putArguments(ZCATCHAIN* c, const ZSQLUSE* u) {
    zcatadd(c, "select d.\"DatabaseName\" as \"Database\", u.\"FunctionName\" as \"Function\", "
               "f.\"FieldName\" as \"Parameter\", f.\"FieldId\" as \"Number\", case f.\"FieldType\"", -1, 0);
    for (const ZSQLTYPE& t : zsqltypes()) {
        zcatadd(c, " when ", -1, 0);
        zcatadd(c, t.code, 2, ZCAT_SQUOTE);
        zcatadd(c, " then ", -1, 0);
        zcatadd(c, std::strcmp(t.code, "UT") == 0 ? "UDT Type" : t.name, -1, ZCAT_SQUOTE);
    }
    zcatadd(c, " else f.\"FieldType\" end as \"DataType\", f.\"MaxLength\", case f.\"CharType\" when 1 then 'Latin' "
               "when 2 then 'Unicode' when 3 then 'KanjiSJIS' when 4 then 'Graphic' when 5 then 'Kanji1' when 0 then "
               "'Other' else 'Unknown' end as \"CharType\", case f.\"CollationFlag\" when 'A' then 'ASCII' when 'E' "
               "then 'EBCDIC' when 'H' then 'Host' when 'M' then 'Multinational' when 'J' then 'JIS_Col' when 'D' then "
               "'Default (Client)' else 'Unknown' end as \"Collation\", case f.\"SPParameterType\" when 'I' then 'In' "
               "when 'O' then 'Out' when 'B' then 'In/Out' when 'R' then 'Result' when 'S' then 'Self as Result' else "
               "'In?' end as \"Direction\" from DBC.Dbase d, DBC.UdfInfo u, DBC.TVM t, DBC.TVFields f where "
               "d.\"DatabaseId\" = u.\"DatabaseId\" and t.\"TVMId\" = u.\"FunctionId\" and f.\"TableId\" = "
               "u.\"FunctionId\" and d.", -1, 0);
    inDatabase(c, u);
    zcatadd(c, "u.\"FunctionName\" like '%ZAV_PUT%' order by 1, 2, f.\"FieldId\"", -1, 0);
}

// Join and submit one report: false when the join failed.
bool submit(ZCATCHAIN* c) {
    char* text = nullptr;
    int64_t len = 0;
    if (zcatp(&c, nullptr, &text, &len, 0) != 0) return false;
    if (text) {
        zsqlsub(text, len, 1);
        xmfree(zav_host->galloc, text, len + 1, 0);
    }
    return true;
}

// A report: the query (written by the caller) into the work table and the listing.
template <class Query>
bool report(const ZSQLUSE* u, bool indconn, const Report& r, Query query) {
    ZCATCHAIN* c = zcatnew(r.chain, -1);
    if (!c) return false;
    zcatadd(c, "%put ", -1, 0);
    zcatadd(c, r.title, -1, 0);
    zcatadd(c, "; ", -1, 0);
    connectClause(c, u, indconn);
    zcatadd(c, "create table work.", -1, 0);
    zcatadd(c, r.table, -1, 0);
    zcatadd(c, " as select * from connection to teradata (", -1, 0);
    query(c);
    zcatadd(c, "); execute( commit work; ) by teradata; select * from connection to teradata (", -1, 0);
    query(c);
    zcatadd(c, "); quit;", -1, 0);
    return submit(c);
}

}  // namespace

// Submit a program to run when the step has ended.
int zsqlsub(const char* text, int64_t len, int quiet) { return xsubmit(text, len, quiet ? 1 : 0); }

// The diagnostic reports the debug switches ask for.
void zsqlinfo(ZSQLUSE* u) {
    if (!u) return;
    const bool user = zdbgopt("sql_user") && u->user && u->userlen > 0;
    const bool database = zdbgopt("sql_database") && u->database && u->databaselen > 0;
    const bool table = zdbgopt("sql_table") != 0;
    const int putLevel = zdbgopt("zav_put");
    const bool put = putLevel != 0;
    const bool putArgs = zdbgopt("zav_put_args") != 0 || putLevel > 1;
    const bool udf = zdbgopt("zav_udf") && u->funclist;
    const bool all = zdbgopt("zav_all") != 0;
    if (!user && !database && !table && !put && !putArgs && !udf && !all) return;
    char* value = nullptr;
    int64_t vlen = 0;
    const int rc = xsymget("indconn", -1, nullptr) ? zsymget("indconn", &value, &vlen) : 1012;
    if (rc == 1016) return;
    if (value) xmfree(zav_host->alloc, value, vlen + 1, 0);
    const bool indconn = rc == 0;
    if (user && !report(u, indconn, {"zsql user information", "_sql_user_", "Information for SQL USER"},
                        [&](ZCATCHAIN* c) {
                            zcatadd(c, "help user ", -1, 0);
                            zcatadd(c, u->user, u->userlen, ZCAT_DQUOTE);
                        }))
        return;
    if (database && !report(u, indconn, {"zsql database information", "_sql_database_", "Information for SQL DATABASE"},
                            [&](ZCATCHAIN* c) {
                                zcatadd(c, "help database ", -1, 0);
                                zcatadd(c, u->database, u->databaselen, ZCAT_DQUOTE);
                            }))
        return;
    if (table && !report(u, indconn, {"zsql data information", "_sql_table_", "Information for SQL Table"},
                         [&](ZCATCHAIN* c) {
                             zcatadd(c, "help table ", -1, 0);
                             zcatdsopt(c, u, 0);
                         }))
        return;
    if (put && !report(u, indconn, {"zsql data information", "_zav_put_", "Information for ZAV_PUT UDFs"},
                       [&](ZCATCHAIN* c) {
                           zcatadd(c, kFuncColumns, -1, 0);
                           inDatabase(c, u);
                           zcatadd(c, "\"FunctionName\" like '%ZAV_PUT%'", -1, 0);
                           zcatadd(c, kFuncOrder, -1, 0);
                       }))
        return;
    if (putArgs && !report(u, indconn, {"zsql data information", "_zav_put_args_", "Information for ZAV_PUT Arguments"},
                           [&](ZCATCHAIN* c) { putArguments(c, u); }))
        return;
    if (udf && !report(u, indconn, {"zsql udf information", "_zav_udf_", "Information for Zav UDFs"},
                       [&](ZCATCHAIN* c) {
                           zcatadd(c, kFuncColumns, -1, 0);
                           inDatabase(c, u);
                           zcatadd(c, "\"FunctionName\" in (", -1, 0);
                           zcatadd(c, u->funclist, -1, 0);
                           zcatadd(c, ")", -1, 0);
                           zcatadd(c, kFuncOrder, -1, 0);
                       }))
        return;
    if (all)
        report(u, indconn, {"zsql all information", "_zav_all_", "Information for All Zav UDFs"}, [&](ZCATCHAIN* c) {
            zcatadd(c, kFuncColumns, -1, 0);
            zcatadd(c, "\"FunctionName\" like '%ZAV_%'", -1, 0);
            zcatadd(c, kFuncOrder, -1, 0);
        });
}
