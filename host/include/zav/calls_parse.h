// Module side of the statement parser: its routines called by their names (calls.h includes
// this after the sub-table helpers it uses).
#pragma once

#include "zav/rt_parse.h"

inline ZRTPARSE* zrt_parse() { return zrt<ZRTPARSE>(ZRT_PARSE); }
inline int xparse(ZGRAMMAR* g, ZPROCENV* env, int mode, void* cb, void* a, void* b) {
    return zrt_parse()->xparse(g, env, mode, cb, a, b);
}
inline ZPTOKEN* xpitem(void* stream, ZPTOKEN* tok, ZPCTX* ctx) { return zrt_parse()->xpitem(stream, tok, ctx); }
inline void xpitemfree(void* stream) { zrt_parse()->xpitemfree(stream); }
inline int xpname(const ZPTOKEN* tok, char* buf, int size, int mode) { return zrt_parse()->xpname(tok, buf, size, mode); }
inline int xpnum(const ZPTOKEN* tok, double* value) { return zrt_parse()->xpnum(tok, value); }
inline int xpgrow(ZOPTSLOT* slot, int elemsize) { return zrt_parse()->xpgrow(slot, elemsize); }
