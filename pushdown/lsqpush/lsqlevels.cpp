// lsqpush's levels slot: the layout of the model's terms (LSQLEVELS) uploaded into zav_olsInfo.
//
// LSQLEVELS: 16 int32 header words (0: the entries T + 1, 1: the caller word, the rest zero),
// then per term in term order its entry (kind 7: the variable's level count; kinds 10 and 11:
// -1; any other kind: 0) and -1 last for the target. 64 + 4(T + 1) bytes. A class target adds
// its level count before the last entry (T + 2 entries).
#include <cstring>

#include "indb/zmdesc.h"
#include "pushdown/frame/pushframe.h"
#include "pushdown/lsqpush/lsqpush.h"

// The feed callback of the upload: the blob in the object's buffer.
int lsqpushfeed(int64_t token, void* ctx, const void** data, int64_t* length) { return pushfeed(token, ctx, data, length); }

const ZVARNODE* lsqclasstarget(const ZMDESC* d) {
    const ZVARTAB* v = d->vartab;
    if (!v || v->ninttgt > 0 || v->nclasstgt != 1 || !v->classtgt) return nullptr;
    const ZVARNODE* t = v->classtgt[0];
    return t && t->stats && t->stats->nlevels >= 2 ? t : nullptr;
}

int lsqpushlev(LSQPUSHOBJ* o) {
    QWINST* q = o->inst;
    if (qwOpen(q, 1) != 0) return 1;
    o->byteorder = q->stmt->byteorder;   // the server's, known once the session is open
    const ZMDESC* d = q->mdesc;
    const ZVARNODE* ct = d ? lsqclasstarget(d) : nullptr;
    if (!d || !d->vartab || (d->vartab->ninttgt < 1 && !ct)) return pushfail(q, "The model has no interval target.");
    int32_t t = 0;
    for (const ZMDTERM* m = d->first; m; m = m->next) ++t;
    const int32_t extra = ct ? 1 : 0;
    const int64_t size = 64 + 4 * (int64_t)(t + extra + 1);
    if (size > o->bufsize)
        return pushfail(q, "The layout of " + std::to_string(t) + " terms does not fit its " + std::to_string(o->bufsize) +
                               "-byte buffer.");
    std::memset(o->buffer, 0, 64);
    auto* entry = reinterpret_cast<int32_t*>(o->buffer + 64);
    int32_t i = 0;
    for (const ZMDTERM* m = d->first; m; m = m->next, ++i) {
        int32_t e = 0;
        if (m->kind == ZMT_CLASS1) {
            const ZVARNODE* v = m->members ? m->members[0] : nullptr;
            if (!v || !v->stats) return pushfail(q, "A class term of the model has no level statistics.");
            e = v->stats->nlevels;
        } else if (m->kind == ZMT_INT1 || m->kind == ZMT_INTS) {
            e = -1;
        }
        entry[i] = e;
    }
    if (ct) entry[t] = ct->stats->nlevels;
    entry[t + extra] = -1;
    t += extra;
    o->entries = t + 1;
    o->blobsize = (int32_t)size;
    auto* head = reinterpret_cast<int32_t*>(o->buffer);
    head[0] = o->entries;
    head[1] = o->callerword;
    if (o->byteorder) {
        pushswap(&head[0], 4);
        pushswap(&head[1], 4);
        for (int32_t k = 0; k <= t; ++k) pushswap(&entry[k], 4);
    }
    PUSHUPLOAD u{};
    u.create = u"create volatile table zav_olsInfo (\"weights\" Blob(60000), \"idd\" integer not null) primary "
               u"Index(idd) on commit preserve rows;";
    u.insert = u"insert into zav_olsInfo values(?,?);";
    u.read = u"sel zav_buildvars(\"weights\",1) from zav_olsInfo where idd=1;";
    u.table = u"zav_olsInfo";
    u.keyfirst = 0;
    u.capacity = 60000;
    return pushupload(q, u, o->buffer, size, &lsqpushfeed);
}
