// The likelihood fit's evaluations in the database (see mlpush.h for the parameter map).
#include "indb/mlpush.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "design/desrec.h"
#include "fitting/fit.h"
#include "fitting/mlcache.h"
#include "fitting/mlfit.h"
#include "fitting/mlevaluator.h"
#include "fitting/mlterms.h"
#include "frame/state/zstate.h"
#include "indb/mlindb.h"
#include "indb/zindbls.h"
#include "indb/zindbset.h"
#include "numeric/packed.h"
#include "pushdown/korvapush/korpush.h"
#include "results/lsqfit.h"
#include "zav/calls.h"

namespace {

using RowFn = int32_t (*)(ZDESCTX*, const double*, const int32_t*, double*, const char*, void*, const int32_t*, double**);

// The map of a fit prepared in the database (in the BY group's pool, kept in st->indbword).
struct ZMLPUSHMAP {
    const ZMLFIT* fit;    // the fit whose evaluations go to the database
    int32_t ncol;         // u: the fit's columns, the intercept and its m active columns
    int32_t dcol;         // v: the database's columns, the intercept and its D term columns
    int32_t k;            // response functions (1: binary)
    int32_t n;            // the fit's parameters, ncol * k
    int32_t p;            // the database's parameters, dcol * k
    int32_t pad_;
    double* m;            // ncol x dcol: the database's column v of the fit's column u at u * dcol + v
    // The last point evaluated in the database and what is known there (one query gives them
    // all: the optimizer's later calls at the same point are answered from here).
    int32_t held;         // 0 nothing, else the mode of the last evaluation (ZMLINDB_*)
    int32_t ahead;        // 1: every evaluation takes the Hessian along (the optimizer asks for it)
    double hf;            // -log L there
    double* hx;           // n: the point
    double* hg;           // n: the gradient there (held >= ZMLINDB_FG)
    double* hh;           // n(n+1)/2: the packed Hessian there (held == ZMLINDB_FGH)
    int32_t next;         // extremes of the linear predictors an evaluation with the Hessian gives
    int32_t extheld;      // 1: ext holds those of the point held
    double* ext;          // next: their least and greatest values (ZMLEVALUATOR::extremes)
    // A binary logit fit: the training pass's weighted crossproducts of the fit's columns (the
    // intercept and the active columns) and the target's level index, (n+1)(n+2)/2 packed (the
    // index is row n); a nominal fit: those of the fit's columns, ncol(ncol+1)/2 packed; null for
    // other fits or when the group kept none.
    double* sums;
    double* tsum;         // a nominal fit's: per fit column u and target level l (of nlev), the
                          // weighted sum of u over the rows of level l at u * nlev + l
    int32_t asked;        // the most the optimizer asked at the point held (ZMLINDB_*)
    int32_t pad2_;
};

// The probe values of an interval effect: its column must be a + b t^q at each.
constexpr double kProbe[2] = {2.0, -1.5};

// The fit's columns from the database's, read off the row builder: false when an effect's
// columns are not an affine map of the database's (the fit then runs on the cached rows).
bool columnMap(ZSTATE* st, const ZMLFIT* fit, const std::vector<int32_t>& start, ZMLPUSHMAP* mp) {
    ZDESCTX* x = &st->desctx;
    const ZDESREC* d = x->design;
    auto builder = reinterpret_cast<RowFn>(st->rdrow);
    if (!builder) return false;
    std::vector<double> row((size_t)st->nresp + 1, 0.0), cont((size_t)std::max(d->ncontv, 1), 0.0);
    std::vector<int32_t> lev((size_t)std::max(d->nclass, 1), 0);
    auto build = [&]() {
        std::fill(row.begin(), row.end(), 0.0);
        builder(x, cont.data(), lev.data(), row.data(), nullptr, nullptr, st->rowcellix, st->rowcellcache);
    };
    mp->m[0] = 1.0;
    for (int32_t j = 0; j < fit->m; ++j) {
        const int32_t c = fit->act[j];
        int32_t e = 0;
        while (e < d->nmeff && !(c >= d->meff[e].mecol && c < d->meff[e].mecol + d->meff[e].mencol)) ++e;
        if (e == d->nmeff || start[(size_t)e] < 0) return false;
        const ZMEFF& me = d->meff[e];
        double* mu = mp->m + (size_t)(1 + j) * mp->dcol;
        const int32_t at = 1 + start[(size_t)e];
        if (me.menclass == 1) {
            // Effect coding in the database: level l < L - 1 its column, the last -1 in all;
            // so b is the mean of the level codes and column l takes code(l) - b.
            const int32_t v = me.meclassl[0], L = d->classv[v].nlev;
            std::vector<double> code((size_t)L);
            for (int32_t l = 0; l < L; ++l) {
                lev[(size_t)v] = l;
                build();
                code[(size_t)l] = row[(size_t)c];
            }
            lev[(size_t)v] = 0;
            double b = 0.0;
            for (double z : code) b += z;
            b /= L;
            mu[0] = b;
            for (int32_t l = 0; l + 1 < L; ++l) mu[at + l] = code[(size_t)l] - b;
            continue;
        }
        // An interval effect: the product of its q variables in the database.
        if (me.mencol != 1 || me.mencont < 1) return false;
        auto value = [&](double t) {
            for (int32_t i = 0; i < me.mencont; ++i) cont[(size_t)me.mecontl[i]] = t;
            build();
            for (int32_t i = 0; i < me.mencont; ++i) cont[(size_t)me.mecontl[i]] = 0.0;
            return row[(size_t)c];
        };
        const double b = value(0.0), a = value(1.0) - b;
        if (!(a != 0.0) || !std::isfinite(a) || !std::isfinite(b)) return false;
        for (double t : kProbe) {
            const double want = a * std::pow(t, me.mencont) + b;
            if (!(std::fabs(value(t) - want) <= 1e-12 * (std::fabs(want) + std::fabs(b) + 1.0))) return false;
        }
        mu[0] = b;
        mu[at] = a;
    }
    return true;
}

// The sums of a binary logit fit (see ZMLPUSHMAP::sums), or null.
double* startSums(ZSTATE* st, const ZMLFIT* fit, const ZMLPUSHMAP* mp) {
    if (mp->k != 1 || fit->nicpt != 1 || fit->lvmap || fit->link.nlp != znlplogit || fit->m < 1) return nullptr;
    const int32_t n = mp->n;
    std::vector<int32_t> idx((size_t)n + 1);
    idx[0] = 0;
    for (int32_t j = 0; j < fit->m; ++j) idx[(size_t)j + 1] = 1 + fit->act[j];
    idx[(size_t)n] = st->desctx.design->ncols + 1;
    double* sums = zgroupalloc<double>(st, (int64_t)(n + 1) * (n + 2) / 2);
    return sums && zmlsscp(st, idx.data(), n + 1, sums) ? sums : nullptr;
}

// The sums of a nominal fit (see ZMLPUSHMAP::sums and tsum): false when there are none.
bool nominalSums(ZSTATE* st, const ZMLFIT* fit, ZMLPUSHMAP* mp) {
    const int32_t L = fit->nlev, U = mp->ncol;
    if (fit->nfun < 2 || mp->k != fit->nfun || fit->nicpt != fit->nfun || !st->mltcross || L < 3 || !fit->lvresp) return false;
    std::vector<int32_t> idx((size_t)U);
    idx[0] = 0;
    for (int32_t j = 0; j < fit->m; ++j) idx[(size_t)j + 1] = 1 + fit->act[j];
    double* q = zgroupalloc<double>(st, (int64_t)U * (U + 1) / 2);
    double* t = zgroupalloc<double>(st, (int64_t)U * L);
    if (!q || !t || !zmlsscp(st, idx.data(), U, q)) return false;
    for (int32_t u = 0; u < U; ++u) {
        // The last level's sum is the column's total less the other levels'.
        const double* c = st->mltcross + (size_t)idx[(size_t)u] * (L - 1);
        double rest = q[zpackidx(u, 0)];
        for (int32_t l = 0; l + 1 < L; ++l) rest -= t[(size_t)u * L + l] = c[l];
        t[(size_t)u * L + L - 1] = rest;
    }
    mp->sums = q;
    mp->tsum = t;
    return true;
}

// -log L of a nominal fit, its gradient and Hessian at a point x whose slopes are all 0, from
// the sums alone: every row's predictors are then the intercepts, so every row has the same
// probabilities p, the sums over the rows are p times the columns' crossproducts (the Hessian,
// p_r (d_rs - p_s) Q_uv) and the columns' sums by level (the gradient, p_r S_u - T_u,r), and
// -log L is the levels' weights times their terms. Each level's d_j (the separation check's) is
// the same in every row.
void fromSumsNominal(const ZMLPUSHMAP* mp, const double* x, double* f, double* g, double* h, double* ext) {
    const ZMLFIT* fit = mp->fit;
    const int32_t K = mp->k, U = mp->ncol, n = mp->n, L = fit->nlev;
    const double* q = mp->sums;
    const double* t = mp->tsum;
    std::vector<double> e((size_t)K + 1), pr((size_t)K + 1), w((size_t)K + 1);
    for (int32_t r = 0; r < K; ++r) e[(size_t)r] = x[r];
    e[(size_t)K] = 0.0;
    double top = 0.0, logs = 0.0;
    zmlsoftmax(e.data(), K, pr.data(), &top, &logs);
    *f = 0.0;
    for (int32_t r = 0; r <= K; ++r) {
        w[(size_t)r] = t[fit->lvresp[r]];   // the weight of the level (the intercept's sum)
        if (w[(size_t)r] != 0.0) *f -= w[(size_t)r] * zmlguardlogp(e[(size_t)r], pr[(size_t)r], top, logs);
    }
    for (int32_t u = 0; u < U; ++u)
        for (int32_t r = 0; r < K; ++r)
            g[(size_t)u * K + r] = pr[(size_t)r] * q[zpackidx(u, 0)] - t[(size_t)u * L + fit->lvresp[r]];
    for (int32_t i = 0; i < n; ++i) {
        const int32_t u = i / K, r = i % K;
        for (int32_t j = 0; j <= i; ++j) {
            const int32_t v = j / K, s = j % K;
            h[zpackidx(i, j)] = pr[(size_t)r] * ((r == s ? 1.0 : 0.0) - pr[(size_t)s]) * q[zpackidx(u, v)];
        }
    }
    double all = 0.0;
    for (int32_t r = 0; r <= K; ++r) all += w[(size_t)r];
    for (int32_t j = 0; j <= K; ++j) {
        double* xj = ext + 4 * (size_t)j;
        xj[0] = xj[2] = HUGE_VAL;
        xj[1] = xj[3] = -HUGE_VAL;
        double M = -HUGE_VAL;
        for (int32_t o = 0; o <= K; ++o)
            if (o != j) M = std::max(M, e[(size_t)o]);
        const double d = zmlsepd(e.data(), K, j, M);
        if (!std::isfinite(d) || !(all > 0.0)) continue;
        xj[2] = xj[3] = d;
        if (w[(size_t)j] > 0.0) xj[0] = d;
        if (all - w[(size_t)j] > 0.0) xj[1] = d;
    }
}

// -log L of a binary logit fit, its gradient and Hessian at a point x whose slopes are all 0,
// from the sums alone: every row's linear predictor is then the intercept c, so each row of a
// level has the same link term (the one the rows' evaluators form) and the sums over the rows
// are those terms times the level's weighted crossproducts. The extremes of the predictors
// without the intercept are 0 (those of a level without weight stay at their start, as in the
// rows' pass).
void fromSums(const ZMLPUSHMAP* mp, const double* x, double* f, double* g, double* h, double* ext) {
    const int32_t n = mp->n;
    const double* q = mp->sums;              // the fit's columns by each other
    const double* s1 = q + zpackidx(n, 0);   // by the level index: the rows of level 1
    const double E = zexp(-std::fabs(x[0]));
    double v0, d00, v1, d01, d1;
    zmllogitterm(x[0], E, true, &v0, &d00, &d1);
    zmllogitterm(x[0], E, false, &v1, &d01, &d1);
    const double w1 = s1[0], w0 = q[0] - w1;
    *f = w0 * v0 + w1 * v1;
    for (int32_t u = 0; u < n; ++u) {
        const double b1 = s1[u], b0 = q[zpackidx(u, 0)] - b1;
        g[u] = d00 * b0 + d01 * b1;
        for (int32_t v = 0; v <= u; ++v) h[zpackidx(u, v)] = d1 * q[zpackidx(u, v)];
    }
    ext[0] = w0 != 0 ? 0.0 : HUGE_VAL;
    ext[1] = w1 != 0 ? 0.0 : -HUGE_VAL;
    ext[2] = q[0] != 0 ? 0.0 : HUGE_VAL;
    ext[3] = q[0] != 0 ? 0.0 : -HUGE_VAL;
}

// The map of the fit, or null when the database's model cannot take it.
ZMLPUSHMAP* buildMap(ZSTATE* st, const ZMLFIT* fit) {
    const ZDESREC* d = st->desctx.design;
    if (!d || !st->target || st->noint || fit->nicpt < 1) return nullptr;
    const bool nominal = fit->nfun > 0;
    if (!nominal && (fit->nicpt != 1 || st->target->nlev != 2)) return nullptr;
    // The database's columns of each term in the model (the terms are the effects with
    // variables, in effect order).
    std::vector<int32_t> start((size_t)d->nmeff, -1);
    int32_t D = 0;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& me = d->meff[e];
        if (me.mencont + me.menclass == 0) {
            if (me.mencol == 0) continue;   // the intercept
            return nullptr;
        }
        if (me.menest > 0 || me.menclass > 1 || (me.menclass > 0 && me.mencont > 0)) return nullptr;
        if (!zinmodel(st->effstat, e)) continue;
        start[(size_t)e] = D;
        D += me.menclass ? d->classv[me.meclassl[0]].nlev - 1 : 1;
    }
    auto* mp = zgroupalloc<ZMLPUSHMAP>(st, 1);
    mp->fit = fit;
    mp->k = nominal ? fit->nfun : 1;
    mp->ncol = 1 + fit->m;
    mp->dcol = 1 + D;
    mp->n = mp->ncol * mp->k;
    mp->p = mp->dcol * mp->k;
    if (mp->n != fit->n) return nullptr;
    mp->m = zgroupalloc<double>(st, (int64_t)mp->ncol * mp->dcol);
    mp->held = 0;
    mp->ahead = 0;
    mp->hx = zgroupalloc<double>(st, mp->n);
    mp->hg = zgroupalloc<double>(st, mp->n);
    mp->hh = zgroupalloc<double>(st, (int64_t)mp->n * (mp->n + 1) / 2);
    mp->next = 4 * (nominal ? fit->nfun + 1 : 1);
    mp->extheld = 0;
    mp->ext = zgroupalloc<double>(st, mp->next);
    if (!columnMap(st, fit, start, mp)) return nullptr;
    mp->tsum = nullptr;
    mp->sums = nominal ? nullptr : startSums(st, fit, mp);
    if (nominal && !nominalSums(st, fit, mp)) mp->sums = nullptr;
    mp->asked = 0;
    return mp;
}

// End the fit after a failure of its preparation in the database.
int32_t prepFailed(ZSTATE* st, const char* why) {
    if (why) xlogf("%1zINDB: %s", why);
    xlogf("%1zThe likelihood could not be prepared in the database: the fit stops.");
    st->rc = std::max(st->rc, (int)ZRC_FAIL);
    xsteprc(ZRC_FAIL, 0);
    return 1;
}

// The fit's parameters x mapped to the database's xd (its p values; xd is overwritten).
void toDatabase(const ZMLPUSHMAP* mp, const double* x, double* xd) {
    const int32_t K = mp->k, U = mp->ncol, V = mp->dcol;
    std::fill(xd, xd + mp->p, 0.0);
    for (int32_t u = 0; u < U; ++u)
        for (int32_t v = 0; v < V; ++v) {
            const double a = mp->m[(size_t)u * V + v];
            if (a == 0.0) continue;
            for (int32_t r = 0; r < K; ++r) xd[(size_t)v * K + r] += a * x[(size_t)u * K + r];
        }
}

// One evaluation in the database: the parameters mapped to the database's, its derivatives
// mapped back.
int32_t dbEval(ZSTATE* st, const ZMLPUSHMAP* mp, const double* x, double* f, double* grad, double* hess) {
    const int32_t K = mp->k, U = mp->ncol, V = mp->dcol, p = mp->p;
    const double* M = mp->m;
    std::vector<double> xd((size_t)p);
    toDatabase(mp, x, xd.data());
    const int32_t mode = hess ? ZMLINDB_FGH : grad ? ZMLINDB_FG : ZMLINDB_F;
    std::vector<double> gd(mode >= ZMLINDB_FG ? (size_t)p : 0), hd(hess ? (size_t)p * (p + 1) / 2 : 0);
    if (zmlindbeval(st, xd.data(), mode, f, gd.data(), hd.data(), nullptr) != 0) return 1;
    if (grad)
        for (int32_t u = 0; u < U; ++u)
            for (int32_t r = 0; r < K; ++r) {
                double s = 0.0;
                for (int32_t v = 0; v < V; ++v) s += M[(size_t)u * V + v] * gd[(size_t)v * K + r];
                grad[(size_t)u * K + r] = s;
            }
    if (!hess) return 0;
    // T = P H_db (n x p), then P T' (n x n): P(u K + r, v K + r) = M(u, v).
    const int32_t n = mp->n;
    std::vector<double> t((size_t)n * p, 0.0);
    for (int32_t u = 0; u < U; ++u)
        for (int32_t v = 0; v < V; ++v) {
            const double a = M[(size_t)u * V + v];
            if (a == 0.0) continue;
            for (int32_t r = 0; r < K; ++r) {
                double* tr = t.data() + (size_t)(u * K + r) * p;
                const int32_t b = v * K + r;
                for (int32_t c = 0; c < p; ++c) tr[c] += a * hd[b >= c ? zpackidx(b, c) : zpackidx(c, b)];
            }
        }
    for (int32_t i = 0; i < n; ++i) {
        const double* ti = t.data() + (size_t)i * p;
        for (int32_t u = 0; u < U; ++u)
            for (int32_t r = 0; r < K; ++r) {
                const int32_t j = u * K + r;
                if (j > i) continue;
                double s = 0.0;
                for (int32_t v = 0; v < V; ++v) s += M[(size_t)u * V + v] * ti[v * K + r];
                hess[zpackidx(i, j)] = s;
            }
    }
    return 0;
}

// An evaluation of the fit in the database, answered from the last point when that point is x
// and what is asked is known there. Each query reads the rows once whatever it computes, and the
// optimizer asks for the gradient after -log L at the points it keeps: every query takes the
// gradient along, and the Hessian too where the optimizer asks for it at those points (the
// Newton techniques).
int32_t pushEval(ZSTATE* st, ZMLPUSHMAP* mp, const double* x, double* f, double* grad, double* hess) {
    const int32_t n = mp->n;
    const int32_t want = hess ? ZMLINDB_FGH : grad ? ZMLINDB_FG : ZMLINDB_F;
    const bool same = mp->held != 0 && std::equal(x, x + n, mp->hx);
    // A Hessian asked at the point of the last evaluation (not asked there before): the
    // optimizer wants them ahead.
    if (same && hess && mp->asked != ZMLINDB_FGH) mp->ahead = 1;
    if (same) mp->asked = std::max(mp->asked, want);
    const ZMLFIT* fit = mp->fit;
    if (fit->cache && fit->cache->hessahead) mp->ahead = 1;
    // A point whose slopes are all 0 (the start) needs no pass over the rows.
    if (!same && mp->sums && std::all_of(x + mp->k, x + n, [](double v) { return v == 0.0; })) {
        if (mp->tsum)
            fromSumsNominal(mp, x, &mp->hf, mp->hg, mp->hh, mp->ext);
        else
            fromSums(mp, x, &mp->hf, mp->hg, mp->hh, mp->ext);
        std::copy(x, x + n, mp->hx);
        mp->held = ZMLINDB_FGH;
        mp->extheld = 1;
        mp->asked = want;
    } else if (!(same && mp->held >= want)) {
        mp->asked = want;
        const int32_t mode = mp->ahead ? ZMLINDB_FGH : std::max(want, ZMLINDB_FG);
        mp->held = 0;
        mp->extheld = 0;
        // An evaluation with the Hessian brings the extremes of the linear predictors along.
        auto* o = static_cast<KORPUSHOBJ*>(st->pushobj);
        o->extremes = mode == ZMLINDB_FGH ? mp->ext : nullptr;
        o->nextremes = mode == ZMLINDB_FGH ? mp->next : 0;
        const int32_t rc =
            dbEval(st, mp, x, &mp->hf, mode >= ZMLINDB_FG ? mp->hg : nullptr, mode == ZMLINDB_FGH ? mp->hh : nullptr);
        o = static_cast<KORPUSHOBJ*>(st->pushobj);
        if (o) o->extremes = nullptr;
        if (rc != 0) return 1;
        std::copy(x, x + n, mp->hx);
        mp->held = mode;
        mp->extheld = mode == ZMLINDB_FGH;
    }
    *f = mp->hf;
    if (grad) std::copy(mp->hg, mp->hg + n, grad);
    if (hess) std::copy(mp->hh, mp->hh + (size_t)n * (n + 1) / 2, hess);
    return 0;
}

}  // namespace

int32_t zmlpushprep(ZSTATE* st, ZMLFIT* fit) {
    st->indbword = nullptr;
    auto* c = static_cast<ZINDB*>(st->indb);
    if (!c || !c->korvaobj || st->pushobj != c->korvaobj || st->linear || st->nbyvars > 0) return -1;
    ZMLPUSHMAP* mp = buildMap(st, fit);
    if (!mp) return -1;
    // The description, once per step: the target's levels in the fit's response order (a
    // nominal target's reference last; its empty levels are left out).
    if (!st->mdobj) {
        std::vector<int32_t> order;
        if (fit->nfun > 0)
            order.assign(fit->lvresp, fit->lvresp + fit->nfun + 1);
        else
            order = {0, 1};
        st->mdobj = zindbdesc(st, c->pool, order.data(), (int32_t)order.size());
        if (!st->mdobj) return -1;
    }
    ZINDBFIT req{};
    req.lsq = 0;
    req.objective = &fit->f;
    // The database's parameter vector and gradient, of its count: the fit's values mapped.
    req.nparms = mp->p;
    req.parms = zgroupalloc<double>(st, mp->p);
    req.gradient = zgroupalloc<double>(st, mp->p);
    if (!req.parms || !req.gradient) return prepFailed(st, nullptr);
    toDatabase(mp, fit->est, req.parms);
    zfill(0.0, req.gradient, mp->p);
    if (zindbprep(st, &req) != 0) return prepFailed(st, nullptr);
    auto* o = static_cast<KORPUSHOBJ*>(st->pushobj);
    if (!o || !o->parm || o->parm->p != mp->p)
        return prepFailed(st, "The database counts a different number of parameters than the fit.");
    st->indbword = mp;
    return 0;
}

int32_t zmlpusheval(ZSTATE* st, const ZMLFIT* fit, const double* x, double* f, double* grad, double* hess) {
    auto* mp = static_cast<ZMLPUSHMAP*>(st->indbword);
    if (!mp || mp->fit != fit || !st->pushobj) return -1;
    return pushEval(st, mp, x, f, grad, hess);
}

int32_t zmlpushextremes(ZSTATE* st, const ZMLFIT* fit, double* sep, int32_t n) {
    auto* mp = static_cast<ZMLPUSHMAP*>(st->indbword);
    if (!mp || mp->fit != fit || !mp->extheld || n != mp->next || !std::equal(fit->est, fit->est + mp->n, mp->hx)) return -1;
    std::copy(mp->ext, mp->ext + n, sep);
    return 0;
}

const ZMLEVALUATOR zmlpushevaluator = {zmlpushprep, zmlpusheval, zmlpushextremes};
