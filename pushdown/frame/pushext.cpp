// The extension object of a push-down library: its pool and slots, qrywright, the count of
// live objects, the host's queries and destroy call; and the library's vqextent export.
#include "pushdown/frame/pushframe.h"

#include <cstring>

#include "frame/support/messages.h"

VQTOOLKIT* push_toolkit = nullptr;

// Keep the toolkit (the loader calls this before the factory).
extern "C" __attribute__((visibility("default"))) int vqextent(VQTOOLKIT* tk) {
    push_toolkit = tk;
    return 0;
}

// Make the extension object.
void** pushextnew(VQJOURNAL* sink, int nslots, int createslot, void* create, int nolib) {
    if (!push_toolkit || nslots <= PUSHEXT_SINK || createslot >= nslots) return nullptr;
    VQPOOLSPEC spec{};
    spec.flags = 0x80000000;
    VQPOOL* pool = vqPoolCreate(push_toolkit, &spec, nullptr, "WORKPOOL");
    if (!pool) return nullptr;
    auto** ext = static_cast<void**>(poolAlloc(pool, sizeof(void*) * (size_t)nslots, VQPOOL_ZERO));
    if (!ext) {
        poolDestroy(pool);
        return nullptr;
    }
    ext[PUSHEXT_INFO] = reinterpret_cast<void*>(&pushinfo);
    ext[PUSHEXT_VER] = reinterpret_cast<void*>(&pushver);
    ext[PUSHEXT_FREE] = reinterpret_cast<void*>(&pushextfree);
    ext[PUSHEXT_QRYWRIGHT] = vqExtensionLoad(push_toolkit, u"qrywright", 9, sink);
    if (!ext[PUSHEXT_QRYWRIGHT]) {
        if (sink) zuobjrc(sink, JNL_ERROR, nolib);
        poolDestroy(pool);
        return nullptr;
    }
    ext[PUSHEXT_POOL] = pool;
    ext[PUSHEXT_COUNT] = nullptr;
    ext[createslot] = create;
    ext[PUSHEXT_SINK] = sink;
    return ext;
}

// The live objects of an extension.
static int32_t& liveCount(void** ext) { return *reinterpret_cast<int32_t*>(&ext[PUSHEXT_COUNT]); }

int pushextrelease(void** ext, int alive) {
    if (!ext) return 0;
    auto* sink = static_cast<VQJOURNAL*>(ext[PUSHEXT_SINK]);
    if (liveCount(ext) > 0 && sink) zuobjrc(sink, JNL_ERROR, alive);
    // qrywright goes with the extension unless objects still alive hold instances of it.
    if (liveCount(ext) <= 0) vqExtensionUnload(static_cast<void**>(ext[PUSHEXT_QRYWRIGHT]));
    poolDestroy(static_cast<VQPOOL*>(ext[PUSHEXT_POOL]));
    return 0;
}

int pushextfree(void** ext) { return pushextrelease(ext, PUSH_ALIVE); }

int pushinfo(void**, int64_t* a, int64_t* b, int64_t* c) {
    *a = 4;
    *b = 1;
    *c = 1;
    return 0;
}

int pushver(void**, int64_t* a, int64_t* b, int64_t* c) {
    *a = 1;
    *b = 0;
    *c = 0;
    return 0;
}

// A pool of an object's own.
VQPOOL* pushpool() {
    VQPOOLSPEC spec{};
    spec.flags = 0x80000000;
    return push_toolkit ? vqPoolCreate(push_toolkit, &spec, nullptr, "WORKPOOL") : nullptr;
}

// The object's instance through qrywright's slot 14.
QWINST* pushqwnew(void** ext, ZSQLCONN* conn) {
    auto** qw = ext ? static_cast<void**>(ext[PUSHEXT_QRYWRIGHT]) : nullptr;
    auto make = qw ? reinterpret_cast<QWNEWFN>(qw[QW_EXT_NEW]) : nullptr;
    return make ? make(qw, conn) : nullptr;
}

void pushobjborn(void** ext) {
    if (ext) ++liveCount(ext);
}

void pushobjend(void** ext, QWINST** inst, VQPOOL* pool) {
    if (ext) --liveCount(ext);
    qwFree(inst);
    if (pool) poolDestroy(pool);
}

void pushquiet(QWINST* q, int32_t notelevel) { q->quiet = (notelevel & 4) ? 0 : 1; }

int pushfail(QWINST* q, std::string_view reason) {
    VQJOURNAL* j = q && q->stmt ? q->stmt->jnl[0] : nullptr;
    if (j) {
        std::u16string w = u"INDB: ";   // the tag a log writer may turn into the line's level
        w.append(reason.begin(), reason.end());   // our own reasons are ASCII
        jnlMsg(j, JNL_ERROR, u"%.*S", 0, (int)w.size(), w.c_str());
    }
    return 1;
}
