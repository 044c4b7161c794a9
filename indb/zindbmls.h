// The training pass of a likelihood fit in the database: the crossproducts of the model's rows
// with the target's level indicators and index, and the ranges of the model's terms, computed by
// lsqpush (zav_ols) beside the step's korvapush object, so that the procedure reads no row.
#pragma once

#include <cstdint>

struct ZSTATE;

// What the pass asks and what it gives.
struct ZINDBMLSUMS {
    double* matrix;           // input: room for the packed crossproducts of ncols columns: 1, per
                              //        term its columns, the target's level indicators but the
                              //        last, the target's level index
    int32_t ncols;            // input: their columns
    int32_t nvals;            // input: values of a row: one per term, two for the target
    double* ranges;           // input: room for 2 nvals: the smallest value of each, then the largest
    double total[4];          // output: frequencies, weighted frequencies, rows used, rows left out
};

// Run the pass: 0 done, -1 lsqpush is not to be had (the procedure reads the rows), 1 it failed
// in the database (its messages are in the log).
int zindbmlsums(ZSTATE* st, ZINDBMLSUMS* s);
