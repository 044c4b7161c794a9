// Type 3 hypothesis matrices: the rows of the hypothesis of one model effect, made from a square
// working matrix (one row per design column) by the column-elimination service.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZALLOC;
struct ZDESREC;
struct ZMEFF;

// The Type 3 descriptor (owned by the Type 3 tests; changed in place).
struct ZT3DESC {
    ZDESREC* t3design;      // the design record
    double* t3mat;          // n rows of n doubles, row i for design column i
    int32_t* t3flags;       // n flags: 1 the row is in use
    double t3tol;           // elimination tolerance (1e-8)
};
static_assert(offsetof(ZT3DESC, t3flags) == 16 && sizeof(ZT3DESC) == 32);

// The hypothesis of one effect.
struct ZT3L {
    ZDESREC* t3ldesign;     // the design record
    int32_t t3lnrow;        // number of rows R
    int32_t pad_;
    double* t3lrows;        // R rows of n doubles, in the order of the design columns they came
                            // from; null when R x n is 0
};

struct ZELIMCB;

// An effect entry of the elimination record: its column accessor and its model effect.
struct ZELIMEFF {
    int32_t (*cols)(ZELIMEFF* entry, int32_t selector);   // 0: column count, 1: first column
    ZMEFF* meff;                                           // the model effect
};

// Thread request of the elimination: thread count, row threshold, force flag; the rest is the
// work area of the elimination service.
struct ZELIMTHR {
    int32_t nthreads;       // threads (CPUCOUNT)
    int32_t minrows;        // row threshold (300)
    uint8_t force;          // run threaded below the threshold
    uint8_t pad_[7];
    uint8_t work[112];      // work area of the elimination service
};

// The elimination record handed to zcolelim.
struct ZELIMCB {
    int32_t* (*flagacc)(ZELIMCB* rec);                    // the row flags
    double (*tolacc)(ZELIMCB* rec);                       // the tolerance
    ZT3DESC* desc;                                        // the Type 3 descriptor
    double** rows;                                        // n row pointers (null when n is 0)
    ZELIMEFF* effs;                                       // one entry per model effect
    int32_t (*desacc)(ZELIMCB* rec, int32_t selector);    // 0: model effects, 1: n, other 0
    int32_t (*nointacc)(ZELIMCB* rec, int32_t selector);  // 2: 1 without intercept, other 0
    int32_t (*relacc)(ZELIMCB* rec, int32_t i, int32_t j);   // relation of effects i and j
    ZDESREC* design;                                      // the design record
    ZELIMTHR* thr;                                        // thread request, or null
};

// The Type 3 hypothesis rows of model effect k (kind 3). The result and its rows come from
// allocator a; a failed allocation ends the step with 1016 and gives null.
ZT3L* ztype3l(int32_t kind, int32_t k, ZT3DESC* t, ZALLOC* a);
// The relation of model effects i and j of the record's design (computed afresh).
int32_t zeffrel(ZELIMCB* rec, int32_t i, int32_t j);
