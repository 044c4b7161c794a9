// peltopush: the crossproducts of a variable-selection model from the database's zav_pelto.
//
// A caller loads the extension "peltopush", creates an object through its create slot
// (PELTOPUSH_EXT_NEW) with a connection record, sets the inputs (model description on the
// instance, WHERE text, note level, caller word, the parameter block's packed size and matrix),
// calls the levels slot (the level layout PELLEVELS, uploaded into zav_pelInfo) and then the run
// slot, which adds the units' rows up into the parameter block and the matrix.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pushdown/frame/pushrec.h"

struct ZSQLCONN;

constexpr int PELTOPUSH_EXT_NEW = 14;     // extension slot of the create routine
constexpr int PELTOPUSH_BUFFER = 60000;   // bytes of the object's buffer (blob, then each row's res)
constexpr int PEL_NOQRYWRIGHT = (int)0x83BFC514;   // qrywright cannot be loaded
constexpr int PEL_ALIVE = (int)0x83BFC515;         // objects still alive when the extension goes

struct PELPUSHOBJ;
// Levels slot: (object, count c, total, offsets, flags).
using PELLEVFN = int (*)(PELPUSHOBJ* o, int32_t c, int32_t total, const int32_t* offsets, const char* flags);
// Run slot: (object, flags, level maps).
using PELRUNFN = int (*)(PELPUSHOBJ* o, const char* flags, int32_t* const* maps);
using PELFREEFN = int (*)(PELPUSHOBJ* o);

// A peltopush object.
struct PELPUSHOBJ {
    ZSQLCONN* conn;           // 0: the connection record of the create call
    void** ext;               // 8: the extension
    PUSHPARMLS parm;          // 16: totals, extremes, packed size (input) and matrix (input)
    VQPOOL* pool;             // 80: the object's own pool
    VQPOOL* pool2;            // 88: a second pool (made, not used)
    const char16_t* where;    // 96: input: a WHERE condition, or null
    int64_t wherelen;         // 104: its length in characters
    QWINST* inst;             // 112: the SQL-text builder instance (input: its model description)
    int32_t ampnum;           // 120: result column 1
    int32_t notelevel;        // 124: input: bit of value 4 shows the SQL text
    uint8_t* buffer;          // 128: the blob, then each row's res
    int64_t bufsize;          // 136: its size (PELTOPUSH_BUFFER)
    uint8_t byteorder;        // 144: from the statement at creation
    uint8_t pad145_[3];
    int32_t vtype;            // 148: result column 2
    int32_t offset;           // 152: result column 3
    int32_t fragnum;          // 156: result column 4
    int32_t callerword;       // 160: input, blob header word 1
    int32_t blobsize;         // 164: 64 + 4 b
    int32_t nterms;           // 168: b
    uint8_t pad172_[4];
    PELLEVFN lev;             // 176: peltopushlev
    PELRUNFN run;             // 184: peltopushrun
    PELFREEFN free;           // 192: the destroy slot
};
static_assert(offsetof(PELPUSHOBJ, pool) == 80 && offsetof(PELPUSHOBJ, inst) == 112);
static_assert(offsetof(PELPUSHOBJ, lev) == 176 && sizeof(PELPUSHOBJ) == 200);

using PELNEWFN = PELPUSHOBJ* (*)(void** ext, ZSQLCONN* conn);
