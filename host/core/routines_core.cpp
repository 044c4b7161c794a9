// The core routine sub-table: log, messages, completion codes, options, callbacks, modules.
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

#include "host/core/blasthreads.h"
#include "host/core/catalog.h"
#include "host/core/format.h"
#include "host/core/lines.h"
#include "host/core/log.h"
#include "host/core/memory.h"
#include "host/core/modules.h"
#include "host/core/names.h"
#include "host/core/options.h"
#include "host/core/program.h"
#include "host/core/routines.h"
#include "host/core/step.h"
#include "host/core/sweep.h"
#include "host/core/vector.h"
#include "zav/rt_core.h"
#include "zav/avltree.h"
#include "zav/rt_mem.h"

namespace zavh {

namespace {

// Size of this thread's latest failed request: m_malloc and m_realloc set it when they get null,
// and a later success does not clear it. h_errset can overwrite it.
thread_local int64_t t_errsize = 0;

int h_vlogf(const char* fmt, va_list ap) {
    std::string t = vformat(fmt, ap);
    theLog().write(t);
    return 0;
}

int h_logf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = h_vlogf(fmt, ap);
    va_end(ap);
    return r;
}

// Writes the text as it stands, with no format expansion, behind whatever takePendingLog hands
// over. A null text returns before that call, so the pending part is left for the next line. A
// negative len means the text ends at its NUL.
int h_logtxt(void*, const char* text, int len) {
    if (!text) return 0;
    std::string line = takePendingLog();
    line.append(text, len < 0 ? std::strlen(text) : (size_t)len);
    theLog().write(line);
    return 0;
}

int h_msgn(int set, int number, ...) {
    va_list ap;
    va_start(ap, number);
    std::string t = formatMessage(set, number, ap);
    va_end(ap);
    theLog().write(t);
    return 0;
}

// A status code's text. The severity of a status comes from its top bits: 0x8... codes are
// errors unless the catalog text gives its own level code.
int h_rcmsg(int, int status) {
    if (status == 0) return 0;
    std::string t = codeText((uint32_t)status);
    // A text that already opens with a level mark (a percent sign, one character, then z) keeps
    // it. Otherwise the sign decides: 0x80000001 is negative as an int and gets %1z, while 5 gets
    // %3z.
    if (!(t.size() >= 3 && t[0] == '%' && t[2] == 'z')) t = (status < 0 ? "%1z" : "%3z") + t;
    theLog().write(t);
    return 0;
}

// Only logs and returns, so the caller has to stop by itself.
void h_bug(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string t = vformat(fmt, ap);
    va_end(ap);
    theLog().write("%1zInternal error: " + t);
}

int h_vsfmt(char* buf, int size, const char* fmt, va_list ap) {
    std::string t = vformat(fmt, ap);
    if (buf && size > 0) {
        // One byte is kept for the NUL: with size 10 and a 12-character text, 9 characters are
        // copied and 9 is returned. Unlike snprintf, the result is the length stored, not the
        // length needed; the full length comes back only when there is no buffer.
        size_t n = t.size() < (size_t)size - 1 ? t.size() : (size_t)size - 1;
        std::memcpy(buf, t.data(), n);
        buf[n] = 0;
        return (int)n;
    }
    return (int)t.size();
}

int h_sfmt(char* buf, int size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = h_vsfmt(buf, size, fmt, ap);
    va_end(ap);
    return r;
}

// xsteprc: a module that ends the step for want of memory (1016) gets the host's ERROR that says
// so (once per step), whether or not it wrote a message of its own.
int h_steprc(int code, int) {
    if (code == ZRC_NOMEM) raiseOutOfMemory();
    else raiseStepCode(code);
    return 0;
}
int h_stepget() { return stepCode(); }
int64_t h_errget() { return t_errsize; }
void h_errset(int64_t n) { t_errsize = n; }
void h_fpraise(int kind) { raiseFloatingPoint(kind); }

void h_procbeg(void*) { resetLineWriter(); }
int h_termcb(void (*cb)(void*), void* arg) {
    if (!cb || !inStep()) return -1;
    addTermCallback(cb, arg);
    return 0;
}
// The handle is the routine's own address, with nothing allocated, which is why h_release has
// nothing to free. A null routine is still stored in *out, but gives -1.
int h_mkcb(void* routine, void** out, void*, void*) {
    if (!out) return -1;
    *out = routine;
    return routine ? 0 : -1;
}
int h_release(void*) { return 0; }

// Wall-clock seconds since the epoch, which can jump when the system clock is set; h_thrclock
// instead counts the CPU time used by the calling thread.
double h_time() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}
double h_thrclock() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

// An unknown option and an empty one look alike here: null with length 0. The pointer returned is
// into the option's own string, so it holds only while that string is unchanged.
const char* h_optstr(const char* name, int* len) {
    const std::string* t = optionText(name ? name : "", 0);
    if (!t || t->empty()) {
        if (len) *len = 0;
        return nullptr;
    }
    if (len) *len = (int)t->size();
    return t->c_str();
}

int h_optnum(const char* name, int number, double* value, void*) {
    auto v = optionNumber(name ? name : "", number);
    if (!v) return ZST_NOTFOUND;
    if (value) *value = *v;
    return 0;
}

int h_optget(const char* name, int number, char* buf, int* len, void*) {
    const std::string* t = optionText(name ? name : "", number);
    if (!t) return ZST_NOTFOUND;
    if (!buf || !len) return ZST_BADARG;
    // *len carries the buffer's capacity in and the bytes copied out. Longer text is cut without
    // an error and no NUL is added: capacity 4 and "ABCDEF" give "ABCD" and 4.
    int cap = *len;
    int n = (int)t->size() < cap ? (int)t->size() : cap;
    if (n > 0) std::memcpy(buf, t->data(), (size_t)n);
    *len = n;
    return 0;
}

// Reads a decimal integer after leading blanks and an optional sign. *used counts those too, so "
// -12x" gives -12 with 5 used. Accumulation stops before another digit could overflow, leaving the
// remaining digits unread. Without a digit, *value is untouched.
int h_dbgval(const char* text, int len, int, int* used, int64_t* value) {
    int i = 0;
    while (i < len && text[i] == ' ') ++i;
    bool neg = false;
    if (i < len && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    int start = i;
    int64_t v = 0;
    while (i < len && text[i] >= '0' && text[i] <= '9' && v < (INT64_MAX - 9) / 10) v = v * 10 + (text[i++] - '0');
    if (i == start) {
        if (used) *used = 0;
        return -1;
    }
    if (used) *used = i;
    if (value) *value = neg ? -v : v;
    return 0;
}

// Null means the symbol is not defined; an empty value comes back as a non-null pointer with
// length 0, unlike in h_optstr.
const char* h_symget(const char* name, int namelen, int* len) {
    if (!name) return nullptr;
    const std::string* v = symbolValue(std::string_view(name, namelen < 0 ? std::strlen(name) : (size_t)namelen));
    if (!v) return nullptr;
    if (len) *len = (int)v->size();
    return v->c_str();
}
// Only its address matters: it gives callers a non-null context.
int g_symctx;
void* h_symctx() { return &g_symctx; }

void h_upcase(char* text, int len) {
    for (int i = 0; i < len; ++i) text[i] = (char)upcaseTable()[(unsigned char)text[i]];
}

// Case-blind comparisons for multi-byte sessions: UTF-8 texts compared by their upper-cased
// ASCII letters and raw bytes otherwise.
int h_mbicmp(const char* a, int la, const char* b, int lb) {
    // The result is 1 for equal and 0 for different, the reverse of memcmp. Trailing blanks count,
    // since lengths must match.
    if (la != lb) return 0;
    for (int i = 0; i < la; ++i)
        if (upcaseTable()[(unsigned char)a[i]] != upcaseTable()[(unsigned char)b[i]]) return 0;
    return 1;
}
// The sign gives the order and the magnitude the 1-based place of the first difference. The
// shorter text counts as padded with blanks: "AB" against "ab  " gives 0, against "abD" gives -3.
int h_mbcoll(const char* a, int la, const char* b, int lb, void*) {
    int n = la < lb ? la : lb;
    for (int i = 0; i < n; ++i) {
        int ca = upcaseTable()[(unsigned char)a[i]], cb = upcaseTable()[(unsigned char)b[i]];
        if (ca != cb) return ca < cb ? -(i + 1) : i + 1;
    }
    const char* t = la > lb ? a : b;
    for (int i = n; i < (la > lb ? la : lb); ++i)
        if (t[i] != ' ') return ((unsigned char)t[i] > ' ') == (la > lb) ? i + 1 : -(i + 1);
    return 0;
}

// Returns the previous mode so that a caller can restore it. The value is shared by all threads.
int h_setmode(int mode) {
    static int current = 0;
    int old = current;
    current = mode;
    return old;
}

int h_submit(const char* text, int64_t len, int flags) {
    if (!text) return ZST_BADARG;
    // The text is copied, so the caller may reuse its buffer at once. Bit 0 of flags makes the
    // program quiet.
    submitProgram(std::string(text, len < 0 ? std::strlen(text) : (size_t)len), (flags & 1) != 0);
    return 0;
}

// Filled by position, so the order must match the fields of ZRTCORE. Swapping neighbours of one
// type, such as h_time and h_thrclock, would still compile.
ZRTCORE g_core = {
    h_logf, h_vlogf, h_logtxt, h_msgn, h_rcmsg, h_bug, h_sfmt, h_vsfmt, h_steprc, h_stepget,
    h_errget, h_errset, h_fpraise, h_procbeg, h_termcb, h_mkcb, h_release, h_time, h_thrclock,
    h_optstr, h_optnum, h_optget, h_dbgval, h_symget, h_symctx, h_upcase, h_mbicmp, h_mbcoll,
    loadHostModule, hostModuleEntry, freeHostModule, h_setmode, makeValidName, sweepPivot,
    h_submit, blasCallBegin, blasCallEnd,
};

// Memory ------------------------------------------------------------------------------------
void* m_malloc(ZALLOC* a, size_t n, uint32_t fl) {
    void* p = allocate(a, n, fl);
    if (!p) t_errsize = (int64_t)n;
    return p;
}
int m_mfree(ZALLOC* a, void* b, int64_t n, uint32_t fl) { return b ? release(a, b, n, fl) : 0; }
void* m_realloc(ZALLOC* a, void* b, size_t o, size_t n, uint32_t fl) {
    void* p = reallocate(a, b, o, n, fl);
    if (!p) t_errsize = (int64_t)n;
    return p;
}
ZALLOC* m_poolnew(size_t, size_t, uint32_t) { return newPool("xpoolnew"); }
int m_pooldel(ZALLOC* p) { return deletePool(p); }
int64_t m_poolbytes() { return poolBytes(currentStepId()); }

// xavlins: insert into a tree ordered by unsigned key bytes.
void* m_avlins(void** root, void* node, int32_t keylen, int32_t keypos) {
    if (!root || !node) return nullptr;
    // The key lies keypos bytes from the node's start. With keylen 0 or less, all nodes compare
    // equal.
    auto cmp = [keylen, keypos](const ZTRENODE* a, const ZTRENODE* b) {
        if (keylen <= 0) return 0;
        return std::memcmp(reinterpret_cast<const char*>(a) + keypos, reinterpret_cast<const char*>(b) + keypos,
                           (size_t)keylen);
    };
    bool bad = false;
    return zavavl::insert(reinterpret_cast<ZTRENODE**>(root), static_cast<ZTRENODE*>(node), cmp, &bad);
}

// xavllist: flatten a tree into its in-order list.
void m_avllist(void** root) {
    if (root) zavavl::flatten(reinterpret_cast<ZTRENODE**>(root));
}

// xmemquery: the memory available, in kilobytes.
int64_t m_memquery() {
    double kb = memoryAvailable() / 1024.0;
    // Never reports less than 1: 512 bytes available still give 1.
    return kb >= 1.0 ? (int64_t)kb : 1;
}

ZRTMEM g_mem = {m_malloc, m_mfree, m_realloc, m_poolnew, m_pooldel, m_poolbytes, m_avlins, m_avllist, m_memquery};

}  // namespace

void installCoreTables() {
    installRoutineTable(ZRT_CORE, &g_core);
    installRoutineTable(ZRT_MEM, &g_mem);
    installRoutineTable(ZRT_LINE, lineWriterTable());
}

}  // namespace zavh
