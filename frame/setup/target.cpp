// The target and response set-up: intercept positions from the target's levels, the target's
// level texts and widths, DESCENDING, the intercept effect taken out of the design record, and
// the per-column level tables of the effect coding (made by the levelization).
#include <algorithm>
#include <cstring>

#include "design/dalloc.h"
#include "fitting/setup.h"
#include "frame/setup/services.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"

namespace {

// CHOOSE= codes that need a binary target.
constexpr int kXError = 7, kXMisc = 8, kXDecdata = 11;

}  // namespace

int ztarget(ZSTATE* st) {
    ZDESCTX* x = &st->desctx;
    ZDESREC* d = x->design;
    d->desflags |= ZDF_TARGET;
    if (zdesprep(st) != 0) return 1;
    ZDESVAR* t = st->target;
    const bool classTarget = st->targetix >= 0;
    const int32_t levels = classTarget ? t->nlev : 1;
    if (classTarget && levels == 1 && st->nominal) st->nominal = 0;

    // The longest level text and the target's level field.
    st->targetw = 0;
    if (classTarget)
        for (int32_t i = 0; i < levels; ++i)
            st->targetw = std::max<int32_t>(st->targetw, (int32_t)zulentrim(t->levtext[i], t->keyw));
    const ZVARDESC* tvd = t->vdesc;
    const int32_t namelen = tvd ? tvd->namelen : 0;
    const int32_t bufw = std::max({classTarget ? t->keyw : 0, namelen, 8});
    st->targetbuf = static_cast<char*>(xmalloc(zav_host->galloc, (size_t)bufw, 0));
    st->targetbufw = bufw;

    // The target's catalog entry.
    auto* cat = static_cast<ZQMARENA*>(st->catalog);
    if (cat && !classTarget) {
        st->targetcls = -1;
        st->targetnum = 1;
    } else if (cat) {
        st->targetcls = st->clscat ? st->clscat[st->targetix] : -1;
        if (st->targetcls < 0) {
            // A class target the catalog does not hold has no level table to index.
            xmsgn(675, 862, (int)namelen, tvd ? tvd->name : "");
            st->rc = std::max(st->rc, (int)ZRC_CONFLICT);
            return 1;
        }
        const QM_CLASSREC& r = cat->clstab[st->targetcls].rec;
        st->targetnum = !(r.type == 2 || zulentrim(r.fmtname, 32) > 0);
    } else {
        st->targetcls = -1;
        st->targetnum = !(tvd && (tvd->type == 2 || tvd->fmtlen > 0));
    }

    // A numeric class target without a format prints its level texts right-aligned.
    zfitwork(st)->lvright = classTarget && st->targetnum;

    // Intercept positions.
    int32_t m;
    if (st->linear) {
        m = 1;
    } else if ((st->choose == kXError || st->choose == kXMisc || st->choose == kXDecdata) && levels >= 3) {
        const char* name = st->choose == kXError ? "XERROR" : st->choose == kXMisc ? "XMISC" : "XDECDATA";
        xmsgn(675, st->nominal ? 398 : 399, name);
        xsteprc(ZRC_SYNTAX, 0);
        m = levels - 1;
    } else {
        m = levels == 1 ? 1 : levels - 1;
    }

    // DESCENDING reverses the target's levels and its maps to the catalog's levels (the
    // levelization of a step without a catalog has already ordered them so).
    if (st->descending && classTarget && levels > 0 && cat) {
        std::reverse(t->levtext, t->levtext + levels);
        if (cat && st->clslevcat && st->clslevcat[st->targetix]) {
            int32_t* lc = st->clslevcat[st->targetix];
            std::reverse(lc, lc + levels);
            if (st->clsmap && st->clsmap[st->targetix])
                for (int32_t k = 0; k < t->nraw; ++k) {
                    int32_t& e = st->clsmap[st->targetix][k];
                    if (e >= 0) e = levels - 1 - e;
                }
        }
    }

    // The level texts for messages and tables: the catalog's formatted texts, trimmed.
    if (classTarget && levels > 0 && cat) {
        const ZQMCLSENT& ce = cat->clstab[st->targetcls];
        const int32_t w = std::max(ce.rec.w3, 1);
        auto** texts = static_cast<char**>(xmalloc(zav_host->galloc, sizeof(char*) * (size_t)levels, 0));
        char* block = static_cast<char*>(xmalloc(zav_host->galloc, (size_t)levels * (size_t)w, 0));
        if (!texts || !block) xsteprc(ZRC_NOMEM, 0);
        for (int32_t i = 0; i < levels; ++i) {
            int32_t stored = st->clslevcat[st->targetix][i];
            texts[i] = block + (size_t)i * (size_t)w;
            const char* src = ce.lev3 + (int64_t)stored * ce.rec.w3;
            int32_t len = (int32_t)zulentrim(src, ce.rec.w3);
            int32_t lead = 0;
            while (lead < len && src[lead] == ' ') ++lead;
            zumovpad(src + lead, (uint32_t)(len - lead), texts[i], w);
        }
        st->targetlev = texts;
        st->targetlevw = w;
    }

    if (classTarget && levels == 0) {
        st->nparm = 0;
        xmsgn(675, 50);
        return ZRC_READFAIL;
    }
    st->nparm = m;

    // Under the GLM coding a copy of the design keeps the intercept effect.
    if (st->coding == 2) {
        auto* full = static_cast<ZDESREC*>(xmalloc(zav_host->galloc, sizeof(ZDESREC), 0));
        auto* effs = static_cast<ZMEFF*>(xmalloc(zav_host->galloc, sizeof(ZMEFF) * (size_t)std::max(d->nmeff, 1), 0));
        if (!full || !effs) xsteprc(ZRC_NOMEM, 0);
        *full = *d;
        std::memcpy(effs, d->meff, sizeof(ZMEFF) * (size_t)d->nmeff);
        full->meff = effs;
        full->desflags = (uint8_t)((full->desflags & ~ZDF_TARGET) | ZDF_FULLCOPY);
        zfitwork(st)->fulldes = full;
    }

    // The intercept leaves the design record: its parameters have their own positions.
    if (d->nmeff > 0 && d->meff[0].mencont == 0 && d->meff[0].menclass == 0) {
        d->ncols -= d->meff[0].mencol;
        d->meff += 1;
        d->nmeff -= 1;
        for (int32_t e = 0; e < d->nmeff; ++e) d->meff[e].mecol -= 1;
        if (d->effval) d->effval += 1;
    }

    // Under the effect coding the levelization has already given every class effect its
    // per-column level table (meredcells): the empty-level check of the BY groups reads it.
    return 0;
}
