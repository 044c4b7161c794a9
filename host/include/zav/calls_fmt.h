// Module side of the formats sub-table (ZRT_FMT): the routines by name (included by zav/calls.h).
#pragma once

#include "zav/calls.h"
#include "zav/rt_fmt.h"

// Forwards format and locale calls to the host through one table, fetched and marked by zrt on
// each call, with results returned directly or through pointer arguments.
inline ZRTFMT* zrt_fmt() { return zrt<ZRTFMT>(ZRT_FMT); }

inline int xfmtres(ZDATASET* ds, int kind, const int32_t* nums, int n) { return zrt_fmt()->xfmtres(ds, kind, nums, n); }
inline const char* xfmtname(void* task, int id) { return zrt_fmt()->xfmtname(task, id); }
inline int xfmtfind(void* task, const char* name, int len, int kind) { return zrt_fmt()->xfmtfind(task, name, len, kind); }
inline int xfmtnew(void* task, ZLOCALE* loc, ZDATASET* ds, int kind, int num, int one, int zero, void** ext) {
    return zrt_fmt()->xfmtnew(task, loc, ds, kind, num, one, zero, ext);
}
inline int xfmtdel(void* f) { return zrt_fmt()->xfmtdel(f); }
// Splits the text into a name and the numbers w and d, the same three parts that xfmtvalue takes
// separately.
inline int xfmtparse(const char* t, int n, char* name, int* w, int* d) { return zrt_fmt()->xfmtparse(t, n, name, w, d); }
inline int xfmtinfo(void* task, const char* name, int len, int kind, ZFMTINFO* info, void** base) {
    return zrt_fmt()->xfmtinfo(task, name, len, kind, info, base);
}
// The value is untyped, so type and vl must agree with what v points to, and cap with the room at
// out.
inline int xfmtvalue(const char* name, int nl, int w, int d, int type, const void* v, int vl, char* out, int cap, int* ol) {
    return zrt_fmt()->xfmtvalue(name, nl, w, d, type, v, vl, out, cap, ol);
}
inline ZLOCALE* xlocale(int z) { return zrt_fmt()->xlocale(z); }
