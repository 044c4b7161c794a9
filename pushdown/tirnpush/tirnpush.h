// tirnpush: the summary statistics of a database table, computed by the database's zav_tirn.
//
// A caller loads the extension "tirnpush" through the host toolkit, creates an object through
// the extension's create slot (TIRNPUSH_EXT_NEW) with a connection record, sets the object's
// inputs (model description, limit, note level, WHERE text, caller pointer, row callback) and
// calls its exec slot: the extension uploads the variable information (TIRNINFO) into the
// volatile table zav_tblob, lets zav_buildvars read it, runs one query over zav_tirn and hands
// every result row (one per unit and variable, and per level of a class variable) to the row
// callback in the object's row record. It adds nothing up: the caller combines the units.
// Destroy the object through its free slot.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZSQLCONN;
struct ZMDESC;
struct QWINST;
struct VQPOOL;

constexpr int TIRNPUSH_EXT_NEW = 14;   // extension slot of the create routine

// One result row of zav_tirn, as the query binds it.
struct TIRNROW {
    int64_t word0;            // 0: not set or read by tirnpush
    double ofreq;             // 8: frequency (sum of frequency times weight)
    double omiss;             // 16: missing count (class rows: number of rows)
    double oMinx;             // 24: minimum
    double oMaxx;             // 32: maximum
    double oSumx;             // 40: sum of x
    double oSumxx;            // 48: sum of x^2
    double oSumxxx;           // 56: sum of x^3
    double oSumxxxx;          // 64: sum of x^4
    int32_t len[13];          // 72: lengths in the row, -1 NULL: ofreq, omiss, oMinx, oMaxx, oSumx,
                              //     oSumxx, oSumxxx, oSumxxxx, oType, oName, oLevel, orLevel, oAmp
    char orLevel[257];        // 124: the level's raw text
    char oType[2];            // 381: the row's kind
    char oName[33];           // 383: the variable's name
    char oLevel[257];         // 416: the level
    uint8_t pad673_[3];
    int32_t oAmp;             // 676: the unit
    void* caller;             // 680: the object's caller pointer
};
static_assert(offsetof(TIRNROW, len) == 72 && offsetof(TIRNROW, orLevel) == 124);
static_assert(offsetof(TIRNROW, oLevel) == 416 && offsetof(TIRNROW, oAmp) == 676 && sizeof(TIRNROW) == 688);

// Indexes into TIRNROW::len.
enum TirnLen { TL_FREQ, TL_MISS, TL_MIN, TL_MAX, TL_SUM1, TL_SUM2, TL_SUM3, TL_SUM4, TL_TYPE, TL_NAME, TL_LEVEL,
               TL_RLEVEL, TL_AMP };

struct TIRNPUSHOBJ;
using TIRNROWFN = int (*)(TIRNROW* row, int64_t rownum);   // 0 accepts the row
using TIRNEXECFN = int (*)(TIRNPUSHOBJ* o);               // 0 success, 1 failure
using TIRNFREEFN = int (*)(TIRNPUSHOBJ* o);

// Presence flags of a run.
enum TirnFlag { TF_FORMATTED, TF_FREQ, TF_NUMERIC, TF_CHARACTER, TF_WEIGHT };

// A tirnpush object (inputs set by the caller).
struct TIRNPUSHOBJ {
    ZSQLCONN* conn;           // 0: the connection record of the create call
    void** ext;               // 8: the extension
    uint8_t openreq;          // 16: input, passed to qwOpen
    uint8_t pad17_[7];
    double limit;             // 24: input, sent as word 5 of the blob (2 to 128)
    TIRNROW* row;             // 32: the row record, made anew by each run
    VQPOOL* pool;             // 40: the object's own pool (also each run's query text)
    int32_t notelevel;        // 48: input: bit of value 4 shows the SQL text
    uint8_t pad52_[4];
    const char16_t* where;    // 56: input: a WHERE condition, or null
    int64_t wherelen;         // 64: its length in characters
    QWINST* inst;             // 72: the SQL-text builder instance
    ZMDESC* mdesc;            // 80: input: the model description
    void* caller;             // 88: input: copied into the row record
    uint8_t flags[5];         // 96: set by each run (TirnFlag order)
    uint8_t pad101_[3];
    TIRNROWFN rowfn;          // 104: input: the row callback
    TIRNEXECFN exec;          // 112: tirnpushexec
    TIRNFREEFN free;          // 120: the destroy slot
};
static_assert(offsetof(TIRNPUSHOBJ, limit) == 24 && offsetof(TIRNPUSHOBJ, notelevel) == 48);
static_assert(offsetof(TIRNPUSHOBJ, inst) == 72 && offsetof(TIRNPUSHOBJ, flags) == 96);
static_assert(offsetof(TIRNPUSHOBJ, rowfn) == 104 && sizeof(TIRNPUSHOBJ) == 128);

using TIRNNEWFN = TIRNPUSHOBJ* (*)(void** ext, ZSQLCONN* conn);
