// lsqpush's objects: creation and the destroy slot.
#include "pushdown/frame/pushframe.h"
#include "pushdown/lsqpush/lsqpush.h"

// The destroy slot.
static int lsqpushfree(LSQPUSHOBJ* o) {
    if (!o) return 0;
    // Released first, while the object that holds its pointer still exists.
    if (o->pool2) poolDestroy(o->pool2);
    pushobjend(o->ext, &o->inst, o->pool);
    return 0;
}

LSQPUSHOBJ* lsqpushnew(void** ext, ZSQLCONN* conn) {
    VQPOOL* pool = pushpool();
    if (!pool) return nullptr;
    auto* o = static_cast<LSQPUSHOBJ*>(poolAlloc(pool, sizeof(LSQPUSHOBJ), VQPOOL_ZERO));
    if (o) {
        o->conn = conn;
        o->ext = ext;
        o->pool = pool;
        o->parm = static_cast<PUSHPARMLS*>(poolAlloc(pool, sizeof(PUSHPARMLS), VQPOOL_ZERO));
        // Stays null when the parameter block could not be allocated, so one test of inst covers
        // both.
        o->inst = o->parm ? pushqwnew(ext, conn) : nullptr;
    }
    if (o && o->inst) {
        o->lsqpushlev = &lsqpushlev;
        o->lsqpushrun = &lsqpushrun;
        o->pushfree = &lsqpushfree;
        o->pool2 = pushpool();
        o->bufsize = LSQ_BUFFER;
        o->buffer = static_cast<uint8_t*>(poolAlloc(pool, LSQ_BUFFER, VQPOOL_ZERO));
        // lsqpushlev reads this again after opening the session, when the server's order is known.
        o->byteorder = o->inst->stmt->byteorder;
        if (o->pool2 && o->buffer) {
            // Registered only when complete; the failure path below therefore frees the parts
            // directly and does not call pushobjend.
            pushobjborn(ext);
            return o;
        }
        if (o->pool2) poolDestroy(o->pool2);
        qwFree(&o->inst);
    }
    // Also releases o itself, so pool2 and the instance must be gone by now.
    poolDestroy(pool);
    return nullptr;
}

