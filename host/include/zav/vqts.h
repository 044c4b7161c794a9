// The table-services driver vqedcm: what its callers see.
//
// The driver follows the model of ODBC. A caller loads the extension by its 16-bit name
// ("vqedcm", through vqExtensionLoad), asks slot 9 for an environment handle, then makes a
// connection handle, connects it with a connection string, makes statement handles on it and
// executes SQL text on them. Every handle carries its kind and two tables of operations: the
// caller runs operation i as primary[i].routine(primary[i].context, ...), or through the
// fallback table when the primary routine is null. Operations return 0, VQTS_SUCCESS_INFO
// (success with diagnostics), VQTS_NO_DATA (no further row) or a failure code; the handle
// then holds diagnostic records (VQTSGetDiagRec), which never carry a password.
//
// SQL text reaches the driver as 16-bit text in the Teradata dialect; the driver rewrites the
// Teradata forms into the database's (host/db/rewrite.h) unless the statement attribute
// VQTS_ATTR_NOSCAN is on. Character results are UTF-8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- results ------------------------------------------------------------------------------------
constexpr int VQTS_OK = 0;
constexpr int VQTS_SUCCESS_INFO = (int)0x80fff801;   // success with diagnostics (a success everywhere)
constexpr int VQTS_ERROR = (int)0x80fff802;          // failed: the handle's diagnostics say why
constexpr int VQTS_BAD_HANDLE = (int)0x80fff803;     // a null handle or one of another kind
constexpr int VQTS_NO_DATA = (int)0x80fff804;        // no further row (or no diagnostic record)
constexpr int VQTS_NOMEM = (int)0x80fff805;          // out of memory
constexpr int VQTS_BAD_ARG = (int)0x80fff806;        // an argument the operation cannot use
constexpr int VQTS_NO_ROUTINE = (int)0x80fff8b7;     // neither table has a routine for the operation

// ---- handles ------------------------------------------------------------------------------------
constexpr int32_t VQTS_KIND_ENV = 31;      // environment (callers also accept 1)
constexpr int32_t VQTS_KIND_CONN = 32;     // connection (also 2)
constexpr int32_t VQTS_KIND_STMT = 33;     // statement (also 3)

struct VQTSENTRY {
    void* routine;             // the operation, null when this table has none
    void* context;             // its first argument
};
static_assert(sizeof(VQTSENTRY) == 16);

struct VQTSHANDLE {
    int32_t kind;              // VQTS_KIND_*
    int32_t count;             // entries in each table
    const VQTSENTRY* primary;  // the operations
    const VQTSENTRY* fallback; // used where the primary routine is null (may be null)
};
static_assert(offsetof(VQTSHANDLE, primary) == 8 && offsetof(VQTSHANDLE, fallback) == 16);

constexpr int VQTS_EXT_ALLOCENV = 9;   // extension slot of VQTSAllocEnv
// Extension slot of VQTSEndIdle(ext): end the sessions the driver keeps for reuse (the host calls
// it when a step ends). A kept session is reset as a new login finds it: its transaction rolled
// back, its temporary tables, prepared statements, cursors, advisory locks and settings gone.
constexpr int VQTS_EXT_ENDIDLE = 8;
using VQTSEndIdleFn = int (*)(void** ext);

// Operation numbers and their arguments after the context.
enum VQTSENVOP : int {
    VQTS_ENV_ALLOCCONNECT = 0,     // (VQTSHANDLE** connection, int 0)
    VQTS_ENV_GETDIAGFIELD = 5,     // (int record 0, int field 2, void* count, int type -6, int32_t* length)
    VQTS_ENV_GETDIAGREC = 6,       // (int record from 1, char16_t state[6], int32_t* native,
                                   //  char16_t* text, int capacity in characters, int32_t* length)
    VQTS_ENV_FREE = 7,             // ()
    VQTS_ENV_COUNT = 8
};
enum VQTSCONNOP : int {
    VQTS_CONN_ALLOCSTMT = 0,       // (VQTSHANDLE** statement, int 0)
    VQTS_CONN_GETINFO = 1,         // (int code, void* buffer, int 2000 (16-bit text) | -5 (int32) | -9 (int64),
                                   //  int32_t* length in bytes)
    VQTS_CONN_SETATTR = 4,         // (int attribute, intptr_t value, int -5)
    VQTS_CONN_DRIVERCONNECT = 6,   // (void* 0, const char16_t* text, int length, char16_t* out,
                                   //  int out capacity, int32_t* out length, int 0)
    VQTS_CONN_GETDIAGFIELD = 7,
    VQTS_CONN_GETDIAGREC = 8,
    VQTS_CONN_ENDTRAN = 9,         // (int 0 commit | 1 roll back)
    VQTS_CONN_DISCONNECT = 10,     // ()
    VQTS_CONN_FREE = 11,           // ()
    VQTS_CONN_COUNT = 12
};
enum VQTSSTMTOP : int {
    VQTS_STMT_SETATTR = 2,         // (int attribute, intptr_t value, int -5)
    VQTS_STMT_DESCRIBECOL = 5,     // (int column, char16_t* name, int capacity, int32_t* name length,
                                   //  int32_t* SQL type, int64_t* size, int32_t* digits, int32_t* nullable)
    VQTS_STMT_EXECDIRECT = 8,      // (const char16_t* text, int length in characters; negative: to its NUL)
    VQTS_STMT_ROWCOUNT = 11,       // (int64_t* count)
    VQTS_STMT_NUMRESULTCOLS = 12,  // (int32_t* count)
    VQTS_STMT_BINDCOL = 14,        // (int column, int C type, void* buffer, int64_t size, int64_t* indicator)
    VQTS_STMT_FETCH = 15,          // ()
    VQTS_STMT_GETDATA = 16,        // (int column, int C type, void* buffer, int64_t size, int64_t* indicator)
    VQTS_STMT_GETDIAGFIELD = 20,
    VQTS_STMT_GETDIAGREC = 21,
    VQTS_STMT_CLOSECURSOR = 32,    // (int 0)
    VQTS_STMT_FREE = 34,           // ()
    VQTS_STMT_COPYOUT = 35,        // (const char* query, UTF-8, run as it stands, VQTSCopyFn sink, void* sink
                                   //  context): the query's rows in the server's binary copy format,
                                   //  handed to the sink piece by piece as they arrive
    VQTS_STMT_BINDPARAM = 36,      // (int number from 1, int C type VQTS_C_CHAR, const void* value, int64_t length
                                   //  in bytes, or VQTS_NULL_DATA for NULL): the value is copied and stands for
                                   //  the number-th parameter marker "?" of the next text executed on the
                                   //  statement, which must hold one statement; the execution then forgets it
    VQTS_STMT_COUNT = 37
};

// Indicators: the length of a value in bytes, or VQTS_NULL_DATA for NULL. A caller without an
// indicator passes null or VQTS_NO_INDICATOR in its place.
constexpr int64_t VQTS_NULL_DATA = -1;
#define VQTS_NO_INDICATOR (reinterpret_cast<int64_t*>(static_cast<intptr_t>(0x7fffffffffffffffLL)))

// C types of bound and fetched values.
constexpr int VQTS_C_CHAR = 1;     // UTF-8 bytes (NUL-terminated when the statement asks for it)
constexpr int VQTS_C_BINARY = 2;   // the bytes of a binary value
constexpr int VQTS_C_DOUBLE = 6;   // a double
constexpr int VQTS_C_LONG = 10;    // a 32-bit integer

// SQL types that VQTSDescribeCol reports (ODBC's numbers).
constexpr int VQTS_SQL_CHAR = 1, VQTS_SQL_NUMERIC = 2, VQTS_SQL_DECIMAL = 3, VQTS_SQL_INTEGER = 4,
              VQTS_SQL_SMALLINT = 5, VQTS_SQL_REAL = 7, VQTS_SQL_DOUBLE = 8, VQTS_SQL_VARCHAR = 12,
              VQTS_SQL_DATE = 91, VQTS_SQL_TIME = 92, VQTS_SQL_TIMESTAMP = 93, VQTS_SQL_LONGVARCHAR = -1,
              VQTS_SQL_VARBINARY = -3, VQTS_SQL_BIGINT = -5, VQTS_SQL_BIT = -7, VQTS_SQL_OTHER = 0;

// Attributes.
constexpr int VQTS_ATTR_QUERY_TIMEOUT = 0;       // statement: seconds a statement may run (0: no limit)
constexpr int VQTS_ATTR_NOSCAN = 2;              // statement: 1 runs the text as it stands (no rewriting)
constexpr int VQTS_ATTR_CHAR_ENCODING = 20012;   // statement: encoding id of character results (20 UTF-8)
constexpr int VQTS_ATTR_NULL_TERMINATE = 20023;  // statement: 1 NUL-terminates character results
constexpr int VQTS_ATTR_LOGIN_TIMEOUT = 103;     // connection: seconds a connect may take
constexpr int VQTS_ATTR_AUTOCOMMIT = 20020;      // connection: 1 each statement commits, 0 VQTSEndTran does
constexpr int VQTS_ATTR_REUSE = 20101;           // connection, before connecting: 1 (the default) while
                                                 //  a step runs, the connect may take a session that an
                                                 //  earlier connection of the same connection string
                                                 //  closed, and this one's session is kept after its
                                                 //  disconnect for the next (until the step ends); 0 a
                                                 //  login of its own, ended at its disconnect
constexpr int VQTS_ATTR_USER_PATH = 20102;       // connection, before connecting: 0 (the default) the
                                                 //  session looks unqualified names up in pg_catalog,
                                                 //  syslib and its temporary schema only (schemas no
                                                 //  other user writes to: the host's own statements);
                                                 //  1 in the DATABASE= schema (else the user's own),
                                                 //  public and syslib (SQL a user passes through)

// VQTSGetInfo codes (ODBC's numbers, plus the host's 20012).
constexpr int VQTS_INFO_MAX_DRIVER_CONNECTIONS = 0, VQTS_INFO_DRIVER_NAME = 6, VQTS_INFO_DRIVER_VER = 7,
              VQTS_INFO_SERVER_NAME = 13, VQTS_INFO_DATABASE_NAME = 16, VQTS_INFO_DBMS_NAME = 17,
              VQTS_INFO_DBMS_VER = 18, VQTS_INFO_MAX_COLUMN_NAME_LEN = 30, VQTS_INFO_MAX_SCHEMA_NAME_LEN = 32,
              VQTS_INFO_MAX_PROCEDURE_NAME_LEN = 33, VQTS_INFO_MAX_TABLE_NAME_LEN = 35,
              VQTS_INFO_TXN_CAPABLE = 46, VQTS_INFO_SCHEMA_NAME = 47, VQTS_INFO_MAX_COLUMNS_IN_GROUP_BY = 97,
              VQTS_INFO_MAX_COLUMNS_IN_ORDER_BY = 99, VQTS_INFO_MAX_COLUMNS_IN_SELECT = 100,
              VQTS_INFO_MAX_COLUMNS_IN_TABLE = 101, VQTS_INFO_MAX_ROW_SIZE = 104,
              VQTS_INFO_MAX_STATEMENT_LEN = 105, VQTS_INFO_MAX_USER_NAME_LEN = 107,
              VQTS_INFO_MAX_CHAR_LITERAL_LEN = 108, VQTS_INFO_MAX_IDENTIFIER_LEN = 10005,
              VQTS_INFO_ZAV_FORMATS = 20012;

// Routine types, for callers that call operations through the tables.
extern "C" {
using VQTSAllocEnvFn = int (*)(void** ext, VQTSHANDLE** env, int zero);
using VQTSAllocFn = int (*)(void* ctx, VQTSHANDLE** out, int zero);
using VQTSFreeFn = int (*)(void* ctx);
using VQTSGetDiagFieldFn = int (*)(void* ctx, int record, int field, void* value, int type, int32_t* length);
using VQTSGetDiagRecFn = int (*)(void* ctx, int record, char16_t* state, int32_t* native, char16_t* text,
                                 int capacity, int32_t* length);
using VQTSGetInfoFn = int (*)(void* ctx, int code, void* buffer, int size, int32_t* length);
using VQTSSetAttrFn = int (*)(void* ctx, int attribute, intptr_t value, int type);
using VQTSDriverConnectFn = int (*)(void* ctx, void* window, const char16_t* text, int length, char16_t* out,
                                    int outcap, int32_t* outlen, int completion);
using VQTSEndTranFn = int (*)(void* ctx, int completion);
using VQTSDescribeColFn = int (*)(void* ctx, int column, char16_t* name, int capacity, int32_t* namelen,
                                  int32_t* sqltype, int64_t* size, int32_t* digits, int32_t* nullable);
using VQTSExecDirectFn = int (*)(void* ctx, const char16_t* text, int length);
using VQTSRowCountFn = int (*)(void* ctx, int64_t* count);
using VQTSNumResultColsFn = int (*)(void* ctx, int32_t* count);
using VQTSBindColFn = int (*)(void* ctx, int column, int ctype, void* buffer, int64_t size, int64_t* indicator);
using VQTSFetchFn = int (*)(void* ctx);
using VQTSGetDataFn = int (*)(void* ctx, int column, int ctype, void* buffer, int64_t size, int64_t* indicator);
using VQTSCloseCursorFn = int (*)(void* ctx, int zero);
// A sink of VQTS_STMT_COPYOUT: 0 goes on, anything else stops the copy (the operation then
// fails with the diagnostic "The reader of the rows stopped the copy.").
using VQTSCopyFn = int (*)(void* context, const char* data, int64_t length);
using VQTSCopyOutFn = int (*)(void* ctx, const char* query, VQTSCopyFn sink, void* sinkContext);
using VQTSBindParamFn = int (*)(void* ctx, int number, int ctype, const void* value, int64_t length);
}

// Run operation op of a handle through its tables (the fallback where the primary routine is
// null): VQTS_BAD_HANDLE for a null handle or an operation out of range, VQTS_NO_ROUTINE when
// neither table has it.
template <class Fn, class... A>
inline int vqtsCall(VQTSHANDLE* h, int op, A... args) {
    if (!h || op < 0 || op >= h->count) return VQTS_BAD_HANDLE;
    const VQTSENTRY* e = &h->primary[op];
    if (!e->routine && h->fallback) e = &h->fallback[op];
    if (!e->routine) return VQTS_NO_ROUTINE;
    return reinterpret_cast<Fn>(e->routine)(e->context, args...);
}
// Is a result a success (with or without diagnostics)?
inline bool vqtsOk(int rc) { return rc == VQTS_OK || rc == VQTS_SUCCESS_INFO; }
