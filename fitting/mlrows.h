// The cached design rows of the likelihood models: what the training pass keeps of every used
// observation (its design columns, target level and frequency) for the objective passes of the
// fit, which read the rows many times.
#pragma once

#include <cstdint>

struct ZALLOC;

struct ZMLROWS {
    ZALLOC* pool;          // pool the blocks come from (the BY group's)
    int64_t nobs;          // rows kept
    int64_t cap;           // rows the blocks hold
    int32_t width;         // doubles from one row to the next: the design columns (the intercept
                           //   excluded) come first in each row
    int32_t cols;          // design columns of a row
    uint8_t borrowed;      // x lies in memory the cache does not own (the data set's records)
    uint8_t pad_[3];
    double* x;             // nobs rows, width doubles apart
    int32_t* level;        // per row its target level (0 the first, the event of a binary target)
    double* freq;          // per row its frequency
    const struct ZMLOVER* over;  // the overflow store of the rows beyond allow (null: none)
    int64_t allow;         // with over: rows the memory allowance holds
    int64_t spilled;       // rows in the overflow store: the last spilled of the nobs rows
};

// The overflow store of a cache: where the rows go once the memory allowance is full, and how
// they are read back. A reader serves one thread; several readers may read at once.
struct ZMLOVER {
    void* self;                                                              // the store
    int32_t (*put)(void* self, const double* x, int32_t level, double freq); // append a row: 0; 1 when
                                                                             //   the store cannot be made (the
                                                                             //   rows stay in memory); -1 after
                                                                             //   a failed write (reported)
    bool (*seal)(void* self);                                                // the last row is in
    void* (*open)(void* self);                                               // a new reader (null: refused)
    bool (*row)(void* reader, int64_t i, const double** x, int32_t* level, double* freq);   // store row i
    void (*close)(void* reader);                                             // the reader done
};

// A reader of the rows of a cache in memory and in its overflow store, for one thread: rows are
// read fastest in increasing order.
class ZMLROWREADER {
public:
    explicit ZMLROWREADER(const ZMLROWS* r) : r_(r) {}
    ~ZMLROWREADER();
    ZMLROWREADER(const ZMLROWREADER&) = delete;
    ZMLROWREADER& operator=(const ZMLROWREADER&) = delete;
    // Row i: its design columns (r->cols of them, lent until the next call), level and
    // frequency. False when a row of the overflow store cannot be read (reported; the step ends
    // with completion code 1020 on the calling thread, a worker leaves it to the join).
    bool row(int64_t i, const double** x, int32_t* level, double* freq);

private:
    const ZMLROWS* r_;            // the cache
    void* reader_ = nullptr;      // the overflow store's reader, once one was needed
};

// Rows of r held in memory (the first of its rows).
inline int64_t zmlrowsinmem(const ZMLROWS* r) { return r->nobs - r->spilled; }

// Let rows beyond allow go to the overflow store over (the rows already kept stay in memory;
// the room of the cache never grows beyond allow rows).
void zmlrowsoverflow(ZMLROWS* r, const ZMLOVER* over, int64_t allow);

// The last row is in: the overflow store (when it received rows) is made ready for reading. A
// store that cannot be finished ends the step with completion code 1020.
void zmlrowsseal(ZMLROWS* r);

// An empty cache of rows of width doubles in pool, with room for expect rows when expect is
// above 0 (the rows the data set delivers: the cache then never moves); null (after completion
// code 1016) when the pool refuses the record.
ZMLROWS* zmlrowsnew(ZALLOC* pool, int32_t width, int64_t expect = 0);

// Append one row: the design columns x[0..width-1], the target level and the frequency. The
// blocks grow by doubling up to the overflow store's allowance, beyond which the rows go to the
// store; a refused block ends the step with completion code 1016 and a failed write to the store
// with 1020, and the row is not kept.
void zmlrowadd(ZMLROWS* r, const double* x, int32_t level, double freq);

// Room for cap rows in all (the rows kept move with the blocks; borrowed rows are copied into
// blocks of the cache's own): false, the cache unchanged, when the pool refuses a block (no
// completion code: the caller chooses what follows).
bool zmlrowsreserve(ZMLROWS* r, int64_t cap);

// Write every page of the room the cache has beyond its rows (design columns, levels and
// frequencies) once, on up to threads threads of the host's pool, one per kTouchPerThread bytes:
// the operating system then clears the fresh pages on those threads rather than on the one
// thread that appends the rows. What is written is zero; the rows and the cache are unchanged.
void zmlrowstouch(ZMLROWS* r, int32_t threads);

// Bytes of fresh memory whose first touch pays for one more thread (clearing them takes about
// a millisecond, starting and joining a thread tens of microseconds).
constexpr int64_t kTouchPerThread = int64_t(8) << 20;

// Put one row at position i (below the cache's room; nobs is not changed): the design columns
// x[0..width-1], the target level and the frequency. Rows at distinct positions may be put from
// different threads at once.
void zmlrowput(ZMLROWS* r, int64_t i, const double* x, int32_t level, double freq);

// Take the rows from memory the cache does not own: row i at x + i * stride (the design columns
// first), n rows, which must stay in place while the cache is used; the cache's own block of
// design columns is given back. The levels and frequencies stay the cache's own.
void zmlrowsborrow(ZMLROWS* r, const double* x, int32_t stride, int64_t n);

// Keep, in their order, the rows 0..n-1 whose level is not negative (the others are positions
// no row was put at): they become rows 0..nobs-1. Without withx only the levels and frequencies
// move (the design columns are in their places already).
void zmlrowpack(ZMLROWS* r, int64_t n, bool withx = true);
