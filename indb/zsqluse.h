// The in-database use record ZSQLUSE and the in-database client's checks: whether a data set
// of a TERADATA library can be processed inside its database (zsqluse1), with every reason why
// not recorded in a reasons journal.
#pragma once

#include <cstdint>
#include <string>

#include "zav/calls.h"
#include "zav/rt_data.h"

// The reasons journal: one numbered message per reason why the database is not used.
struct ZSQLWHY {
    VQTOOLKIT* toolkit;        // the toolkit (the module's when null)
    VQJOURNAL* journal;        // the journal, made on the first reason
    VQPOOL* pool;              // unused: the buffer is the record's own
    char16_t* buffer;          // the message buffer (from the host allocator)
    int64_t used;              // characters used in the buffer
    int64_t capacity;          // its capacity in characters (1000)
    int32_t count;             // reasons recorded
};

// Note level bits (zsqlnote), kept one per byte in the record.
constexpr int ZSQL_EXPLAIN = 1, ZSQL_NOTE = 2, ZSQL_SOURCE = 4, ZSQL_DETAIL = 8;

struct ZSQLUSE {
    ZDATASET* ds;              // in: the data set to check
    ZDATASET* fmtds;           // in: the data set whose formats are validated (null: ds)
    const char* funclist;      // in: the in-database functions needed, as a quoted comma list
    const char* role;          // in: prefix of the display name (null: "DATA=")
    VQPOOL* pool;              // work pool (made by zsqluse1 when null; the caller destroys it)
    int32_t mode;              // the mode word of the call
    uint8_t use;               // out: 1 while the data set is usable in the database
    const char* sqlgen;        // SQLGENERATION value
    uint8_t explain, note, source, detail;   // the note level's bits (1, 2, 4, 8)
    uint8_t strictfmt;         // system option STRICTFMT (4207)
    char engine[9];            // library engine name, blank-trimmed
    int32_t enginelen;         // its length
    int32_t dbmslib;           // xoinfo 128: 0 when not a database library
    int32_t dbmsflag;          // 1 when dbmslib is not 0 (set after the engine check)
    const char* user;          // resolved USER
    int32_t userlen;           // its length
    const char* database;      // resolved DATABASE
    int32_t databaselen;       // its length
    const char* schema;        // resolved SCHEMA
    int32_t schemalen;         // its length
    char libref[9];            // libref
    int32_t libreflen;         // its trimmed length
    uint16_t memberlen;        // member name length
    char member[33];           // member name
    char memtype[8];           // member type ("DATA    ")
    const char* fullname;      // libref.member
    const char* display;       // role label and full name
    char dstype[9];            // the data set's TYPE attribute
    const char* conn;          // the library's connection text (holds the password)
    int64_t connlen;           // its length
    const char* connopts;      // the library's connect options (hold the password)
    int32_t connoptslen;       // their length
    const char* varname;       // the variable of the current format check
    int32_t varnamelen;        // its length
    char fmtname[33];          // its format name, blank-trimmed
    int32_t fmtnamelen;        // its length
    char fmttext[48];          // format name, width, "." and decimals when not 0
    int32_t fmttextlen;        // its length
    char encoding[13];         // session encoding name
    int32_t encodinglen;       // its length
    char locale[21];           // session locale name
    int32_t localelen;         // its length
    ZSQLWHY why;               // the reasons journal
};

// Function lists of KORVA's fits.
constexpr const char* ZSQL_FUNCS_KORVA = "'ZAV_KORVA', 'ZAV_TOVBS','ZAV_TOVB'";
constexpr const char* ZSQL_FUNCS_OLS = "'ZAV_OLS', 'ZAV_TOVBS','ZAV_TOVB'";

// The condition on DBC.Functions under which a function counts as published: it is one of
// schema syslib (by its exact name), which every push-down query calls by that name. A
// function of the same name in the DATABASE= schema, or in a schema "SYSLIB" another user
// made, is never called: counting it would keep a user who may not run syslib's functions (one
// outside zav_users; DBC.Functions shows a user only the functions it may run) from the local
// fallback, and send the step to the database to be refused there.
constexpr const char* ZSQL_PUBLISHED = "cast(databasename as varchar(128)) = 'syslib'";

// The in-database note level: bits ZSQL_* (-1 all).
int32_t zsqlnote();

// Record a reason given as a 16-bit format text / as a status code with its catalog text: 0
// recorded, 1 failed.
int zsqlwhy(ZSQLWHY* w, const char16_t* fmt, ...);
int zsqlwhys(ZSQLWHY* w, int code, ...);
// Write the reasons to the log (one line each).
void zsqlwhylog(ZSQLWHY* w);
// Free the journal and the buffer.
void zsqlwhyfree(ZSQLWHY* w);

// SQLGENERATION: "NONE", "DBMS", "DBMUST" or "ALL" (the library's setting, else the system
// option); the options by code are in indb/zsqlopt.h.
const char* zsqlgen(ZDATASET* ds);

// Check one data set (mode 2): the use flag, left in the record.
int zsqluse1(ZSQLUSE* u, int mode);

// The one-row query that formats a variable in the database (flag 1: a complete query); 0,
// 1012 (no descriptor) or 9999 (bad arguments).
int zsqlput(ZSQLUSE* u, ZDATASET* ds, int varnum, std::string* text, int flags);
// The data set's table as schema and member, each a quoted name, joined by ".".
std::string zcatdsopt(const ZSQLUSE* u);
// The number of functions of the list not published in the database (-1: the check could not
// be made).
int zsqludf(ZSQLUSE* u, const char* list, int flags);

// Submit a host program to run when the step has ended (quiet: its completion codes do not
// count): 0 queued.
int zsqlsub(const char* text, int64_t len, int quiet);
// The diagnostic reports that the debug switches sql_user, sql_database, sql_table, zav_put,
// zav_udf and zav_all ask for, submitted as host programs; nothing without a switch.
void zsqlinfo(ZSQLUSE* u);

// A data set's WHERE clause as text: both lengths receive the text's length.
struct ZWHERETXT {
    uint16_t len;          // the text's length
    uint16_t len2;         // the same length again
    char* text;            // the text (host allocator; the caller frees it), null without a clause
};
// The WHERE clause of a data set as one parenthesised text: 0 (text or no clause), 1012 (the
// host could not give the clause), 1016 (no memory), 9999 (too long).
int zwhere(ZDATASET* ds, ZWHERETXT* out);
