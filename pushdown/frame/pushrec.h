// The records shared by the push-down extensions: the extension object's slots, the parameter
// and result block, the header of a result row, the context of a blob upload.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/qrywright.h"
#include "zav/toolkit.h"

// Slots of the extension object (PUSHEXT, an array of pointer-sized slots).
constexpr int PUSHEXT_INFO = 3;          // pushinfo
constexpr int PUSHEXT_VER = 4;           // pushver
constexpr int PUSHEXT_FREE = 6;          // pushextfree (the host's destroy call)
constexpr int PUSHEXT_QRYWRIGHT = 9;     // the loaded qrywright extension
constexpr int PUSHEXT_POOL = 10;         // the extension's "WORKPOOL" pool (holds the slots)
constexpr int PUSHEXT_COUNT = 11;        // live push-down objects (int32)
constexpr int PUSHEXT_SINK = 12;         // the message sink of the factory (may be null)
constexpr int PUSHEXT_KORVANEW = 13;     // korvapush's create routine (14 slots)
constexpr int PUSHEXT_NEW = 14;          // the create routine of the other four (15 slots)

// Message codes to the sink.
constexpr int PUSH_NOQRYWRIGHT = (int)0x82FFCD14;   // qrywright cannot be loaded
constexpr int PUSH_ALIVE = (int)0x82FFCD15;         // objects still alive when the extension goes

// The parameter and result block of a push-down object: eight 64-bit words, laid out by each
// extension.
struct PUSHPARM {
    uint64_t word[8];
};
static_assert(sizeof(PUSHPARM) == 64);

// The block of the crossproducts extensions (lsqpush, peltopush).
struct PUSHPARMLS {
    int32_t n;                // 0: columns of the crossproducts (intercept, design columns, target)
    int32_t packed;           // 4: n(n+1)/2
    double total[4];          // 8: totals of the rows (1: frequencies, 2: weighted frequencies,
                              //    3: rows used, 4: rows left out)
    double max;               // 40: the largest target value
    double min;               // 48: the smallest target value
    double* matrix;           // 56: input: the caller's packed matrix (room for packed doubles)
};
static_assert(sizeof(PUSHPARMLS) == 64 && offsetof(PUSHPARMLS, max) == 40 && offsetof(PUSHPARMLS, matrix) == 56);

// The 64-byte header at the front of a result row's res value.
struct PUSHRES {
    int32_t word[16];         // 1: n doubles follow; 4: their offset in the target array;
                              // 13: the row's kind; the others are not read
};
static_assert(sizeof(PUSHRES) == 64);
constexpr int PUSHRES_COUNT = 1, PUSHRES_OFFSET = 4, PUSHRES_KIND = 13;

// The most doubles one result row or one packed row of values may carry.
constexpr int PUSH_ROWVALUES = 1996;

// The context of one blob upload (on the uploading routine's stack).
struct PUSHFEEDCTX {
    int32_t key;              // 0: the key value, 1
    uint8_t pad4_[4];
    int64_t done;             // 8: bytes handed over so far
    int64_t token;            // 16: the token of the parameter being fed
    const void* blob;         // 24: the blob (or the object that holds it)
    int64_t size;             // 32: the blob's size in bytes
};
static_assert(sizeof(PUSHFEEDCTX) == 40);

// A result row as the row callbacks read it, after pushrowread checked it.
struct PUSHROW {
    int32_t kind;             // word 13 of the header
    int32_t offset;           // word 4: offset (in doubles) into the target array
    int32_t n;                // word 1: doubles that follow the header
    uint8_t swapped;          // 1 when the row's numbers travel byte-reversed
    const uint8_t* values;    // the n transported doubles
};
