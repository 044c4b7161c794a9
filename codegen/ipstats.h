// Input statistics, replacement values and standardisation of an input-variable record: what the
// class-input and interval-input writers complete a ZIPVAR with before they write its code.
//
// Statuses: 0; 4 a warning was given; 1016 memory; 2000 conflicting options or a method the input
// cannot use; 9999 an inconsistent record; an estimator's own statuses pass through. pool is the
// writer's temporary pool; arrays the routines make come from it.
#pragma once

#include <cstdint>

#include "codegen/zipvar.h"

struct ZALLOC;
struct ZQMARENA;

// Level and column statistics, the mode (smoothed for ordered inputs) and the median levels.
int zipsmooth(ZIPVAR* zv, ZALLOC* pool);

// The replacement number and the replacement codes of missing values and unrecognised levels.
int zipmiss(ZIPVAR* zv, ZALLOC* pool);

// Location, scale and inverse scale of every derived column, the codes standardised in place.
// scratch holds 2 x cats doubles for a class input (null: taken from the pool); arena gives the
// totals and the VARDEF= text (null: no totals, VARDEF=N).
int zipstdize(ZIPVAR* zv, ZALLOC* pool, const ZQMARENA* arena, double* scratch);

// What standardisation reads of the summary-database header for an input.
struct ZIPTOTALS {
    double total;          // A: total weight of all observations
    double nobs;           // N: observation count
    char vardef[8];        // the VARDEF= text, blank-padded
    double magnitude;      // K: scales the zero tests
};

// The header's totals, VARDEF= text and magnitude. A header that carries no totals (PROC TIRN
// stores none) gives the variable's own count of observations (non-missing and missing) for both
// totals; a magnitude that is not a positive normal number gives 1.
ZIPTOTALS ziptotals(const ZQMARENA* arena, const void* intrec);
