// qrywright, the host's SQL-text builder: what its callers (the push-down extensions) see.
//
// A caller loads the extension by its 16-bit name ("qrywright", through vqExtensionLoad) and
// asks slot 14 for an instance made from a connection record (ZSQLCONN); the instance keeps
// the record and opens its own session with the database of that record, so every statement of
// one instance runs in one session (volatile tables live as long as the instance).
//
// An instance builds one statement at a time as 16-bit Teradata text (qwBegin, qwAppend, ...,
// qwFinish) and owns one DBMS statement (QWSTMT) that runs texts. Texts go through the
// table-services driver (vqedcm), which rewrites the Teradata forms for the server.
//
// Every routine answers 0 on success and 1 on failure; a failure leaves its reason in the
// statement's first journal (the database's own messages, passwords masked) and the server's
// informational messages go to the second. Nothing is thrown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/toolkit.h"

struct ZSQLCONN;
struct ZMDESC;
struct ZVARNODE;
struct QWINST;
struct QWSTMT;

constexpr int QW_EXT_NEW = 14;           // extension slot of qwNew
constexpr int QW_GROUP = 124;            // values to one zav_tovb or zav_tovbs call
constexpr int QW_CLAUSE_TABLE = 4104;    // qwClause: " from <source table> "
constexpr int QW_CLAUSE_WHERE = 4108;    // qwClause: " where 1=1" (callers extend it with " and ...")
constexpr int QW_MAXBIND = 13;           // binding descriptors of a statement (numbered 1 to 13)

// Buffer types and SQL types of a binding descriptor.
constexpr int32_t QWB_CHAR = 1, QWB_BINARY = 2, QWB_DOUBLE = 6, QWB_INTRESULT = 10, QWB_INTPARAM = 11;
constexpr int32_t QWS_CHAR = 1, QWS_INTEGER = 4, QWS_DOUBLE = 8, QWS_VARBINARY = -3, QWS_LONGVARBINARY = -4;

// Run modes of dbsExecText.
constexpr int QWM_RUN = 0;         // a statement without results (dbsComplete follows)
constexpr int QWM_PREPARE = 2;     // a statement with parameters (bindings, then dbsExecBound)
constexpr int QWM_QUERY1 = 1, QWM_QUERY3 = 3, QWM_QUERY5 = 5;   // a query (bindings, then dbsFetchAll)
constexpr int QWM_DEFER = 13;      // a query read when dbsFetchAll runs

// A binding descriptor: a parameter of a prepared statement or a result column of a query.
// Cleared by the caller before use.
struct QWBIND {
    int32_t number;            // 0: parameter or column number, from 1
    int32_t buftype;           // 4: QWB_*
    int32_t sqltype;           // 8: QWS_*
    uint8_t pad12_[4];
    void* buffer;              // 16: the buffer; a fed parameter: its token instead
    int64_t length;            // 24: buffer size in bytes (a fed parameter: 0)
};
static_assert(sizeof(QWBIND) == 32 && offsetof(QWBIND, buffer) == 16);

// Callbacks. The row callback answers 0 to accept a row, nonzero to reject it (the fetch then
// stops and fails). The feed callback answers 0 with a piece (address and length through the
// pointers) or 2 when the parameter is complete.
using QWROWFN = int (*)(void* ctx, int64_t row);
using QWFEEDFN = int (*)(int64_t token, void* ctx, const void** data, int64_t* length);

struct QWSTMTOPS {
    int (*dbsExecText)(QWSTMT* s, int mode, const char16_t** text);
    int (*dbsComplete)(QWSTMT* s);
    int (*dbsExecBound)(QWSTMT* s);
    int (*dbsFetchAll)(QWSTMT* s);
    int (*dbsVolatile)(QWSTMT* s, const char16_t* name, int64_t len);
};

// The DBMS statement of an instance.
struct QWSTMT {
    const QWSTMTOPS* ops;              // 0: routines
    VQJOURNAL* jnl[2];                 // 8: the database's messages: errors, then notes
    QWROWFN rowfn;                     // 24: row callback of dbsFetchAll
    QWFEEDFN feedfn;                   // 32: feed callback of dbsExecBound
    void* ctx;                         // 40: context of both callbacks
    QWBIND bind[QW_MAXBIND + 1];       // 48: binding descriptors by number (entry 0 unused)
    int32_t ncols;                     // 496: result columns of the current query
    uint8_t byteorder;                 // 500: 1 when integers (and doubles) travel byte-reversed (set by qwOpen)
    uint8_t pad501_[3];
    int64_t collen[QW_MAXBIND + 1];    // 504: length in bytes of each bound column of the row, -1 NULL
};
static_assert(offsetof(QWSTMT, bind) == 48 && offsetof(QWSTMT, ncols) == 496 && offsetof(QWSTMT, collen) == 504);

// The expression-list specification of qwExprList.
struct QWEXPRSPEC {
    ZMDESC* mdesc;                     // 0: the model description whose variables are listed
    const char16_t* join;              // 8: the joining call ("zav_joinvbs( ")
    const char16_t* pack;              // 16: the packing call ("zav_tovbs(")
    const void* empty;                 // 24: not read
    int32_t count;                     // 32: number of values
    int32_t group;                     // 36: values to one packing call (124)
};
static_assert(sizeof(QWEXPRSPEC) == 40);

struct QWINSTOPS {
    int (*qwOpen)(QWINST* q, int request);
    int (*qwBegin)(QWINST* q);
    int (*qwAppend)(QWINST* q, const char16_t* text, int64_t len);
    int (*qwColumn)(QWINST* q, const ZVARNODE* v);
    // Lists of the inputs and targets of the description (the given QWEXPRSPEC's, else the
    // instance's), in the order of its variable table's list: kind 2 the numeric ones (interval
    // variables and class variables of value kind 1), packed (the QWEXPRSPEC's join, pack and group);
    // kind 3 the character class variables as texts, kind 6 the class variables whose flag word has
    // bit 0 set, formatted with their formats; both packed by zav_tovc (joined by zav_joinvc).
    int (*qwExprList)(QWINST* q, const QWEXPRSPEC* spec, int kind);
    int (*qwListEnd)(QWINST* q, int k);
    int (*qwClause)(QWINST* q, int code);
    char16_t* (*qwFinish)(QWINST* q, VQPOOL* pool);
    int (*qwFree)(QWINST** q);
};

// An instance.
struct QWINST {
    const QWINSTOPS* ops;              // 0: routines
    ZMDESC* mdesc;                     // 8: the model description (set by the caller)
    const char16_t* table;             // 16: the source table's name (set by the caller)
    int64_t tablelen;                  // 24: its length in characters
    char16_t* scratch;                 // 32: a scratch buffer for formatted pieces
    int32_t scratchcap;                // 40: its capacity in characters
    uint8_t quiet;                     // 44: 1 when the SQL text is not shown in the log
    uint8_t pad45_[3];
    QWSTMT* stmt;                      // 48: the DBMS statement
    ZSQLCONN* conn;                    // 56: the connection record it was made from
};
static_assert(offsetof(QWINST, scratch) == 32 && offsetof(QWINST, quiet) == 44 && offsetof(QWINST, stmt) == 48);

using QWNEWFN = QWINST* (*)(void** ext, ZSQLCONN* conn);

// Calls by name.
inline int qwOpen(QWINST* q, int r) { return q->ops->qwOpen(q, r); }
inline int qwBegin(QWINST* q) { return q->ops->qwBegin(q); }
inline int qwAppend(QWINST* q, const char16_t* t, int64_t n) { return q->ops->qwAppend(q, t, n); }
inline int qwColumn(QWINST* q, const ZVARNODE* v) { return q->ops->qwColumn(q, v); }
inline int qwExprList(QWINST* q, const QWEXPRSPEC* s, int kind) { return q->ops->qwExprList(q, s, kind); }
inline int qwListEnd(QWINST* q, int k) { return q->ops->qwListEnd(q, k); }
inline int qwClause(QWINST* q, int code) { return q->ops->qwClause(q, code); }
inline char16_t* qwFinish(QWINST* q, VQPOOL* p) { return q->ops->qwFinish(q, p); }
inline int qwFree(QWINST** q) { return (q && *q) ? (*q)->ops->qwFree(q) : 0; }
inline int dbsExecText(QWSTMT* s, int mode, const char16_t** t) { return s->ops->dbsExecText(s, mode, t); }
inline int dbsComplete(QWSTMT* s) { return s->ops->dbsComplete(s); }
inline int dbsExecBound(QWSTMT* s) { return s->ops->dbsExecBound(s); }
inline int dbsFetchAll(QWSTMT* s) { return s->ops->dbsFetchAll(s); }
inline int dbsVolatile(QWSTMT* s, const char16_t* n, int64_t len) { return s->ops->dbsVolatile(s, n, len); }
