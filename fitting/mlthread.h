// The threaded objective passes of the likelihood models (binary, ordinal and nominal targets):
// the cached rows cut into T consecutive ranges, one work item per range on the host's thread pool, each summing into its
// own arrays, and the partial sums added by the calling thread in thread order. For one thread
// count the result is the same to the bit on every run; across thread counts only the order of
// the floating-point additions differs.
#pragma once

#include <cstdint>

struct ZMLCUMACC;
struct ZMLFIT;
struct ZMLGLACC;
struct ZSTATE;

// The least work, in rows times design columns, that pays for one more thread of a pass over
// rows in memory: a share below it costs more in handing it to a thread and joining it (tens of
// microseconds) than the thread saves.
constexpr int64_t kWorkPerThread = int64_t(1) << 15;

// The threads a pass over rows cached rows may use: 1 unless threading is on; then, with FORCE,
// the step's thread count; otherwise as many as the work gives (zmlworkthreads). Never more
// than the rows. (OBSCUTOFF= and PARMSCUTOFF= decide the block read and the per-thread page
// files of the training pass, not these passes over rows already in memory.)
int32_t zmlpassthreads(const ZSTATE* st, int64_t rows);

// The threads for rows times cols of work: one per kWorkPerThread, at least 1, at most threads
// and the rows.
int32_t zmlworkthreads(int64_t rows, int64_t cols, int32_t threads);

// The threads of the objective passes of the fit, as zmlpassthreads for its rows; in a selection
// (whose models hold a few of the design's columns) by the fit's parameters in place of the
// design's columns (zmlworkthreads), unless FORCE asks for the step's thread count.
int32_t zmlthreads(const ZSTATE* st, const ZMLFIT* fit);

// The pass of zmlcumpass over every row of the fit on fit->threads threads into acc (reset by
// the caller). 0, or 1 when a row's term cannot be computed. A pool that cannot be had runs the
// items on the calling thread (reported by the pool record): the sums are the same.
int32_t zmlcumthreaded(const ZMLFIT* fit, const double* c, const double* beta, bool grad, bool hess, ZMLCUMACC* acc);

// The pass of zglpass (a nominal fit) over every row on fit->threads threads into acc (reset by
// the caller), as zmlcumthreaded.
int32_t zglthreaded(const ZMLFIT* fit, const double* b, bool grad, bool hess, ZMLGLACC* acc);
