#include "binning/morven_loghandler.h"

#include <cstdarg>

#include "binning/morven_lines.h"
#include "zav/calls.h"

namespace {

constexpr int kStackChars = 1024;   // 16-bit characters formatted on the stack
constexpr int kStackBytes = 2048;   // converted bytes printed from the stack

ProcLogHandler* cleanUp(ProcLogHandler* h) {
    if (h->journal) jnlFree(h->journal);
    xmfree(zav_host->alloc, h, 0, 4);
    return nullptr;
}

// Format the message into buf (capacity cap characters), growing into an allocated buffer at
// most twice. format is called with a fresh copy of the arguments each time. On return *text
// is the text and *len its length; *owned is the allocated buffer to free (or null).
template <class Format>
int formatText(Format format, char16_t* buf, char16_t** text, int* len, char16_t** owned) {
    int cap = kStackChars;
    char16_t* out = buf;
    *owned = nullptr;
    for (int attempt = 1;; ++attempt) {
        int needed = 0;
        int st = format(out, cap, &needed);
        bool tooSmall = st == MORVEN_LOG_TOOSMALL || st == VQ_TOOSMALL || (st == 0 && needed > cap);
        if (st == 0 && !tooSmall) {
            *text = out;
            *len = needed;
            return 0;
        }
        if (*owned) {
            xmfree(zav_host->alloc, *owned, -1, 4);
            *owned = nullptr;
        }
        if (!tooSmall) return st;
        if (attempt >= 3) return MORVEN_LOG_TOOSMALL;
        *owned = static_cast<char16_t*>(xmalloc(zav_host->alloc, (size_t)needed * 2, 0x3004));
        if (!*owned) {
            xerrset(0);
            return VQ_NOMEM;
        }
        out = *owned;
        cap = needed;
    }
}

// Convert the formatted text to the session encoding and print it at the level mapped from
// KALDERA's level.
int printText(int level, const char16_t* text, int len) {
    VQTOOLKIT* tk = ztoolkit();
    VQNLS* nls = tk->nls;
    VQSES* ses = tk->ses;
    const int64_t bytes = (int64_t)len * 2;

    VQCONV* conv = nls->ops->nlsConverter(nls, ses->encoding);
    if (!conv) return VQ_BADARG;
    int64_t size = 0;
    int st = nls->ops->nlsTranscode(nls, 25, text, bytes, conv, &size, nullptr, 0);
    nls->ops->nlsConvFree(nls, conv);
    if (st) return st;

    char local[kStackBytes];
    char* out = local;
    int64_t cap = kStackBytes;
    char* owned = nullptr;
    if (size > kStackBytes) {
        owned = static_cast<char*>(xmalloc(zav_host->alloc, (size_t)size, 0x3004));
        if (!owned) {
            xerrset(0);
            return VQ_NOMEM;
        }
        out = owned;
        cap = size;
    }
    int64_t outlen = 0;
    st = sesTranscode(ses, text, bytes, out, cap, &outlen, nullptr);
    if (st == 0 || st == VQ_BADCHAR || st == VQ_SUBST) {
        const int n = (int)outlen;
        switch (level) {
        case 1: case 100: case 101: morVen_Log("%*z%*s", -3, n, out); break;
        case 2: morVen_Log("%*z%*s", 3, n, out); break;
        case 3: morVen_Log("%*z%*s", 2, n, out); break;
        case 4: morVen_Log("%*z%*s", 1, n, out); break;
        default: morVen_Log("%*s", n, out); break;
        }
        st = 0;
    }
    if (owned) xmfree(zav_host->alloc, owned, -1, 4);
    return st;
}

// Sync the log, format the message (format is called with a buffer, its capacity and &needed)
// and print it at the level.
template <class Format>
int formatAndPrint(int level, Format format) {
    xlogsync();
    char16_t buf[kStackChars];
    char16_t *text = nullptr, *owned = nullptr;
    int len = 0;
    int st = formatText(format, buf, &text, &len, &owned);
    if (st) return st;
    st = printText(level, text, len);
    if (owned) xmfree(zav_host->alloc, owned, -1, 4);
    return st;
}

}  // namespace

ProcLogHandler* KLDR_CreateProcLogHandler() {
    auto* h = static_cast<ProcLogHandler*>(xmalloc(zav_host->alloc, sizeof(ProcLogHandler), 0x3004));
    if (!h) {
        xerrset(0);
        return nullptr;
    }
    h->journal = nullptr;
    h->logobj = xlclog(0);
    if (!h->logobj) return cleanUp(h);
    h->journal = vqJnlCreate(ztoolkit(), 0);
    if (!h->journal) return cleanUp(h);
    h->logMsg = &morVen_LogMsg;
    h->logMsgEx = &morVen_LogMsgEx;
    h->logQuery = &morVen_LogQuery;
    h->reserved = nullptr;
    h->hook0 = nullptr;
    h->hook1 = nullptr;
    return h;
}

void KLDR_DestroyProcLogHandler(ProcLogHandler* h) {
    if (h) cleanUp(h);
}

int morVen_LogMsg(KLDR_LOGHANDLER* hh, int level, int id, va_list ap) {
    auto* h = reinterpret_cast<ProcLogHandler*>(hh);
    if (h->hook0) {
        va_list c;
        va_copy(c, ap);
        int r = h->hook0(hh, level, id, c);
        va_end(c);
        if (r != MORVEN_HOOK_PASS) return r;
    }
    return formatAndPrint(level, [&](char16_t* out, int cap, int* needed) {
        va_list c;
        va_copy(c, ap);
        int r = h->journal->ops->jnlVMsg2(h->journal, id, out, cap, needed, c);
        va_end(c);
        return r;
    });
}

int morVen_LogMsgEx(KLDR_LOGHANDLER* hh, int level, const char16_t* a, int64_t b, va_list ap) {
    auto* h = reinterpret_cast<ProcLogHandler*>(hh);
    if (h->hook1) {
        va_list c;
        va_copy(c, ap);
        int r = h->hook1(hh, level, a, b, c);
        va_end(c);
        if (r != MORVEN_HOOK_PASS) return r;
    }
    return formatAndPrint(level, [&](char16_t* out, int cap, int* needed) {
        va_list c;
        va_copy(c, ap);
        int r = h->journal->ops->jnlVFormat(h->journal, a, (int)b, out, cap, needed, c);
        va_end(c);
        return r;
    });
}

int morVen_LogQuery(KLDR_LOGHANDLER* hh, int code) {
    auto* h = reinterpret_cast<ProcLogHandler*>(hh);
    // The host's tasks carry no kind, so no calling task counts as the procedure's own one:
    // the log is synchronised every time.
    int64_t value = 1;
    int st = jnlQuery(h->journal, code, &value);
    xlogsync();
    return st;
}
