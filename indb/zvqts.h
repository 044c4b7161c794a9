// The in-database client's table-services session ZVQTS: one connection to the database of a
// TERADATA library through the driver vqedcm, its statement, and the rows of the last query.
// Every diagnostic the driver gives is kept in the session (the driver never puts a password
// into one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zav/vqts.h"

struct ZVQTS;
void zvqtse(ZVQTS* s);

struct ZVQTS {
    ZVQTS() = default;
    ZVQTS(const ZVQTS&) = delete;
    ZVQTS& operator=(const ZVQTS&) = delete;
    ~ZVQTS() { zvqtse(this); }   // every path ends the session

    void** ext = nullptr;            // the driver extension
    VQTSHANDLE* env = nullptr;       // environment handle
    VQTSHANDLE* conn = nullptr;      // connection handle
    VQTSHANDLE* stmt = nullptr;      // statement handle
    bool connected = false;          // the connection is open
    int32_t ncols = 0;               // result columns of the last query
    int64_t nrows = 0;               // rows affected by the last text (-1 unknown)
    std::string name;                // what the session is for (in messages)
    std::string diag;                // diagnostics of the last failure

    // Set by the caller before zvqtsc.
    bool autocommit = true;          // each text commits (else the session's end does)
    bool reportInfo = false;         // a note on the outcome of each text
    bool detail = false;             // detail notes: each SQL text, the driver's facts

    // Driver information, read when the session starts.
    int64_t trace = 0;               // the level of the debug switch -zvqts
    std::string schemaName, databaseName, driverName;   // the session's schema, database, driver
    bool txnCapable = false;         // the driver keeps transactions (VQTSEndTran at the end)
    int64_t maxStatement = 0;        // longest statement in bytes (0: no limit known)
};

using ZVQTSROW = std::vector<std::optional<std::string>>;   // a row's values, nullopt for NULL

// Open a session with a connection string (UTF-8): 0, or 1 with s->diag set. Autocommit is set
// as the record asks before the connection is made; the driver's facts are read afterwards (and,
// under the debug switch -zvqts, reported with a trace line per step).
int zvqtsc(ZVQTS* s, const std::string& connection);
// Run SQL text (Teradata forms, rewritten by the driver): 0, or 1 with s->diag set.
int zvqtsq(ZVQTS* s, const std::string& sql);
// The next row: 1 a row, 0 no further row, -1 a failure (s->diag).
int zvqtsf(ZVQTS* s, ZVQTSROW* row);
// End the session (nothing open is left; a second call does nothing).
void zvqtse(ZVQTS* s);
