// The driver's handle objects: environment, connection and statement, each with its handle
// record first (the caller's handle points at it), its operation table and its diagnostics.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/db/rewrite.h"
#include "zav/vqts.h"

namespace dcm {

struct Diag {
    std::string state;     // five characters (SQLSTATE)
    std::string text;      // UTF-8, passwords masked
};

struct Conn;
struct Stmt;

struct Env {
    VQTSHANDLE h{};                              // the caller's handle
    std::vector<VQTSENTRY> table;                // operations, context = this
    std::vector<Diag> diags;                     // of the last operation
    void** ext = nullptr;                        // the extension that made it
    std::vector<std::unique_ptr<Conn>> conns;    // connections made on it
};

struct Binding {
    int ctype = 0;                               // VQTS_C_*, 0 when the column is not bound
    void* buffer = nullptr;
    int64_t size = 0;                            // bytes
    int64_t* indicator = nullptr;                // null or VQTS_NO_INDICATOR: none
};

struct Conn {
    VQTSHANDLE h{};
    std::vector<VQTSENTRY> table;
    std::vector<Diag> diags;
    Env* env = nullptr;
    PGconn* pg = nullptr;                        // null while not connected
    bool autocommit = true;                      // attribute 20020
    int loginTimeout = 10;                       // seconds (attribute 103, or TIMEOUT= of the string)
    int statementTimeout = 0;                    // seconds now set on the session
    std::string server;                          // SERVER= as given (for VQTSGetInfo)
    std::vector<std::string> secrets;            // values never to be shown (the password)
    std::vector<Diag> notices;                   // server notices not yet handed to a statement
    std::vector<std::unique_ptr<Stmt>> stmts;    // statements made on it
    std::map<std::string, zavh::db::HeldNames> heldNames;   // a statement's names (by question) as the
                                                 // server holds them, until the catalog may change
    bool reuse = true;                           // attribute VQTS_ATTR_REUSE (idle.cpp)
    bool userPath = false;                       // attribute VQTS_ATTR_USER_PATH
    std::string database;                        // the default database (DATABASE=, else UID=), lower case
    std::string key;                             // the settings and the connection string connected with
                                                 // (holds the password): which kept sessions it may take
    std::string setup;                           // the driver's settings of the session, as one text
};

struct Stmt {
    VQTSHANDLE h{};
    std::vector<VQTSENTRY> table;
    std::vector<Diag> diags;
    Conn* conn = nullptr;
    PGresult* res = nullptr;                     // rows of the last text, null when none
    int row = -1;                                // current row, -1 before the first fetch
    int64_t rowCount = -1;                       // rows of the last text (fetched or affected)
    bool nullTerminate = false;                  // attribute 20023
    bool noscan = false;                         // attribute 2: run texts as they stand
    int queryTimeout = 0;                        // attribute 0, seconds
    std::vector<Binding> bindings;               // by column number - 1
    std::vector<std::optional<std::string>> params;   // values of the markers of the next text (nullopt: NULL)
};

// Diagnostics: clear before an operation; add one record (its text masked with the
// connection's secrets); the operation's result for a success (VQTS_SUCCESS_INFO when records
// were added).
void addDiag(std::vector<Diag>& d, const Conn* c, const char* state, const std::string& text);
inline int success(const std::vector<Diag>& d) { return d.empty() ? VQTS_OK : VQTS_SUCCESS_INFO; }

// The operation tables of each kind (filled with the object as context).
void fillConnTable(Conn* c);
void fillStmtTable(Stmt* s);

// Release a statement's rows.
void clearResult(Stmt* s);
// Close a connection (its statements lose their rows).
void closeConnection(Conn* c);

// Sessions kept for reuse (idle.cpp). keepSession: keep a session that its connection is done
// with (its reset sent); false when it cannot be kept (the caller ends it). takeSession: a kept
// session of the key (the settings and connection string), reset and idle, or null.
// endKeptSessions: end them all.
bool keepSession(const std::string& key, PGconn* pg, const std::string& setup);
PGconn* takeSession(const std::string& key);
void endKeptSessions();

// Diagnostic operations shared by every kind.
int getDiagField(std::vector<Diag>& d, int record, int field, void* value, int type, int32_t* length);
int getDiagRec(std::vector<Diag>& d, int record, char16_t* state, int32_t* native, char16_t* text, int cap,
               int32_t* length);

}  // namespace dcm
