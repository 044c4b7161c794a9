// The block path of the training pass of the likelihood models and of least squares: the host
// reads the group's records in
// blocks on its threads and calls zpassthr for each block; every thread decodes its records,
// builds their rows, adds them to its own sums and puts them in the row cache at their record's
// position (or, when the design row is the record's stored values and the host keeps the
// records in memory, the cache borrows the records themselves and nothing is copied). The
// calling thread then adds the threads' sums in thread order. For one thread
// count the sums are the same to the bit on every run (the host gives thread t the same blocks
// in the same order); the row cache holds the rows of the line path, in the same order.
#pragma once

#include <cstdint>

#include "frame/bygroup/passsums.h"
#include "zav/rt_data.h"

namespace zavx {
class FaultSwitch;
}
struct ZDESCTX;
struct ZMLROWS;
struct ZPASSCTX;
struct ZPASSFMT;
struct ZSTATE;

// One thread's share of the block read.
struct ZPASSITEM {
    double* values;        // the record's continuous values (one per continuous variable)
    int32_t* levix;        // its level indexes (one per class variable of the design)
    double* row;           // its row: the intercept 1.0, the design columns, the target level
                           //   (least squares: the target's value)
    ZPASSSUMS sums;        // the thread's sums (thread 0: the calling thread's own record)
    const ZPASSCTX* ctx;   // the pass
    char* key;             // class values stored as texts: the key of a value (the widest key)
    int64_t unseen;        // and the values the catalog does not hold (added to nunseen)
};

// The pass handed to the host's block read.
struct ZPASSCTX {
    ZBLKCTX blk;                  // the worker zpassthr and the items (what the host reads)
    ZPASSITEM* items;             // the T items
    const ZDESCTX* desctx;        // the design context (read only)
    void* builder;                // the row builder of the cached coding rows
    double** rowcellcache;        // per model effect its cached coding rows
    const int32_t* rowcellix;     // the level counts of the cached rows
    int32_t* const* clsmap;       // per class variable: catalog level -> design level
    ZMLROWS* rows;                // the row cache: row i of the read at position i (or null)
    int32_t ncols;                // design columns c
    int32_t reclen;               // bytes between two records
    int32_t targetix;             // the target among the class variables (-1: least squares)
    int32_t freqoff;              // record offset of the frequency variable, -1 none
    int32_t freqlen;              // its stored length
    uint8_t countbad;             // count skipped observations with an unusable input
    uint8_t borrow;               // the design row is the record's stored values from rowoff on:
                                  //   the rows are not copied (only levels and frequencies)
    uint8_t cellcheck;            // some effect has class variables: their cell is checked
    uint8_t contwide;             // every continuous variable is stored in 8 bytes
    int32_t rowoff;               // with borrow: record offset of the first design column
    int32_t respoff;              // least squares: record offset of the target, else -1
    int32_t resplen;              // and its stored length
    uint8_t textcls;              // class values are stored texts found in the catalog's hash
                                  //   tables (the data set is not coded by PROC TIRN)
    uint8_t pad3_[3];
    ZPASSFMT* fmtcls;             // the threads' formatters of the class values, found among
                                  //   the design's levels or in the catalog (else null)
    const int64_t* upto;          // per record the used records before it (the copy of the rows)
    const int32_t* classoff;      // per class variable its record offset
    const int32_t* classlen;      // and its stored length
    const int32_t* contoff;       // per continuous variable its record offset
    const int32_t* contlen;       // and its stored length
    const int32_t* plaincont;     // when every effect is one continuous variable of one column:
                                  //   per design column that variable's index (the row is its
                                  //   values, no builder call); else null
    void* const* clshash;         // with textcls: per class variable the hash table of its keys
    const int32_t* clskeyw;       // and the width of its keys
};

// The test switch of the threaded training passes (ZAV_TEST_FAULTS, not for production use):
// "korvamod.blockopen" makes the block read be refused, "korvamod.blockalloc" the per-thread
// arrays of the block read, "korvamod.rowsalloc" the positions of the rows to copy;
// "korvamod.storeopen" makes the coded store be refused, "korvamod.storealloc" the per-thread
// arrays of its pass, "korvamod.storewrite" the write of its second block; "korvamod.formatopen"
// makes the threads' formatters of a data set without a catalog be refused, and
// "korvamod.formatvalue" their formatting of a value fail. Each fails as the real failure does.
zavx::FaultSwitch& zpassfaults();

// Whether a threaded training pass may run for the group: threading and block reading on, a
// likelihood model of a class target or least squares of one interval target, rows of the
// cached coding rows, no weight variable, and (unless FORCE) enough observations and design
// columns.
bool zpassthreadable(const ZSTATE* st);

// Whether the group's rows fit the row cache's memory (rows null, or no overflow store, or the
// observations of the data set within its allowance): the threaded paths put rows in memory only.
bool zpassrowsfit(const ZSTATE* st, const ZMLROWS* rows);

// The threads a pass of rows of n values may use, of threads: each gathers its own n x n
// crossproducts, and the copies past the first stay within 256 MB together (at least 1).
int32_t zpassthreads(int32_t threads, int32_t n);

// The common part of a pass context and its T items from the utility pool: thread 0's sums are
// sums, the others zero-filled like them. False when the pool refuses a block.
bool zpassctxinit(ZSTATE* st, int32_t T, ZPASSSUMS* sums, ZMLROWS* rows, ZPASSCTX* ctx);

// One usable record of the item's thread: its continuous values cont, level indexes lev,
// frequency f and (least squares) target value y made into its row, added to the item's sums and
// put in the row cache at position at.
void zpassuse(ZPASSITEM* it, const double* cont, const int32_t* lev, double f, int64_t at, double y = 0.0);

// The items' sums into sums in thread order (thread 0's first), their crossproducts into cpmat.
void zpassjoin(const ZPASSCTX* ctx, int32_t T, ZPASSSUMS* sums, double* cpmat);

// The worker of the block read: the records of one block into the item's sums. 0.
int zpassthr(void* item, ZBLKSPAN* blk);

// The worker of the copy of borrowed rows: the design rows of the used records of one block to
// their places in the row cache. 0.
int zpassrows(void* item, ZBLKSPAN* blk);

// Results of zpassblock.
constexpr int32_t ZPB_DONE = 0;   // the group was read in blocks
constexpr int32_t ZPB_LINE = 1;   // the line path reads the group

// Read the group's training observations in blocks on threads into sums (the calling thread's
// record: the threads' sums are added into it, its crossproducts finished into cpmat) and the
// row cache rows (null: none kept). ZPB_LINE when the path is not open to the group: threading
// or block reading off, class values the threads cannot find (a data set not coded by PROC TIRN
// is read in blocks when the design has no class variable, with a summary catalog when every
// class variable is a text whose formatted value is its stored value, and without a catalog
// when every class variable is stored in the records: the threads format the values), the
// cut-offs (unless FORCE), a design the workers cannot read, or the host refusing the read; the
// threads' formatters not to be had give ZPB_LINE; another resource that cannot be had before the
// read turns threading off (zthroff) and gives ZPB_LINE with nothing added. ZRC_READFAIL when
// the read failed (a class value the threads could not format included: completion code 1008).
int32_t zpassblock(ZSTATE* st, ZPASSSUMS* sums, ZMLROWS* rows, double* cpmat);
