// Design rows: the coding of class levels and the design columns of one observation.
#pragma once

#include <cstdint>

struct ZDESVAR;
struct ZDESCTX;
struct ZDESREC;

// The coding values of class variable v at level l (n columns, times scale) into out[0..n-1].
// A level outside 0..levels-1 (missing -1, unseen -2) writes nothing.
void zdescode(const ZDESVAR* v, double* out, int32_t l, int32_t n, double scale);

// The columns of model effect e for the current observation into its block out (zeroed by the
// caller). Returns the number of values placed (see the design-row notes); 0 when the
// observation's level of one of the effect's class variables is negative, which writes nothing.
int32_t zdeseff(ZDESCTX* x, int32_t e, double* out);

// The whole design row of the current observation: the given continuous values and level
// indexes (either may be null) are copied into the design context first.
void zdesrow(ZDESCTX* x, const double* cont, const int32_t* lev, double* row);

// The per-effect current values from the design context's continuous values and level
// indexes: each effect's product of continuous values and, under the less-than-full-rank
// coding, its level-cell column. Returns status bit 2 when some effect's cell is not among its
// cells or one of its class levels is negative, else 0.
int32_t zdesvals(ZDESCTX* x);
// The status bits zdesvals gives for the level indexes lev, with nothing written (any thread).
int32_t zdesstatus(const ZDESREC* d, const int32_t* lev);

// The coding matrix of a class variable with n levels, reference level r and parametrization
// code: n rows of n - 1 doubles into out. 0, or 1 when the values cannot be held (the
// polynomial coding overflows); then out is left zero.
int32_t zcodemat(int32_t n, int32_t r, int32_t code, double* out);

// The design columns of every model effect: cell tables under the less-than-full-rank coding,
// first columns and column counts, and the design's total. 0, or 2000 after message
// (174, 95) when an effect or the design has more columns than a design can hold.
int32_t zeffcols(ZDESCTX* x);
// The column layout alone: each model effect's first design column and column count (zeffncol)
// and the design's total. 0, or 2000 after message (174, 95).
int32_t zdeslayout(ZDESCTX* x);
