// Running an extension's query: the instance opened on the model description; the statement it
// has written finished, run, its result columns bound and every row fetched through the
// extension's row callback.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "pushdown/frame/pushrec.h"

struct ZMDESC;
struct ZSQLCONN;

// Open the instance on a model description: the description handed over, the connection
// record's table when the instance has none, qwOpen with the open request. 1 with "<who> was
// given no model description." when there is no description with a variable table.
int pushopen(QWINST* q, ZMDESC* d, const ZSQLCONN* conn, uint8_t openreq, std::string_view who);

// One result column to bind: the buffer a row's cell is read into.
struct PUSHCOL {
    int32_t buftype;           // QWB_* of the buffer
    int32_t sqltype;           // QWS_* of the column
    void* buffer;              // where the cell goes
    int64_t length;            // the buffer's size in bytes
};

// Finish the instance's statement into a pool of its own, run it with the given mode, bind
// cols to result columns 1, 2, ..., fetch every row with rowfn (context ctx) and unset the
// callback again. 0, or 1: the database's reason in the journal, or "<who> is out of memory."
// when the text cannot be finished. The pool goes on every path.
int pushquery(QWINST* q, int mode, std::span<const PUSHCOL> cols, QWROWFN rowfn, void* ctx, std::string_view who);
