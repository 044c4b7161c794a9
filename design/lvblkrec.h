// Where a design's variables lie in the stored records of the host's threaded block read, and the
// screening of one such record, shared by the threaded levelize pass and the threaded cell count.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "design/lvtypes.h"
#include "design/lvutil.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"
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

// Run the open block read req with items (one per granted thread, each with its thread record
// `rec` and its first failure `rc`: 1 no memory, else stopped) through pass, whose first member
// is the ZBLKCTX that names the worker; then end the read and set the block's record count.
// 0 done; -1 a thread failed: each failed item's thread record posts its status, as a buffer
// thread does, so that the release reports it, and the block's failure message is set.
template <class Pass, class Item>
int32_t zlvblkrun(ZBLKREQ* req, Pass* pass, std::vector<Item>& items, ZLVTHRB* b) {
    std::vector<void*> itemp;
    for (Item& it : items) itemp.push_back(&it);
    pass->blk.items = itemp.data();
    const int st = xoblkrun(req, pass);
    xoblkend(req);
    b->nrec = req->nrecs;
    if (st == 0) return 0;
    int status = VQ_STOPPED;
    for (Item& it : items)
        if (it.rc) {
            eventPost(it.rec->post, it.rc == 1 ? VQ_NOMEM : VQ_STOPPED);
            if (it.rc == 1) status = VQ_NOMEM;
        }
    b->failmsg = status == VQ_NOMEM ? 56 : 55;
    return -1;
}
