/*
 * Walks a chain of hash tables and calls the first entry whose code matches; a table without
 * buckets is passed over, not treated as the end.
 */
#include "frame/support/dispatch.h"

int32_t zudispatch(ZOUTOBJ* obj, ZOUTHTAB* table, int32_t code, int32_t count, OUTITEM* items) {
    ZOUTHTAB* t = table ? table : (obj ? obj->handlers : nullptr);
    for (; t; t = t->next) {
        if (!t->buckets) continue;
        for (ZOUTENTRY* e = t->buckets[(uint32_t)code & t->mask]; e; e = e->next)
            if (e->code == code) return e->handler.routine(obj, e->ctx, (int64_t)e->handler.arg, count, items);
    }
    return ZST_NOHANDLER;
}
