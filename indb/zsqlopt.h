// The LIBNAME and data set options of a database data set, looked up by option code in the
// access engine's option arrays (ZOI_DBIXOE), and the engine table that maps the pseudo-options
// 1001 to 1007 to each engine's own option numbers.
#pragma once

#include <cstdint>

#include "zav/calls.h"
#include "zav/rt_data.h"

// Option code bits; the low 20 bits are the option's number or a pseudo-option 1000 to 1007.
constexpr int ZSQLOPT_DSO = 0x100000;      // look in the data set options
constexpr int ZSQLOPT_LIB = 0x200000;      // look in the LIBNAME options
constexpr int ZSQLOPT_ENGINE = 0x400000;   // the engine's own array (without it: the portable array)
constexpr int ZSQLOPT_USER = 0x800000;     // only a value set by the user counts
constexpr int ZSQLOPT_TEXT = 0x1000000;    // a text option is asked for
constexpr int ZSQLOPT_INT = 0x2000000;     // an integer option is asked for

// Pseudo-options.
constexpr int ZSQLOPT_SQLGENERATION = 1000, ZSQLOPT_USERID = 1001, ZSQLOPT_DATABASE = 1002, ZSQLOPT_SCHEMA = 1003,
              ZSQLOPT_SERVER = 1004, ZSQLOPT_MODE = 1005, ZSQLOPT_1006 = 1006, ZSQLOPT_ACCOUNT = 1007;

// One row of the engine table.
struct ZSQLENGINE {
    char name[9];           // engine name, blank-padded to 8 characters
    int32_t user;           // option number of USER
    int32_t opt1006;        // of pseudo-option 1006 (its value is never written to the log)
    int32_t server;         // of SERVER
    int32_t database;       // of DATABASE
    int32_t schemalib;      // of SCHEMA as LIBNAME option
    int32_t schemads;       // of SCHEMA as data set option
    int32_t libcount;       // entries of the engine's own LIBNAME array
    int32_t dscount;        // entries of the engine's own data set array
    int32_t mode;           // of MODE (-1: not supported)
    int32_t account;        // of ACCOUNT (-1: not supported)
};

// The engine row of a data set (null when its engine is not in the table); engine gets its name.
const ZSQLENGINE* zsqlengine(ZDATASET* ds, char engine[8]);
// The engine's number of an option code (pseudo-options mapped; -1 not supported).
int zsqloptnum(const ZSQLENGINE* e, int code);

// One option: 0 not specified, 1 set by default, 2 set by the user; *entry the host's entry when
// the type asked for matches.
int zsqloption(ZDATASET* ds, int code, const ZDBOPTENT** entry);
// One option's value: the result of the lookup (3 for SQLGENERATION); *text starts as the
// default text and *len as its length. With a pool the value is copied there, zero-terminated;
// without, *text points at the host's value.
int zsqlopt(ZDATASET* ds, int code, VQPOOL* pool, const char** text, int32_t* len, const char* byDefault);
// Every option of a data set, listed in the log.
void zsqloptall(ZDATASET* ds);
// The listing of one option (set name for messages, number, entry; secret: the value is masked).
void zsqloptlist(const char* set, int number, const ZDBOPTENT* e, bool secret);
