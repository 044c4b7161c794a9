// Where a design's variables lie in the stored records of the host's threaded block read, and the
// screening of one such record, shared by the threaded levelize pass and the threaded cell count.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "design/lvutil.h"
#include "frame/support/textutil.h"
#include "zav/rt_data.h"

struct ZDATASET;
struct ZDESREC;

// Where a design variable's stored value lies in a record.
struct ZLVFIELD {
    int32_t off;            // byte offset in the record (-1: no variable)
    int32_t len;            // stored length
};

// The fields of a design's variables in the block read's records.
struct ZLVBLKREC {
    int32_t reclen = 0;                 // record length
    ZLVFIELD freq{-1, 0};               // the frequency (off -1: none)
    std::vector<ZLVFIELD> cls;          // per class variable
    std::vector<uint8_t> numeric;       // per class variable: 1 numeric, 0 character
    std::vector<ZLVFIELD> cont;         // per continuous variable
};

// Open the threaded block read of ds (of its BY group) for the variables of design d, asking for
// `wanted` threads: true with *req open (the caller runs and ends it) and *f filled; false when
// the data set or one of the variables cannot be read in blocks (nothing open: the caller reads
// through the host's reader). The debug switch zlvnoblock=1 answers false (tests of both paths).
bool zlvblkopen(ZDATASET* ds, const ZDESREC* d, int32_t wanted, ZBLKREQ* req, ZLVBLKREC* f);

// The stored number of a field.
inline double zlvblknum(const char* rec, const ZLVFIELD& f) {
    double v;
    std::memcpy(&v, rec + f.off, 8);
    return v;
}

// Whether a record takes part: no class value missing or blank, no continuous value missing.
inline bool zlvblkwhole(const ZLVBLKREC& f, const char* rec) {
    for (size_t i = 0; i < f.cls.size(); ++i) {
        const ZLVFIELD& c = f.cls[i];
        if (f.numeric[i] ? zlvmiss(zlvblknum(rec, c)) : zulentrim(rec + c.off, c.len) == 0) return false;
    }
    for (const ZLVFIELD& c : f.cont)
        if (zlvmiss(zlvblknum(rec, c))) return false;
    return true;
}
