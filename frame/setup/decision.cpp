// The DECISION statement's set-up: its record from the statement, the checks against the model
// and CHOOSE=, and the reading of the decision data once the target is known.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "codegen/zdec.h"
#include "design/desrec.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"

void zdecstmt(ZSTATE* st, const ZSTMT* node) {
    if (st->decision) zdecfree(static_cast<ZDEC*>(st->decision));
    auto* d = static_cast<ZDEC*>(xmalloc(zav_host->galloc, sizeof(ZDEC), 0x3006));
    if (!d) {
        xsteprc(ZRC_NOMEM, 0);
        return;
    }
    std::memset(d, 0, sizeof *d);
    st->decision = d;
    const int rc = zdecset(d, st->linear ? 0 : 1, node);
    if (rc != 0) xsteprc(rc, 0);
}

void zdecchoose(ZSTATE* st) {
    const auto* d = static_cast<const ZDEC*>(st->decision);
    // Without decisions a decision criterion has nothing to decide on.
    if ((!d || d->ndec == 0) && (st->choose == 9 || st->choose == 10 || st->choose == 11)) {
        xmsgn(675, 832);
        xsteprc(ZRC_FAIL, 0);
    }
    // A selection without CHOOSE= chooses among two or more decisions by their profit or loss:
    // on the validation data when there is some, else on the training data.
    if (st->choose == 12 && st->anysel && d && d->ndec > 1) st->choose = st->validds ? 10 : 9;
}

void zdeccostvars(ZSTATE* st) {
    const auto* d = static_cast<const ZDEC*>(st->decision);
    st->ndecvar = 0;
    if (!d || d->ndec == 0 || !d->costrec || d->costrec->nvars == 0) return;
    const ZDECCOST* c = d->costrec;
    st->ndecvar = c->nvars;
    // One descriptor per cost variable: the training data's own, or (a name the data set lacks)
    // one of ours with the name, numeric and number 0, which the set-up reports.
    auto* own = static_cast<ZVARDESC*>(xmalloc(zav_host->galloc, sizeof(ZVARDESC) * (size_t)c->nvars, 0x3006));
    ZDESCTX* x = &st->desctx;
    auto* resp = static_cast<ZDESVAR*>(
        xmalloc(zav_host->galloc, sizeof(ZDESVAR) * (size_t)(x->nrespvar + c->nvars), 0x3006));
    if (!own || !resp) {
        xsteprc(ZRC_NOMEM, 0);
        return;
    }
    // The counted responses (the interval target's) keep their entries; the cost variables follow.
    for (int32_t i = 0; i < x->nrespvar; ++i) {
        resp[i] = x->respvar[i];
        if (st->target == &x->respvar[i]) st->target = &resp[i];
    }
    for (int32_t v = 0; v < c->nvars; ++v) {
        ZVARDESC* vd = &own[v];
        vd->namelen = c->names[v].len;
        std::memcpy(vd->namebuf, c->names[v].name, std::min<size_t>(c->names[v].len, sizeof vd->namebuf));
        vd->name = vd->namebuf;
        vd->type = ZVT_NUM;
        vd->length = 8;
        int num = 0;
        ZVARDESC* found = nullptr;
        if (st->train && xvfind(st->train, vd->name, vd->namelen, &num, 0) == 0 && num > 0 &&
            xvname(st->train, num, &found) == 0 && found) {
            found->number = num;
            vd = found;
        }
        resp[x->nrespvar + v].vdesc = vd;
    }
    x->respvar = resp;
}

int zdeccostcheck(ZSTATE* st) {
    if (st->ndecvar == 0) return 0;
    if (!(st->choose == 9 || st->choose == 11 || st->outest || st->selmethod != 0)) return 0;
    const ZDESCTX* x = &st->desctx;
    for (int32_t v = 0; v < st->ndecvar; ++v) {
        const ZVARDESC* vd = x->respvar[x->nrespvar + v].vdesc;
        if (vd && vd->number > 0) continue;
        xmsgn(675, 812, vd ? (int)vd->namelen : 0, vd ? vd->name : "", zdsname(st->train));
        return 1;
    }
    return 0;
}

int zdecmodel(ZSTATE* st) {
    auto* d = static_cast<ZDEC*>(st->decision);
    if (!d) return 0;
    if (st->linear && st->targetix >= 0) {
        xmsgn(675, 834);
        xsteprc(ZRC_FAIL, 0);
        return 1;
    }
    const ZVARDESC* tv = st->targetdesc ? st->targetdesc : st->target ? st->target->vdesc : nullptr;
    int num = 0;
    if (!tv || !d->decdata || xvfind(d->decdata, tv->name, tv->namelen, &num, 0) != 0 || num <= 0) {
        xmsgn(676, 10, tv ? (int)tv->namelen : 0, tv ? tv->name : "");
        xsteprc(ZRC_FAIL, 0);
        return 1;
    }
    d->tvar = num;
    d->tvarnum = &d->tvar;
    if (st->targetix >= 0 && st->target) {
        const ZDESVAR& t = *st->target;
        d->npostvar = 1;
        d->nlev = t.nlev;
        d->levw = std::clamp(t.keyw, 1, 32);
        if (t.levtext) {
            // The model's level texts, one field of levw bytes each.
            auto* text = static_cast<char*>(xmalloc(st->workpool, (size_t)d->nlev * d->levw, 0x3006));
            if (!text) {
                xsteprc(ZRC_NOMEM, 0);
                return 1;
            }
            std::memset(text, ' ', (size_t)d->nlev * d->levw);
            for (int32_t l = 0; l < d->nlev; ++l)
                for (int32_t i = 0; t.levtext[l] && i < std::min(t.keyw, d->levw); ++i)
                    text[(size_t)l * d->levw + i] = (char)std::toupper(static_cast<unsigned char>(t.levtext[l][i]));
            d->levtext = text;
        }
    } else {
        d->npredvar = 1;
    }
    const int rc = zdecrea(d);
    st->rc = std::max(st->rc, rc);
    if (rc > 4) {
        xsteprc(rc, 0);
        return 1;
    }
    return 0;
}
