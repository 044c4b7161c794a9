// Sweep operations on packed symmetric matrices (element (i, j), j <= i, at i(i+1)/2 + j) with a
// status text holding '1' for every swept pivot and '0' for every other: one pivot with a record
// of its outcome (zsweepk), the full-model least-squares sweep (zswpinit), the sweep of one pivot
// through a threaded-sweep record (sweep, zswpti, zswpte) and the pivoting solver (zswpsolve).
//
// After sweeping a set S of pivots the S block holds (A_SS)^-1, an element between an unswept
// row i and a swept column j holds the coefficient of i on the swept pivots, and the unswept
// block holds the residual crossproducts; sweeping a pivot again restores it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fitting/poolwrap.h"

struct ZDESREC;
struct ZSTATE;

// The sweep record of the full least-squares sweep (32 bytes). The side matrix has one row of s
// entries per design column (s the column total of swdesign, intercept included): entry (row k,
// column j) of the sweep is at side[k + j*s], so that side row j (side + j*s) is the general form
// of design column j. zswpinit keeps a working copy and, behind it, a saved copy of the side
// matrix ((p+1)^2 entries each) and of the flags (p+1 each). The layout is that of the Type 3
// descriptor ZT3DESC, which the Type 3 tests build from it.
struct ZSWPREC {
    ZDESREC* swdesign;     // 0: the full design record (its column total s is the stride)
    double* swside;        // 8: side matrix, working copy then saved copy
    int32_t* swflags;      // 16: per pivot 1 when swept, working copy then saved copy
    double swtol;          // 24: 1e-8, for the readers of the record
};
static_assert(offsetof(ZSWPREC, swflags) == 16 && sizeof(ZSWPREC) == 32);

// One work item of a threaded sweep: rows [first, end) of the matrix.
struct ZSWPCHK {
    uint32_t first;        // first row
    uint32_t end;          // end row (exclusive)
    uint32_t n;            // order of the matrix
    uint32_t k;            // pivot
    double* a;             // the packed matrix
    const double* w2;      // per row: the pivot column element over the pivot
    const double* w1;      // per column: the signed pivot row element
};


// Sweep pivot k of the packed matrix a of order n with the host sweep. Swept: side entry (k, k)
// becomes 1 and the result is 1. Not swept: the elements (k, j), j < k, above sidetol (below 0:
// the tolerance) go to the side matrix, row and column k are cleared (the diagonal too) and the
// result is 0. A null record skips the side matrix.
int32_t zsweepk(double* a, int32_t k, int32_t n, char* stat, double* work, double tol, ZSWPREC* rec,
                double sidetol = -1.0);

// The full least-squares sweep under CODING=GLM: copies the packed (p+1) x (p+1) crossproducts
// (pivot 0 the intercept, pivots 1..p-1 the design columns, pivot p the target; p the column
// total of the full design) into the fit's work copy and sweeps pivots 0 (1 under NOINT) to p
// with the singularity criterion, recording the outcome in a new sweep record (swprec). It also
// makes the packed work buffer of the effect tests (effwork, maxeffcols). The caller's matrix
// is not changed.
void zswpinit(ZSTATE* st, const double* xpx);

// Set up a threaded-sweep record for order n: single-thread mode when T < 2 or n is below the
// threshold (0: 250) and force is 0. 0, or 1012 when its work area cannot be had.
int32_t zswpti(int32_t T, int32_t n, int32_t threshold, uint8_t force, ZPUDL* p);
// The step's threaded-sweep record for order n: the step's threads when threading is on (with
// FORCE also below the threshold), else single-thread mode. 0, or 1012 (the record is then
// unusable and the caller sweeps with the host sweep).
int32_t zswpstep(const ZSTATE* st, int32_t n, ZPUDL* p);
// End the step's threaded-sweep record: the seconds of its threaded pivots go to the timing
// table's threaded sweeps (PERFORMANCE DETAILS), then zswpte.
void zswpend(ZSTATE* st, ZPUDL* p);
// End a threaded-sweep record and free its work area.
void zswpte(ZPUDL* p);
// Sweep pivot k through the record (single-thread mode: the host sweep with the record's work).
void sweep(double* a, int32_t k, char* stat, double tol, ZPUDL* p);
// The thread body of a threaded sweep: update the item's rows; their number.
int32_t zswptw(void* ctx, ZSWPCHK* item);

// Sweep the best pivots of lo..hi repeatedly: each time the unswept pivot with the largest ratio
// of its diagonal to the reference diagonal (or to 1 without one) above the tolerance. Options:
// '0' status text to '0' first, 'd' the reference diagonal taken from the matrix ('f' as well: tiny
// elements taken as 0), 'z' rows and columns of pivots left unswept cleared at the end. The
// log-determinant of the swept block through logdet when given. The number of pivots swept.
int32_t zswpsolve(double* a, int32_t lo, int32_t hi, int32_t n, char* stat, double* refdiag, double* work,
                  double tol, double* logdet, const char* opts, ZPUDL* p, int32_t threads);
