// The open, finish, run, bind and fetch of an extension's query (pushquery.h).
#include "pushdown/frame/pushquery.h"

#include <string>

#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "pushdown/frame/pushframe.h"

// Runs the SQL an extension writes through its instance. pushopen attaches the model description
// and, if needed, the connection's table, then calls qwOpen; once the text is written, pushquery
// finishes it, executes it and fetches the rows through the caller's callback.
int pushopen(QWINST* q, ZMDESC* d, const ZSQLCONN* conn, uint8_t openreq, std::string_view who) {
    if (!d || !d->vartab) return pushfail(q, std::string(who) + " was given no model description.");
    q->mdesc = d;
    if ((!q->table || q->tablelen <= 0) && conn && conn->table && conn->tablelen > 0) {
        q->table = conn->table;
        q->tablelen = conn->tablelen;
    }
    return qwOpen(q, openreq) ? 1 : 0;
}

int pushquery(QWINST* q, int mode, std::span<const PUSHCOL> cols, QWROWFN rowfn, void* ctx, std::string_view who) {
    const std::string nomem = std::string(who) + " is out of memory.";
    if (cols.size() > (size_t)QW_MAXBIND) return pushfail(q, "A query binds at most " + std::to_string(QW_MAXBIND) + " columns.");
    VQPOOL* pool = pushpool();
    if (!pool) return pushfail(q, nomem);
    const char16_t* text = qwFinish(q, pool);
    int rc = 1;
    if (!text) {
        pushfail(q, nomem);
    } else if (dbsExecText(q->stmt, mode, &text) == 0) {
        QWSTMT* s = q->stmt;
        // Bind numbers start at 1, so cols[0] goes to bind[1].
        for (size_t i = 0; i < cols.size(); ++i)
            s->bind[i + 1] = QWBIND{(int32_t)i + 1, cols[i].buftype, cols[i].sqltype, {}, cols[i].buffer, cols[i].length};
        s->rowfn = rowfn;
        s->ctx = ctx;
        rc = dbsFetchAll(s) ? 1 : 0;
        // Cleared even after a failed fetch, because the statement stays with the instance and
        // must not keep the caller's context.
        s->rowfn = nullptr;
        s->ctx = nullptr;
    }
    poolDestroy(pool);
    return rc;
}
