// Module side of the data sets sub-table (ZRT_DATA): the routines by name (included by zav/calls.h).
#pragma once

#include "zav/calls.h"
#include "zav/rt_data.h"

// Gives modules the host's data set routines and adds two inline steps, one to read an observation
// and one to append a row. Most calls just forward through the table, while xoreadstep can call
// the data set's own read method directly and turns to the host for out-of-line reads and for
// outcomes it does not handle. The ZDATASET carries the shared state: its flags choose the path,
// and status, nread and curobs record the outcome. A read loop first positions the data set with
// xomode or xorewind, then repeats xoreadstep with the same ZIOREC.
inline ZRTDATA* zrt_data() { return zrt<ZRTDATA>(ZRT_DATA); }

inline int xvallvr(ZDATASET* ds, int* n) { return zrt_data()->xvallvr(ds, n); }
inline int xvsele(ZDATASET* ds) { return zrt_data()->xvsele(ds); }
inline int xvfind(ZDATASET* ds, const char* name, int len, int* num, int z) { return zrt_data()->xvfind(ds, name, len, num, z); }
inline int xvname(ZDATASET* ds, int num, ZVARDESC** d) { return zrt_data()->xvname(ds, num, d); }
inline int xvnamei(ZVARDESC* d) { return zrt_data()->xvnamei(d); }
inline int xvflags(ZPUTREQ* p, ZDATASET* in, const int* l, int n, int f) { return zrt_data()->xvflags(p, in, l, n, f); }
inline int xvlcount(ZDATASET* ds, ZVLIST* l, int three, int z, const char* a, int al, const char* b, int bl, int kind) {
    return zrt_data()->xvlcount(ds, l, three, z, a, al, b, bl, kind);
}
inline int xvlget(void* env, ZDATASET* ds, int z, const char* a, int al, const char* b, int bl, ZVLIST* l, int z2, int kind, int n) {
    return zrt_data()->xvlget(env, ds, z, a, al, b, bl, l, z2, kind, n);
}
inline int xvfmtlist(ZDATASET* ds, int* n, int32_t** l, int* o, int a, int b, int c, int k) { return zrt_data()->xvfmtlist(ds, n, l, o, a, b, c, k); }
// Creates the request and returns it through r; xvgetd, xvgete, XVGET and xvgett all work on that
// pointer, so this call comes first. xvputi does the same for the put side.
inline int xvgeti(ZDATASET* ds, int n, ZGETREQ** r) { return zrt_data()->xvgeti(ds, n, r); }
inline int xvgetd(ZGETREQ* r, int num, int64_t off, void* buf, int len, int kind, int a, int b) {
    return zrt_data()->xvgetd(r, num, off, buf, len, kind, a, b);
}
inline int xvgete(ZGETREQ* r) { return zrt_data()->xvgete(r); }
inline int XVGET(ZGETREQ* r, void* buf) { return zrt_data()->XVGET(r, buf); }
inline int xvgett(ZGETREQ* r) { return zrt_data()->xvgett(r); }
inline int xvputi(ZDATASET* ds, int n, int f, ZPUTREQ** p) { return zrt_data()->xvputi(ds, n, f, p); }
inline int xvputd(ZPUTREQ* p, ZVARDESC* d, int64_t off, void* st, int len, int* num, int z) {
    return zrt_data()->xvputd(p, d, off, st, len, num, z);
}
inline int xvpute(ZPUTREQ* p) { return zrt_data()->xvpute(p); }
inline int XVPUT(ZPUTREQ* p, void* buf) { return zrt_data()->XVPUT(p, buf); }
inline int xvputt(ZPUTREQ* p) { return zrt_data()->xvputt(p); }
inline int xorewind(ZIOREC* io) { return zrt_data()->xorewind(io); }
inline int xonext(ZIOREC* io) { return zrt_data()->xonext(io); }
inline int xoread(ZIOREC* io) { return zrt_data()->xoread(io); }
inline int xoiostat(ZIOREC* io, int st, int mode) { return zrt_data()->xoiostat(io, st, mode); }
// Takes the data set itself, while xorewind takes the ZIOREC whose ds names it.
inline int xomode(ZDATASET* ds, int mode) { return zrt_data()->xomode(ds, mode); }
inline int XOADD(ZDATASET* ds) { return zrt_data()->XOADD(ds); }
inline int xoinfo(ZDATASET* ds, int code, void* v) { return zrt_data()->xoinfo(ds, code, v); }
inline int xoattr(ZDATASET* ds, int code) { return zrt_data()->xoattr(ds, code); }
inline int xodscmp(ZDATASET* ds, ZDATASET* train) { return zrt_data()->xodscmp(ds, train); }
inline int xobygrp(ZDATASET* ds) { return zrt_data()->xobygrp(ds); }
inline int xoreqnew(ZDATASET* t, ZDATASET* in, void* rec) { return zrt_data()->xoreqnew(t, in, rec); }
inline int xoblkopen(ZDATASET* ds, ZBLKREQ* r) { return zrt_data()->xoblkopen(ds, r); }
// Only xoblkopen is given the data set; this call and xoblkend know it through the request alone,
// so the same ZBLKREQ must be passed to all three.
inline int xoblkrun(ZBLKREQ* r, void* ctx) { return zrt_data()->xoblkrun(r, ctx); }
inline int xoblkend(ZBLKREQ* r) { return zrt_data()->xoblkend(r); }
inline int xtrans(ZDATASET* ds, void* w, ZALLOC* a, char** t, int* n) { return zrt_data()->xtrans(ds, w, a, t, n); }
inline int xoopenrec(ZDSNAMEREC* rec, ZDATASET** out) { return zrt_data()->xoopenrec(rec, out); }
inline int xorel(ZDATASET* ds) { return zrt_data()->xorel(ds); }

// The observation read step (inline): read the next observation of io->ds and make it current.
// Returns nonzero when the data set then has a current observation. Zero io, set io->ds, and
// call it until it returns 0 (after xomode(ds, ZOM_READ) or xorewind).
inline int xoreadstep(ZIOREC* io) {
    ZDATASET* r = io->ds;
    // Such a data set leaves the whole read to the host: mode, flags, status and nread are not
    // touched here. The return value of xoread is dropped because curobs alone decides the answer.
    if (r->flags & ZDS_OUTOFLINE) {
        xoread(io);
        return r->curobs != nullptr;
    }
    io->mode = 11;
    // Set before every read and tested again after it, so a read method can clear the flag to
    // suppress both the count and the xoiostat call for that one read.
    io->flags |= ZIO_COUNT;
    int st = r->methods->read(io);
    // Stored on success too, so a 0 replaces the status of an earlier read.
    r->status = st;
    // With st 0 and ZDS_NOCURRENT clear, nread goes from, say, 41 to 42 and curobs becomes
    // io->obs. With ZDS_NOCURRENT set, even st 0 takes the other branch and is handed to xoiostat.
    if (st == 0 && !(r->flags & ZDS_NOCURRENT)) {
        if (io->flags & ZIO_COUNT) ++r->nread;
        r->curobs = io->obs;
    } else if (io->flags & ZIO_COUNT) {
        // This function does not clear curobs itself, so a caller's loop ends only when the read
        // method or xoiostat has made it null.
        xoiostat(io, st, ZIOS_READ);
    }
    return r->curobs != nullptr;
}

// The add step: append the pending row; a failure goes to xoiostat (mode 4). 0 or the status.
inline int xoaddstep(ZDATASET* ds) {
    int st = XOADD(ds);
    // The flag is tested as well because an error can be marked on the data set while st is 0.
    // xoiostat is then called with 0 and 0 is returned, so the flag is what tells the caller.
    if (st != 0 || (ds->flags & ZDS_ERROR)) {
        // Zero-filled so that only ds and mode carry values; it lives on the stack and is valid
        // only during the xoiostat call.
        ZIOREC io{};
        io.ds = ds;
        io.mode = 4;
        xoiostat(&io, st, ZIOS_ADD);
    }
    return st;
}
