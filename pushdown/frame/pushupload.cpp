// The upload of an information blob into a volatile table of the session, from which the
// database's functions read it.
#include <string>

#include "frame/support/textutil.h"
#include "pushdown/frame/pushframe.h"

// Sends a blob to the database as a parameter fed during execution. pushupload creates the table,
// prepares the insert, binds key and blob, executes, and then runs the read statement. The bytes
// come from the feed callback, by default pushfeed, which keeps its progress in the PUSHFEEDCTX on
// pushupload's stack.
int pushfeed(int64_t token, void* ctx, const void** data, int64_t* length) {
    auto* f = static_cast<PUSHFEEDCTX*>(ctx);
    if (token != f->token) {
        f->token = token;
        f->done = 0;
    }
    if (f->done >= f->size) return 2;
    *data = static_cast<const uint8_t*>(f->blob) + f->done;
    *length = f->size - f->done;
    f->done = f->size;
    return 0;
}

// Run a text of the object's own (mode 0).
static int runText(QWINST* q, const char16_t* text) {
    return dbsExecText(q->stmt, QWM_RUN, &text) == 0 && dbsComplete(q->stmt) == 0 ? 0 : 1;
}

int pushupload(QWINST* q, const PUSHUPLOAD& u, const void* blob, int64_t size, QWFEEDFN feed) {
    if (!blob || size <= 0 || size > u.capacity)
        return pushfail(q, "The information for the database is " + std::to_string(size) + " bytes; its table holds at most " +
                               std::to_string(u.capacity) + ".");
    if (runText(q, u.create)) return 1;
    PUSHFEEDCTX f{};
    f.key = 1;
    // No parameter has the number -1, so it marks that nothing is being fed yet.
    f.token = -1;
    f.blob = blob;
    f.size = size;
    QWSTMT* s = q->stmt;
    const char16_t* ins = u.insert;
    if (dbsExecText(s, QWM_PREPARE, &ins) != 0) return 1;
    const int blobnum = u.keyfirst ? 2 : 1, keynum = u.keyfirst ? 1 : 2;
    QWBIND& b = s->bind[blobnum];
    b = QWBIND{};
    b.number = blobnum;
    b.buftype = QWB_BINARY;
    b.sqltype = QWS_LONGVARBINARY;
    // This is the parameter's number in pointer form, not an address to read from.
    b.buffer = reinterpret_cast<void*>((intptr_t)blobnum);
    QWBIND& k = s->bind[keynum];
    k = QWBIND{};
    k.number = keynum;
    k.buftype = QWB_INTPARAM;
    k.sqltype = QWS_INTEGER;
    k.buffer = &f.key;
    k.length = 4;
    s->feedfn = feed ? feed : &pushfeed;
    s->ctx = &f;
    const int rc = dbsExecBound(s);
    // f dies with this call while the statement lives on, so both pointers are cleared before rc
    // is tested.
    s->feedfn = nullptr;
    s->ctx = nullptr;
    if (rc != 0 || runText(q, u.read)) return 1;
    if (u.table && dbsVolatile(s, u.table, zuwlen(u.table)) != 0) return 1;
    return 0;
}
