// The DBMS phase of the usability check: the column types of the table (HELP TABLE, else
// DBC.Columns), then each formatted variable's format applied by the database's zav_put.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "frame/support/messages.h"
#include "indb/dbmsphase.h"
#include "indb/dbmstypes.h"
#include "indb/wide.h"
#include "indb/zvqts.h"
#include "zav/casenames.h"

namespace {

// One column row: its name, type code and sizes (a missing size is 0 and not given).
struct ColumnRow {
    std::optional<std::string> name, code;
    int length = 0, total = 0, fraction = 0;
    bool hasLength = false, hasTotal = false, hasFraction = false;
};

int number(const std::optional<std::string>& v, bool* given) {
    *given = v && !v->empty();
    return *given ? std::atoi(v->c_str()) : 0;
}

// The column rows of HELP TABLE (columns 1 name, 2 type, 7-9 sizes); false when it failed.
bool helpTable(ZVQTS* s, const ZSQLUSE* u, std::vector<ColumnRow>* rows) {
    // A database without HELP TABLE is asked its dictionary instead: the failure is held, not
    // reported, and shown only in detail notes.
    s->msg.hold = 1;
    const bool ran = zvqtsq(s, "help table " + zcatdsopt(u)) == 0;
    s->msg.hold = 0;
    const std::string said = zvqtsmtext(&s->msg);
    if (!ran && s->detail && !said.empty()) xlogf("%3z INDB: HELP TABLE failed: %s", said.c_str());
    std::vector<ZVQTSCOL> cols;
    if (!ran || s->ncols < 9 || zvqtsbindall(s, &cols) != 0) return false;
    ZVQTSROW r;
    int k;
    while ((k = zvqtsrow(s, cols, &r)) == 0) {
        ColumnRow c;
        c.name = r[0];
        c.code = r[1];
        c.length = number(r[6], &c.hasLength);
        c.total = number(r[7], &c.hasTotal);
        c.fraction = number(r[8], &c.hasFraction);
        rows->push_back(c);
    }
    return k == -1;
}

// The column rows of DBC.Columns; false when the query failed or its names stand for several
// tables (why says so). The dictionary compares names case-blind: of the schemas and tables it
// answers for, the ones the data set's names stand for are taken (zav/casenames.h), never the
// columns of another user's table whose name differs only in case.
bool dictionary(ZVQTS* s, const ZSQLUSE* u, std::vector<ColumnRow>* rows, std::string* why) {
    const std::string schema(u->schema ? u->schema : "", (size_t)u->schemalen), member(u->member, u->memberlen);
    // The schema and table names are bound values, never part of the text.
    if (zvqtsbp(s, 1, schema) != 0 || zvqtsbp(s, 2, member) != 0) return false;
    if (zvqtsq(s, " select \"ColumnType\", \"ColumnName\", \"ColumnLength\", \"DecimalTotalDigits\", "
                  "\"DecimalFractionalDigits\", cast(\"DatabaseName\" as varchar(128)), "
                  "cast(\"TableName\" as varchar(128)) from DBC.Columns where DatabaseName = ? and TableName = ? "
                  "order by 6, 7, ColumnId") != 0)
        return false;
    std::vector<ZVQTSCOL> cols;
    if (zvqtsbindall(s, &cols) != 0) return false;
    std::vector<std::pair<std::string, std::string>> owner;   // per row: its schema and table
    ZVQTSROW r;
    while (zvqtsrow(s, cols, &r) == 0) {
        ColumnRow c;
        c.code = r[0];
        c.name = r[1];
        c.length = number(r[2], &c.hasLength);
        c.total = number(r[3], &c.hasTotal);
        c.fraction = number(r[4], &c.hasFraction);
        rows->push_back(c);
        owner.emplace_back(r.size() > 5 ? r[5].value_or("") : "", r.size() > 6 ? r[6].value_or("") : "");
    }
    std::vector<std::string> schemas, tables;
    for (const auto& [sc, t] : owner) schemas.push_back(sc);
    std::string sc, t;
    if (zavnames::pick(schema, schemas, &sc) == zavnames::Pick::Several) {
        *why = "The database " + schema + " stands for several schemas that differ only in case (" +
               zavnames::listed(schema, schemas) + ").";
        return false;
    }
    for (const auto& [osc, ot] : owner)
        if (osc == sc) tables.push_back(ot);
    if (zavnames::pick(member, tables, &t) == zavnames::Pick::Several) {
        *why = "The table " + member + " stands for several tables of " + sc + " that differ only in case (" +
               zavnames::listed(member, tables) + ").";
        return false;
    }
    std::vector<ColumnRow> kept;
    for (size_t i = 0; i < rows->size(); ++i)
        if (owner[i].first == sc && owner[i].second == t) kept.push_back((*rows)[i]);
    *rows = std::move(kept);
    return true;
}

bool blankText(const std::optional<std::string>& t) {
    return !t || t->find_first_not_of(' ') == std::string::npos;
}

}  // namespace

// A session of the check.
int zsqlsession(ZVQTS* s, ZSQLUSE* u, bool detail) {
    const uint8_t bit = u->detail;
    u->detail = detail ? 1 : 0;
    const int r = zvqtsc(s, u);
    u->detail = bit;
    return r;
}

// The DBMS phase.
void zsqldbms(ZSQLUSE* u, bool detail) {
    ZVQTS s;
    if (zsqlsession(&s, u, detail) != 0) {
        zsqlwhy(&u->why, u"Failed to connect to the DBMS via VQTS.");
        return;
    }
    int nvars = 0;
    xvallvr(u->ds, &nvars);
    std::vector<ColumnFacts> facts((size_t)nvars + 1);
    std::vector<ColumnRow> rows;
    bool fromHelp = helpTable(&s, u, &rows);
    if (!fromHelp) {
        rows.clear();
        std::string why;
        if (!dictionary(&s, u, &rows, &why)) {
            if (why.empty()) {
                zsqlwhy(&u->why, u"SQL failed to determine DBMS data types of the variables.");
            } else {
                const std::u16string w = zsqlwide(why);
                zsqlwhy(&u->why, u"%.*hS", (int)w.size(), w.c_str());
            }
            zvqtse(&s);
            return;
        }
    }
    bool skipFormats = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        ColumnRow& c = rows[i];
        if (blankText(c.name)) {
            zsqlwhy(&u->why, fromHelp ? u"The name of column %i is blank in HELP TABLE." : u"The name of column %i is NULL in DBC.Columns.",
                    (int)i);
            c.name = fromHelp ? "??? Blank Column Name ???" : "??? NULL Column Name ???";
            skipFormats = true;
        }
        if (blankText(c.code)) {
            if (u->explain) {
                xlogf(fromHelp ? "%3zThe variable %*s has a blank data type in HELP TABLE."
                               : "%3zThe variable %*s has a NULL data type in DBC.Columns.",
                      (int)c.name->size(), c.name->c_str());
                if (!fromHelp)
                    xlogf("%3zNULL column data types in DBC.Columns usually indicate that the object in question is a "
                          "DBMS view rather than a table. If the data set %s is not a DBMS view, something may be wrong.",
                          u->display);
                xlogf("%3zThe procedure cannot check for unsupported DBMS types and implicit conversion problems in %s "
                      "because of one or more columns with a %s DBMS data type.",
                      u->display, fromHelp ? "blank or NULL" : "NULL");
            }
            // The dictionary's answer was cut short: the formats are validated on a new session.
            if (!fromHelp && zsqlsession(&s, u, detail) != 0) {
                zsqlwhy(&u->why, u"Failed to reconnect to the DBMS via VQTS.");
                return;
            }
            break;
        }
        int v = 0;
        if (xvfind(u->ds, c.name->c_str(), (int)c.name->size(), &v, 0) != 0 || v <= 0 || v > nvars) {
            if (detail) xlogf("%3zThe variable %*v has been dropped.", (int)c.name->size(), c.name->c_str());
            continue;
        }
        ColumnFacts& f = facts[(size_t)v];
        if (f.seen) {
            xlogf("%2zThe variable name %*s occurs more than once in the data set %s, possibly because of "
                  "case-sensitive DBMS names.",
                  (int)c.name->size(), c.name->c_str(), u->display);
            skipFormats = true;
            continue;
        }
        const std::string code = c.code->substr(0, 2);
        const ZSQLTYPE* t = zsqltype(code.data(), (int)code.size());
        if (detail) {
            const char* tn = t ? t->name : "?";
            if (c.hasFraction && c.fraction > 0)
                xlogf("%3zThe variable %*v has a DBMS data type of %*s=%s(%i,%i).", (int)c.name->size(), c.name->c_str(),
                      (int)code.size(), code.c_str(), tn, c.total, c.fraction);
            else if (c.hasTotal || c.hasLength)
                xlogf("%3zThe variable %*v has a DBMS data type of %*s=%s(%i).", (int)c.name->size(), c.name->c_str(),
                      (int)code.size(), code.c_str(), tn, c.hasTotal ? c.total : c.length);
            else
                xlogf("%3zThe variable %*v has a DBMS data type of %*s=%s.", (int)c.name->size(), c.name->c_str(),
                      (int)code.size(), code.c_str(), tn);
        }
        f.seen = true;
        f.code = code;
        const std::u16string wn = zsqlwide(*c.name), wc = zsqlwide(code);
        if (!t) {
            f.type = "?";
            zsqlwhy(&u->why, u"The variable %.*hS has an unrecognized DBMS data type of %.*hS.", (int)wn.size(), wn.c_str(),
                    (int)wc.size(), wc.c_str());
            skipFormats = true;
            continue;
        }
        f.type = t->name;
        f.unformatted = t->unformatted;
        if (!t->supported) {
            zsqlwhy(&u->why, u"The variable %.*hS has an unsupported DBMS data type of %.*hS=%hs.", (int)wn.size(),
                    wn.c_str(), (int)wc.size(), wc.c_str(), t->name);
            skipFormats = true;
        }
    }
    if (!skipFormats && u->fmtds == u->ds) zsqlformats(u, &s, facts, detail);
    zvqtse(&s);
}
