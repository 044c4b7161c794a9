// PROC SQL: the pass-through statements to a TERADATA server, through the table-services driver.
//
//   PROC SQL;
//     CONNECT TO TERADATA [AS alias] (options);      options as for LIBNAME ... TERADATA
//     CONNECT USING libref [AS alias];              the connection of a TERADATA library
//     EXECUTE (Teradata SQL) BY TERADATA|alias;
//     CREATE TABLE lib.member AS SELECT * FROM CONNECTION TO TERADATA|alias (Teradata SQL);
//     SELECT * FROM CONNECTION TO TERADATA|alias (Teradata SQL);   the rows in the listing
//     DISCONNECT FROM TERADATA|alias;
//   QUIT;
//
// The SQL passed through looks names up in the DATABASE= schema (else the user's own), public and
// syslib (SearchPath::User); the host's own statements run on sessions of their own.
//
// The statements run in order; a connection lives until DISCONNECT or the end of the step, so
// volatile tables made by one EXECUTE are there for the next statement. A statement the server
// refuses ends the step with an ERROR (code 1012) naming the statement's line; the macro
// variables SQLXRC (0 or 1) and SQLXMSG (the server's message) tell the last statement's outcome.
#include <cstring>
#include <map>
#include <memory>

#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/options.h"
#include "host/core/modules.h"
#include "host/core/source.h"
#include "host/core/step.h"
#include "host/core/strings.h"
#include "host/data/dataset.h"
#include "host/db/libname.h"
#include "host/db/records.h"
#include "zav/host.h"

namespace zavh::db {

namespace {

// One statement of the step: its text and the line it starts on.
struct SqlStatement {
    std::string text;
    int line = 1;
};

// Split the step's text at the ";" outside quotes, comments and parentheses.
std::vector<SqlStatement> statements(const std::string& t, int line0) {
    std::vector<SqlStatement> out;
    int depth = 0, line = line0, start = line0;
    size_t b = 0;
    auto take = [&](size_t e) {
        std::string s(trim(std::string_view(t).substr(b, e - b)));
        if (!s.empty()) out.push_back({s, start});
    };
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c == '\n') ++line;
        if (b == i && std::isspace((unsigned char)c)) {
            b = i + 1;
            start = line;
            continue;
        }
        if (c == '\'' || c == '"') {
            for (++i; i < t.size() && t[i] != c; ++i)
                if (t[i] == '\n') ++line;
        } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
            for (i += 2; i + 1 < t.size() && !(t[i] == '*' && t[i + 1] == '/'); ++i)
                if (t[i] == '\n') ++line;
            ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (c == ';' && depth == 0) {
            take(i);
            b = i + 1;
            start = line;
        }
    }
    take(t.size());
    return out;
}

// A cursor over a statement's words: words, parenthesised texts and the rest.
struct Reader {
    std::string_view t;
    size_t i = 0;

    void blanks() {
        while (i < t.size() && std::isspace((unsigned char)t[i])) ++i;
    }
    // The next word (letters, digits, underscores, dots), or "" when none stands there.
    std::string word() {
        blanks();
        size_t b = i;
        while (i < t.size() && (std::isalnum((unsigned char)t[i]) || t[i] == '_' || t[i] == '.' || t[i] == '*')) ++i;
        return std::string(t.substr(b, i - b));
    }
    bool is(std::string_view w) {
        size_t save = i;
        if (sameNoCase(word(), w)) return true;
        i = save;
        return false;
    }
    // The text inside a balanced "( ... )", quotes and comments respected; false when none.
    bool parenthesised(std::string* out) {
        blanks();
        if (i >= t.size() || t[i] != '(') return false;
        int depth = 0;
        size_t b = i + 1;
        for (; i < t.size(); ++i) {
            char c = t[i];
            if (c == '\'' || c == '"') {
                for (++i; i < t.size() && t[i] != c; ++i) {}
            } else if (c == '-' && i + 1 < t.size() && t[i + 1] == '-') {
                while (i < t.size() && t[i] != '\n') ++i;
            } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
                for (i += 2; i + 1 < t.size() && !(t[i] == '*' && t[i + 1] == '/'); ++i) {}
                ++i;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                *out = std::string(t.substr(b, i - b));
                ++i;
                return true;
            }
        }
        return false;
    }
    bool atEnd() {
        blanks();
        return i >= t.size();
    }
};

// A connection of the step.
struct Link {
    Connection connection;
    std::unique_ptr<Session> session;
};

class SqlStep {
public:
    void run() {
        const StepSource& src = stepSource();
        std::vector<SqlStatement> all = statements(src.text, src.line);
        setSymbol("SQLXRC", "0");
        setSymbol("SQLXMSG", "");
        for (size_t k = 1; k < all.size(); ++k) statement(all[k]);
        for (auto& [alias, link] : links_) closeSession(link.connection, link.session.get());
    }

private:
    [[noreturn]] void refuse(const SqlStatement& st, const std::string& msg, int code) {
        theLog().write(format("%%1zline %i: %s", st.line, maskPasswords(msg).c_str()));
        for (auto& [alias, link] : links_) link.session->close();
        raiseStepCode(code);
        throw StepAbort{code};
    }
    // A server failure: SQLXRC and SQLXMSG, the ERROR and the end of the step.
    [[noreturn]] void serverFailed(const SqlStatement& st, const std::string& what, const std::string& msg) {
        setSymbol("SQLXRC", "1");
        setSymbol("SQLXMSG", maskPasswords(msg));
        refuse(st, what + ": " + msg, ZRC_FAIL);
    }
    Link& link(const SqlStatement& st, const std::string& alias) {
        auto it = links_.find(upperCase(alias));
        if (it == links_.end())
            refuse(st, "There is no connection " + upperCase(alias) + ": connect to it first (CONNECT TO TERADATA).", ZRC_FAIL);
        return it->second;
    }
    // The alias after BY or CONNECTION TO: TERADATA or a name given with AS.
    std::string alias(Reader& r, const SqlStatement& st) {
        std::string a = r.word();
        if (a.empty()) refuse(st, "A connection name (TERADATA or its alias) is expected.", ZRC_SYNTAX);
        return a;
    }

    void statement(const SqlStatement& st) {
        Reader r{st.text};
        std::string w = upperCase(r.word());
        if (w == "CONNECT") return connect(st, r);
        if (w == "DISCONNECT") {
            if (!r.is("FROM")) refuse(st, "DISCONNECT FROM is followed by a connection name.", ZRC_SYNTAX);
            std::string a = upperCase(alias(r, st));
            Link& l = link(st, a);
            closeSession(l.connection, l.session.get());
            links_.erase(a);
            return;
        }
        if (w == "EXECUTE") {
            std::string text;
            if (!r.parenthesised(&text) || !r.is("BY"))
                refuse(st, "EXECUTE is written EXECUTE (statements) BY TERADATA.", ZRC_SYNTAX);
            Link& l = link(st, alias(r, st));
            std::string e;
            if (!l.session->exec(text, &e)) serverFailed(st, "The TERADATA server did not run the EXECUTE statement", e);
            notes(*l.session);
            setSymbol("SQLXRC", "0");
            setSymbol("SQLXMSG", "");
            return;
        }
        if (w == "CREATE") {
            if (!r.is("TABLE")) refuse(st, "PROC SQL of this host creates tables with CREATE TABLE.", ZRC_SYNTAX);
            std::string name = r.word();
            if (!r.is("AS") || !r.is("SELECT") || !r.is("*") || !r.is("FROM") || !r.is("CONNECTION") || !r.is("TO"))
                refuse(st, "CREATE TABLE is written CREATE TABLE name AS SELECT * FROM CONNECTION TO TERADATA (query).",
                       ZRC_SYNTAX);
            return query(st, r, name);
        }
        if (w == "SELECT") {
            if (!r.is("*") || !r.is("FROM") || !r.is("CONNECTION") || !r.is("TO"))
                refuse(st, "SELECT is written SELECT * FROM CONNECTION TO TERADATA (query).", ZRC_SYNTAX);
            return query(st, r, "");
        }
        refuse(st, "PROC SQL of this host runs CONNECT, DISCONNECT, EXECUTE, CREATE TABLE ... AS SELECT * FROM "
                   "CONNECTION TO and SELECT * FROM CONNECTION TO; \"" + w + "\" is not one of them.",
               ZRC_SYNTAX);
    }

    void connect(const SqlStatement& st, Reader& r) {
        Connection c;
        std::string e;
        if (r.is("USING")) {
            std::string ref = r.word();
            if (!teradataLibrary(ref, &c)) refuse(st, "The libref " + upperCase(ref) + " is not a TERADATA library.", ZRC_FAIL);
        } else if (r.is("TO") && r.is("TERADATA")) {
            // options follow the alias
        } else {
            refuse(st, "CONNECT is written CONNECT TO TERADATA [AS alias] (options).", ZRC_SYNTAX);
        }
        std::string a = "TERADATA";
        if (r.is("AS")) a = upperCase(alias(r, st));
        if (c.connectionString.empty()) {
            std::string opts;
            if (!r.parenthesised(&opts)) refuse(st, "CONNECT TO TERADATA needs its options in parentheses.", ZRC_SYNTAX);
            std::vector<KeyValue> kv;
            if (!parseOptionList(opts, &kv, &e) || !connectionFromOptions(kv, &c, &e))
                refuse(st, "CONNECT TO TERADATA: " + e, ZRC_SYNTAX);
        }
        if (!r.atEnd()) refuse(st, "Text follows the CONNECT statement.", ZRC_SYNTAX);
        if (links_.count(a)) refuse(st, "The connection " + a + " is already open.", ZRC_FAIL);
        Link l{c, std::make_unique<Session>()};
        if (!openSession(c, l.session.get(), &e, SearchPath::User)) serverFailed(st, "CONNECT TO TERADATA failed", e);
        links_.emplace(a, std::move(l));
    }

    // The rows of a pass-through query into a data set (name given) or the listing.
    void query(const SqlStatement& st, Reader& r, const std::string& name) {
        Link& l = link(st, alias(r, st));
        std::string text, e;
        if (!r.parenthesised(&text)) refuse(st, "CONNECTION TO needs its query in parentheses.", ZRC_SYNTAX);
        if (r.is("AS")) r.word();
        if (!r.atEnd()) refuse(st, "Text follows the query of CONNECTION TO.", ZRC_SYNTAX);
        if (!l.session->exec(text, &e)) serverFailed(st, "The TERADATA server did not run the query", e);
        notes(*l.session);
        std::vector<ResultColumn> cols = l.session->columns();
        if (cols.empty()) refuse(st, "The query of CONNECTION TO returned no columns.", ZRC_FAIL);
        std::shared_ptr<data::StoredData> rows;
        std::vector<std::string> warnings;
        if (!readRecords(*l.session, planFromColumns(cols), &rows, &warnings, &e))
            serverFailed(st, "The rows of the query could not be read", e);
        for (const std::string& w : warnings) theLog().write("%2z" + w);
        setSymbol("SQLXRC", "0");
        setSymbol("SQLXMSG", "");
        if (name.empty()) return print(*rows);
        ZDATASET* out = data::openDataSet(name, data::OpenMode::Output, data::DataSetOptions{}, &e);
        if (!out) refuse(st, e, ZRC_FAIL);
        if (!data::datasetOf(out)->importRecords(rows->layout(), rows->records(), rows->nobs(), &e))
            refuse(st, e, ZRC_FAIL);
        theLog().write(format("%%3zTable %s created, with %lld rows and %d columns.", data::dataSetName(out).c_str(),
                              (long long)rows->nobs(), (int)rows->layout().vars.size()));
    }

    // The server's notes and warnings of the last statement.
    void notes(Session& s) {
        for (const std::string& n : s.notes()) theLog().write("%3zTERADATA: " + n);
    }

    // A result in the listing: a line of names, then a line per row.
    void print(const data::StoredData& rows) {
        const data::StoredLayout& l = rows.layout();
        std::vector<size_t> width;
        std::vector<std::vector<std::string>> cells(1);
        for (const data::StoredVar& v : l.vars) cells[0].push_back(v.name);
        for (int64_t i = 0; i < rows.nobs(); ++i) {
            std::vector<std::string> row;
            for (const data::StoredVar& v : l.vars) {
                const uint8_t* p = rows.record(i) + v.offset;
                if (v.type == 1) {
                    double x;
                    std::memcpy(&x, p, 8);
                    row.push_back(formatNumber(x));
                } else {
                    row.emplace_back(trimRight(std::string_view((const char*)p, (size_t)v.length)));
                }
            }
            cells.push_back(row);
        }
        width.assign(l.vars.size(), 0);
        for (const auto& row : cells)
            for (size_t k = 0; k < row.size(); ++k) width[k] = std::max(width[k], row[k].size());
        std::string out = "\n";
        for (const auto& row : cells) {
            std::string line;
            for (size_t k = 0; k < row.size(); ++k) {
                line += row[k];
                if (k + 1 < row.size()) line += std::string(width[k] - row[k].size() + 2, ' ');
            }
            out += std::string(trimRight(line)) + "\n";
        }
        theListing().write(out);
    }

    std::map<std::string, Link> links_;
};

}  // namespace

// Register PROC SQL as a procedure of the host.
void installSqlProcedure() {
    registerHostProcedure("SQL", [] {
        SqlStep step;
        step.run();
    });
}

}  // namespace zavh::db
