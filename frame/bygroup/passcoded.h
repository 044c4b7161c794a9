// The threaded training pass of data whose class values are not level codes (formatted values
// looked up in the class-level tables, or data without a summary catalog): the calling thread
// reads and codes every observation into the coded-observation store and, while it fills the
// next blocks, the threads of the host's pool build the rows of the full blocks and add them to
// their own sums (thread t always the blocks t, t + T, ... of the store, in order), which the
// calling thread adds up in thread order. For one thread count the sums are the same to the bit on every run; the row
// cache holds the rows of the line read, in the same order.
#pragma once

#include <cstdint>

struct ZMLROWS;
struct ZPASSSUMS;
struct ZSTATE;

// Read the group's training observations through the coded store on threads into sums (the
// calling thread's record) and the row cache rows (null: none kept); cpmat receives the
// crossproducts. ZPB_LINE when the path is not open to the group (IOMODE=BLOCK not given,
// class values pre-indexed, one thread, rows beyond the row cache's memory, or what closes the
// block read: threading or block reading off, the cut-offs unless FORCE) or when the store or the per-thread arrays cannot be had before the read
// (threading is then turned off, zthroff); ZRC_READFAIL when the read failed. A store that
// fails once written to ends the step with 1020.
int32_t zpasscoded(ZSTATE* st, ZPASSSUMS* sums, ZMLROWS* rows, double* cpmat);
