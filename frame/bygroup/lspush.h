// The training passes run in the database: lsqpush computes the crossproducts of the model's
// rows there, and the procedure takes its totals and matrix instead of reading the data. The
// least-squares pass takes them as they are; a likelihood fit's pass (mlpushpass.cpp) takes the
// target's level frequencies and the ranges of the design columns along.
//
// The database returns the crossproducts M of rows x = (1, per class effect the indicators of
// its levels but the last, per interval effect its value, ...). The procedure's rows z = (1,
// the design columns, ...) are a linear map of those rows, z = T x: a class effect's columns at
// level i are its coding c(i) = c(last) + sum over i' < last of (c(i') - c(last)) x_i', where
// the codings come from the procedure's own row builder. So the procedure's crossproducts are
// T M T'.
#pragma once

#include <cstdint>
#include <vector>

struct ZSTATE;
struct ZPASSSUMS;

// Run the least-squares pass in the database when the step has a push-down object: 0 done (the
// sums' used and skipped counts, level frequencies and class-level frequencies, and cpmat,
// filled), 1 the database part failed (its messages are in the log; the fit fails), -1 not
// pushed down (the procedure reads the data itself).
int zlspush(ZSTATE* st, ZPASSSUMS* sums);

// The database's columns of the model: per model effect its first column (-1: none, the
// intercept) and in *nr the columns with the intercept, before any target column. False when an
// effect cannot be described to the database (it is read by the procedure).
bool zpushrefcols(const ZSTATE* st, std::vector<int32_t>* refcol, int32_t* nr);

// T of the design: nk rows (the intercept, the design columns, and any more the caller sets), nr
// columns, row-major; the rows of the intercept and the design columns filled.
std::vector<double> zpushmap(ZSTATE* st, const std::vector<int32_t>& refcol, int32_t nk, int32_t nr);

// The procedure's crossproducts T M T' (packed, order nk) into cp from the database's packed M.
void zpushcross(const std::vector<double>& t, int32_t nk, int32_t nr, const double* m, double* cp);

// Element (i, j) of a packed symmetric matrix.
double zpackat(const double* p, int32_t i, int32_t j);

// The class variables' level frequencies of the sums from M: a class effect's level l below the
// last is its column's sum, the last the rest.
void zpushclsfreq(ZSTATE* st, const std::vector<int32_t>& refcol, const double* m, ZPASSSUMS* sums);
