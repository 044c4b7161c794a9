// The threaded levelize engine: the levelize threads with their record buffers and raw-value
// indexes, the threaded branch of the levelize pass and the merge of what the threads counted, the
// release, and the threaded level-cell count that reuses the thread block.
//
// The threads count raw values only (each distinct raw value's weight and first observation). The
// merge, on the threads too, gathers them in thread 0's index, formats each distinct raw value once
// (its cache node, which the cell count later uses) and files the values under their levels in the
// order of their first appearance, so that levels, frequencies and raw values are the calling
// thread's.
//
// The calling thread reads the observations and fills one record buffer at a time; a thread owns
// a buffer from the moment the calling thread signals its work event until it signals its done
// event. Waits block on events (no polling). A thread that fails (no memory for its index, a
// notification of its task, a value it cannot format in the merge) stops; the calling thread then releases the
// threads and does the whole pass again on its own, so that the levels are always whole: the
// failure is a warning.
#pragma once

#include <cstdint>

struct ZDESCTX;
struct ZDESREC;
struct ZLVTCTX;
struct ZLVTHRB;
struct ZLVTTREC;

// Start the levelize threads for the pass of context c: 1 when they run; 0 when threading is off
// for the design context (its threaded flag, the block's thread count and failure message are
// then 0, 0 and 1), after any set-up failure too.
int32_t zlvtstart(ZDESCTX* x, ZLVTCTX* c);
// The threaded branch of the levelize pass: 1 when the levels and ranges are in the context; 0
// when a thread or the merge failed (the threads are released with a warning, the context is
// emptied and the thread count is 0): the caller then runs the pass in the calling thread.
int32_t zlvtthreaded(ZLVTCTX* c, ZDESREC* d);
// The thread body of the levelize and cell-count threads; 0.
int32_t zlvtthr(ZLVTTREC* r);
int32_t zcellthr(ZLVTTREC* r);
// The workers of one buffer (and of the merge steps): 0; 1 a block could not be had; 2 stopped by
// a notification; 3 a value could not be formatted.
int32_t zlvtrow(ZLVTTREC* r);
int32_t zcelladd(ZLVTTREC* r);
// File the cells of thread r's level row (its levrow: one level index per class variable) into
// its cell trees, one per effect with class variables of design d: 0; 1 a node block could not
// be had.
int32_t zcellrow(ZLVTTREC* r, const ZDESREC* d);
// Levelize one value of class variable i (its raw bytes at val: a double, or the storage length
// of a character variable) of observation obs with weight w into thread r's raw-value index; the
// codes of zlvtrow.
int32_t zlvtval(ZLVTTREC* r, int32_t i, const char* val, int64_t obs, int64_t w);
// Whether thread r is to abandon its work (a notification of its task, or the test switch's): 2
// when so, else 0. Called once per record.
int32_t zlvtnotified(ZLVTTREC* r);
// A notification of a thread's task: the thread abandons its buffer (failure code n + 1). 2.
int32_t zlvtcbi(void* task, ZLVTTREC* r, int32_t n);
// Release the threads and what the pass made. Not failed with the cache on: the pool, the
// extensions, the thread records, the buffers and thread 0's raw-value caches stay for the level
// ordering and the cell count.
void zlvtfree(ZLVTHRB* b, ZDESREC* d, int failed);
// Give every raw value of thread 0's cache of class variable i its level index: the index its
// level node took in the ordering (the merge left each cache node its level node). The level
// nodes are those of the context's list, their indexes set (zlvorder).
void zlvcachemap(ZLVTCTX* c, ZDESREC* d, int32_t i);

// Set up the threaded cell count on the kept thread block: 1 when its threads run, 0 otherwise
// (after a set-up failure everything is released).
int32_t zcellinit(ZDESCTX* x);
// The threaded cell count of the effects with class variables into the trees at roots (one per
// model effect), their keys from pool; the cell counts grow. 1 done; 0 a thread or the merge
// failed (the caller counts again in the calling thread).
int32_t zcellcount(ZDESCTX* x, void** roots, void* pool);
// The final release of the thread block's contents; safe when nothing is set up.
void zcellfree(ZDESCTX* x);
// Stop every thread of the design context's block and free what it holds, without messages
// (while the step unwinds).
void zlvtabort(ZDESCTX* x);
