// Connection handles: connecting with a connection string (libpq, with a connect timeout),
// attributes, driver information, transactions and disconnecting.
//
// Keys of the connection string (case-blind; the first of a key counts):
//   SERVER (HOST, DBCNAME)   the server's host name, or the directory of its Unix socket
//   PORT                     its port (5432)
//   UID (USER, USERNAME)     the user name
//   PWD (PASSWORD, PW, PASS) the password (never shown: every diagnostic is masked)
//   DATABASE (DB)            the default database (Teradata's default database is a schema
//                            here). A session made for SQL a user passes through
//                            (VQTS_ATTR_USER_PATH) searches it first (the schema it stands for
//                            among those that differ from it only in case: zav/casenames.h's
//                            rule, applied on the server), then public and syslib
//                            (without it the user's own schema comes first); every other session
//                            searches pg_catalog, syslib and its temporary schema only, so that
//                            no function or operator of a schema others may write to is taken
//                            for a built-in in the host's own statements
//   DBNAME                   the server's database (libpq's default: the user name)
//   TIMEOUT (CONNECT_TIMEOUT, LOGIN_TIMEOUT)  seconds a connect may take (10; at least 2)
//   DRIVER, DSN, MODE, ACCOUNT, CHARSET       accepted and not used
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/core/format.h"
#include "host/core/step.h"
#include "host/core/strings.h"
#include "host/db/connstr.h"
#include "host/db/sqltext.h"
#include "host/ext/vqedcm/objects.h"

namespace dcm {

namespace {

using zavh::db::KeyValue;

// Server notices (warnings, notes) wait on the connection until a statement takes them.
void noticeReceiver(void* arg, const PGresult* r) {
    auto* c = static_cast<Conn*>(arg);
    const char* st = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    const char* msg = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    addDiag(c->notices, c, st ? st : "01000", msg ? msg : "");
}

// Run a statement of the driver's own on the session; false with a diagnostic.
bool runOwn(Conn* c, const std::string& sql, std::vector<Diag>& d) {
    PGresult* r = PQexec(c->pg, sql.c_str());
    ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    if (!ok) {
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        std::string msg = r ? PQresultErrorMessage(r) : PQerrorMessage(c->pg);
        addDiag(d, c, state ? state : "08S01", std::string(zavh::trimRight(msg)));
    }
    PQclear(r);
    return ok;
}

int connAllocStmt(void* ctx, VQTSHANDLE** out, int) {
    auto* c = static_cast<Conn*>(ctx);
    c->diags.clear();
    if (!out) return VQTS_BAD_ARG;
    *out = nullptr;
    auto s = std::make_unique<Stmt>();
    s->conn = c;
    fillStmtTable(s.get());
    *out = &s->h;
    c->stmts.push_back(std::move(s));
    return VQTS_OK;
}

// A whole number of seconds from a key's value; false when it is not one.
bool seconds(const std::string& v, int* out) {
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || n < 0 || n > 86400) return false;
    *out = (int)n;
    return true;
}

bool login(Conn* c, const std::string& server, const std::string& port, const std::string& user,
           const std::string& pwd, const std::string& dbname, int secs);

int connDriverConnect(void* ctx, void*, const char16_t* text, int len, char16_t* out, int outcap, int32_t* outlen,
                      int) {
    auto* c = static_cast<Conn*>(ctx);
    c->diags.clear();
    if (c->pg) {
        addDiag(c->diags, c, "08002", "The connection is already open.");
        return VQTS_ERROR;
    }
    if (!text) return VQTS_BAD_ARG;
    std::string cs = zavh::toUtf8(std::u16string_view(text, len < 0 ? zavh::u16len(text) : (size_t)len));
    std::vector<KeyValue> kv;
    std::string err;
    if (!zavh::db::parseConnectionString(cs, &kv, &err)) {
        addDiag(c->diags, c, "08001", err);
        return VQTS_ERROR;
    }
    auto value = [&](std::initializer_list<std::string_view> keys) {
        const KeyValue* p = zavh::db::findKey(kv, keys);
        return p ? p->value : std::string();
    };
    std::string server = value({"SERVER", "HOST", "DBCNAME"}), port = value({"PORT"});
    std::string user = value({"UID", "USER", "USERNAME"}), pwd = value({"PWD", "PASSWORD", "PW", "PASS"});
    std::string database = value({"DATABASE", "DB"}), dbname = value({"DBNAME"});
    std::string timeout = value({"TIMEOUT", "CONNECT_TIMEOUT", "LOGIN_TIMEOUT"});
    c->secrets = {pwd};
    int secs = c->loginTimeout;
    if (!timeout.empty() && !seconds(timeout, &secs)) {
        addDiag(c->diags, c, "08001", "TIMEOUT= of the connection string must be a whole number of seconds.");
        return VQTS_ERROR;
    }
    static const char* const kKnown[] = {"SERVER", "HOST", "DBCNAME", "PORT", "UID", "USER", "USERNAME", "PWD",
                                         "PASSWORD", "PW", "PASS", "DATABASE", "DB", "DBNAME", "TIMEOUT",
                                         "CONNECT_TIMEOUT", "LOGIN_TIMEOUT", "DRIVER", "DSN", "MODE", "ACCOUNT",
                                         "CHARSET"};
    for (const KeyValue& p : kv)
        if (std::none_of(std::begin(kKnown), std::end(kKnown), [&](const char* k) { return zavh::sameNoCase(p.key, k); }))
            addDiag(c->diags, c, "01S00", "The key " + p.key + " of the connection string is not used by this driver.");
    // A user's path names DATABASE= as the server holds it (resolved where the server is: the
    // settings run again on a kept session, whose schemas may have changed meanwhile).
    const std::string path = c->userPath ? zavh::db::userSearchPathStatement(database)
                                         : "SET search_path TO " + std::string(zavh::db::kTrustedSearchPath);
    // The default database (Teradata's is the user's own when none is named).
    c->database = zavh::db::asciiLower(database.empty() ? user : database);
    // The server stands in for one that compiles no statement to machine code: PostgreSQL's
    // JIT compiles a large query's expressions again in each of its processes (40-150 ms a
    // query and worker) where the push-down queries' work is in the extension's C functions.
    c->setup = "SET standard_conforming_strings = on; " + path +
               "; SET DateStyle = ISO, YMD; SET extra_float_digits = 1; SET jit = off";
    // A kept session serves a connect of the same string and the same settings only: one reset
    // to a user's search path never serves the host's own statements, nor the other way round.
    c->key = c->setup + '\n' + cs;
    c->server = server;
    c->statementTimeout = 0;
    c->heldNames.clear();
    // A session an earlier connection of the same string closed, reset as a login would be.
    c->pg = c->reuse && zavh::inStep() ? takeSession(c->key) : nullptr;
    if (c->pg) {
        PQsetNoticeReceiver(c->pg, noticeReceiver, c);
    } else if (!login(c, server, port, user, pwd, dbname, secs)) {
        return VQTS_ERROR;
    }
    if (c->database.empty()) c->database = PQuser(c->pg);
    c->notices.clear();
    std::u16string w = zavh::toUtf16(zavh::db::maskPasswords(cs));
    if (outlen) *outlen = (int32_t)w.size();
    if (out && outcap > 0) {
        size_t n = std::min(w.size(), (size_t)outcap - 1);
        std::memcpy(out, w.data(), n * 2);
        out[n] = 0;
    }
    return success(c->diags);
}

// A login of a connection of its own, with the driver's settings; false with a diagnostic.
bool login(Conn* c, const std::string& server, const std::string& port, const std::string& user,
           const std::string& pwd, const std::string& dbname, int secs) {
    std::string tmo = std::to_string(std::max(secs, 2));
    std::vector<const char*> keys, vals;
    auto add = [&](const char* k, const std::string& v) {
        if (v.empty()) return;
        keys.push_back(k);
        vals.push_back(v.c_str());
    };
    add("host", server);
    add("port", port);
    add("user", user);
    add("password", pwd);
    add("dbname", dbname);
    add("connect_timeout", tmo);
    std::string enc = "UTF8", app = "zav";
    add("client_encoding", enc);
    add("application_name", app);
    keys.push_back(nullptr);
    vals.push_back(nullptr);
    PGconn* pg = PQconnectdbParams(keys.data(), vals.data(), 0);
    if (!pg || PQstatus(pg) != CONNECTION_OK) {
        std::string why = pg ? std::string(zavh::trimRight(PQerrorMessage(pg))) : "out of memory";
        for (char& ch : why)
            if (ch == '\n' || ch == '\t') ch = ' ';
        bool auth = why.find("authentication failed") != std::string::npos;
        addDiag(c->diags, c, auth ? "28000" : "08001",
                "Could not connect to the database server" + (server.empty() ? std::string() : " " + server) + ": " +
                    why);
        PQfinish(pg);
        return false;
    }
    c->pg = pg;
    PQsetNoticeReceiver(pg, noticeReceiver, c);
    // The settings in one round trip.
    if (!runOwn(c, c->setup, c->diags)) {
        PQfinish(pg);
        c->pg = nullptr;
        return false;
    }
    return true;
}

int connSetAttr(void* ctx, int attr, intptr_t value, int) {
    auto* c = static_cast<Conn*>(ctx);
    c->diags.clear();
    if (attr == VQTS_ATTR_AUTOCOMMIT) {
        bool on = value != 0;
        if (on && !c->autocommit && c->pg && PQtransactionStatus(c->pg) != PQTRANS_IDLE &&
            !runOwn(c, "COMMIT", c->diags))
            return VQTS_ERROR;
        c->autocommit = on;
        return VQTS_OK;
    }
    if (attr == VQTS_ATTR_REUSE) {
        c->reuse = value != 0;
        return VQTS_OK;
    }
    if (attr == VQTS_ATTR_USER_PATH) {
        if (c->pg) {
            addDiag(c->diags, c, "HY011", "The search path is chosen before connecting.");
            return VQTS_ERROR;
        }
        c->userPath = value != 0;
        return VQTS_OK;
    }
    if (attr == VQTS_ATTR_LOGIN_TIMEOUT) {
        if (value < 0) return VQTS_BAD_ARG;
        c->loginTimeout = (int)std::min<intptr_t>(value, 86400);
        return VQTS_OK;
    }
    addDiag(c->diags, c, "HY092", "The connection attribute " + std::to_string(attr) + " is not known.");
    return VQTS_ERROR;
}

// A one-value query of the driver's own; empty with a diagnostic on failure.
std::string queryValue(Conn* c, const char* sql, bool* ok) {
    PGresult* r = PQexec(c->pg, sql);
    *ok = r && PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
    std::string v = *ok ? PQgetvalue(r, 0, 0) : "";
    if (!*ok) addDiag(c->diags, c, "HY000", std::string(zavh::trimRight(r ? PQresultErrorMessage(r) : PQerrorMessage(c->pg))));
    PQclear(r);
    return v;
}

int connGetInfo(void* ctx, int code, void* buf, int size, int32_t* length) {
    auto* c = static_cast<Conn*>(ctx);
    c->diags.clear();
    if (!c->pg) {
        addDiag(c->diags, c, "08003", "The connection is not open.");
        return VQTS_ERROR;
    }
    bool isText = true, ok = true;
    std::string text;
    int64_t number = 0;
    switch (code) {
    case VQTS_INFO_DRIVER_NAME: text = "vqedcm"; break;
    case VQTS_INFO_DRIVER_VER: text = "01.00.0000"; break;
    case VQTS_INFO_SERVER_NAME: text = c->server; break;
    case VQTS_INFO_DATABASE_NAME: text = PQdb(c->pg); break;
    case VQTS_INFO_DBMS_NAME: text = "PostgreSQL"; break;
    case VQTS_INFO_DBMS_VER: {
        const char* v = PQparameterStatus(c->pg, "server_version");
        text = v ? v : "";
        break;
    }
    case VQTS_INFO_SCHEMA_NAME:
        // The default database: the first schema of a user's path; the host's own sessions
        // search none of the user's schemas, and report the one DATABASE= (else the login) names.
        if (c->userPath) text = queryValue(c, "SELECT coalesce(pg_catalog.current_schema(), '')", &ok);
        else text = c->database;
        break;
    default:
        isText = false;
        switch (code) {
        case VQTS_INFO_MAX_COLUMN_NAME_LEN: case VQTS_INFO_MAX_SCHEMA_NAME_LEN:
        case VQTS_INFO_MAX_PROCEDURE_NAME_LEN: case VQTS_INFO_MAX_TABLE_NAME_LEN:
        case VQTS_INFO_MAX_USER_NAME_LEN: case VQTS_INFO_MAX_IDENTIFIER_LEN:
            number = 63;
            break;
        case VQTS_INFO_MAX_COLUMNS_IN_SELECT: number = 1664; break;
        case VQTS_INFO_MAX_COLUMNS_IN_TABLE: number = 1600; break;
        case VQTS_INFO_TXN_CAPABLE: number = 2; break;   // transactions hold DML and DDL
        case VQTS_INFO_MAX_DRIVER_CONNECTIONS: case VQTS_INFO_MAX_COLUMNS_IN_GROUP_BY:
        case VQTS_INFO_MAX_COLUMNS_IN_ORDER_BY: case VQTS_INFO_MAX_ROW_SIZE: case VQTS_INFO_MAX_STATEMENT_LEN:
        case VQTS_INFO_MAX_CHAR_LITERAL_LEN:
            number = 0;   // no fixed limit
            break;
        case VQTS_INFO_ZAV_FORMATS:
            // Names and operators qualified: a user's session may search a schema others write to.
            number = std::atoll(queryValue(c, "SELECT pg_catalog.count(*) FROM pg_catalog.pg_proc p JOIN "
                                              "pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) p.pronamespace "
                                              "WHERE n.nspname OPERATOR(pg_catalog.=) 'syslib'::pg_catalog.name AND "
                                              "p.proname OPERATOR(pg_catalog.=) 'zav_put'::pg_catalog.name",
                                              &ok).c_str()) > 0;
            break;
        default:
            addDiag(c->diags, c, "HY096", "The information code " + std::to_string(code) + " is not known.");
            return VQTS_ERROR;
        }
    }
    if (!ok) return VQTS_ERROR;
    if (!buf) return VQTS_BAD_ARG;
    if (!isText) {
        if (size == -9) {
            *static_cast<int64_t*>(buf) = number;
            if (length) *length = 8;
        } else {
            *static_cast<int32_t*>(buf) = (int32_t)number;
            if (length) *length = 4;
        }
        return VQTS_OK;
    }
    std::u16string w = zavh::toUtf16(text);
    if (length) *length = (int32_t)(w.size() * 2);
    size_t cap = size > 1 ? (size_t)size / 2 : 0;
    if (cap == 0) return VQTS_BAD_ARG;
    size_t n = std::min(w.size(), cap - 1);
    std::memcpy(buf, w.data(), n * 2);
    static_cast<char16_t*>(buf)[n] = 0;
    if (n < w.size()) {
        addDiag(c->diags, c, "01004", "The information text was cut to the buffer.");
        return VQTS_SUCCESS_INFO;
    }
    return VQTS_OK;
}

int connEndTran(void* ctx, int completion) {
    auto* c = static_cast<Conn*>(ctx);
    c->diags.clear();
    if (!c->pg) {
        addDiag(c->diags, c, "08003", "The connection is not open.");
        return VQTS_ERROR;
    }
    PGTransactionStatusType st = PQtransactionStatus(c->pg);
    if (st != PQTRANS_INTRANS && st != PQTRANS_INERROR) return VQTS_OK;
    bool rolledBack = completion == 0 && st == PQTRANS_INERROR;
    if (!runOwn(c, completion == 0 ? "COMMIT" : "ROLLBACK", c->diags)) return VQTS_ERROR;
    if (rolledBack) {
        addDiag(c->diags, c, "40000", "The transaction was rolled back, because a statement in it failed.");
        return VQTS_ERROR;
    }
    return VQTS_OK;
}

int connDisconnect(void* ctx) {
    auto* c = static_cast<Conn*>(ctx);
    c->diags.clear();
    if (!c->pg) {
        addDiag(c->diags, c, "08003", "The connection is not open.");
        return VQTS_ERROR;
    }
    closeConnection(c);
    return VQTS_OK;
}

int connGetDiagField(void* ctx, int record, int field, void* value, int type, int32_t* length) {
    return getDiagField(static_cast<Conn*>(ctx)->diags, record, field, value, type, length);
}

int connGetDiagRec(void* ctx, int record, char16_t* state, int32_t* native, char16_t* text, int cap, int32_t* length) {
    return getDiagRec(static_cast<Conn*>(ctx)->diags, record, state, native, text, cap, length);
}

int connFree(void* ctx) {
    auto* c = static_cast<Conn*>(ctx);
    closeConnection(c);
    auto& v = c->env->conns;
    v.erase(std::remove_if(v.begin(), v.end(), [c](const auto& p) { return p.get() == c; }), v.end());
    return VQTS_OK;
}

}  // namespace

// Close a connection: its statements lose their rows; its session is kept for the next connect of
// the same string when it may be (idle.cpp: only while a step runs), else it ends.
void closeConnection(Conn* c) {
    for (auto& s : c->stmts) clearResult(s.get());
    if (c->pg && !(c->reuse && zavh::inStep() && keepSession(c->key, c->pg, c->setup))) PQfinish(c->pg);
    c->pg = nullptr;
    c->notices.clear();
}

// The connection's operation table.
void fillConnTable(Conn* c) {
    c->table.assign(VQTS_CONN_COUNT, VQTSENTRY{nullptr, c});
    auto set = [&](int i, auto fn) { c->table[(size_t)i].routine = reinterpret_cast<void*>(fn); };
    set(VQTS_CONN_ALLOCSTMT, &connAllocStmt);
    set(VQTS_CONN_GETINFO, &connGetInfo);
    set(VQTS_CONN_SETATTR, &connSetAttr);
    set(VQTS_CONN_DRIVERCONNECT, &connDriverConnect);
    set(VQTS_CONN_GETDIAGFIELD, &connGetDiagField);
    set(VQTS_CONN_GETDIAGREC, &connGetDiagRec);
    set(VQTS_CONN_ENDTRAN, &connEndTran);
    set(VQTS_CONN_DISCONNECT, &connDisconnect);
    set(VQTS_CONN_FREE, &connFree);
    c->h = VQTSHANDLE{VQTS_KIND_CONN, VQTS_CONN_COUNT, c->table.data(), nullptr};
}

}  // namespace dcm
