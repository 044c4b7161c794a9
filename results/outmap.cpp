// OUTMAP=, the map from parameter columns to effects, target levels and code texts, and the rows
// of the terms data set (OUTTERMS=).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "design/desrec.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "results/lsqfit.h"
#include "results/outcols.h"
#include "results/report.h"
#include "zav/calls.h"

namespace {

// Writes two data sets that explain the model's parameters. The map has one text column per design
// column and response function; its rows are made by refilling one character buffer, to which the
// columns are bound, and putting it out after each filling. The terms rows come from the stored
// estimates row instead, walked in parameter order with a running term number. Both index a
// parameter as design column times functions per column plus the function, and the terms add the
// number of intercepts in front.
int32_t digits(int32_t x) { return x <= 0 ? 1 : (int32_t)std::floor(std::log10((double)x)) + 1; }

// The code text of column j of model effect m: continuous names, then one segment per crossed
// ("_i_l") and nested ("_ni_l") class member, joined by "*".
std::string codetext(const ZDESREC* d, const ZMEFF& m, int32_t j) {
    std::string t;
    auto add = [&t](const std::string& segment) {
        if (!t.empty()) t += '*';
        t += segment;
    };
    for (int32_t c = 0; c < m.mencont; ++c) {
        const ZVARDESC* v = d->contv[m.mecontl[c]].vdesc;
        add(v && v->name ? std::string(v->name, v->namelen) : std::string());
    }
    // The table holds one row of mecellw levels per column of the effect; without a table each
    // level is written as 0.
    const int32_t* lev = m.mecelltab ? m.mecelltab + (int64_t)j * m.mecellw : nullptr;
    for (int32_t c = 0; c < m.menclass; ++c) {
        const int32_t l = lev ? lev[c] : 0;
        // The first number is the class variable's index, the second its level: index 3 at level
        // 12 gives "_3_12" when crossed and "_n3_12" when nested.
        add((c < m.mencross ? "_" : "_n") + std::to_string(m.meclassl[c]) + "_" + std::to_string(l));
    }
    return t;
}

// The level of response function j of a nominal target (the reference level has none).
int32_t responselevel(const ZSTATE* st, int32_t j) {
    const ZDESVAR* t = st->target;
    // A ref outside 0 to nlev - 1 counts as the last level. With three levels and ref 1, functions
    // 0 and 1 stand for levels 0 and 2; with ref 2 they stand for levels 0 and 1.
    const int32_t ref = t && t->ref >= 0 && t->ref < t->nlev ? t->ref : (t ? t->nlev - 1 : 0);
    return j >= ref ? j + 1 : j;
}

void settext(char* field, int32_t w, const char* text, int32_t len) { zumovpad(text, (uint32_t)std::max(len, 0), field, w); }

}  // namespace

int32_t zoutmap(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    const ZDESREC* d = st->desctx.design;
    ZDATASET* ds = st->outmap;
    const int32_t k = std::max(st->nparm, 1);
    // A nominal target has k parameters per design column, other models one: 4 design columns and
    // k 2 give P 8.
    const int32_t m = st->nominal ? k : 1;
    const int32_t P = d->ncols * m;
    int32_t W = st->nominal && st->target ? st->target->keyw : 0;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& me = d->meff[e];
        W = std::max<int32_t>(W, me.mename ? (int32_t)std::strlen(me.mename) : 0);
        if (!st->codehead) continue;
        // Upper bound for the effect's code text: the joining "*" signs, then each name or segment
        // with its highest level. Class variable 3 alone, crossed, with 12 levels gives 0 + 2 + 1
        // + 2 = 5, the length of "_3_12".
        int32_t b = me.mencont + me.menclass - 1;
        for (int32_t c = 0; c < me.mencont; ++c) {
            const ZVARDESC* v = d->contv[me.mecontl[c]].vdesc;
            b += v ? v->namelen : 0;
        }
        for (int32_t c = 0; c < me.menclass; ++c)
            b += (c < me.mencross ? 2 : 3) + digits(me.meclassl[c]) + digits(d->classv[me.meclassl[c]].nlev);
        W = std::max(W, b);
    }
    // At least 1, because zoutcol takes width 0 as a numeric column.
    W = std::max(W, 1);
    // The columns are bound to addresses inside map, so it must not be resized before the last row
    // is put.
    std::vector<char> map((size_t)W * (size_t)std::max(P, 1), ' ');
    ZPUTREQ* put = nullptr;
    if (xvputi(ds, P + 2, 32, &put) != 0 || !put) {
        zoutrepost();
        return 1;
    }
    zoutcol(put, "_TYPE_", {}, 593, 8, fw->esttype);
    zoutcol(put, "_NAME_", {}, 594, 8, fw->estname);
    for (int32_t i = 0; i < P && fw->parnamex; ++i)
        zoutparcol(put, ds, fw->parnamex[i], fw->parlabelx[i], W, map.data() + (size_t)i * W);
    if (xvpute(put) != 0) return 1;
    auto row = [&](const char* name) {
        settext(fw->esttype, 8, "MAPPING", 7);
        settext(fw->estname, 32, name, (int32_t)std::strlen(name));
        zoutput(put);
    };
    // INPUT: the effect of every column.
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& me = d->meff[e];
        const int32_t n = me.mename ? (int32_t)std::strlen(me.mename) : 0;
        // The m cells of a design column lie side by side, so an effect fills one run from mecol *
        // m: mecol 3 and m 2 start at cell 6.
        for (int32_t j = 0; j < me.mencol * m; ++j) settext(map.data() + (size_t)(me.mecol * m + j) * W, W, me.mename, n);
    }
    row("INPUT");
    // TARGET: the response level of every column of a nominal target.
    if (st->nominal && st->target && st->target->levtext) {
        // This covers all P cells, so nothing of the INPUT row remains and no clearing is needed.
        for (int32_t c = 0; c < d->ncols; ++c)
            for (int32_t j = 0; j < m; ++j) {
                const char* t = st->target->levtext[responselevel(st, j)];
                settext(map.data() + (size_t)(c * m + j) * W, W, t, t ? st->target->keyw : 0);
            }
        row("TARGET");
    }
    // CODE: the code text of every column.
    if (st->codehead) {
        // Cleared because the loop below reaches only the cells of effect columns, and the buffer
        // still holds the previous row.
        std::fill(map.begin(), map.end(), ' ');
        for (int32_t e = 0; e < d->nmeff; ++e) {
            const ZMEFF& me = d->meff[e];
            for (int32_t j = 0; j < me.mencol; ++j) {
                std::string t = codetext(d, me, j);
                for (int32_t r = 0; r < m; ++r)
                    settext(map.data() + (size_t)((me.mecol + j) * m + r) * W, W, t.data(), (int32_t)t.size());
            }
        }
        row("CODE");
    }
    // OUTEST= binds its _TYPE_ and _NAME_ columns to these same cells, so the mapping texts must
    // not stay behind.
    std::memset(fw->esttype, ' ', 8);
    std::memset(fw->estname, ' ', 32);
    return 0;
}

void zoutterms(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    if (!st->outterms || !fw->termsph) return;
    const ZDESREC* d = st->desctx.design;
    const int32_t k = std::max(st->nparm, 1);
    const int32_t m = st->nominal ? k : 1;
    // The stored row has 3N + 1 doubles: N estimates, one more double, N t values and N p values.
    // With N 5, the estimate at 2 has its t value at 8 and its p value at 13.
    const int64_t N = (int64_t)d->ncols * m + k;
    double* est = st->estbuf;
    // The model's estimates row, as the fit stored it.
    zrsreadlast(st->util2, est, (3 * N + 1) * (int64_t)sizeof(double));
    double* r = fw->tab.tabrow;
    char* var = fw->tab.tabtext;
    const int32_t varw = 200;
    const int32_t clw = fw->termclw;
    const int32_t tlw = st->target ? st->target->keyw : 0;
    double term = 0;
    auto put = [&](int64_t at, const char* name, int32_t len) {
        r[0] = term;
        // A missing estimate is written as 0, while its t and p values go out as stored.
        r[3] = std::isnan(est[at]) ? 0.0 : est[at];
        r[4] = est[N + 1 + at];
        r[5] = est[2 * N + 1 + at];
        settext(var, varw, name, len);
        zoutput(fw->termsph);
    };
    auto target = [&](int32_t j) {
        if (!fw->termtlev || !st->target || !st->target->levtext) return;
        const char* t = st->target->levtext[responselevel(st, j)];
        settext(fw->termtlev, std::max(tlw, 1), t, t ? tlw : 0);
    };
    auto blankcl = [&]() {
        if (fw->termclev && clw > 0) std::memset(fw->termclev, ' ', (size_t)clw);
    };
    // Intercepts.
    if (st->nominal) {
        blankcl();
        for (int32_t j = 0; j < k; ++j) {
            target(j);
            put(j, "Intercept", 9);
            term += 1;
        }
    } else if (st->linear) {
        blankcl();
        // Without an intercept the first effect gets term 0, but its estimates are still read from
        // position k on.
        if (!st->noint) {
            put(0, "Intercept", 9);
            term += 1;
        }
    } else {
        // Each intercept carries the text of the level with its own number, placed in the
        // ClassLevel cell; no reference level is left out here.
        for (int32_t j = 0; j < k; ++j) {
            if (fw->termclev && clw > 0) {
                const char* t = st->target && st->target->levtext ? st->target->levtext[j] : nullptr;
                settext(fw->termclev, clw, t, t ? tlw : 0);
            }
            put(j, "Intercept", 9);
            term += 1;
        }
    }
    // The effects in the model: one row per member of each parameter.
    for (int32_t e = 0; e < d->nmeff; ++e) {
        // An effect outside the model uses up no term number, although its place in the estimates
        // row remains.
        if (!zinmodel(st->effstat, e)) continue;
        const ZMEFF& me = d->meff[e];
        for (int32_t j = 0; j < me.mencol; ++j) {
            const int32_t* lev = me.mecelltab ? me.mecelltab + (int64_t)j * me.mecellw : nullptr;
            for (int32_t resp = 0; resp < m; ++resp) {
                // With k 2, m 2, mecol 3, j 1 and resp 1 the position is 2 + 4 * 2 + 1 = 11.
                const int64_t at = k + (int64_t)(me.mecol + j) * m + resp;
                if (st->nominal) target(resp);
                for (int32_t c = 0; c < me.mencont; ++c) {
                    blankcl();
                    const ZVARDESC* v = d->contv[me.mecontl[c]].vdesc;
                    put(at, v ? v->name : nullptr, v ? v->namelen : 0);
                }
                for (int32_t c = 0; c < me.menclass; ++c) {
                    const int32_t i = me.meclassl[c];
                    if (fw->termclev && clw > 0) zleveltext(st, i, lev ? lev[c] : -1, fw->termclev, clw, false);
                    const ZVARDESC* v = d->classv[i].vdesc;
                    put(at, v ? v->name : nullptr, v ? v->namelen : 0);
                }
                // Advances per parameter, not per row: a crossing of two class variables writes
                // two rows with the same term and coefficient.
                term += 1;
            }
        }
    }
}
