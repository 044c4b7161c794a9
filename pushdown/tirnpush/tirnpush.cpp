// tirnpush: the extension's exports, its objects and their run (tirnpush.h).
#include "pushdown/tirnpush/tirnpush.h"

#include <cstring>

#include "frame/support/vercon.h"
#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "pushdown/frame/pushframe.h"
#include "pushdown/frame/pushquery.h"
#include "pushdown/tirnpush/tirninfo.h"
#include "pushdown/tirnpush/tirnquery.h"
#include "zav/image.h"

namespace {

constexpr int kSlots = 15;

// The destroy slot: one live object less, the instance and the object's pool go.
int tirnpushfree(TIRNPUSHOBJ* o) {
    if (!o) return 0;
    pushobjend(o->ext, &o->inst, o->pool);
    return 0;
}

// The presence flags of the variable table's list (only ever set).
void tirnpushflags(TIRNPUSHOBJ* o) {
    for (const ZVARNODE* v = o->mdesc->vartab->first; v; v = v->next) {
        if (v->role == ZVR_INPUT || v->role == ZVR_TARGET) {
            if (v->levelkind == ZVL_INTERVAL) o->flags[TF_NUMERIC] = 1;
            if (v->levelkind == ZVL_CLASS) {
                if (v->valuekind == 0) o->flags[TF_CHARACTER] = 1;
                if (v->valuekind == 1) o->flags[TF_NUMERIC] = 1;
                if (v->flagword & 1) o->flags[TF_FORMATTED] = 1;
            }
        } else if (v->role == ZVR_WEIGHT) {
            o->flags[TF_WEIGHT] = 1;
        } else if (v->role == ZVR_FREQ) {
            o->flags[TF_FREQ] = 1;
        }
    }
}

// One run: the blob uploaded and read, the query run, zav_tblob let go. A blob that cannot be
// built or uploaded fails the run: the query would otherwise read what an earlier run left.
int tirnpushexec(TIRNPUSHOBJ* o) {
    if (!o || !o->inst) return 1;
    QWINST* q = o->inst;
    if (pushopen(q, o->mdesc, o->conn, o->openreq, "tirnpush")) return 1;
    tirnpushflags(o);
    if (o->row) poolFree(o->pool, o->row);
    o->row = static_cast<TIRNROW*>(poolAlloc(o->pool, sizeof(TIRNROW), VQPOOL_ZERO));
    if (!o->row) return pushfail(q, "tirnpush is out of memory.");
    int rc = tirnpushinfo(o) || tirnpushqry(o) ? 1 : 0;
    // zav_tblob goes on every path, so that a failed query leaves nothing to a later run.
    if (dbsVolatile(q->stmt, u"zav_tblob", 9)) rc = 1;
    return rc;
}

// The create slot: an object with its own pool and qrywright instance; null when one of them
// cannot be had.
TIRNPUSHOBJ* tirnpushnew(void** ext, ZSQLCONN* conn) {
    auto* o = pushobjnew<TIRNPUSHOBJ>(ext, conn);
    if (!o) return nullptr;
    o->exec = tirnpushexec;
    o->free = tirnpushfree;
    o->where = nullptr;
    o->wherelen = 0;
    pushobjborn(ext);
    return o;
}

}  // namespace

// The factory: the extension object with the create routine in slot 14.
extern "C" __attribute__((visibility("default"))) void** tirnpush(void*, VQJOURNAL* sink) {
    return pushextnew(sink, kSlots, TIRNPUSH_EXT_NEW, reinterpret_cast<void*>(&tirnpushnew), PUSH_NOQRYWRIGHT);
}

extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    const ZVERCON v = zmakevercon("tirnpush", "EXTENSION TIRNPUSH in-database summary statistics");
    std::memcpy(record, &v, sizeof v);
}
