// korvapush: the library's exports, its push-down object's life and its count slot.
#include "pushdown/korvapush/korvapush.h"

#include <cstring>

#include "frame/support/vercon.h"
#include "pushdown/frame/pushframe.h"
#include "pushdown/korvapush/korterms.h"

namespace {

constexpr int kSlots = 14;   // the extension object's slots

int noop(KORPUSHOBJ*) { return 0; }

}  // namespace

// The factory.
extern "C" __attribute__((visibility("default"))) void** korvapush(void*, VQJOURNAL* sink) {
    // The cast drops the signature, so the compiler will not notice if korvapushnew's parameters
    // stop matching its caller's.
    return pushextnew(sink, kSlots, PUSHEXT_KORVANEW, reinterpret_cast<void*>(&korvapushnew), PUSH_NOQRYWRIGHT);
}

// The version record.
extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    const ZVERCON v = zmakevercon("korvapush", "EXTENSION KORVAPUSH in-database logistic regression");
    // The caller's record must have room for a whole ZVERCON.
    std::memcpy(record, &v, sizeof v);
}

// The object, its parameter block and both buffers live in one pool, so destroying that pool
// releases them together. The instance and the query pool need their own release.
KORPUSHOBJ* korvapushnew(void** ext, ZSQLCONN* conn) {
    VQPOOL* pool = pushpool();
    if (!pool) return nullptr;
    auto* obj = static_cast<KORPUSHOBJ*>(poolAlloc(pool, sizeof(KORPUSHOBJ), VQPOOL_ZERO));
    if (obj) {
        obj->pool = pool;
        obj->conn = conn;
        obj->ext = ext;
        obj->parm = static_cast<KORPUSHPARM*>(poolAlloc(pool, sizeof(KORPUSHPARM), VQPOOL_ZERO));
        // A failed parameter block leaves inst null, so the test below covers both failures.
        obj->inst = obj->parm ? pushqwnew(ext, conn) : nullptr;
    }
    if (!obj || !obj->inst) {
        poolDestroy(pool);
        return nullptr;
    }
    obj->prep = korvapushprep;
    obj->noop = noop;
    obj->count = korvapushcount;
    obj->f = korvapushf;
    obj->fg = korvapushfg;
    obj->fgh = korvapushfgh;
    obj->destroy = korvapushfree;
    obj->qpool = pushpool();
    obj->blob = static_cast<uint8_t*>(poolAlloc(pool, KORPUSH_BUFFER, VQPOOL_ZERO));
    obj->res = static_cast<uint8_t*>(poolAlloc(pool, KORPUSH_BUFFER, VQPOOL_ZERO));
    obj->bufsize = KORPUSH_BUFFER;
    // A first value only: korvapushprep reads the byte order again once the session is open.
    obj->swap = obj->inst->stmt ? obj->inst->stmt->byteorder : 0;
    if (!obj->qpool || !obj->blob || !obj->res || !obj->inst->stmt) {
        if (obj->qpool) poolDestroy(obj->qpool);
        // The instance goes before the pool, because the pointer to it is stored in the pool's
        // memory.
        qwFree(&obj->inst);
        poolDestroy(pool);
        return nullptr;
    }
    // Comes last, so that a failed creation is never registered and needs no pushobjend.
    pushobjborn(ext);
    return obj;
}

// The destroy slot: the query's pool, then the frame's end of an object (the count, the
// instance, the own pool that holds the object).
int korvapushfree(KORPUSHOBJ* obj) {
    if (!obj) return 0;
    if (obj->qpool) poolDestroy(obj->qpool);
    obj->qpool = nullptr;
    // The object lies in this pool, so nothing may read obj after this call.
    pushobjend(obj->ext, &obj->inst, obj->pool);
    return 0;
}

// Must run before korvapushprep, which refuses a fixedsize that does not match p. For p = 10,
// parmbytes is 80 and fixedsize 144. A failed count leaves the earlier sizes in place.
int korvapushcount(KORPUSHOBJ* obj) {
    const ZMDESC* d = obj->inst->mdesc;
    int32_t r = 0, p = 0;
    if (korvacount(d, obj->modelkind, obj->termstatus, &r, &p) != 0)
        return pushfail(obj->inst, "The parameters of the model cannot be counted for the database.");
    obj->parm->nresp = r;
    obj->parm->p = p;
    obj->headsize = 64;
    obj->parmbytes = 8 * (int64_t)p;
    obj->fixedsize = 64 + 8 * (int64_t)p;
    return 0;
}
