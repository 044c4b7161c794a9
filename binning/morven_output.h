// Writing the OUTPUT= and STATUS= tables of MORVEN.
#pragma once

#include <cstdint>

#include "binning/morven_ctx.h"

// The output-table writer: the put request of one table and the storage its columns are bound
// to (numeric columns first, then character columns).
struct morVenTYK {
    ZALLOC* alloc;          // where the writer and its buffers come from
    ZDATASET* table;        // the output table
    ZPUTREQ* put;           // its put request (null until xvputi)
    ZVARDESC* desc;         // the column descriptor, reused for every column
    ZIOREC* obsadd;         // the table's observation-add record (for the add status)
    int32_t nnum;           // numeric columns
    double* num;            // their values, one double each
    int32_t charlen;        // length of every character column (33)
    int32_t nchar;          // character columns
    char** chr;             // their values, charlen bytes each, zero-filled
};

// Make a writer for nnum numeric and nchar character columns of charlen bytes. Null with *code
// 1 (after its message) when memory runs out; *code 0 otherwise.
morVenTYK* morVenTYK_Create(ZALLOC* alloc, ZDATASET* table, int nnum, int nchar, int charlen, int* code);
// Free the buffers, the descriptor and the writer.
void morVenTYK_Release(morVenTYK* w);

// Write OUTPUT=: one row per bin of every variable that has constraints and bins. 0, 1 when
// the writer could not be made, or a negative host code (reported).
int morVen_Output(morVenCtx* ctx);
// Whether variable v has a row in STATUS=: it has constraints or was found infeasible before
// its binning (a later run of a name seen before has none).
bool morVen_HasStatusRow(const morVenCtx* ctx, int v);
// Write STATUS=: one row per variable that has constraints or is infeasible. As morVen_Output.
int morVen_Status(morVenCtx* ctx);
