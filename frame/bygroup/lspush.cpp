// The least-squares pass in the database.
//
// The database returns the crossproducts M of rows x = (1, per class effect the indicators of
// its levels but the last, per interval effect its value, the target), the design's level
// order giving the level indexes. The procedure's rows z = (1, the design columns, the target)
// are a linear map of those rows, z = T x: a class effect's columns at level i are its coding
// c(i) = c(last) + sum over i' < last of (c(i') - c(last)) x_i', where the codings come from
// the procedure's own row builder. So the procedure's crossproducts are T M T'.
#include "frame/bygroup/lspush.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "design/desrec.h"
#include "frame/bygroup/passsums.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "indb/zindbset.h"
#include "numeric/packed.h"
#include "pushdown/lsqpush/lsqpush.h"
#include "zav/calls.h"

namespace {

using RowFn = int32_t (*)(ZDESCTX*, const double*, const int32_t*, double*, const char*, void*, const int32_t*, double**);

// Element (i, j) of a packed symmetric matrix.
double at(const double* p, int32_t i, int32_t j) { return i >= j ? p[zpackidx(i, j)] : p[zpackidx(j, i)]; }

}  // namespace

int zlspush(ZSTATE* st, ZPASSSUMS* sums) {
    auto* o = static_cast<LSQPUSHOBJ*>(st->pushobj);
    // The database's query covers the whole table: BY groups are read by the procedure.
    if (!st->indb || !o || !st->linear || st->nbyvars > 0) return -1;
    ZDESCTX* x = &st->desctx;
    const ZDESREC* d = x->design;
    const int32_t c = st->nresp, nk = c + 2;
    // The database's columns per effect, from the design.
    std::vector<int32_t> refcol(d->nmeff, -1);
    int32_t nr = 1;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        if (m.mencont + m.menclass == 0) {
            if (m.mencol == 0) continue;
            return -1;   // a constructed effect: read by the procedure
        }
        if (m.menest > 0 || (m.menclass > 0 && (m.menclass > 1 || m.mencont > 0))) return -1;
        refcol[e] = nr;
        nr += m.menclass ? d->classv[m.meclassl[0]].nlev - 1 : 1;
    }
    ++nr;
    std::vector<double> mr((size_t)nr * (nr + 1) / 2, 0.0);
    ZINDBFIT fit{};
    fit.lsq = 1;
    fit.matrix = mr.data();
    if (zindbprep(st, &fit) != 0) return 1;
    o = static_cast<LSQPUSHOBJ*>(st->pushobj);
    if (!o || !o->lsqpushrun) return 1;
    o->matrixcols = nr;
    const int rc = o->lsqpushrun(o);
    zindblog(o, 1);
    if (rc != 0) return 1;
    const PUSHPARMLS* p = o->parm;
    if (p->n != nr) {
        xlogf("%1z INDB: The database returned crossproducts of %d columns; the model has %d.", (int)p->n, (int)nr);
        return 1;
    }
    // T: the procedure's columns from the database's.
    std::vector<double> t((size_t)nk * nr, 0.0);
    auto T = [&](int32_t i, int32_t j) -> double& { return t[(size_t)i * nr + j]; };
    T(0, 0) = 1;
    T(nk - 1, nr - 1) = 1;
    std::vector<double> row((size_t)c + 1, 0.0), cont((size_t)std::max(d->ncontv, 1), 0.0);
    std::vector<int32_t> lev((size_t)std::max(d->nclass, 1), 0);
    auto builder = reinterpret_cast<RowFn>(st->rdrow);
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        if (refcol[e] < 0) continue;
        if (m.menclass == 0) {
            T(1 + m.mecol, refcol[e]) = 1;
            continue;
        }
        const int32_t v = m.meclassl[0], k = d->classv[v].nlev;
        std::vector<std::vector<double>> code((size_t)k);
        for (int32_t l = 0; l < k; ++l) {
            std::fill(row.begin(), row.end(), 0.0);
            lev[(size_t)v] = l;
            builder(x, cont.data(), lev.data(), row.data(), nullptr, nullptr, st->rowcellix, st->rowcellcache);
            code[(size_t)l].assign(row.begin() + m.mecol, row.begin() + m.mecol + m.mencol);
        }
        lev[(size_t)v] = 0;
        for (int32_t j = 0; j < m.mencol; ++j) {
            const double last = code[(size_t)k - 1][(size_t)j];
            T(1 + m.mecol + j, 0) = last;
            for (int32_t i = 0; i + 1 < k; ++i) T(1 + m.mecol + j, refcol[e] + i) = code[(size_t)i][(size_t)j] - last;
        }
    }
    // cpmat = T M T' (packed, lower triangle).
    std::vector<double> tm((size_t)nk * nr, 0.0);
    for (int32_t i = 0; i < nk; ++i)
        for (int32_t a = 0; a < nr; ++a) {
            const double tia = T(i, a);
            if (tia == 0) continue;
            for (int32_t b = 0; b < nr; ++b) tm[(size_t)i * nr + b] += tia * at(mr.data(), a, b);
        }
    for (int32_t i = 0; i < nk; ++i)
        for (int32_t j = 0; j <= i; ++j) {
            double s = 0;
            for (int32_t b = 0; b < nr; ++b) s += tm[(size_t)i * nr + b] * T(j, b);
            st->cpmat[zpackidx(i, j)] = s;
        }
    // Totals, counts and the class variables' level frequencies.
    sums->lvlfreq[0] += p->total[0];
    sums->lvlfreq2[0] += p->total[0];
    sums->used += (int64_t)std::llround(p->total[2]);
    sums->skipped += (int64_t)std::llround(p->total[3]);
    for (int32_t e = 0; sums->clsfreq && e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        if (refcol[e] < 0 || m.menclass == 0) continue;
        const int32_t v = m.meclassl[0], k = d->classv[v].nlev;
        if (!sums->clsfreq[v]) continue;
        double rest = mr[0];
        for (int32_t l = 0; l < k; ++l) {
            const double f = l + 1 < k ? at(mr.data(), refcol[e] + l, 0) : rest;
            rest -= l + 1 < k ? f : 0;
            sums->clsfreq[v][l] = f;
            sums->clsfreq[d->nclass + v][l] = f;
        }
    }
    return 0;
}
