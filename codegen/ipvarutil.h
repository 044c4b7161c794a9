// Reading an input-variable record: its levels, their frequencies and codes, the interval
// statistics of its summary-database record, and arrays from the writer's pool.
#pragma once

#include <cstdint>

#include "codegen/zipvar.h"

struct ZALLOC;

namespace zipv {

// Levels of a class input (cats, or the class entry's count when cats is negative).
int32_t levels(const ZIPVAR* zv);

// The class entry's level frequencies (null when the record has no class entry).
const double* levelFreqs(const ZIPVAR* zv);

// Whether level l is usable: not the missing level and not marked empty.
bool usable(const ZIPVAR* zv, int32_t l);

// Whether level l is the missing level.
inline bool isMissingLevel(const ZIPVAR* zv, int32_t l) { return zv->levmiss >= 0 && l == zv->levmiss; }

// The code of level l in column c (0 when the record has no code matrix).
inline double code(const ZIPVAR* zv, int32_t l, int32_t c) {
    return zv->value ? zv->value[(int64_t)l * zv->dim + c] : 0.0;
}

// dim doubles from the pool, or null.
double* poolDoubles(ZALLOC* pool, int32_t dim);

// Make the six column-statistics arrays that are absent; false when memory failed.
bool columns(ZIPVAR* zv, ZALLOC* pool);

// What an interval input's summary-database record gives.
struct IntervalStats {
    double W;              // sum of weights of the non-missing values
    double count;          // frequency count of the non-missing values
    double nmiss;          // frequency count of the missing values
    double S;              // weighted sum
    double U;              // uncorrected sum of squares
    double Q;              // corrected sum of squares
    double sd;             // standard deviation (missing when not computed)
    double min;            // smallest value
    double max;            // largest value
};
IntervalStats intervalStats(const ZIPVAR* zv);

// n doubles of scratch from the host's general allocator and their release.
double* scratch(int64_t n);
void releaseScratch(double* block);

}  // namespace zipv
