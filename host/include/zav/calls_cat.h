// Module side of the catalogs, record stores and utility files sub-table (ZRT_CAT): the routines
// by name (included by zav/calls.h).
#pragma once

#include "zav/calls.h"
#include "zav/rt_cat.h"

// Forwards catalog, record-store and utility-file calls to the host through one table, fetched and
// marked by zrt on each call. An opening routine writes a handle through a void** argument, and
// the later calls of that family take it back. Including this header directly also works: it pulls
// in calls.h first, and the include guard keeps the two from recursing.
inline ZRTCAT* zrt_cat() { return zrt<ZRTCAT>(ZRT_CAT); }

inline int xcatopen(ZCATNAME* n, void** c) { return zrt_cat()->xcatopen(n, c); }
inline int xcatent(ZCATENT* d, void** e) { return zrt_cat()->xcatent(d, e); }
inline int xcatread(void* e, ZCATIO* io) { return zrt_cat()->xcatread(e, io); }
inline int xcatwrite(void* e, const void* d, int64_t n) { return zrt_cat()->xcatwrite(e, d, n); }
inline int xcatclose(void* e, int z) { return zrt_cat()->xcatclose(e, z); }
inline int xcatfree(void* c) { return zrt_cat()->xcatfree(c); }
// The store handle written to s is the one that xrsseek, xrsread, xrswrite, xrstell and xrsclose
// expect. Handles of all three families are plain void*, so the compiler cannot catch a catalog
// handle passed here.
inline int xrsopen(const ZRSDESC* d, void** s) { return zrt_cat()->xrsopen(d, s); }
inline int xrsseek(void* s, int64_t pos) { return zrt_cat()->xrsseek(s, pos); }
// The result is 64 bits wide, unlike xrswrite's int, so keep it in an int64_t.
inline int64_t xrsread(void* s, void* b, int64_t n) { return zrt_cat()->xrsread(s, b, n); }
inline int xrswrite(void* s, const void* d, int64_t n) { return zrt_cat()->xrswrite(s, d, n); }
inline int xrstell(void* s, int64_t* pos) { return zrt_cat()->xrstell(s, pos); }
inline int xrsclose(void* s) { return zrt_cat()->xrsclose(s); }
inline int xcblimits(ZCBLIMITS* l) { return zrt_cat()->xcblimits(l); }
inline int xcbparm(ZCBPARM* p) { return zrt_cat()->xcbparm(p); }
inline int xcbopn2(void** f, ZCBPARM* p) { return zrt_cat()->xcbopn2(f, p); }
// The handle goes out through the last argument here but through the first in xcbopn2.
inline int xcbopen(int* size, int n, void** f) { return zrt_cat()->xcbopen(size, n, f); }
inline int xcbget(void* f, int64_t b, int mode, void** buf) { return zrt_cat()->xcbget(f, b, mode, buf); }
inline int xcbput(void* f, int64_t b) { return zrt_cat()->xcbput(f, b); }
inline int xcbrel(void* f, int64_t b) { return zrt_cat()->xcbrel(f, b); }
inline int xcbclose(void* f) { return zrt_cat()->xcbclose(f); }
inline int xmemavail(int64_t* kb) { return zrt_cat()->xmemavail(kb); }
inline int xpinfo(int z, void* pagefile) { return zrt_cat()->xpinfo(z, pagefile); }
