// The in-database client's table-services session ZVQTS: one connection to the database of a
// TERADATA library through the driver vqedcm, its statement, the result columns bound to
// buffers, and the message record ZVQTSM through which every driver call is checked.
//
// A check (zvqtsm) turns the driver's return code into the session's codes: the code's own text
// (0x82FFC9CC) and each diagnostic record of the handle (0x82FFC9CF: SQLSTATE, the server's
// message and detail, the routine) go into the record's journal, which is sent to the log unless
// the record's hold flag is on; with hold on, a caller reads the journal's text itself (the
// driver never puts a password into a diagnostic).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zav/toolkit.h"
#include "zav/vqts.h"

struct ZSQLUSE;

// The message record of a session's checks.
struct ZVQTSM {
    uint8_t reportFailures = 0;      // report failing returns (severity 4)
    uint8_t reportInfo = 0;          // report informational returns (severity 2)
    uint8_t spare = 0;
    uint8_t hold = 0;                // write into the journal only: nothing goes to the log
    const char16_t* routine = nullptr;   // the driver routine of the last check
    VQJOURNAL* journal = nullptr;    // null: the toolkit's global journal
    VQPOOL* pool = nullptr;          // made by the first check when none is lent
    char16_t* buf = nullptr;         // text buffer of 2,000 bytes (from the pool)
    int32_t cap = 0;                 // its capacity in characters (1000; 0 when not had)
    char16_t state[6] = {};          // SQLSTATE of the last diagnostic record read
    int32_t ndiag = 0;               // diagnostic records of the last check
};

struct ZVQTS;
int zvqtse(ZVQTS* s, int unused = 0);

struct ZVQTS {
    ZVQTS() = default;
    ZVQTS(const ZVQTS&) = delete;
    ZVQTS& operator=(const ZVQTS&) = delete;
    ~ZVQTS() { zvqtse(this); }   // every path ends the session

    std::string name;                // what the session is for, in messages (empty: " for the SQL command")
    std::u16string connection;       // connection string (empty: no connection is made)
    int32_t encoding = 0;            // character results' encoding (0: the session's, then stored)

    // Flags, set before the session starts.
    uint8_t autocommit = 1;          // each text commits (else the session's end does)
    uint8_t nullTerminate = 1;       // character results end with a zero byte
    uint8_t spare = 0;
    uint8_t reportFailures = 1;      // failing driver calls are reported with their diagnostics
    uint8_t note = 0;                // the caller's explanation bit (not read here)
    uint8_t reportInfo = 0;          // informational returns reported, a note on each text's outcome
    uint8_t detail = 0;              // detail notes: each SQL text, the driver's facts
    int64_t trace = 0;               // the level of the debug switch -zvqts

    VQJOURNAL* journal = nullptr;    // the session's journal
    VQPOOL* pool = nullptr;          // the session's pool (column buffers, driver texts)
    int32_t lastrc = 0;              // last return code of the driver

    void** ext = nullptr;            // the driver extension
    VQTSHANDLE* env = nullptr;       // environment handle
    VQTSHANDLE* conn = nullptr;      // connection handle
    VQTSHANDLE* stmt = nullptr;      // statement handle
    int32_t ncols = 0;               // result columns of the last text
    int64_t nrows = 0;               // rows affected by the last text (-1 unknown)
    bool connected = false;          // the connection is open
    bool txnCapable = false;         // the driver keeps transactions (VQTSEndTran at the end)

    // Driver information, read when the session starts.
    std::string schemaName, databaseName, driverName;   // the session's schema, database, driver
    int64_t maxStatement = 0;        // longest statement in bytes (0: not known)

    // Column work area: the last described column.
    int32_t column = 0;              // its number
    char16_t colName[1000] = {};     // its name
    int32_t colNameLen = 0, colNameBytes = 0;   // the name's length in characters and bytes
    int32_t sqlType = 0;             // its SQL type (VQTS_SQL_*)
    int64_t colSize = 0;             // its size
    int32_t digits = 0, nullable = 0;   // decimal digits, nullability

    ZVQTSM msg;                      // the checks' message record
};

// Start a session from the record's fields (a second call completes or reuses it): 0 ready
// (also without a connection string), 1 failure, 2 out of memory.
int zvqtsi(ZVQTS* s, int unused = 0);
// Fill a session from a use record (its connection text, note bits and DBMS flag) and start it:
// the result of zvqtsi, or 1 when the use record has no connection text.
int zvqtsc(ZVQTS* s, const ZSQLUSE* u, int unused = 0);
// Execute SQL text (Teradata forms, rewritten by the driver): 0, or 1 reported as the record asks.
int zvqtsq(ZVQTS* s, std::string_view sql, int unused = 0);
// Bind a value (UTF-8; nullopt for NULL) to the number-th parameter marker "?" of the next text
// executed: the value travels apart from the text. 0 or 1.
int zvqtsbp(ZVQTS* s, int number, std::optional<std::string_view> value);

// Describe a result column and bind it to a buffer of its size from the session's pool: 0, 1
// failure, 2 out of memory. On exit *buffer and *size are the buffer and the column's size.
int zvqtsac(ZVQTS* s, int column, char** buffer, int16_t* size, int64_t* indicator);
// Bind a result column to the caller's buffer (length below 1: the described size): 0 or 1.
int zvqtsbc(ZVQTS* s, int column, char* buffer, int32_t length, int64_t* indicator);
// Bind a result column to a 32-bit integer: 0 or 1.
int zvqtsbi32(ZVQTS* s, int column, int32_t* buffer, int64_t* indicator);
// Fetch the next row into the bound buffers: 0 a row, -1 no further row, 1 failure.
int zvqtsf(ZVQTS* s);

// Check a driver return code on a handle (kind 1 environment, 2 connection, 3 statement): 0
// success, 1 failure, 2 the message record could not be set up.
int zvqtsm(ZVQTSM* m, const char16_t* routine, int rc, int kind, VQTSHANDLE* handle);
// Write a coded message into the record's journal (severity 0 for a negative outcome, 2 for 0,
// 4 for a positive one) and, unless held, send the journal to the log.
void zvqtsmsg(ZVQTSM* m, int outcome, int code, ...);
// Release the record's journal (sent to the log first) and pool, unless they are borrowed.
void zvqtsme(ZVQTSM* m);
// What a held check wrote into the record's journal: its messages without their tag, joined by
// "; " (the journal is then emptied).
std::string zvqtsmtext(ZVQTSM* m);

// Every result column of the last text bound with zvqtsac, and the values of a fetched row.
struct ZVQTSCOL {
    char* buffer = nullptr;          // from the session's pool
    int16_t size = 0;                // the column's size
    int64_t indicator = 0;           // the value's length, or VQTS_NULL_DATA
};
using ZVQTSROW = std::vector<std::optional<std::string>>;   // a row's values, nullopt for NULL
// 0, or the result of the first zvqtsac that failed.
int zvqtsbindall(ZVQTS* s, std::vector<ZVQTSCOL>* cols);
// Fetch a row (zvqtsf) and take its values from the bound columns: zvqtsf's result.
int zvqtsrow(ZVQTS* s, const std::vector<ZVQTSCOL>& cols, ZVQTSROW* row);
