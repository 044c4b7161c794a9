/*
 * Turns 16-bit message formats and message codes into log lines in the session encoding, and wraps
 * host calls for options, debug switches, memory and task waits. The message writers share one
 * path: writeMessage formats the text, zsestxt transcodes it, and the result goes to the log, or
 * to the journal when no session text could be made. The code reaches the host through zav_host
 * and zav_toolkit, so zmodentry must have set both before these functions are called.
 */
#include "frame/support/messages.h"

#include <cstdarg>
#include <cstring>

#include "frame/support/modglobals.h"
#include "frame/support/textutil.h"

namespace {

constexpr int kStackUnits = 100;    // message texts are first formatted into this many units
constexpr int kAttempts = 5;        // transcoding attempts

VQJOURNAL* global() { return zav_toolkit->vqJnlGlobal; }
ZALLOC* general() { return zav_host->galloc; }

// How a message is formatted: from a 16-bit format, or from a message code.
struct Source {
    const char16_t* fmt;   // null: by code
    int fmtlen;
    int code;
};

int formatInto(const Source& s, char16_t* buf, int cap, int* needed, va_list ap) {
    VQJOURNAL* j = global();
    // Code 0 without a format also takes this route, with a null format and a length of 1, instead
    // of the look-up by code.
    if (s.fmt || s.code == 0) return j->ops->jnlVFormat(j, s.fmt, s.fmt ? s.fmtlen : 1, buf, cap, needed, ap);
    return j->ops->jnlVMsg2(j, s.code, buf, cap, needed, ap);
}

// The sequence every message writer follows; errline: a nonzero code writes an error line.
int writeMessage(const Source& src, bool errline, va_list ap) {
    char16_t local[kStackUnits];
    char16_t* buf = local;
    int needed = kStackUnits;
    va_list ap2;
    // The first formatting pass uses up ap, and a va_list cannot be read twice, so the second pass
    // for a long message needs its own copy.
    va_copy(ap2, ap);
    int st = formatInto(src, local, kStackUnits, &needed, ap);
    int len = needed;
    // A message of 250 units does not fit the 100-unit local buffer, so a block of 500 bytes is
    // taken and the text is formatted again.
    if (needed > kStackUnits) {
        auto* big = static_cast<char16_t*>(xmalloc(general(), (size_t)needed * 2, 0x2000));
        if (!big) {
            xerrset((int64_t)needed * 2);
            // Without the block the message still goes out, cut to what the local buffer holds.
            len = kStackUnits;
        } else {
            buf = big;
            st = formatInto(src, big, needed, &len, ap2);
            // The steps below read len units from a block of needed units, so a larger length from
            // the second pass is cut.
            if (len > needed) len = needed;
        }
    }
    va_end(ap2);
    if (st != 0) {
        jnlStatus(global(), JNL_WARNING, st);
        // A failed format is reported, yet its text is still written, limited to 100 units.
        if (len > kStackUnits) len = kStackUnits;
    }

    char* text = nullptr;
    int textlen = 0;
    int rc = zsestxt(buf, len, general(), &text, &textlen);
    if (rc == 0 || rc == 4) {
        if (errline) {
            xlinesel(ztaskhandle(), -1);
            xputf("%1z");
            xlinesel(ztaskhandle(), 0);
        }
        xlogtxt(ztaskhandle(), text, textlen);
    } else {
        // The text could not be transcoded: the journal gets it, its level from its code.
        const char16_t* t = buf;
        int n = len;
        int sev = JNL_TEXT;
        // A text starting with "%2z" gets JNL_WARNING, and the three units of the marker are
        // dropped so that they do not show in the journal.
        if (n >= 3 && t[0] == u'%' && t[2] == u'z' && t[1] >= u'1' && t[1] <= u'3') {
            sev = t[1] == u'1' ? JNL_ERROR : t[1] == u'2' ? JNL_WARNING : JNL_NOTE;
            t += 3;
            n -= 3;
        }
        // An error line outranks the marker; a text shorter than three units stays at JNL_TEXT.
        if (errline && len >= 3) sev = JNL_ERROR;
        // The text travels as an argument: a '%' in it is not a directive.
        if (jnlMsg(global(), sev, u"%.*S", 0, n, t) != 0) {
            // The caller otherwise gets the code from zsestxt; 1012 replaces it when the journal
            // call fails as well.
            jnlStatus(global(), JNL_ERROR, rc);
            rc = 1012;
        }
    }
    if (buf != local) xmfree(general(), buf, (int64_t)needed * 2, 0);
    if (text) xmfree(general(), text, -1, 4);
    return rc;
}

void noteMemory() {
    uint64_t bytes = 0;
    if (zumemavail(&bytes, 0, 0, 0) == 0) xlogf("%3zAt least %g bytes of memory are available.", (double)bytes);
    else xlogf("%3zCannot determine how much memory is available.");
}

}  // namespace

int zmsgtxt(const char16_t* fmt, ...) {
    int n = fmt ? (int)zuwlen(fmt) : 0;
    if (n == 0) return 0;
    va_list ap;
    va_start(ap, fmt);
    int rc = writeMessage({fmt, n, 0}, false, ap);
    va_end(ap);
    return rc;
}

int zmsgnum(int code, ...) {
    if (code == 0) return 0;
    va_list ap;
    va_start(ap, code);
    int rc = writeMessage({nullptr, 0, code}, false, ap);
    va_end(ap);
    return rc;
}

int zmsgnumx(int code, ...) {
    va_list ap;
    va_start(ap, code);
    // Code 0 is passed on here, unlike in zmsgnum, but gets no error line.
    int rc = writeMessage({nullptr, 0, code}, code != 0, ap);
    va_end(ap);
    return rc;
}

void zmsgmem(int code, ...) {
    va_list ap;
    va_start(ap, code);
    writeMessage({nullptr, 0, code}, code != 0, ap);
    va_end(ap);
    // The result of the message is ignored, so the memory note follows even when the message could
    // not be written.
    noteMemory();
}

// Starts with one byte per unit and adapts: a block that is too small doubles the capacity, and a
// first success that does not fill its block is repeated in one of the exact size. Ten units that
// need 14 bytes go through capacities 10, 20 and 14. Growing and refitting share the kAttempts
// passes. On failure out stays null and outlen 0.
int zsestxt(const char16_t* text, int len, ZALLOC* a, char** out, int* outlen) {
    *out = nullptr;
    *outlen = 0;
    if (len < 0) len = text ? (int)zuwlen(text) : 0;
    // What the messages show of the text: at most 100 characters and "..." when cut.
    int shown = len < 100 ? len : 100;
    const char* more = len > 100 ? "..." : "";
    struct {
        int32_t one = 1;
        int32_t w = 0;
        int64_t a = 0, b = 0;
    } state;
    VQSES* ses = zav_toolkit->ses;
    int64_t cap = len;
    int result = 0;
    bool tightened = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // A capacity of 0 still asks for one byte, so an empty text does not lead to a request for
        // zero bytes.
        auto* dest = static_cast<char*>(xmalloc(a, (size_t)(cap > 0 ? cap : 1), 0x2004));
        if (!dest) {
            jnlStatus(global(), JNL_ERROR, (int)0x83BFC191, len, (int)cap, shown, shown, text, more);
            return 1016;
        }
        int64_t got = 0;
        int st = sesTranscode(ses, text, (int64_t)len * 2, dest, cap, &got, &state);
        if (st == VQ_TOOSMALL) {
            xmfree(a, dest, -1, 4);
            cap *= 2;
            // Doubling 0 would never grow the block.
            if (cap == 0) cap = 1;
            continue;
        }
        if (st == 0 || st == VQ_SUBST) {
            if (st == VQ_SUBST) {
                jnlStatus(global(), JNL_WARNING, st);
                result = 4;
            }
            // The flag allows one refit only; a later success is returned even if its size differs
            // again.
            if (!tightened && got != cap) {
                // Once more into a block of exactly the text's size.
                xmfree(a, dest, -1, 4);
                cap = got;
                tightened = true;
                continue;
            }
            *out = dest;
            *outlen = (int)got;
            return result;
        }
        xmfree(a, dest, -1, 4);
        if (st == VQ_BADCHAR) {
            jnlStatus(global(), JNL_ERROR, st, len);
            return 1012;
        }
        jnlStatus(global(), JNL_NOTE, (int)0x83BFC192, shown, shown, text, more);
        jnlStatus(global(), JNL_NOTE, st);
        return 9999;
    }
    jnlStatus(global(), JNL_ERROR, (int)0x83BFC190, kAttempts + 1, len, shown, shown, text, more);
    return 1012;
}

// The cast through uint32_t stops sign extension: a size of -1 asks for 4294967295 bytes, not for
// a 64-bit value with all bits set.
void* zpalloc(ZALLOC* a, int32_t size, int32_t flags) { return xmalloc(a, (size_t)(uint32_t)size, (uint32_t)flags); }
int zpfree(ZALLOC* a, void* block, int64_t size, int32_t flags) {
    xmfree(a, block, size, (uint32_t)flags);
    return 0;
}
int zfreeobj(ZALLOC* a, void* block, int64_t size) {
    xmfree(a, block, size, 4);
    return 0;
}
int64_t zstrlen(const char* text) { return text ? (int64_t)std::strlen(text) : 0; }

void zrcchk(int status) {
    xrcmsg(0, status);
    // The first mask keeps bits 11 to 21 and ignores those above, so 0x1F835 is accepted: its low
    // eleven bits are 53. It has been reported by then, but leaves the step code alone.
    if ((status & 0x3FF800) == 0x1F800 && (status & 0x7FF) == 53) return;
    xsteprc(120, 0);
}

int zsysoptc(int number, char* field, int32_t width, const char* deflt) {
    // A width of -9 gives a capacity of 8 and keeps the ninth byte for the terminator.
    int cap = width >= 0 ? width : -width - 1;
    int len = cap;
    int st = xoptget(nullptr, number, field, &len, ztaskhandle());
    if (st != 0) xrcmsg(0, st);
    // A positive status is reported but the value read is kept; only a negative one leads to the
    // default.
    if (st >= 0) {
        if (width < 0) field[len] = 0;
        return len;
    }
    // Refused: the default, and its length (the read's leftover length means nothing).
    int dlen = deflt ? (int)std::strlen(deflt) : 0;
    zumovpad(deflt, (uint32_t)dlen, field, width);
    return dlen < cap ? dlen : cap;
}

double zsysoptn(int number, double deflt) {
    double v = 0;
    int st = xoptnum(nullptr, number, &v, ztaskhandle());
    if (st != 0) xrcmsg(0, st);
    return st < 0 ? deflt : v;
}

// Splits the option text at blanks and compares each item with name, ignoring case. The last match
// decides: for the name abc, "abc=5 abc" gives 1 and "abc abc=0" gives 0.
int64_t zdbgopt(const char* name) {
    constexpr int kBuffer = 1024;
    char text[kBuffer];
    int n = kBuffer - 1;   // room for the terminator
    // Stricter than zsysoptc: a positive status also ends the search with 0.
    if (xoptget(nullptr, 4163, text, &n, ztaskhandle()) != 0 || n <= 0) return 0;
    if (n > kBuffer - 1) n = kBuffer - 1;
    text[n] = 0;

    const uint8_t* up = zav_host->upcase;
    const uint8_t* cls = zav_host->chclass;
    auto blank = [&](char c) { return (cls[(unsigned char)c] & ZCH_BLANK) != 0; };
    auto namechar = [&](char c) { return (cls[(unsigned char)c] & (ZCH_UPPER | ZCH_LOWER | ZCH_DIGIT)) != 0 || c == '_'; };

    if (*name == '-') {
        ++name;
        while (*name && blank(*name)) ++name;
    }
    int64_t result = 0;
    int i = 0;
    while (true) {
        while (i < n && blank(text[i])) ++i;
        if (i >= n) break;
        int k = i;
        const char* p = name;
        while (k < n && *p && !blank(*p) && !blank(text[k]) && up[(unsigned char)text[k]] == up[(unsigned char)*p]) {
            ++k;
            ++p;
        }
        bool nameEnded = !*p || blank(*p);
        bool match = false;
        if (k < n && text[k] == '*') {
            // A star accepts whatever is left of the name, so "ab*" matches abc and a lone "*"
            // matches as well. A name character right after the star voids the match.
            match = !(k + 1 < n && namechar(text[k + 1]));
            if (match) ++k;
        } else if (nameEnded) {
            // Both sides must end together: "abcd" in the text does not switch on abc, while
            // "abc=5" does.
            match = !(k < n && namechar(text[k]));
        }
        if (match) {
            result = 1;
            if (k < n && text[k] == '=') {
                int used = 0;
                int64_t value = 0;
                // A value that cannot be read leaves the result at 1, as if no "=" had been given.
                if (xdbgval(text + k + 1, n - k - 1, 0, &used, &value) == 0) result = value;
                k += 1 + used;
            }
        }
        while (k < n && !blank(text[k])) ++k;
        i = k;
    }
    if (result) {
        xlinesel(ztaskhandle(), -1);
        xlineset(nullptr, 28, 1);
        xlinesel(ztaskhandle(), 0);
    }
    return result;
}

int zuobjmsg(VQJOURNAL* j, int severity, const char16_t* fmt, int len, ...) {
    va_list ap;
    va_start(ap, len);
    int r = j->ops->jnlVMsg(j, severity, fmt, len, ap);
    va_end(ap);
    return r;
}

int zuobjmsg2(VQJOURNAL* j, int code, char16_t* buf, int cap, int* needed, ...) {
    va_list ap;
    va_start(ap, needed);
    int r = j->ops->jnlVMsg2(j, code, buf, cap, needed, ap);
    va_end(ap);
    return r;
}

void zuobjrc(VQJOURNAL* j, int severity, int code, ...) {
    va_list ap;
    va_start(ap, code);
    j->ops->jnlVStatus(j, severity, code, ap);
    va_end(ap);
}

void zutkmsg(void* obj, const char16_t* fmt, int len, char16_t* out, int cap, int* outlen, ...) {
    VQTOOLKIT* tk = zav_toolkit;
    struct {
        void* obj;
        // The record lives on this stack frame, so its address is good only until the formatter
        // returns.
        void* zero;
    } rec = {obj, nullptr};
    va_list ap;
    va_start(ap, outlen);
    tk->ops->vqVFormatText(tk, &rec, fmt, len, out, cap, outlen, 0, ap);
    va_end(ap);
}

uint32_t zuqstat() {
    // The status of the query is not passed on; a call that writes nothing yields 0.
    uint32_t w = 0;
    vqSysInfo(zav_toolkit, 33, &w, 0x11000000);
    return w;
}

int zumemavail(uint64_t* out, int32_t selector, uint64_t lo, uint64_t hi) {
    struct {
        double bytes = 0;
        int32_t selector = 0;
    } answer;
    answer.selector = selector;
    int st = vqSysInfo(zav_toolkit, 46, &answer, 0x11000000);
    double count = answer.bytes;
    // A bound of 0 means no bound. With lo 1000 and hi 5000, a count of 8000 becomes 5000 and one
    // of 400 becomes 0. The output is written even when the query fails.
    if (hi && count > (double)hi) count = (double)hi;
    if (lo && count < (double)lo) count = 0;
    *out = (uint64_t)count;
    return st;
}

int zuthrcall(VQTASK* task, int count, VQEVENT** events, int* index, uint8_t alertable, int32_t timeout) {
    // A null task, or the toolkit passed in its place, stands for the current task, or the main
    // task if there is no current one.
    if (!task || static_cast<void*>(task) == static_cast<void*>(zav_toolkit)) {
        task = vqTaskCurrent(zav_toolkit);
        if (!task) task = vqTaskMain(zav_toolkit);
    }
    if (!task) return VQ_STOPPED;
    return taskWait(task, count, events, index, alertable, timeout);
}
