// korvapush's push-down object and its parameter block: what KORVA's push-down driver and its
// optimizer callbacks exchange with the extension (korvapush runs the likelihood evaluations of
// a logistic fit in the database through the table function zav_korva).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zav/calls.h"

struct ZSQLCONN;
struct QWINST;
struct KORPUSHOBJ;

// The parameter and result block of a korvapush object (eight 64-bit words).
struct KORPUSHPARM {
    int32_t nresp;            // 0: response functions (input)
    int32_t other;            // 4: not touched by korvapush
    int32_t p;                // 8: parameters (set by the count slot; the caller adopts it)
    uint8_t pad12_[4];
    double total;             // 16: result: the total weight of the rows used
    double correct;           // 24: result: the weight of the rows classified correctly
    const double* x;          // 32: input: the p parameters
    double* f;                // 40: input: the objective cell
    double* g;                // 48: input: p gradient values (may be null)
    double* h;                // 56: input: p(p+1)/2 packed Hessian values (may be null)
};
static_assert(sizeof(KORPUSHPARM) == 64 && offsetof(KORPUSHPARM, x) == 32);

using KORSLOT = int (*)(KORPUSHOBJ* obj);

// Sizes of the object's blob and result buffers.
constexpr size_t KORPUSH_BUFFER = 256000;
// Evaluation modes of the blob.
constexpr int32_t KORPUSH_F = 0, KORPUSH_FG = 1, KORPUSH_FGH = 3;
// Model kinds: a parameter vector per response function (generalized logit), or one
// intercept per response function with shared slopes.
constexpr int32_t KORPUSH_GLOGIT = 2, KORPUSH_CUMULATIVE = 3;
// Kinds of the result rows of zav_korva.
constexpr int32_t KORPUSH_ROW_SUMS = 1, KORPUSH_ROW_GRADIENT = 8, KORPUSH_ROW_HESSIAN = 32, KORPUSH_ROW_EXTREMES = 64;

// The push-down object (zero-filled from its own pool).
struct KORPUSHOBJ {
    ZSQLCONN* conn;           // 0: the connection record given to creation
    void** ext;               // 8: the extension object (PUSHEXT)
    KORPUSHPARM* parm;        // 16: the parameter block, from the own pool
    int32_t modelkind;        // 24: input: KORPUSH_GLOGIT or KORPUSH_CUMULATIVE
    uint8_t pad28_[4];
    VQPOOL* pool;             // 32: the object's own "WORKPOOL" pool
    VQPOOL* qpool;            // 40: the pool of the kept query
    char16_t* query;          // 48: the kept zav_korva query
    const char16_t* where;    // 56: input: the data set's WHERE condition, or null
    int64_t wherelen;         // 64: its length in characters
    QWINST* inst;             // 72: the SQL-text builder instance
    int32_t mode;             // 80: evaluation mode of the current evaluation
    int32_t ampnum;           // 84: result column 1
    int32_t notelevel;        // 88: input: bit 4 shows the SQL texts
    uint8_t pad92_[4];
    uint8_t* blob;            // 96: the blob buffer (KORPUSH_BUFFER bytes)
    uint8_t* res;             // 104: the result buffer (KORPUSH_BUFFER bytes)
    int64_t bufsize;          // 112: KORPUSH_BUFFER
    uint8_t swap;             // 120: byte-order flag of the statement
    uint8_t fed;              // 121: the blob goes through the feed callback
    uint8_t prepared;         // 122: 1 once the preparation succeeded
    uint8_t pad123_[1];
    int32_t vtype;            // 124: result column 2
    int32_t offset;           // 128: result column 3
    int32_t ntail;            // 132: the terms T, then T + 1 once the blob is built
    int64_t headsize;         // 136: 64
    int64_t fixedsize;        // 144: 64 + 8p
    int64_t parmbytes;        // 152: 8p
    int64_t tailbytes;        // 160: 4(T + 1)
    int64_t blobsize;         // 168: 64 + 8p + 4(T + 1)
    int32_t fragnum;          // 176: result column 4
    int32_t nintterms;        // 180: interval terms (kinds 10 and 11)
    int32_t nclassterms;      // 184: 1 + the class terms (kinds 7 and 8)
    uint8_t pad188_[4];
    KORSLOT prep;             // 192: korvapushprep
    KORSLOT noop;             // 200: returns 0
    KORSLOT count;            // 208: korvapushcount
    KORSLOT f;                // 216: korvapushf
    KORSLOT fg;               // 224: korvapushfg
    KORSLOT fgh;              // 232: korvapushfgh
    KORSLOT empty;            // 240: empty
    KORSLOT destroy;          // 248: korvapushfree
    const char* termstatus;   // 256: input: one character per term; below '2' in the model
    double* extremes;         // 264: input: room for the extremes of the linear predictors that
                              //      an evaluation with the Hessian gives (their least and
                              //      greatest values, 4 per group: a binary model 1 group, a
                              //      generalized logit one per target level), or null
    int32_t nextremes;        // 272: input: their count
    uint8_t pad276_[4];
};
static_assert(offsetof(KORPUSHOBJ, inst) == 72 && offsetof(KORPUSHOBJ, blob) == 96);
static_assert(offsetof(KORPUSHOBJ, prep) == 192 && offsetof(KORPUSHOBJ, termstatus) == 256);
static_assert(offsetof(KORPUSHOBJ, extremes) == 264 && sizeof(KORPUSHOBJ) == 280);
