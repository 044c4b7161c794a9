// The push-down driver of a KORVA step: whether the training data's passes can run in the
// database of its TERADATA library, and the in-database context when they can (the push-down
// extension that fits the target, its object, the connection description, the WHERE text).
#pragma once

#include <cstdint>

#include "pushdown/frame/fitreq.h"
#include "zav/calls.h"

struct ZSTATE;
struct ZSQLCONN;

// The in-database context (zero-filled in its own pool).
struct ZINDB {
    char16_t* table;          // 0: the training table's name (from the connection description)
    int64_t tablelen;         // 8: its length in characters
    void** korvaext;          // 16: the loaded korvapush extension, or null
    void* korvaobj;           // 24: the korvapush object, or null
    void** lsqext;            // 32: the loaded lsqpush extension, or null
    void* lsqobj;             // 40: the lsqpush object, or null
    ZSQLCONN* conn;           // 48: the connection description
    int32_t targettype;       // 56: 1 interval, 2 binary or nominal, 3 ordinal
    uint8_t pad60_[4];
    const char* effstat;      // 64: one status character per model effect
    VQPOOL* pool;             // 72: the pool of the context, the description and the WHERE text
    int32_t perresp;          // 80: parameters per response function
    int32_t total;            // 84: total parameters
    char16_t* where;          // 88: the WHERE clause as text, or null
    int64_t wherelen;         // 96: its length in characters
};
static_assert(offsetof(ZINDB, conn) == 48 && offsetof(ZINDB, pool) == 72 && sizeof(ZINDB) == 104);

// A fit request of zindbprep: its one layout is the push-down frame's.

// Decide whether the step's passes run in the database and set up the context: 0 when push-down
// is not asked for or set up, 1 when it was refused or failed (the step runs without it).
int zindbset(ZSTATE* st);
// Prepare the push-down object before a fit: 0 ready, 1 failure (the context is then gone).
int zindbprep(ZSTATE* st, const ZINDBFIT* fit);
// Release the context, the object and the extension.
void zindbfree(ZSTATE* st);
// Write a push-down object's DBMS message journals to the log (lsq 1: an lsqpush object).
void zindblog(void* obj, int lsq);
// Count the parameters per response function and in all of the in-database fit: 0, or 1 when a
// model effect cannot be counted.
int zindbcount(ZSTATE* st, int32_t* perresp, int32_t* total);
