// The least-squares pass in the database and the pieces the likelihood pass shares with it.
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

}  // namespace

// Only pairs with the row at or past the column are looked up, so callers may give the indexes in
// either order: (2, 5) reads the element kept for (5, 2).
double zpackat(const double* p, int32_t i, int32_t j) { return i >= j ? p[zpackidx(i, j)] : p[zpackidx(j, i)]; }

// Column 0 is the intercept, so effects are numbered from 1. An interval effect, a class effect of
// 4 levels and another interval effect get first columns 1, 2 and 5, and *nr ends at 6. On false
// both outputs are only partly filled.
bool zpushrefcols(const ZSTATE* st, std::vector<int32_t>* refcol, int32_t* nr) {
    const ZDESREC* d = st->desctx.design;
    refcol->assign((size_t)d->nmeff, -1);
    *nr = 1;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        if (m.mencont + m.menclass == 0) {
            if (m.mencol == 0) continue;
            return false;   // a constructed effect: read by the procedure
        }
        // A class variable passes only as a main effect. An effect of interval variables alone
        // passes and takes one column.
        if (m.menest > 0 || (m.menclass > 0 && (m.menclass > 1 || m.mencont > 0))) return false;
        (*refcol)[(size_t)e] = *nr;
        *nr += m.menclass ? d->classv[m.meclassl[0]].nlev - 1 : 1;
    }
    return true;
}

std::vector<double> zpushmap(ZSTATE* st, const std::vector<int32_t>& refcol, int32_t nk, int32_t nr) {
    ZDESCTX* x = &st->desctx;
    const ZDESREC* d = x->design;
    const int32_t c = st->nresp;
    // Rows and columns that belong to no mapped effect stay zero, among them the target's, which
    // the caller sets.
    std::vector<double> t((size_t)nk * nr, 0.0);
    auto T = [&](int32_t i, int32_t j) -> double& { return t[(size_t)i * nr + j]; };
    T(0, 0) = 1;
    std::vector<double> row((size_t)c + 1, 0.0), cont((size_t)std::max(d->ncontv, 1), 0.0);
    std::vector<int32_t> lev((size_t)std::max(d->nclass, 1), 0);
    auto builder = reinterpret_cast<RowFn>(st->rdrow);
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        if (refcol[(size_t)e] < 0) continue;
        if (m.menclass == 0) {
            T(1 + m.mecol, refcol[(size_t)e]) = 1;
            continue;
        }
        const int32_t v = m.meclassl[0], k = d->classv[v].nlev;
        std::vector<std::vector<double>> code((size_t)k);
        // The row is cleared before each call, and only this effect's columns are copied out, so
        // the zero values given for the other variables do not matter. The builder's row has no
        // intercept, hence mecol here but 1 + mecol in T.
        for (int32_t l = 0; l < k; ++l) {
            std::fill(row.begin(), row.end(), 0.0);
            lev[(size_t)v] = l;
            builder(x, cont.data(), lev.data(), row.data(), nullptr, nullptr, st->rowcellix, st->rowcellcache);
            code[(size_t)l].assign(row.begin() + m.mecol, row.begin() + m.mecol + m.mencol);
        }
        lev[(size_t)v] = 0;
        for (int32_t j = 0; j < m.mencol; ++j) {
            // If a column's codes at three levels are 1, 0 and -1, its intercept entry is -1 and
            // its indicator entries are 2 and 1. Level 1 then gives -1 + 2 = 1, level 2 gives -1 +
            // 1 = 0, and the last level, with no indicator set, gives -1.
            const double last = code[(size_t)k - 1][(size_t)j];
            T(1 + m.mecol + j, 0) = last;
            for (int32_t i = 0; i + 1 < k; ++i) T(1 + m.mecol + j, refcol[(size_t)e] + i) = code[(size_t)i][(size_t)j] - last;
        }
    }
    return t;
}

void zpushcross(const std::vector<double>& t, int32_t nk, int32_t nr, const double* m, double* cp) {
    auto T = [&](int32_t i, int32_t j) { return t[(size_t)i * nr + j]; };
    // First tm = T M, passing over T's zeros, then the lower triangle of tm T'. cp is overwritten,
    // not added to.
    std::vector<double> tm((size_t)nk * nr, 0.0);
    for (int32_t i = 0; i < nk; ++i)
        for (int32_t a = 0; a < nr; ++a) {
            const double tia = T(i, a);
            if (tia == 0) continue;
            for (int32_t b = 0; b < nr; ++b) tm[(size_t)i * nr + b] += tia * zpackat(m, a, b);
        }
    for (int32_t i = 0; i < nk; ++i)
        for (int32_t j = 0; j <= i; ++j) {
            double s = 0;
            for (int32_t b = 0; b < nr; ++b) s += tm[(size_t)i * nr + b] * T(j, b);
            cp[zpackidx(i, j)] = s;
        }
}

void zpushclsfreq(ZSTATE* st, const std::vector<int32_t>& refcol, const double* m, ZPASSSUMS* sums) {
    const ZDESREC* d = st->desctx.design;
    for (int32_t e = 0; sums->clsfreq && e < d->nmeff; ++e) {
        const ZMEFF& me = d->meff[e];
        if (refcol[(size_t)e] < 0 || me.menclass == 0) continue;
        const int32_t v = me.meclassl[0], k = d->classv[v].nlev;
        if (!sums->clsfreq[v]) continue;
        // m[0] is the intercept's crossproduct with itself, the total frequency. With a total of
        // 10 and indicator sums 3 and 5, the last level gets 2.
        double rest = m[0];
        for (int32_t l = 0; l < k; ++l) {
            const double f = l + 1 < k ? zpackat(m, refcol[(size_t)e] + l, 0) : rest;
            rest -= l + 1 < k ? f : 0;
            sums->clsfreq[v][l] = f;
            sums->clsfreq[d->nclass + v][l] = f;
        }
    }
}

int zlspush(ZSTATE* st, ZPASSSUMS* sums) {
    auto* o = static_cast<LSQPUSHOBJ*>(st->pushobj);
    // The database's query covers the whole table: BY groups are read by the procedure.
    if (!st->indb || !o || !st->linear || st->nbyvars > 0) return -1;
    const int32_t c = st->nresp, nk = c + 2;
    std::vector<int32_t> refcol;
    int32_t nr = 0;
    if (!zpushrefcols(st, &refcol, &nr)) return -1;
    // The target is the last database column and also the last row of T, after the intercept and
    // the c design columns.
    ++nr;   // the target
    std::vector<double> mr((size_t)nr * (nr + 1) / 2, 0.0);
    ZINDBFIT fit{};
    fit.lsq = 1;
    fit.matrix = mr.data();
    if (zindbprep(st, &fit) != 0) return 1;
    o = static_cast<LSQPUSHOBJ*>(st->pushobj);
    if (!o || !o->lsqpushrun) return 1;
    o->matrixcols = nr;
    const int rc = o->lsqpushrun(o);
    // Logged before rc is tested, so a failed run's messages are kept too.
    zindblog(o, 1);
    if (rc != 0) return 1;
    const PUSHPARMLS* p = o->parm;
    // T and mr are laid out for nr columns, so a matrix of another order would be read at the
    // wrong positions.
    if (p->n != nr) {
        xlogf("%1z INDB: The database returned crossproducts of %d columns; the model has %d.", (int)p->n, (int)nr);
        return 1;
    }
    std::vector<double> t = zpushmap(st, refcol, nk, nr);
    t[(size_t)(nk - 1) * nr + nr - 1] = 1;   // the target
    zpushcross(t, nk, nr, mr.data(), st->cpmat);
    // Totals, counts and the class variables' level frequencies.
    sums->lvlfreq[0] += p->total[0];
    sums->lvlfreq2[0] += p->total[0];
    sums->used += (int64_t)std::llround(p->total[2]);
    sums->skipped += (int64_t)std::llround(p->total[3]);
    zpushclsfreq(st, refcol, mr.data(), sums);
    return 0;
}
