// Per-observation routines of the prediction passes: the design row of an observation with an
// unusable input, the formatted value of a class variable, and the unformatted values of the
// target's levels; the data source of a pass over other data.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/desctx.h"
#include "design/desrec.h"
#include "design/desrow.h"
#include "fitting/fitwork.h"
#include "frame/catalog/descat.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "results/report.h"
#include "zav/calls.h"

int32_t zrowmiss(ZDESCTX* x, double* row, const char* effstat) {
    const ZDESREC* d = x->design;
    const int32_t E = d->nmeff;
    const char* eff1 = effstat;                    // the current model
    const char* eff2 = effstat ? effstat + E : nullptr;   // the effects with a kept column
    auto in = [](const char* s, int32_t e) { return !s || s[e] < '2'; };
    int32_t miss = 0, unseen = 0;
    for (int32_t e = 0; e < E; ++e) {
        if (!in(eff2, e)) continue;
        const ZMEFF& m = d->meff[e];
        for (int32_t j = 0; j < m.menclass; ++j) {
            const int32_t l = x->levix[m.meclassl[j]];
            if (l == -1) miss = 1;
            if (l == -2) unseen = 2;
        }
    }
    const bool bad = miss || unseen;
    double* at = row;
    for (int32_t e = 0; e < E; ++e) {
        if (!in(eff1, e)) continue;
        const ZMEFF& m = d->meff[e];
        std::fill(at, at + m.mencol, 0.0);
        if (in(eff2, e)) {
            double product = 1.0;
            for (int32_t j = 0; j < m.mencont; ++j) {
                const double v = x->contval[m.mecontl[j]];
                if (!std::isfinite(v)) return unseen + 1;   // missing, or an infinity
                product *= v;
            }
            if (!bad) {
                if (m.menclass == 0)
                    at[0] = product;
                else
                    zdeseff(x, e, at);
            }
        }
        at += m.mencol;
    }
    return miss + unseen;
}

void zfmttgt(ZDESCTX* x, int32_t i, char* field, int32_t w) {
    std::memset(field, ' ', (size_t)std::max(w, 0));
    const ZDESREC* d = x->design;
    if (i < 0 || i >= d->nclass || w <= 0) return;
    const ZDESVAR& v = d->classv[i];
    if (!v.vdesc) return;   // the source lacks the variable
    ZSTATE* st = x->state;
    // The design level of the observation gives its text: its class entry's formatted value (the
    // catalog's, or the design's own level text), normalised as the entry's keys are. A value
    // that is no level of the design has none.
    const int32_t l = x->levix[i];
    const ZQMCLSENT* ent = st && l >= 0 && l < v.nlev ? zdesclsent(st, i) : nullptr;
    // A missing numeric value shows as its formatted form, as the scoring code's F_ does.
    if (l == -1 && v.vdesc->type == ZVT_NUM) field[0] = '.';
    if (!ent) return;
    const int32_t s = zdesstored(st, i, l);
    if (s < 0 || s >= ent->rec.nlevels) return;
    const char* text = ent->lev3 + (int64_t)s * ent->rec.w3;
    const int32_t len = ent->rec.w3;
    int32_t b = 0;
    while (b < len && text[b] == ' ') ++b;
    const int32_t n = (int32_t)zulentrim(text + b, len - b);
    zumovpad(text + b, (uint32_t)n, field, w);
    if (!zqmkeepcase(*ent)) xupcase(field, std::min(n, w));
}

void zouttgtu(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    if (fw->lvtextu || st->targetix < 0) return;
    // The catalog's stored levels run against the design's under DESCENDING; the design's own
    // entry has its levels in model order.
    if (const ZQMCLSENT* e = zdesclsent(st, st->targetix))
        fw->lvtextuw = zoutptrs(e, &fw->lvtextu, st->catalog ? st->descending : 0);
}

int32_t zoutptrs(const ZQMCLSENT* cls, const char*** out, int32_t reverse) {
    *out = nullptr;
    if (!cls) return 0;
    const int32_t L = cls->rec.nlevels;
    const int32_t excl = cls->rec.exclevel;
    const bool drop = excl >= 0 && excl < QM_NOEXCL && excl < L;
    const int32_t n = drop ? L - 1 : L;
    const int32_t w = cls->rec.type == 1 ? 8 : cls->rec.w1;
    if (n <= 0) return w;
    auto** p = static_cast<const char**>(xmalloc(zav_host->alloc, sizeof(char*) * (size_t)n, 0x3006));
    if (!p) {
        xsteprc(ZRC_NOMEM, 0);
        return w;
    }
    int32_t k = 0;
    for (int32_t l = 0; l < L; ++l) {
        const int32_t src = reverse ? L - 1 - l : l;
        if (drop && src == excl) continue;
        p[k++] = cls->lev1 + (int64_t)src * cls->rec.w1;
    }
    *out = p;
    return w;
}

ZDATASRC* zpasssrc(ZSTATE* st, ZROLE* role, int32_t request, bool* serve) {
    if (role) {
        *serve = request == 2 && st->validds && role->src.ds == static_cast<ZDATASET*>(st->validds);
        return &role->src;
    }
    *serve = true;
    if (request == 1) return st->testds ? &st->testsrc : nullptr;
    if (request == 2) return st->validds ? &st->validsrc : nullptr;
    return nullptr;
}

bool zroletraining(const ZSTATE* st, const ZROLE* role) {
    return role->src.role == ZROLE_TRAIN || (role->src.ds == st->trainsrc.ds && role->src.role == ZROLE_SCORE);
}
