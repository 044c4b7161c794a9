// The coded-observation store of the training pass.
#include "frame/bygroup/codedstore.h"

#include <cstring>

#include "frame/state/zstate.h"
#include "frame/utilfile/ufsize.h"
#include "zav/calls.h"
#include "zav/calls_cat.h"

namespace {

// A status of the utility file reported; false when it is negative.
bool accepted(int rc) {
    if (rc != 0) xrcmsg(0, rc);
    // A positive status is reported but still counts as success.
    return rc >= 0;
}

// A new, zero-filled buffer for the next block.
bool newBlock(ZCODEDSTORE* cs) {
    // Cleared first so that a failed request leaves no buffer and zcsput then refuses records.
    cs->buf = nullptr;
    void* buf = nullptr;
    if (!accepted(xcbget(cs->file, cs->ntaken + 1, ZCB_NEW, &buf)) || !buf) return false;
    cs->buf = buf;
    cs->fill = 0;
    return true;
}

}  // namespace

bool zcsopen(ZSTATE* st, ZCODEDSTORE* cs, int32_t ncls, int32_t ncont) {
    *cs = ZCODEDSTORE{};
    cs->ncls = ncls;
    cs->ncont = ncont;
    // With 3 classes and 2 continuous variables: 12 + 16 + 8 = 36 bytes.
    cs->reclen = 4 * ncls + 8 * ncont + 8;
    int32_t size = 0, n = 0;
    ZUFOPT req = zufrequest(st, cs->reclen, &size, &n);
    cs->file = zufopts(&req);
    if (!cs->file) return false;
    // Rounds down: a 4096-byte buffer of 36-byte records holds 113, the last 28 bytes unused.
    cs->perblk = size / cs->reclen;
    if (cs->perblk < 1 || !newBlock(cs)) {
        zcsclose(cs);
        return false;
    }
    return true;
}

bool zcsput(ZCODEDSTORE* cs, const int32_t* lev, const double* cont, double freq) {
    if (!cs->buf || cs->fill == cs->perblk) return false;
    auto* vals = static_cast<double*>(cs->buf) + (int64_t)cs->fill * (cs->ncont + 1);
    std::memcpy(vals, cont, sizeof(double) * (size_t)cs->ncont);
    vals[cs->ncont] = freq;
    // The offset uses perblk, not fill, so the indexes start at the same place in a part-filled
    // block: at double 339 for 113 records of 2 continuous values.
    auto* levs = reinterpret_cast<int32_t*>(static_cast<double*>(cs->buf) + (int64_t)cs->perblk * (cs->ncont + 1)) +
                 (int64_t)cs->fill * cs->ncls;
    std::memcpy(levs, lev, sizeof(int32_t) * (size_t)cs->ncls);
    ++cs->fill;
    ++cs->nrecs;
    return true;
}

bool zcstake(ZCODEDSTORE* cs, int64_t* b, ZCODEDBLK* blk) {
    *b = ++cs->ntaken;
    blk->vals = static_cast<const double*>(cs->buf);
    blk->levs = reinterpret_cast<const int32_t*>(blk->vals + (int64_t)cs->perblk * (cs->ncont + 1));
    blk->count = cs->fill;
    cs->lastn = cs->fill;
    // On failure *b and *blk are already set, and the taken block still needs zcswrite to release
    // it.
    return newBlock(cs);
}

bool zcswrite(ZCODEDSTORE* cs, int64_t b) {
    const bool ok = accepted(xcbput(cs->file, b));
    // Released even when the write failed, so the caller must be done with the block's records.
    xcbrel(cs->file, b);
    if (ok) cs->nblocks = b;
    return ok;
}

void zcsclose(ZCODEDSTORE* cs) {
    if (cs->file) xcbclose(cs->file);
    *cs = ZCODEDSTORE{};
}
