// lsqpush: the least-squares crossproducts of a model computed in the database. The caller
// (the push-down driver) creates an object through the extension's create slot, gives it its
// WHERE text, note level, parameter block (PUSHPARMLS with the caller's packed matrix) and the
// model description on its instance; the levels slot uploads the layout of the terms, the run
// slot runs zav_ols and adds up the units' rows into the block and the matrix.
//
// A description whose target is a class variable (the training pass of a likelihood fit) adds
// the target twice at the end of a row: as a class term of its levels (their frequencies come
// with the crossproducts) and as the level's index (the last column). With ranges the run asks
// for the smallest and largest value of every term as well.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pushdown/frame/pushrec.h"

struct ZSQLCONN;
struct LSQPUSHOBJ;
struct ZMDESC;
struct ZVARNODE;

using LSQSLOT = int (*)(LSQPUSHOBJ* o);

constexpr int64_t LSQ_BUFFER = 60000;   // bytes of the blob and of each result row

// Caller words of the layout (word 1 of its header).
constexpr int32_t LSQ_CALLER_NONE = 0;

struct LSQPUSHOBJ {
    ZSQLCONN* conn;           // 0: the connection record of the creation
    void** ext;               // 8: the extension (PUSHEXT)
    PUSHPARMLS* parm;         // 16: the parameter and result block
    VQPOOL* pool;             // 24: the object's own pool (holds the object)
    VQPOOL* pool2;            // 32: a second pool (made, not used)
    const char16_t* where;    // 40: input: the WHERE condition (16-bit), or null
    int64_t wherelen;         // 48: its length in characters
    QWINST* inst;             // 56: the qrywright instance
    int32_t ampnum;           // 64: result column 1
    int32_t notelevel;        // 68: input: bit 4 shows the SQL text
    uint8_t* buffer;          // 72: LSQ_BUFFER bytes: the blob, then each row's res
    int64_t bufsize;          // 80: LSQ_BUFFER
    uint8_t byteorder;        // 88: 1 when the database's numbers travel byte-reversed
    uint8_t pad89_[3];
    int32_t vtype;            // 92: result column 2
    int32_t offset;           // 96: result column 3
    int32_t fragnum;          // 100: result column 4
    int32_t callerword;       // 104: input: word 1 of the layout's header
    int32_t blobsize;         // 108: 64 + 4(T + 1)
    int32_t entries;          // 112: T + 1
    int32_t matrixcols;       // 116: input: the columns the caller's packed matrix has room for
    LSQSLOT lsqpushlev;       // 120: builds and uploads the layout
    LSQSLOT lsqpushrun;       // 128: runs zav_ols and adds up its rows
    LSQSLOT empty;            // 136: null
    LSQSLOT pushfree;         // 144: destroys the object
    double* ranges;           // 152: input: room for the smallest (first E) and the largest (next
                              //      E) of each value of the rows used, or null (not asked)
};
static_assert(offsetof(LSQPUSHOBJ, inst) == 56 && offsetof(LSQPUSHOBJ, byteorder) == 88);
static_assert(offsetof(LSQPUSHOBJ, callerword) == 104 && offsetof(LSQPUSHOBJ, lsqpushlev) == 120);
static_assert(sizeof(LSQPUSHOBJ) == 160);

// The description's class target when it has one and no interval target (its levels known),
// else null.
const ZVARNODE* lsqclasstarget(const ZMDESC* d);
// The levels slot and the run slot.
int lsqpushlev(LSQPUSHOBJ* o);
int lsqpushrun(LSQPUSHOBJ* o);
// The row callback of the run slot (ctx is the object): 0 accepted, 1 rejected with its reason
// in the instance's journal.
int lsqpushrow(void* ctx, int64_t row);
// The create slot (14) of the extension.
LSQPUSHOBJ* lsqpushnew(void** ext, ZSQLCONN* conn);
