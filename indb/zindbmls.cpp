// The likelihood fit's training pass in the database (lsqpush beside korvapush).
#include "indb/zindbmls.h"

#include <numeric>
#include <vector>

#include "design/desrec.h"
#include "frame/state/zstate.h"
#include "indb/zindbls.h"
#include "indb/zindbset.h"
#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "indb/zsqluse.h"
#include "pushdown/lsqpush/lsqpush.h"

namespace {

constexpr int kLsqCreate = 14;   // the create slot of lsqpush's extension
using PUSHNEW = void* (*)(void** ext, ZSQLCONN* conn);

// The context's lsqpush object, loaded and made on first use: null when it cannot be had.
LSQPUSHOBJ* lsqObject(ZINDB* c) {
    if (c->lsqobj) return static_cast<LSQPUSHOBJ*>(c->lsqobj);
    if (!c->lsqext) c->lsqext = vqExtensionLoad(ztoolkit(), u"lsqpush", 7, nullptr);
    if (!c->lsqext || !c->conn) return nullptr;
    auto create = reinterpret_cast<PUSHNEW>(c->lsqext[kLsqCreate]);
    auto* o = create ? static_cast<LSQPUSHOBJ*>(create(c->lsqext, c->conn)) : nullptr;
    if (!o) return nullptr;
    o->notelevel = zsqlnote();
    o->where = c->where;
    o->wherelen = c->wherelen;
    c->lsqobj = o;
    return o;
}

}  // namespace

int zindbmlsums(ZSTATE* st, ZINDBMLSUMS* s) {
    auto* c = static_cast<ZINDB*>(st->indb);
    if (!c || !st->target || st->target->nlev < 2) return -1;
    LSQPUSHOBJ* o = lsqObject(c);
    if (!o || !o->lsqpushlev || !o->lsqpushrun) return -1;
    // The target's levels in the design's order: the database's level index is the design's.
    std::vector<int32_t> order((size_t)st->target->nlev);
    std::iota(order.begin(), order.end(), 0);
    ZMDESC* md = zindbdesc(st, c->pool, order.data(), (int32_t)order.size());
    if (!md) return -1;
    o->parm->matrix = s->matrix;
    o->matrixcols = s->ncols;
    o->ranges = s->ranges;
    o->inst->mdesc = md;
    o->inst->table = c->table;
    o->inst->tablelen = c->tablelen;
    int rc = o->lsqpushlev(o);
    if (rc == 0 && o->entries != s->nvals) {
        xlogf("%1z INDB: The database's rows hold %d values; the model's have %d.", (int)o->entries, (int)s->nvals);
        rc = 1;
    }
    if (rc == 0) rc = o->lsqpushrun(o);
    zindblog(o, 1);
    o->inst->mdesc = nullptr;
    o->ranges = nullptr;
    if (rc != 0) return 1;
    const PUSHPARMLS* p = o->parm;
    if (p->n != s->ncols) {
        xlogf("%1z INDB: The database returned crossproducts of %d columns; the model has %d.", (int)p->n, (int)s->ncols);
        return 1;
    }
    for (int k = 0; k < 4; ++k) s->total[k] = p->total[k];
    return 0;
}
