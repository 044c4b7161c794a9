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
    std::string name;                // what the session is for (in messages)
    std::string diag;                // diagnostics of the last failure
};

using ZVQTSROW = std::vector<std::optional<std::string>>;   // a row's values, nullopt for NULL

// Open a session with a connection string (UTF-8): 0, or 1 with s->diag set.
int zvqtsc(ZVQTS* s, const std::string& connection);
// Run SQL text (Teradata forms, rewritten by the driver): 0, or 1 with s->diag set.
int zvqtsq(ZVQTS* s, const std::string& sql);
// The next row: 1 a row, 0 no further row, -1 a failure (s->diag).
int zvqtsf(ZVQTS* s, ZVQTSROW* row);
// End the session (nothing open is left; a second call does nothing).
void zvqtse(ZVQTS* s);
