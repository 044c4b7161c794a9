// The reasons journal: why the database is not used, one numbered message per reason.
#include <cstdarg>
#include <cstring>

#include "frame/support/capture.h"
#include "frame/support/messages.h"
#include "indb/zsqluse.h"

namespace {

constexpr int64_t kCapacity = 1000;

// Make the journal and the buffer on first use; false when they cannot be made.
bool ready(ZSQLWHY* w) {
    if (w->journal && w->buffer) return true;
    if (!w->toolkit) w->toolkit = ztoolkit();
    if (!w->journal) w->journal = vqJnlCreate(w->toolkit, 0);
    if (!w->journal) {
        zmsgtxt(u"%1zFailed to create journal in zsqlwhy");
        return false;
    }
    w->buffer = static_cast<char16_t*>(xmalloc(zav_host->galloc, (size_t)kCapacity * sizeof(char16_t), 0x2000));
    if (!w->buffer) {
        w->capacity = 0;
        zmsgtxt(u"%1zNot enough memory to allocate message buffer in zsqlwhy");
        return false;
    }
    w->capacity = kCapacity;
    return true;
}

// Number the reason into the buffer; false on failure.
bool start(ZSQLWHY* w) {
    if (!ready(w)) return false;
    ++w->count;
    int needed = 0;
    jnlFormat(w->journal, u"   %i) %m", -1, w->buffer, (int)w->capacity, &needed, w->count);
    w->used = needed < w->capacity ? needed : w->capacity - 1;
    return true;
}

// Add the buffer as one message of the journal.
int finish(ZSQLWHY* w, int needed) {
    w->used += needed < w->capacity - w->used ? needed : w->capacity - w->used - 1;
    if (w->used < 0) w->used = 0;
    return jnlMsg(w->journal, 0, u"%.*S", -1, (int)w->used, w->buffer) == 0 ? 0 : 1;
}

}  // namespace

// Record a reason given as a format text.
int zsqlwhy(ZSQLWHY* w, const char16_t* fmt, ...) {
    if (!w || !start(w)) return 1;
    va_list ap;
    va_start(ap, fmt);
    int needed = 0;
    w->journal->ops->jnlVFormat(w->journal, fmt, -1, w->buffer + w->used, (int)(w->capacity - w->used), &needed, ap);
    va_end(ap);
    return finish(w, needed);
}

// Record a reason given as a status code.
int zsqlwhys(ZSQLWHY* w, int code, ...) {
    if (!w || !start(w)) return 1;
    va_list ap;
    va_start(ap, code);
    int needed = 0;
    w->journal->ops->jnlVMsg2(w->journal, code, w->buffer + w->used, (int)(w->capacity - w->used), &needed, ap);
    va_end(ap);
    return finish(w, needed);
}

// Write the reasons to the log.
void zsqlwhylog(ZSQLWHY* w) {
    if (w && w->journal) zulogcall(nullptr, w->journal, ZULOG_LEVEL);
}

// Free the journal and the buffer.
void zsqlwhyfree(ZSQLWHY* w) {
    if (!w) return;
    if (w->journal) jnlFree(w->journal);
    if (w->buffer) xmfree(zav_host->galloc, w->buffer, -1, 0);
    w->journal = nullptr;
    w->buffer = nullptr;
    w->used = w->capacity = 0;
}
