// peltopush: the extension's exports, its objects, the level layout and the result rows.
//
// PELLEVELS: 16 int32 header words (0 the number b of terms, 1 the caller word, 2 the size
// 64 + 4b), then one int32 entry per term of the model description in term order. With the
// byte-order flag set, the three header words and every entry but -1 travel byte-reversed.
#include "pushdown/peltopush/peltopush.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "frame/support/vercon.h"
#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "pushdown/frame/pushframe.h"
#include "pushdown/peltopush/peltorun.h"
#include "zav/image.h"

namespace {

constexpr int kSlots = 15;

int peltopushfree(PELPUSHOBJ* o) {
    if (!o) return 0;
    if (o->pool2) poolDestroy(o->pool2);
    pushobjend(o->ext, &o->inst, o->pool);
    return 0;
}

void put32(uint8_t* p, int32_t v, bool swap) {
    std::memcpy(p, &v, 4);
    if (swap) pushswap(p, 4);
}

// The levels slot: the entries of the terms from the caller's offsets and flags, uploaded.
int peltopushlev(PELPUSHOBJ* o, int32_t c, int32_t total, const int32_t* offsets, const char* flags) {
    if (!o || !o->inst) return 1;
    QWINST* q = o->inst;
    if (qwOpen(q, 1)) return 1;
    const ZMDESC* d = q->mdesc;
    if (!d) return pushfail(q, "peltopush was given no model description.");
    int32_t b = 0;
    for (const ZMDTERM* t = d->first; t; t = t->next) ++b;
    const int64_t size = 64 + 4 * (int64_t)b;
    if (size > o->bufsize)
        return pushfail(q, "The level layout of " + std::to_string(b) + " terms is " + std::to_string(size) +
                               " bytes; the buffer holds " + std::to_string(o->bufsize) + ".");
    if (c > 1 && !offsets) return pushfail(q, "peltopush was given no level offsets.");
    std::memset(o->buffer, 0, (size_t)size);
    const bool swap = o->byteorder != 0;
    for (int32_t k = 0; k < b; ++k) {
        const int32_t i = k + 1;
        int32_t e = -1;
        if (i < c - 1) e = offsets[i + 1] - offsets[i];
        else if (i == c - 1) e = total - offsets[i];
        if (e != -1 && flags && flags[i] == 'A') e = -e;
        put32(o->buffer + 64 + 4 * k, e, swap && e != -1);
    }
    o->nterms = b;
    o->blobsize = (int32_t)size;
    put32(o->buffer, b, swap);
    put32(o->buffer + 4, o->callerword, swap);
    put32(o->buffer + 8, (int32_t)size, swap);
    PUSHUPLOAD u{};
    u.create = u"create volatile table zav_pelInfo (\"id\" integer not null, \"levels\" Blob(60000) ) primary "
               u"Index(id) on commit preserve rows;";
    u.insert = u"insert into zav_pelInfo values(?,?);";
    u.read = u"sel zav_buildqmvars(\"levels\",1) from zav_pelInfo where id=1;";
    u.table = u"zav_pelInfo";
    u.keyfirst = 1;
    u.capacity = 60000;
    return pushupload(q, u, o->buffer, size, nullptr);
}

// The create slot.
PELPUSHOBJ* peltopushnew(void** ext, ZSQLCONN* conn) {
    auto* o = pushobjnew<PELPUSHOBJ>(ext, conn);
    if (!o) return nullptr;
    o->buffer = static_cast<uint8_t*>(poolAlloc(o->pool, PELTOPUSH_BUFFER, VQPOOL_ZERO));
    if (!o->buffer) {
        qwFree(&o->inst);
        poolDestroy(o->pool);
        return nullptr;
    }
    o->bufsize = PELTOPUSH_BUFFER;
    o->pool2 = pushpool();
    o->byteorder = o->inst->stmt ? o->inst->stmt->byteorder : 0;
    o->lev = peltopushlev;
    o->run = peltopushrun;
    o->free = peltopushfree;
    pushobjborn(ext);
    return o;
}

// The host's destroy call of peltopush (its own message code for objects left alive).
int peltopushextfree(void** ext) { return pushextrelease(ext, PEL_ALIVE); }

}  // namespace

// The row callback: the totals, the extremes of the target and the crossproducts.
int peltopushrow(void* ctx, int64_t) {
    auto* o = static_cast<PELPUSHOBJ*>(ctx);
    QWINST* q = o->inst;
    PUSHROW r{};
    if (pushrowread(q, o->buffer, o->bufsize, o->byteorder, &r)) return 1;
    PUSHPARMLS& p = o->parm;
    switch (r.kind) {
    case 1:
        if (r.n < 4) return pushfail(q, "A totals row of zav_pelto holds fewer than 4 values.");
        for (int k = 0; k < 4; ++k) p.total[k] += pushrowd(r, k);
        return 0;
    case 2:
    case 4: {
        if (r.n < 1) return pushfail(q, "An extreme row of zav_pelto holds no value.");
        const double x = pushrowd(r, 0);
        double& cell = r.kind == 2 ? p.min : p.max;
        if (std::isnan(x) || std::isnan(cell) || (r.kind == 2 ? x < cell : x > cell)) cell = x;
        return 0;
    }
    case 32:
        if (!p.matrix) return pushfail(q, "peltopush was given no matrix.");
        return pushrowadd(q, r, p.matrix, p.packed);
    default:
        return pushfail(q, "A result row of zav_pelto has the unknown kind " + std::to_string(r.kind) + ".");
    }
}

// The factory: the extension object with the create routine in slot 14.
extern "C" __attribute__((visibility("default"))) void** peltopush(void*, VQJOURNAL* sink) {
    void** ext = pushextnew(sink, kSlots, PELTOPUSH_EXT_NEW, reinterpret_cast<void*>(&peltopushnew), PEL_NOQRYWRIGHT);
    if (ext) ext[PUSHEXT_FREE] = reinterpret_cast<void*>(&peltopushextfree);
    return ext;
}

extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    const ZVERCON v = zmakevercon("peltopush", "EXTENSION PELTOPUSH in-database variable-selection sums");
    std::memcpy(record, &v, sizeof v);
}
