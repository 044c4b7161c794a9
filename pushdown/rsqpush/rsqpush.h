// rsqpush: the sums of an R-square selection from the database's zav_peltor2.
//
// A caller loads the extension "rsqpush", creates an object through its create slot
// (RSQPUSH_EXT_NEW) with a connection record, sets the inputs (model description, row record,
// input count, target kind, the level-count slots and the lower bounds, widths and fill values
// of the inputs, row callback) and calls the exec slot: the variable information (RSQINFO) goes
// into zav_pr2Info, zav_buildvars reads it, and the query over zav_peltor2 hands one result
// vector per unit to the row callback. The sums slot needs no table function: it adds a term
// per class input, pair of class inputs and interval input to the description and hands the one
// row of a plain query of conditional sums (packed by zav_tovb, `expected` values) to the row
// callback. rsqpush adds nothing up.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZSQLCONN;
struct ZMDESC;
struct QWINST;
struct VQPOOL;

constexpr int RSQPUSH_EXT_NEW = 14;   // extension slot of the create routine
constexpr int64_t RSQPUSH_BLOBMAX = 256000;   // bytes the information table's blob holds

// The caller's row record.
struct RSQRESROW {
    uint8_t* buffer;          // 0: input: the result buffer
    int64_t size;             // 8: input: its size in bytes
    uint8_t byteorder;        // 16: the statement's byte-order byte (set per row)
    uint8_t pad17_[3];
    int32_t expected;         // 20: input of the sums path: the number of values
    int32_t ampnum;           // 24: result column 1: the unit
    int32_t nresult;          // 28: result column 2: doubles of the vector
    void* caller;             // 32: the object's caller pointer
    const uint8_t* bound;     // 40: the bound result buffer (set per row)
};
static_assert(offsetof(RSQRESROW, expected) == 20 && offsetof(RSQRESROW, bound) == 40 && sizeof(RSQRESROW) == 48);

struct RSQPUSHOBJ;
using RSQROWFN = int (*)(RSQRESROW* row, int32_t count, int64_t rownum);   // 0 accepts the row
using RSQSLOTFN = int (*)(RSQPUSHOBJ* o);                                    // 0 success, 1 failure

// Presence flags.
enum RsqFlag { RF_FREQ, RF_NUMERIC, RF_CHARACTER, RF_WEIGHT };

// An rsqpush object (inputs set by the caller).
struct RSQPUSHOBJ {
    ZSQLCONN* conn;           // 0: the connection record of the create call
    void** ext;               // 8: the extension
    uint8_t openreq;          // 16: input, passed to qwOpen
    uint8_t pad17_[7];
    RSQRESROW* row;           // 24: input: the caller's row record
    VQPOOL* pool;             // 32: the object's own pool
    int32_t showsql;          // 40: input: 0 keeps the SQL text out of the log
    uint8_t pad44_[4];
    QWINST* inst;             // 48: the SQL-text builder instance
    ZMDESC* mdesc;            // 56: input: the model description
    void* caller;             // 64: input: copied into the row record
    uint8_t flags[4];         // 72: outputs (RsqFlag order)
    uint8_t byteorder;        // 76: from the statement at creation
    uint8_t pad77_[3];
    int32_t hdr0;             // 80: input: blob header word 0
    int32_t ninputs;          // 84: input: inputs among the list's first variables (weight, frequency not counted)
    int32_t n;                // 88: input: length of the three arrays
    uint8_t targetkind;       // 92: input: 'V' an interval target, else a class target
    uint8_t pad93_[3];
    int32_t hdr2;             // 96: input: blob header word 2
    int32_t m;                // 100: input: level-count slots of the blob
    int32_t intoffset;        // 104: input: interval column offset (sums path)
    uint8_t pad108_[4];
    const double* lower;      // 112: input: n lower bounds
    const double* widths;     // 120: input: n widths
    const double* fills;      // 128: input: n fill values
    RSQROWFN rowfn;           // 136: input: the row callback
    RSQSLOTFN exec;           // 144: rsqpushexec
    RSQSLOTFN sums;           // 152: rsqpushsums
    RSQSLOTFN free;           // 160: the destroy slot
    const char16_t* where;    // 168: input: a WHERE condition, or null
    int64_t wherelen;         // 176: its length in characters
};
static_assert(offsetof(RSQPUSHOBJ, inst) == 48 && offsetof(RSQPUSHOBJ, hdr0) == 80);
static_assert(offsetof(RSQPUSHOBJ, lower) == 112 && offsetof(RSQPUSHOBJ, where) == 168 && sizeof(RSQPUSHOBJ) == 184);

using RSQNEWFN = RSQPUSHOBJ* (*)(void** ext, ZSQLCONN* conn);
