// The internal-error report: a lead text and the formatted detail written to a journal.
#include <cstdarg>

#include "codegen/stdize.h"
#include "frame/support/messages.h"
#include "frame/support/modglobals.h"
#include "zav/toolkit.h"

namespace {

constexpr int kFirstUnits = 100;               // the detail is first formatted into this many units
constexpr int kPoolFailed = (int)0x82FFC80C;   // status: a pool could not be created

}  // namespace

int ztkj(VQJOURNAL* j, const char16_t* fmt, ...) {
    if (!j) j = zav_toolkit->vqJnlGlobal;
    // The lead goes out before any formatting, so it is attempted even when the detail later
    // fails; a failed write is reported and the detail still follows.
    if (zuobjmsg(j, JNL_ERROR,
                 u"A bug in Zav was encountered. Please include the following information if you "
                 u"contact Technical Support.",
                 0) != 0)
        zuobjrc(j, JNL_ERROR, VQ_NOMEM);
    int fmtlen = 0;
    while (fmt && fmt[fmtlen]) ++fmtlen;
    if (fmtlen == 0) return 0;

    char16_t local[kFirstUnits];
    char16_t* text = local;
    int needed = 0;
    va_list ap;
    va_start(ap, fmt);
    // The first formatting pass uses up ap, so a second pass into a larger buffer needs its own
    // copy.
    va_list ap2;
    va_copy(ap2, ap);
    int st = j->ops->jnlVFormat(j, fmt, fmtlen, local, kFirstUnits, &needed, ap);
    int len = needed;
    VQPOOL* pool = nullptr;
    if (st == 0 && needed > kFirstUnits) {
        VQPOOLSPEC spec{};
        pool = vqPoolCreate(zav_toolkit, &spec, j, " for ztkj");
        if (!pool) {
            zuobjrc(j, JNL_ERROR, kPoolFailed, " in ztkj");
            st = VQ_NOMEM;
        } else {
            // Twice the reported need, at two bytes a unit: needed = 150 gives room for 300 units,
            // or 600 bytes.
            auto* big = static_cast<char16_t*>(poolAlloc(pool, (size_t)needed * 2 * 2, 0));
            if (!big) {
                st = VQ_NOMEM;
            } else {
                int again = 0;
                st = j->ops->jnlVFormat(j, fmt, fmtlen, big, needed * 2, &again, ap2);
                text = big;
                len = again < needed * 2 ? again : needed * 2;
            }
        }
    }
    va_end(ap2);
    va_end(ap);
    // On any failure the detail falls back to the local buffer, cut to at most 100 units, instead
    // of being dropped.
    if (st != 0) {
        zuobjrc(j, JNL_WARNING, st);
        text = local;
        if (len > kFirstUnits) len = kFirstUnits;
    }
    if (len > kFirstUnits && text == local) len = kFirstUnits;

    int severity = JNL_TEXT;
    // The prefix is looked for in the formatted text, so an argument can supply it: "%2zDisk"
    // becomes a warning reading "Disk", with len going from 7 to 4.
    if (len >= 3 && text[0] == u'%' && text[2] == u'z' && text[1] >= u'1' && text[1] <= u'3') {
        severity = text[1] == u'1' ? JNL_ERROR : text[1] == u'2' ? JNL_WARNING : JNL_NOTE;
        text += 3;
        len -= 3;
    }
    // The detail travels as an argument: a '%' in it is not a directive.
    int rc = zuobjmsg(j, severity, u"%.*S", 0, len, text);
    if (rc != 0) zuobjrc(j, JNL_ERROR, rc);
    // text may point into the pool, so the pool has to outlive the write above.
    if (pool) poolDestroy(pool);
    return rc;
}
