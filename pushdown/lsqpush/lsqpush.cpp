// lsqpush: the extension's exports and the life of its objects.
#include "pushdown/lsqpush/lsqpush.h"

#include <cstring>

#include "pushdown/frame/pushframe.h"
#include "zav/image.h"

int lsqpushlev(LSQPUSHOBJ* o);
int lsqpushrun(LSQPUSHOBJ* o);

// The destroy slot.
static int lsqpushfree(LSQPUSHOBJ* o) {
    if (!o) return 0;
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
        o->inst = o->parm ? pushqwnew(ext, conn) : nullptr;
    }
    if (o && o->inst) {
        o->lsqpushlev = &lsqpushlev;
        o->lsqpushrun = &lsqpushrun;
        o->pushfree = &lsqpushfree;
        o->pool2 = pushpool();
        o->bufsize = LSQ_BUFFER;
        o->buffer = static_cast<uint8_t*>(poolAlloc(pool, LSQ_BUFFER, VQPOOL_ZERO));
        o->byteorder = o->inst->stmt->byteorder;
        if (o->pool2 && o->buffer) {
            pushobjborn(ext);
            return o;
        }
        if (o->pool2) poolDestroy(o->pool2);
        qwFree(&o->inst);
    }
    poolDestroy(pool);
    return nullptr;
}

namespace {

const ZVERCON kVercon = {"1.0.0", "main", "", 0, "zav", "lsqpush", "zav", "", "", "version", "::", "",
                         "ZAV_VERSION_HOTFIX_NUMBER=                                       ",
                         "LSQPUSH least-squares crossproducts in the database",
                         "VERCON_IMAGE_DESCRIPTION=                                        ",
                         "x86_64-linux-gnu", {}};

}  // namespace

// The factory.
extern "C" __attribute__((visibility("default"))) void** lsqpush(void*, VQJOURNAL* sink) {
    return pushextnew(sink, 15, PUSHEXT_NEW, reinterpret_cast<void*>(&lsqpushnew), PUSH_NOQRYWRIGHT);
}

extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    std::memcpy(record, &kVercon, sizeof kVercon);
}
