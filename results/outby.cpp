// The BY variables in the output data sets: the step's BY variables, the values of the current
// group and their columns in a put request.
#include "results/outby.h"

#include <algorithm>
#include <cstring>

#include "fitting/fitwork.h"
#include "fitting/fit.h"
#include "frame/state/zstate.h"
#include "frame/support/procenv.h"
#include "zav/calls.h"
#include "zav/calls_data.h"
#include "zav/calls_parse.h"

// Keeps one record per step that gives each BY variable a place in a packed cell buffer. The
// record is built on first use from the statement's BY items and the training data's descriptors,
// then cached in the fit work area. Reading a group fills the cells from its first observation.
// Put requests bind their BY columns to the same cells, so a new group changes the output values
// without declaring the columns again. The cells must therefore be filled before a group's rows
// are written.
std::span<ZBYITEM> zbyitems() {
    const ZPROCENV* env = zcurenv();
    const auto* first = env ? static_cast<const ZSTMT*>(env->stmts) : nullptr;
    return first ? zpbyvars(zpslot(first, 0)) : std::span<ZBYITEM>();
}

ZOUTBY* zoutby(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    if (fw->outby) return fw->outby;
    auto* b = static_cast<ZOUTBY*>(xmalloc(zav_host->alloc, sizeof(ZOUTBY), 0x3006));
    if (!b) {
        xsteprc(ZRC_NOMEM, 0);
        return nullptr;
    }
    // Cached before it is filled: after a failure below, later calls get this same record and do
    // not try again. n and ncarry are set only when everything is in place.
    fw->outby = b;
    const std::span<ZBYITEM> by = zbyitems();
    if (by.empty() || !st->train) return b;
    const int32_t n = (int32_t)by.size();
    b->vars = static_cast<ZVARDESC**>(xmalloc(zav_host->alloc, sizeof(ZVARDESC*) * (size_t)n, 0x3006));
    b->off = static_cast<int32_t*>(xmalloc(zav_host->alloc, sizeof(int32_t) * (size_t)n, 0x3006));
    if (!b->vars || !b->off) {
        xsteprc(ZRC_NOMEM, 0);
        return b;
    }
    int32_t width = 0;
    for (int32_t i = 0; i < n; ++i) {
        ZVARDESC* v = nullptr;
        if (xvname(st->train, by[(size_t)i].varnum, &v) != 0 || !v || !v->name) return b;
        b->vars[i] = v;
        b->off[i] = width;
        // Cells are packed without alignment: a number, a text of length 5 and a number get
        // offsets 0, 8 and 13, and width ends at 21.
        width += v->type == ZVT_NUM ? 8 : std::max(v->length, 1);
    }
    b->cells = static_cast<char*>(xmalloc(zav_host->alloc, (size_t)std::max(width, 1), 0x3006));
    if (!b->cells) {
        xsteprc(ZRC_NOMEM, 0);
        return b;
    }
    b->width = width;
    b->n = n;
    fw->ncarry = n;
    return b;
}

bool zoutbygroup(ZSTATE* st) {
    ZOUTBY* b = zoutby(st);
    if (!b || b->n == 0) return false;
    // Cleared first, so that a failed read does not leave the previous group's values marked as
    // current.
    b->valid = 0;
    ZGETREQ* get = nullptr;
    if (xvgeti(st->train, b->n, &get) != 0 || !get) return false;
    for (int32_t i = 0; i < b->n; ++i) {
        const ZVARDESC* v = b->vars[i];
        const bool num = v->type == ZVT_NUM;
        xvgetd(get, v->number, b->off[i], nullptr, num ? 8 : std::max(v->length, 1), num ? ZGK_NUM : ZGK_CHAR, 0, 0);
    }
    xvgete(get);
    // The group's first observation, then the group is read again from its start.
    ZIOREC io{};
    io.ds = st->train;
    xomode(st->train, ZOM_READ);
    const bool found = xoreadstep(&io) != 0;
    if (found) XVGET(get, b->cells);
    xvgett(get);
    xomode(st->train, ZOM_READ);
    b->valid = found ? 1 : 0;
    return found;
}

void zoutbycols(ZSTATE* st, ZPUTREQ* put, ZDATASET* in, int32_t* skip) {
    ZOUTBY* b = zoutby(st);
    if (!b || !put) return;
    for (int32_t i = 0; i < b->n; ++i) {
        // A copy, because the fields reset below must stay as they are in the training data's own
        // descriptor.
        ZVARDESC d = *b->vars[i];
        d.number = 0;
        d.host = nullptr;
        d.formatter = nullptr;
        int num = 0;
        xvputd(put, &d, 0, b->cells + b->off[i], d.type == ZVT_NUM ? 8 : std::max(d.length, 1), &num, 0);
        if (!skip) continue;
        skip[i] = 0;
        int k = 0;
        if (in && xvfind(in, d.name, d.namelen, &k, 0) == 0) skip[i] = k;
    }
}
