// The fields of a design's variables in the host's block read (zlvblkopen).
#include "design/lvblkrec.h"

#include "design/desctx.h"
#include "frame/support/messages.h"
#include "zav/calls.h"

namespace {

// Whether a design variable is in the data set with a value the records hold as the threads take
// it: a number of 8 bytes (the only length the host stores; any other goes through the host's
// reader), or (when text is allowed) a character value.
bool storedValue(const ZDESVAR* v, bool text) {
    const ZVARDESC* d = v ? v->vdesc : nullptr;
    if (!d || d->number < 1 || d->length < 1) return false;
    return d->type == ZVT_NUM ? d->length == 8 : text;
}

}  // namespace

bool zlvblkopen(ZDATASET* ds, const ZDESREC* d, int32_t wanted, ZBLKREQ* req, ZLVBLKREC* f) {
    if (!ds || wanted < 1 || zdbgopt("zlvnoblock") > 0) return false;
    for (int32_t i = 0; i < d->nclass; ++i)
        if (!storedValue(&d->classv[i], true)) return false;
    for (int32_t j = 0; j < d->ncontv; ++j)
        if (!storedValue(&d->contv[j], false)) return false;
    if (d->freqv && !storedValue(d->freqv, false)) return false;
    int32_t ok = 0;
    if (xoinfo(ds, ZOI_BLOCKOK, &ok) != 0 || ok == 0) return false;
    *req = ZBLKREQ{};
    req->flags = 0x20;
    req->wanted = wanted;
    if (xoblkopen(ds, req) != 0) return false;
    auto field = [&](const ZDESVAR* v) { return ZLVFIELD{req->offsets[v->vdesc->number], v->vdesc->length}; };
    f->reclen = req->reclen;
    f->freq = d->freqv ? field(d->freqv) : ZLVFIELD{-1, 0};
    f->cls.clear();
    f->numeric.clear();
    f->cont.clear();
    for (int32_t i = 0; i < d->nclass; ++i) {
        f->cls.push_back(field(&d->classv[i]));
        f->numeric.push_back(d->classv[i].vdesc->type == ZVT_NUM ? 1 : 0);
    }
    for (int32_t j = 0; j < d->ncontv; ++j) f->cont.push_back(field(&d->contv[j]));
    return true;
}
