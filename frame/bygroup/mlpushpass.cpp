// The likelihood fit's training pass in the database (see mlpushpass.h and lspush.h for the map
// between the database's columns and the procedure's).
#include "frame/bygroup/mlpushpass.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "design/desrec.h"
#include "fitting/fit.h"
#include "fitting/mlscale.h"
#include "frame/bygroup/lspush.h"
#include "frame/bygroup/passsums.h"
#include "frame/state/zstate.h"
#include "indb/zindbmls.h"
#include "indb/zindbset.h"
#include "numeric/packed.h"
#include "zav/calls.h"

namespace {

// The model effect that is continuous variable v alone (a main effect), or -1.
int32_t mainEffect(const ZDESREC* d, int32_t v) {
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        if (m.menclass == 0 && m.mencont == 1 && m.mecontl[0] == v && m.mencol == 1) return e;
    }
    return -1;
}

// The frequencies of each class main effect's levels by target level (the separation check by
// level), from M: the database's columns hold the indicators of every level but the last of the
// effect and of the target, so cell (l, t) of two such levels is their crossproduct and the
// cells of a last level are the margin less the other cells. A cell summed in the database is
// exactly 0 when no row falls in it; a cell found as a difference is exact when the frequencies
// are whole numbers, and otherwise is taken as 0 within the rounding of the sums it comes from
// (rows used times the machine precision, relative to those sums). A level's total is the sum
// of its cells, so that "every observation at target level t" and "none at t" read the cells.
void levelTargetFreq(ZSTATE* st, const std::vector<int32_t>& refcol, const double* m, int32_t tcol, int32_t L,
                     ZPASSSUMS* sums) {
    const ZDESREC* d = st->desctx.design;
    if (!sums->clsfreqt) return;
    const double rows = std::max(1.0, (double)sums->used);
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& me = d->meff[e];
        if (refcol[(size_t)e] < 0 || me.menclass != 1 || me.mencont != 0) continue;
        const int32_t v = me.meclassl[0], k = d->classv[v].nlev, r = refcol[(size_t)e];
        double* out = sums->clsfreqt[v];
        if (!out) continue;
        // cell(l, t) and the magnitude of the sums it is made of (0: summed in the database).
        std::vector<double> cell((size_t)k * L), size((size_t)k * L, 0.0);
        auto at = [&](int32_t l, int32_t t) { return (size_t)l * L + t; };
        bool whole = true;
        auto direct = [&](int32_t a, int32_t b) {
            const double x = zpackat(m, a, b);
            whole = whole && x == std::floor(x) && std::fabs(x) < 0x1p53;
            return x;
        };
        const double total = direct(0, 0);
        std::vector<double> lev((size_t)k), tgt((size_t)L);
        double restLev = total, restTgt = total;
        for (int32_t l = 0; l + 1 < k; ++l) restLev -= lev[(size_t)l] = direct(r + l, 0);
        for (int32_t t = 0; t + 1 < L; ++t) restTgt -= tgt[(size_t)t] = direct(tcol + t, 0);
        lev[(size_t)k - 1] = restLev;
        tgt[(size_t)L - 1] = restTgt;
        for (int32_t l = 0; l + 1 < k; ++l) {
            double rest = lev[(size_t)l];
            for (int32_t t = 0; t + 1 < L; ++t) rest -= cell[at(l, t)] = direct(r + l, tcol + t);
            cell[at(l, L - 1)] = rest;
            size[at(l, L - 1)] = 2 * lev[(size_t)l];
        }
        for (int32_t t = 0; t < L; ++t) {
            double rest = tgt[(size_t)t];
            for (int32_t l = 0; l + 1 < k; ++l) rest -= cell[at(l, t)];
            cell[at(k - 1, t)] = rest;
            size[at(k - 1, t)] = 2 * total;
        }
        for (int32_t l = 0; l < k; ++l) {
            double sum = 0.0;
            for (int32_t t = 0; t < L; ++t) {
                double c = cell[at(l, t)];
                if (!whole && std::fabs(c) <= 4 * rows * DBL_EPSILON * size[at(l, t)]) c = 0.0;
                c = std::max(c, 0.0);
                out[(int64_t)l * (L + 1) + t] = c;
                sum += c;
            }
            out[(int64_t)l * (L + 1) + L] = sum;
        }
    }
}

}  // namespace

int zmlpushpass(ZSTATE* st, ZPASSSUMS* sums) {
    auto* c = static_cast<ZINDB*>(st->indb);
    if (st->linear || !c || !c->korvaobj || st->pushobj != c->korvaobj || !st->mleval || st->nbyvars > 0 ||
        st->targetix < 0 || !st->target || st->misccut > 0 || st->estiter > 0 || st->inest || st->anysel)
        return -1;
    const ZDESREC* d = st->desctx.design;
    std::vector<int32_t> refcol;
    int32_t nr = 0;
    if (!zpushrefcols(st, &refcol, &nr)) return -1;
    // The input statistics come from the columns of the continuous inputs' main effects (those
    // of an input without one are not used: its standardized estimates are those of its main
    // effect).
    std::vector<int32_t> contEffect((size_t)d->ncontv, -1);
    for (int32_t v = 0; v < d->ncontv; ++v) contEffect[(size_t)v] = mainEffect(d, v);
    const int32_t L = st->target->nlev, tcol = nr, ncols = nr + L;   // the target's indicators, its index
    int32_t nterms = 0;
    for (int32_t e = 0; e < d->nmeff; ++e) nterms += refcol[(size_t)e] >= 0;
    std::vector<double> m((size_t)ncols * (ncols + 1) / 2, 0.0), ranges(2 * (size_t)(nterms + 2), 0.0);
    ZINDBMLSUMS q{};
    q.matrix = m.data();
    q.ncols = ncols;
    q.nvals = nterms + 2;
    q.ranges = ranges.data();
    if (const int rc = zindbmlsums(st, &q); rc != 0) return rc;
    const double* lo = ranges.data();
    const double* hi = ranges.data() + q.nvals;
    // The term of each effect in the database's rows (their values in term order).
    std::vector<int32_t> term((size_t)d->nmeff, -1);
    for (int32_t e = 0, k = 0; e < d->nmeff; ++e)
        if (refcol[(size_t)e] >= 0) term[(size_t)e] = k++;

    // cpmat: the intercept, the design columns, the target's level index.
    const int32_t cdes = st->nresp, nk = cdes + 2;
    std::vector<double> t = zpushmap(st, refcol, nk, ncols);
    t[(size_t)(nk - 1) * ncols + ncols - 1] = 1;
    zpushcross(t, nk, ncols, m.data(), st->cpmat);
    // A nominal fit's start point (every slope 0) takes -log L and its derivatives from these
    // sums instead of a pass (indb/mlpush.cpp): the intercept's and the design columns'
    // crossproducts with the target's level indicators.
    st->mltcross = nullptr;
    if (st->nominal && L > 2) {
        st->mltcross = zgroupalloc<double>(st, (int64_t)(nk - 1) * (L - 1));
        for (int32_t i = 0; st->mltcross && i + 1 < nk; ++i)
            for (int32_t l = 0; l + 1 < L; ++l) {
                double s = 0.0;
                for (int32_t a = 0; a < ncols; ++a) {
                    const double tia = t[(size_t)i * ncols + a];
                    if (tia != 0) s += tia * zpackat(m.data(), a, tcol + l);
                }
                st->mltcross[(size_t)i * (L - 1) + l] = s;
            }
    }

    // Counts, the target's level frequencies (the last level the rest) and the class inputs'.
    double rest = m[0];
    for (int32_t l = 0; l < L; ++l) {
        const double f = l + 1 < L ? zpackat(m.data(), tcol + l, 0) : rest;
        rest -= l + 1 < L ? f : 0;
        sums->lvlfreq[l] += f;
        sums->lvlfreq2[l] += f;
    }
    sums->used += (int64_t)std::llround(q.total[2]);
    sums->skipped += (int64_t)std::llround(q.total[3]);
    zpushclsfreq(st, refcol, m.data(), sums);
    levelTargetFreq(st, refcol, m.data(), tcol, L, sums);

    // The input statistics of the continuous inputs, all in the first level's block (the
    // statistics add the levels' blocks up).
    for (int32_t v = 0; sums->levstats && v < d->ncontv; ++v) {
        const int32_t e = contEffect[(size_t)v];
        if (e < 0 || refcol[(size_t)e] < 0) continue;
        const int32_t col = refcol[(size_t)e];
        double* b = sums->levstats + 4 * (int64_t)v;
        b[0] = zpackat(m.data(), col, 0);
        b[1] = zpackat(m.data(), col, col);
        b[2] = lo[term[(size_t)e]];
        b[3] = hi[term[(size_t)e]];
    }

    // The design columns' extremes over the rows used: an interval effect's are its value's, a
    // class effect's those of the codes of its levels that occur.
    if (cdes > 0 && q.total[2] > 0) {
        double* s = zgroupalloc<double>(st, 4 * (int64_t)cdes);
        for (int32_t j = 0; j < cdes; ++j) {
            s[2 * j] = DBL_MAX;
            s[2 * j + 1] = -DBL_MAX;
        }
        for (int32_t e = 0; e < d->nmeff; ++e) {
            const ZMEFF& me = d->meff[e];
            if (refcol[(size_t)e] < 0) continue;
            if (me.menclass == 0) {
                s[2 * me.mecol] = lo[term[(size_t)e]];
                s[2 * me.mecol + 1] = hi[term[(size_t)e]];
                continue;
            }
            const int32_t v = me.meclassl[0], k = d->classv[v].nlev, r = refcol[(size_t)e];
            double left = m[0];
            for (int32_t l = 0; l < k; ++l) {
                const double f = l + 1 < k ? zpackat(m.data(), r + l, 0) : left;
                left -= l + 1 < k ? f : 0;
                if (!(f > 0)) continue;
                for (int32_t j = 0; j < me.mencol; ++j) {
                    // The code of level l in column j: T's row of the column at that level.
                    const double* tr = t.data() + (size_t)(1 + me.mecol + j) * ncols;
                    const double z = tr[0] + (l + 1 < k ? tr[r + l] : 0.0);
                    s[2 * (me.mecol + j)] = std::min(s[2 * (me.mecol + j)], z);
                    s[2 * (me.mecol + j) + 1] = std::max(s[2 * (me.mecol + j) + 1], z);
                }
            }
        }
        zmlcolscaleset(st, s, true);
    } else {
        zmlcolscaleset(st, nullptr, false);
    }
    return 0;
}
