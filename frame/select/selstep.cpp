// The shared pieces of the selection steps.
#include "frame/select/selstep.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "design/desrec.h"
#include "design/relation.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "fitting/selecttest.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "frame/support/dispatch.h"
#include "frame/support/messages.h"
#include "frame/support/textutil.h"
#include "results/report.h"
#include "results/tabreq.h"
#include "zav/calls.h"
#include "zav/missing.h"

// The entry and removal steps pass '_' for the statistic their kind of test does not give, which
// keeps it distinct from an ordinary missing value.
double zspecmiss(char c) {
    if (c == '_' || c == '-') return zavmiss::value('_');
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return zavmiss::value(c);
    return zavmiss::value('.');
}

ZSTEPREC* zstepnew(ZSTATE* st) {
    auto* s = static_cast<ZSTEPREC*>(xmalloc(st->bypool, sizeof(ZSTEPREC), 0x3006));
    if (!s) {
        xsteprc(ZRC_NOMEM, 0);
        return nullptr;
    }
    // Zeroing leaves next, bits, entered and removed null, and stepnum 0, which zstepzero relies
    // on.
    std::memset(s, 0, sizeof *s);
    // A step whose refit does not complete the record keeps a criterion that never wins.
    s->crit = s->fitval = s->errdf = zavmiss::value('.');
    // This position means that no model is stored, and zselchoose passes over such steps.
    // zmlstepsave replaces it only after its last write succeeds.
    s->storepos = UINT32_MAX;
    if (st->stepwise && st->bitsetlen > 0) {
        s->bits = static_cast<uint8_t*>(xmalloc(st->bypool, (size_t)st->bitsetlen, 0x3006));
        // The record is not linked yet, so a failure here leaves the list as it was.
        if (!s->bits) {
            xsteprc(ZRC_NOMEM, 0);
            return nullptr;
        }
        std::memset(s->bits, 0, (size_t)st->bitsetlen);
        const int32_t E = st->desctx.design->nmeff;
        // Bits run from the high end of each byte: effect 0 is 0x80 of byte 0, and effect 10 is
        // 0x20 of byte 1. bitsetlen must therefore cover E bits.
        for (int32_t e = 0; e < E; ++e)
            if (st->effstat[e] < '2') s->bits[e / 8] |= (uint8_t)(0x80 >> (e % 8));
    }
    // Appending keeps the list in step order. zselchoose needs that to give ties to the earlier
    // step, and zmlstepsave fills whichever record is at the tail.
    if (st->steptail)
        st->steptail->next = s;
    else
        st->stephead = s;
    st->steptail = s;
    return s;
}

ZSTEPREC* zstepzero(ZSTATE* st) {
    ZSTEPREC* s = zstepnew(st);
    if (!s) return nullptr;
    s->ninmodel = st->nineff;
    s->scorechi = s->waldchi = s->pvalue = zavmiss::value('.');
    zstepgroup(st, 0);
    return s;
}

void zselnote(ZSTATE* st, int32_t space, ZTEXTOBJ* text) {
    // Callers can pass their text without checking first whether printing is on.
    if (st->noprint || !st->outmgr || !text) return;
    OUTITEM it[3] = {outInt(371, space), outChar(OUTK_JUSTIFY, 'l'), outTextObj(OUTK_TEXT, text)};
    const int32_t rc = zudispatch(static_cast<ZOUTOBJ*>(st->outmgr), nullptr, OUTREQ_NOTE, 3, it);
    if (rc < 0) zrcchk(rc);
}

void zstepgroup(ZSTATE* st, int32_t n) {
    if (st->noprint || !st->outmgr) return;
    // Only one step group is open at a time, so the previous one ends before the next is
    // requested.
    if (st->stepgrp) zoutend(static_cast<ZOUTOBJ*>(st->stepgrp));
    char name[24];
    xsfmt(name, (int)sizeof name, "Step%i", n);
    OUTITEM it[7] = {outTextObj(OUTK_NAME, xtlit(name, -1)),
                     outTextObj(OUTK_LABEL, xtmsga(675, 23, n)),
                     outInt(OUTK_STEPFLAG, 1),
                     outDouble(OUTK_STEPNUM, (double)n),
                     outTextObj(OUTK_STEPTEXT, xtlit("Step", -1)),
                     outInt(OUTK_STEPSEQ, 0),
                     outReceive(OUTK_RECEIVE)};
    const int32_t rc = zudispatch(static_cast<ZOUTOBJ*>(st->outmgr), nullptr, OUTREQ_STEP, 7, it);
    if (rc < 0) zrcchk(rc);
    // The handle comes back in the receive item, the last of the seven. After a failure it is
    // null, so the next call has nothing to close.
    st->stepgrp = rc < 0 ? nullptr : it[6].v.p;
}

const char* zeffname(const ZSTATE* st, int32_t e, int32_t* len) {
    // Without a name table the length is 0 and the text empty, so callers can use both unchecked.
    const auto* names = static_cast<const ZEFFNAME*>(st->effnames);
    *len = names ? names[e].len : 0;
    return names ? names[e].text : "";
}

void zsteplist(ZSTATE* st, char mode, char mark) {
    if (st->noprint || !st->outmgr) return;
    const ZDESREC* d = st->desctx.design;
    std::string line;
    auto add = [&](const char* s, int32_t n) {
        line.append(s, (size_t)n);
        line.append(2, ' ');
    };
    // The intercept positions: a cumulative target lists each cut point by its parameter name
    // (under NOINT from the second on); a nominal target lists one "Intercept".
    if (mode == '<') {
        const ZCTEXT* pn = st->fitwork ? zfitwork(st)->parname : nullptr;
        if (st->nominal || !pn) {
            // A nominal target, or a fit without parameter names yet, gets the plain word instead
            // of names.
            if (!st->noint) add("Intercept", 9);
        } else {
            // With nparm 3 under NOINT, positions 1 and 2 are listed.
            for (int32_t i = st->noint ? 1 : 0; i < st->nparm; ++i) add(pn[i].text, (int32_t)zulentrim(pn[i].text, pn[i].len));
        }
    }
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const char s = st->effstat[e];
        // The test relies on character order: '<' with '1' lists forced effects only, '<' with '2'
        // the whole model, and '=' with 'X' the group being moved.
        if (mode == '<' ? s < mark : s == mark) {
            int32_t n = 0;
            const char* name = zeffname(st, e, &n);
            add(name, n);
        }
    }
    zselnote(st, 1, xtlit(line.c_str(), (int)line.size()));
}

void zselrowname(ZSTATE* st, int32_t e, bool group) {
    int32_t n = 0;
    const char* name = zeffname(st, e, &n);
    std::memset(st->namebuf, ' ', sizeof st->namebuf);
    if (group)
        xsfmt(st->namebuf, (int)sizeof st->namebuf, "<=%*s", n, name);
    else
        zumovpad(name, (uint32_t)n, st->namebuf, (int32_t)sizeof st->namebuf);
    // The full name when NAMELEN= cut it: the table's JSON carries it (the row is sent at once).
    static thread_local std::string full;
    // tabfull will point into the static string, so it holds only until the next call on this
    // thread; a local string would be gone before the row is sent.
    const char* f = zefffull(st->desctx.design, e);
    full = f ? std::string(group ? "<=" : "") + f : std::string();
    zfitwork(st)->tab.tabfull = f ? full.c_str() : nullptr;
}

void zseltestrow(ZSTATE* st, ZOUTOBJ* table, int32_t e, const ZSELTEST& t, bool group) {
    // The statistics are stored even without a table, and before ztreqrow sends the row.
    double* r = st->scorestat;
    r[0] = t.stat;
    r[1] = t.prob;
    r[2] = t.df;
    r[3] = t.tol;
    r[4] = t.rsq;
    if (!table) return;
    zselrowname(st, e, group);
    ztreqrow(table);
}

bool zcontains(ZSTATE* st, int32_t a, int32_t b) {
    const ZDESREC* d = st->desctx.design;
    const int32_t E = d->nmeff;
    // The table is built once and then reused, so a later change of hiertype or of the effects
    // would not show in it.
    if (!st->hierlist) {
        // One byte per ordered pair (a, b): 1 when a contains b.
        auto* rel = static_cast<uint8_t*>(xmalloc(st->bypool, (size_t)E * (size_t)E + 1, 0x3006));
        if (!rel) {
            // hierlist stays null here, so the answer is "not contained" and the next call tries
            // again.
            xsteprc(ZRC_NOMEM, 0);
            return false;
        }
        for (int32_t i = 0; i < E; ++i)
            for (int32_t j = 0; j < E; ++j) {
                const int32_t r = st->hiertype == 1 ? zhierrelc(&d->meff[i], &d->meff[j]) : zhierrel(&d->meff[i], &d->meff[j]);
                rel[(size_t)i * E + j] = r == ZREL_CONTAINS;
            }
        st->hierlist = rel;
    }
    // Rows belong to the containing effect: with four effects, a = 2 and b = 1 read byte 9.
    return static_cast<const uint8_t*>(st->hierlist)[(size_t)a * E + b] != 0;
}

void zmarkeffect(const ZSTATE* st, int32_t e, uint8_t* mask, uint8_t mark) {
    // Intercept positions are never touched. The entry step calls this again with mark 0 to undo
    // its own marks instead of clearing the whole mask.
    const ZMEFF& m = st->desctx.design->meff[e];
    std::memset(mask + st->nparm + m.mecol, mark, (size_t)m.mencol);
}
