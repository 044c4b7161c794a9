// qrywright's objects behind the records its callers see (zav/qrywright.h): an instance with
// its statement text and its DBMS statement with the session it runs in.
#pragma once

#include <memory>
#include <string>

#include "host/db/session.h"
#include "zav/qrywright.h"

namespace qw {

struct Inst;

struct Stmt {
    QWSTMT rec{};                     // what callers see (first, so the record is the object)
    Inst* inst = nullptr;             // the instance that owns it
    zavh::db::Session session;        // the instance's session (connected by qwOpen)
    std::string pending;              // a prepared or deferred text (UTF-8)
    int pendingMode = -1;             // its mode, -1 when none
    bool haveRows = false;            // a query ran and its rows wait for dbsFetchAll
};

struct Inst {
    QWINST rec{};                     // what callers see
    std::u16string text;              // the statement being built
    size_t whereAt = std::u16string::npos;   // where qwClause(4108) began its WHERE clause
    std::unique_ptr<char16_t[]> scratch;     // rec.scratch
    std::unique_ptr<Stmt> stmt;       // rec.stmt
    std::string connection;           // the connection string (holds the password; never shown)
};

// The routine tables.
extern const QWINSTOPS kInstOps;
extern const QWSTMTOPS kStmtOps;

// The toolkit kept by vqextent.
VQTOOLKIT* toolkit();
void keepToolkit(VQTOOLKIT* tk);

// A message of the database side into the statement's journal (0 errors, 1 notes).
void journal(Stmt* s, int which, const std::string& text);

// Show a statement's text in the log unless the instance is quiet.
void show(Inst* q, const std::string& text);

}  // namespace qw
