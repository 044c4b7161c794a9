// Module side of the host vector: host routines called by their names.
//
// A module keeps the host vector it was given at load time in zav_host (and its module handle
// in zav_module); the functions here reach a routine through the vector, after setting the
// flag byte of its sub-table. Only modules include this header; the host implements the
// routines under other names.
#pragma once

#include "zav/host.h"
#include "zav/rt_core.h"
#include "zav/rt_line.h"
#include "zav/rt_mem.h"
#include "zav/toolkit.h"

// Each wrapper takes the same path to the host: a helper such as zrt_core or zrt_mem goes through
// zrt, which marks the area as used and fetches its table from zav_host, and the wrapper calls the
// table's routine and passes the result back unchanged. No table pointer is kept between calls, so
// the shared state is the host vector itself. The module entry must set zav_host before the first
// call, because no function here tests it for null. The headers included at the end add the
// remaining areas by building on zrt, so they have to follow it.
extern ZAVHOST* zav_host;   // the host vector, kept by the module entry
extern void* zav_module;    // the module handle, kept by the module entry

// T is not checked against index, since the cast from void* accepts any struct. Each helper must
// therefore pair a table type with its own index: ZRTMEM goes with ZRT_MEM, which is 1, so the
// call marks rtnflags[1] and returns rtn[1]. A wrong pair would compile and then call through the
// wrong pointers.
template <class T>
inline T* zrt(int index) {
    uint8_t* f = zav_host->rtnflags + index;
    // The flag is read first so that, once it is set, later calls do not write to a cache line
    // other threads may be reading. Relaxed atomics are enough because the flag orders no other
    // data; two threads that both see 0 both store 1, with the same result.
    if (!__atomic_load_n(f, __ATOMIC_RELAXED)) __atomic_store_n(f, 1, __ATOMIC_RELAXED);
    return static_cast<T*>(zav_host->rtn[index]);
}
// Fetch the table anew for each call rather than keeping the pointer: a routine entered through a
// kept pointer would bypass zrt and leave the area's flag byte unmarked.
inline ZRTCORE* zrt_core() { return zrt<ZRTCORE>(ZRT_CORE); }
inline ZRTMEM* zrt_mem() { return zrt<ZRTMEM>(ZRT_MEM); }
inline ZRTLINE* zrt_line() { return zrt<ZRTLINE>(ZRT_LINE); }

// The task handle: host word 56's record, else the execution context's first word, which may
// say (value 1) that the execution context itself is the task record.
inline void* ztaskhandle() {
    // Word 56 takes precedence; the execution context is consulted only when that word is null.
    if (zav_host->task) return zav_host->task->handle;
    void* w = zav_host->exec->task;
    // The value 1 is a tag and not an address, so it must be tested before the cast below
    // dereferences it. The handle is the first word of a task record, and here the record is the
    // context, so the word read is the one just tested and the result is the value 1.
    if (w == reinterpret_cast<void*>(1)) return *reinterpret_cast<void**>(zav_host->exec);
    // Reached only with word 56 null and no tag, so the context's first word must point to a real
    // ZAVTASK by now; null is not tested.
    return static_cast<ZAVTASK*>(w)->handle;
}
// The procedure hook of the running step.
inline ZPROCHOOK* zprochook() { return zav_host->exec->step->hook; }
// Read straight from the vector and not through zrt, so using the toolkit marks no flag byte.
inline VQTOOLKIT* ztoolkit() { return zav_host->toolkit; }

// ---- core -------------------------------------------------------------------------------
template <class... A> inline int xlogf(const char* f, A... a) { return zrt_core()->xlogf(f, a...); }
inline int xlogtxt(void* task, const char* t, int n) { return zrt_core()->xlogtxt(task, t, n); }
// The message is chosen by two numbers instead of a format text. The remaining arguments are taken
// by value, so an array or string literal arrives as a pointer, and nothing here checks their
// number or types.
template <class... A> inline int xmsgn(int set, int num, A... a) { return zrt_core()->xmsgn(set, num, a...); }
inline int xrcmsg(int z, int st) { return zrt_core()->xrcmsg(z, st); }
template <class... A> inline void xbug(const char* f, A... a) { zrt_core()->xbug(f, a...); }
// The buffer and its size travel together, and n has to describe the real room at b. As with
// xlogf, the wrapper does not compare the arguments with the format, so a mismatch passes without
// a diagnostic from this template.
template <class... A> inline int xsfmt(char* b, int n, const char* f, A... a) { return zrt_core()->xsfmt(b, n, f, a...); }
inline int xsteprc(int code, int z) { return zrt_core()->xsteprc(code, z); }
inline int64_t xerrget() { return zrt_core()->xerrget(); }
inline void xerrset(int64_t n) { zrt_core()->xerrset(n); }
inline void xfpraise(int kind) { zrt_core()->xfpraise(kind); }
inline void xprocbeg(void* task) { zrt_core()->xprocbeg(task); }
inline int xtermcb(void (*cb)(void*), void* arg) { return zrt_core()->xtermcb(cb, arg); }
inline int xmkcb(void* r, void** out, void* task, void* mod) { return zrt_core()->xmkcb(r, out, task, mod); }
inline int xrelease(void* c) { return zrt_core()->xrelease(c); }
inline double xtime() { return zrt_core()->xtime(); }
inline double xthrclock() { return zrt_core()->xthrclock(); }
inline const char* xoptstr(const char* name, int* len) { return zrt_core()->xoptstr(name, len); }
inline int xoptnum(const char* name, int num, double* v, void* task) { return zrt_core()->xoptnum(name, num, v, task); }
inline int xoptget(const char* name, int num, char* b, int* len, void* task) { return zrt_core()->xoptget(name, num, b, len, task); }
inline int xdbgval(const char* t, int n, int fl, int* used, int64_t* v) { return zrt_core()->xdbgval(t, n, fl, used, v); }
inline const char* xsymget(const char* name, int n, int* len) { return zrt_core()->xsymget(name, n, len); }
inline void* xsymctx() { return zrt_core()->xsymctx(); }
// When the locale has a casemap, use this, xmbicmp and xmbcoll instead of the 256-byte upcase
// table. In UTF-8 one letter can take two or more bytes, and mapping each byte separately cannot
// treat it as one character.
inline void xupcase(char* t, int n) { zrt_core()->xupcase(t, n); }
inline int xmbicmp(const char* a, int la, const char* b, int lb) { return zrt_core()->xmbicmp(a, la, b, lb); }
inline int xmbcoll(const char* a, int la, const char* b, int lb, void* x) { return zrt_core()->xmbcoll(a, la, b, lb, x); }
inline int xmodload(void** out, const char* name, int fl, int a, int b, int c) { return zrt_core()->xmodload(out, name, fl, a, b, c); }
inline int xmodentry(void* m, void** e) { return zrt_core()->xmodentry(m, e); }
inline int xmodfree(void* m) { return zrt_core()->xmodfree(m); }
inline int xsetmode(int m) { return zrt_core()->xsetmode(m); }
inline int xmkname(char* name, int width) { return zrt_core()->xmkname(name, width); }
inline int xsweep(double* a, int k, int n, char* st, double* w, double tol) { return zrt_core()->xsweep(a, k, n, st, w, tol); }
inline int xblasbegin() { return zrt_core()->xblasbegin(); }
inline void xblasend() { zrt_core()->xblasend(); }
inline int xsubmit(const char* text, int64_t len, int flags) { return zrt_core()->xsubmit(text, len, flags); }

// ---- memory -----------------------------------------------------------------------------
inline void* xmalloc(ZALLOC* a, size_t n, uint32_t fl) { return zrt_mem()->xmalloc(a, n, fl); }
// The size is signed, unlike the one xmalloc takes, which leaves room for the -1 that ZALLOCOPS
// slot 1 accepts for an unknown size.
inline int xmfree(ZALLOC* a, void* b, int64_t n, uint32_t fl) { return zrt_mem()->xmfree(a, b, n, fl); }
inline void* xrealloc(ZALLOC* a, void* b, size_t o, size_t n, uint32_t fl) { return zrt_mem()->xrealloc(a, b, o, n, fl); }
// The pool comes back as a ZALLOC, so it can be passed as the allocator to xmalloc, xmfree and
// xrealloc like the host's own allocators.
inline ZALLOC* xpoolnew(size_t init, size_t grow, uint32_t fl) { return zrt_mem()->xpoolnew(init, grow, fl); }
// Deleting the pool ends the life of every block it gave out, so no pointer into it may be used
// afterwards and its blocks need no separate xmfree first.
inline int xpooldel(ZALLOC* p) { return zrt_mem()->xpooldel(p); }
inline void* xavlins(void** root, void* node, int32_t len, int32_t pos) { return zrt_mem()->xavlins(root, node, len, pos); }
inline void xavllist(void** root) { zrt_mem()->xavllist(root); }
inline int64_t xmemquery() { return zrt_mem()->xmemquery(); }

// ---- line writer ------------------------------------------------------------------------
inline int xlinesel(void* task, int mode) { return zrt_line()->xlinesel(task, mode); }
inline int xlineset(void* task, int prop, int64_t v) { return zrt_line()->xlineset(task, prop, v); }
template <class... A> inline int xputf(const char* f, A... a) { return zrt_line()->xputf(f, a...); }
template <class... A> inline int xputl(const char* f, A... a) { return zrt_line()->xputl(f, a...); }
inline int xputeol(void* task) { return zrt_line()->xputeol(task); }
inline int xputfld(const char* t, int n, int w, int fl) { return zrt_line()->xputfld(t, n, w, fl); }
inline int xfputl(void* d, const char* l) { return zrt_line()->xfputl(d, l); }
inline int xfputlp(void* d, const char* l) { return zrt_line()->xfputlp(d, l); }
inline int xfclose(void* d) { return zrt_line()->xfclose(d); }
inline int xfopen(void* task, const char* ref, int a, int mode, const char* desc) { return zrt_line()->xfopen(task, ref, a, mode, desc); }
// The record comes back through out and the return value is an int, whereas xlcaux, xlclog and
// xlcpos return the record pointer itself.
inline int xlcprint(void* task, ZLINECTL** out) { return zrt_line()->xlcprint(task, out); }
inline ZLINECTL* xlcaux(int z) { return zrt_line()->xlcaux(z); }
inline ZLINECTL* xlclog(int z) { return zrt_line()->xlclog(z); }
inline ZLINECTL* xlcpos(int z) { return zrt_line()->xlcpos(z); }
inline int xlognl(void* task) { return zrt_line()->xlognl(task); }
inline int xlogsync() { return zrt_line()->xlogsync(); }
inline int xftemp(char* p, int* n, const char* name, int nl, const char* ext, int a, int b) {
    return zrt_line()->xftemp(p, n, name, nl, ext, a, b);
}
inline int xfoutput(const char* path, int pl, const char* data, int64_t len, int fl, char* why, int wl) {
    return zrt_line()->xfoutput(path, pl, data, len, fl, why, wl);
}

// ---- output delivery ----------------------------------------------------------------------
#define ZAV_CALLS_INCLUDED
#include "zav/rt_out.h"

// ---- parser -----------------------------------------------------------------------------
#include "zav/calls_parse.h"

// ---- data, formats, catalogs ------------------------------------------------------------
#include "zav/calls_cat.h"
#include "zav/calls_data.h"
#include "zav/calls_fmt.h"
