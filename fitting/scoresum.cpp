// The score entry tests and the group Wald removal tests of likelihood models.
#include "fitting/scoresum.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "design/desrec.h"
#include "fitting/blasbuf.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "fitting/mlcand.h"
#include "fitting/mlcum.h"
#include "fitting/mlfit.h"
#include "fitting/mlglogit.h"
#include "fitting/mlnomcand.h"
#include "fitting/mlrows.h"
#include "fitting/mlrunner.h"
#include "fitting/mlthread.h"
#include "fitting/pivrule.h"
#include "fitting/selecttest.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "numeric/blas.h"
#include "numeric/elementary.h"
#include "numeric/gamma_beta.h"
#include "numeric/missing.h"
#include "zav/calls.h"

namespace {

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }
inline int64_t at(int64_t i, int64_t j) { return i >= j ? rowstart(i) + j : rowstart(j) + i; }

// The model's own pivots, which the fit took, are swept again with this share in place of
// SINGULAR= in the pivot rule (fitting/pivrule.h), so that rounding between the fit's sweep and
// this one does not leave one of them out; the candidates are judged with SINGULAR=. The
// group Wald tests judge their covariance block by this share of its diagonal (a covariance
// needs no adjusting for the intercepts: it is that of the slopes about the means).
constexpr double kPivotShare = 1e-9;

// A test with no value.
void untestable(ZSELTEST* out) {
    *out = ZSELTEST{};
    out->stat = out->prob = out->logp = out->tol = out->rsq = ZMISSING;
}

// A design column that no empty level excludes. Whether it can enter beside the current model
// is the sweep's to say: a column that depends on the model's columns keeps no pivot of its
// adjusted information, whatever other columns out of the model it also depends on.
bool usable(const ZSTATE* st, int32_t c) { return !(st->colexcl && st->colexcl[1 + c] == 1); }

// Sweep the first m pivots of the packed block b (order m + 1, the last row the score or the
// estimates) against their tolerances tol; the pivots taken.
int32_t sweepBlock(double* b, int32_t m, const double* tol, char* piv, double* work) {
    std::memset(piv, '0', (size_t)m + 1);
    int32_t d = 0;
    for (int32_t i = 0; i < m; ++i) d += xsweep(b, i, m + 1, piv, work, tol[i]) == 1;
    return d;
}

// One pivot of the model: its position in the information matrix and in the fit's parameters.
struct ModelPivot {
    int32_t pos;
    int32_t fitpos;
};

// Sweep the model's pivots of the information s->a (order n + 1, the score as last row; its
// first h positions the intercepts) that the fit took (status '1' in fit->piv): the intercepts
// first, then the others in the order given, each by the pivot rule with kPivotShare on its
// diagonal after the intercepts' sweep. s->diag holds the raw diagonals; s->adj, when made,
// receives every position's diagonal after the intercepts' sweep and s->icpinv, when made, the
// intercepts' swept block; s->icpt says whether every intercept was swept.
void sweepModel(ZSTATE* st, const ZMLFIT* fit, ZSCORESUM* s, int32_t n, int32_t h, double* work,
                const std::vector<ModelPivot>& pivots) {
    const double round = zpivround(st->nobsused);
    auto taken = [&](const ModelPivot& p) { return !fit->piv || fit->piv[p.fitpos] == '1'; };
    int32_t ih = 0;
    for (const ModelPivot& p : pivots) {
        if (p.pos >= h || !taken(p)) continue;
        const double tol = zpivtol(s->diag[p.pos], 0.0, false, kPivotShare, round);
        ih += xsweep(s->a, p.pos, n + 1, s->piv, work, tol) == 1;
    }
    s->nicpt = h;
    s->icpt = h > 0 && ih == h;
    if (s->icpinv)
        for (int64_t q = 0; q < rowstart(h); ++q) s->icpinv[q] = s->a[q];
    if (s->adj)
        for (int32_t i = 0; i < n; ++i) s->adj[i] = s->a[rowstart(i) + i];
    for (const ModelPivot& p : pivots) {
        if (p.pos < h || !taken(p)) continue;
        const double tol = zpivtol(s->diag[p.pos], s->a[rowstart(p.pos) + p.pos], s->icpt, kPivotShare, round);
        xsweep(s->a, p.pos, n + 1, s->piv, work, tol);
    }
}

// The pivot rule's tolerance at SINGULAR= of a candidate whose raw diagonal is raw and whose row
// of the information against the intercepts is x (nicpt values).
double candidateTol(const ZSTATE* st, const ZSCORESUM* s, double raw, const double* x) {
    double adj = raw;
    if (s->icpt) {
        const int32_t h = s->nicpt;
        for (int32_t a = 0; a < h; ++a)
            for (int32_t b = 0; b < h; ++b) adj -= x[a] * s->icpinv[at(a, b)] * x[b];
    }
    return zpivtol(raw, adj, s->icpt, st->singular, zpivround(st->nobsused));
}

}  // namespace

void zchitest(double chi, double df, ZSELTEST* out) {
    out->stat = chi;
    out->df = df;
    out->compete = df > 0 && std::isfinite(chi);
    if (!out->compete) {
        out->prob = out->logp = ZMISSING;
        return;
    }
    out->prob = zchisqsdf(chi, (int32_t)df);
    if (out->prob > 1e-300) {
        out->logp = std::log(out->prob);
        return;
    }
    // The upper tail of the gamma law for x far above a: log Q(a, x) ~ (a - 1) log x - x -
    // log Gamma(a) + log(1 + (a - 1) / x + (a - 1)(a - 2) / x^2).
    const double a = 0.5 * df, x = 0.5 * chi;
    out->logp = (a - 1.0) * std::log(x) - x - zlgamma(a) + std::log1p((a - 1.0) / x + (a - 1.0) * (a - 2.0) / (x * x));
}

namespace {

// The previous step's sums go back to the group's pool before this step's are made: a selection
// over many candidate inputs would otherwise hold one set of sums per step.
// The candidates' pass's work space stays: the step after takes it over.
void release(ZSTATE* st, ZFITWORK* fw, ZSCORESUM* next) {
    ZSCORESUM* old = fw->scoresum;
    if (!old) return;
    next->area = old->area;
    next->arean = old->arean;
    for (void* p : {(void*)old->posof, (void*)old->a, (void*)old->diag, (void*)old->adj, (void*)old->icpinv,
                    (void*)old->piv, (void*)old->work, (void*)old->col, (void*)old->first, (void*)old->ownat,
                    (void*)old->own, (void*)old->u, (void*)old->w, (void*)old->prob})
        if (p) xmfree(st->bypool, p, -1, 4);
    xmfree(st->bypool, old, -1, 4);
    fw->scoresum = nullptr;
}

// The arrays of one call, given back to the group's pool at its end.
struct Temps {
    ZSTATE* st;
    std::vector<void*> blocks;
    template <class T>
    T* get(int64_t n) {
        T* p = zgroupalloc<T>(st, n);
        blocks.push_back(p);
        return p;
    }
    ~Temps() {
        for (void* p : blocks)
            if (p) xmfree(st->bypool, p, -1, 4);
    }
};

// The full form (a nominal target): one pass at the current estimates over every usable
// position gives the whole information matrix, whose model pivots are then swept.
int32_t fullSums(ZSTATE* st, ZFITWORK* fw, ZSCORESUM* s) {
    const ZMLFIT* fit = fw->mlfit;
    const ZDESREC* d = st->desctx.design;
    const int32_t k = st->nparm, h = fit->nicpt, span = s->span;
    // The pass's own fit record: the current intercepts and slopes, every usable column.
    Temps temps{st, {}};
    ZMLFIT all = *fit;
    all.packed = nullptr;
    all.act = temps.get<int32_t>(d->ncols);
    all.m = 0;
    for (int32_t i = 0; i < h && i < k; ++i) s->posof[i] = i;
    for (int32_t c = 0; c < d->ncols; ++c)
        if (usable(st, c)) {
            s->posof[k + c] = h + all.m * span;
            all.act[all.m++] = c;
        }
    const int32_t n = h + all.m * span;
    all.n = n;
    s->n = n;
    double* x = temps.get<double>(n);
    std::memcpy(x, fit->est, sizeof(double) * (size_t)h);
    for (int32_t j = 0; j < fit->m; ++j)
        for (int32_t r = 0; r < span; ++r) x[s->posof[k + fit->act[j]] + r] = fit->est[h + j * span + r];
    double* grad = temps.get<double>(n);
    double* hess = temps.get<double>(rowstart(n));
    double f = 0;
    if (zobjeval(&all, x, &f, grad, hess, false) != 0) return 2;
    // The information with the score as its last row, then the model's pivots swept.
    s->a = zgroupalloc<double>(st, rowstart(n + 1) + n + 1);
    s->diag = zgroupalloc<double>(st, n + 1);
    s->piv = zgroupalloc<char>(st, n + 1);
    s->work = zgroupalloc<double>(st, 2 * ((int64_t)n + 1) + rowstart(n + 1) + n + 1);
    std::memcpy(s->a, hess, sizeof(double) * (size_t)rowstart(n));
    for (int32_t i = 0; i < n; ++i) {
        s->a[rowstart(n) + i] = grad[i];
        s->diag[i] = hess[rowstart(i) + i];
    }
    s->a[rowstart(n) + n] = 0.0;
    std::memset(s->piv, '0', (size_t)n + 1);
    s->adj = zgroupalloc<double>(st, n + 1);
    std::vector<ModelPivot> pivots;
    for (int32_t i = 0; i < h; ++i) pivots.push_back({i, i});
    for (int32_t j = 0; j < fit->m; ++j)
        for (int32_t r = 0; r < span; ++r) pivots.push_back({s->posof[k + fit->act[j]] + r, h + j * span + r});
    sweepModel(st, fit, s, n, h, s->work, pivots);
    return 0;
}

// The blocked form: the model's own pass at its estimates, which keeps the rows' terms (a
// cumulative-link fit's gradient coefficients and Hessian weights, a nominal fit's
// probabilities), and one pass over the candidate columns with them. A nominal target's
// candidate column spans its span response functions: positions j span + r.
int32_t blockedSums(ZSTATE* st, ZFITWORK* fw, ZSCORESUM* s) {
    const ZMLFIT* fit = fw->mlfit;
    const ZDESREC* d = st->desctx.design;
    const int32_t k = st->nparm, h = fit->nicpt, m = fit->m, span = s->span, p = h + m * span;
    const int64_t rows = fit->rows->nobs;
    const bool nominal = fit->nfun > 0;
    const int32_t threads = std::max(fit->threads, 1);
    // The step's passes share one set of threads, as many as the candidates' products give: per
    // row and design column h + m + 2 multiply-adds, at the pace of a matrix product about 16 of
    // them for one value of an objective pass (the unit of zmlworkthreads). The step's threads
    // bound them, not the model's: a model of a parameter or two takes one thread for its own
    // passes while the candidates' products over thousands of columns are the step's work.
    const int32_t stepThreads = st->threadson && st->nthreads > 1 ? st->nthreads : 1;
    const int32_t T = nominal ? 1 : zmlworkthreads(rows, (int64_t)fit->rows->cols * (h + m + 2) / 16, stepThreads);
    ZMLRUNNER* sel = T > 1 ? zmlselrunner(st) : nullptr;
    std::unique_ptr<ZMLRUNNER> own = sel ? std::make_unique<ZMLRUNNER>(sel, T) : std::make_unique<ZMLRUNNER>(T);
    ZMLRUNNER& runner = *own;
    Temps temps{st, {}};
    // The candidates: the usable columns out of the model, by effect.
    int32_t* inmodel = temps.get<int32_t>(d->ncols);
    for (int32_t j = 0; j < m; ++j) inmodel[fit->act[j]] = 1;
    int32_t* group = temps.get<int32_t>(d->ncols);
    std::fill(group, group + d->ncols, -1);
    for (int32_t e = 0; e < d->nmeff; ++e)
        for (int32_t c = d->meff[e].mecol; c < d->meff[e].mecol + d->meff[e].mencol && c < d->ncols; ++c) group[c] = e;
    s->col = zgroupalloc<int32_t>(st, d->ncols);
    int32_t* cgroup = temps.get<int32_t>(d->ncols);
    int32_t ncol = 0;
    for (int32_t c = 0; c < d->ncols; ++c) {
        if (!usable(st, c) || inmodel[c]) continue;
        s->posof[k + c] = ncol;
        // A column of no effect is a group of its own.
        cgroup[ncol] = group[c] >= 0 ? group[c] : d->nmeff + c;
        s->col[ncol++] = c;
    }
    s->ncol = ncol;
    // The model's pass at its estimates, keeping each row's terms, and its information with its
    // score as last row.
    s->a = zgroupalloc<double>(st, rowstart(p + 1) + p + 1);
    s->diag = zgroupalloc<double>(st, p + 1);
    s->piv = zgroupalloc<char>(st, p + 1);
    double* score = temps.get<double>(p);
    ZMLROWTERMS terms{nullptr, nullptr, nullptr, rows};
    if (nominal) {
        s->prob = zgroupalloc<double>(st, rows * span);
        ZMLGLACC acc;
        acc.reset(fit, true, true);
        if (zglmodel(fit, fit->est, threads, &acc, s->prob) != 0 || !std::isfinite(acc.f)) return 2;
        zglstore(acc, score, s->a);
    } else {
        s->w = zgroupalloc<double>(st, rows);
        terms = ZMLROWTERMS{temps.get<double>(rows), s->w, h > 1 ? temps.get<double>(rows * h) : nullptr, rows};
        ZMLCUMACC acc;
        acc.reset(h, m, true, true);
        if (zmlcummodel(fit, fit->est, fit->est + h, &runner, &acc, &terms) != 0 || !std::isfinite(acc.f)) return 2;
        zmlcumstore(acc, score, s->a);
    }
    std::copy(score, score + p, s->a + rowstart(p));
    s->a[rowstart(p) + p] = 0.0;
    for (int32_t i = 0; i < p; ++i) s->diag[i] = s->a[rowstart(i) + i];
    // The model's pivots swept as the fit took them.
    std::memset(s->piv, '0', (size_t)p + 1);
    {
        double* work = temps.get<double>(2 * ((int64_t)p + 1));
        s->icpinv = zgroupalloc<double>(st, rowstart(h) + 1);
        std::vector<ModelPivot> pivots;
        for (int32_t i = 0; i < p; ++i) pivots.push_back({i, i});
        sweepModel(st, fit, s, p, h, work, pivots);
    }
    // The candidates' sums, their rows against the model (x) and those rows' coefficients (t) in
    // the work space the steps hand on: nc x p each, then the pass's own.
    ZMLCANDSUMS cs;
    const int64_t nxp = (int64_t)ncol * span * p;
    cs.layout(cgroup, ncol, span, h, m * span);
    const int64_t need = 2 * nxp + (nominal ? 0 : zmlcandarea(fit, (int64_t)cs.own.size()));
    if (s->arean < need) {
        // The model grows by a step's entries: room for several steps at once.
        if (s->area) xmfree(st->bypool, s->area, -1, 4);
        s->arean = need + need / 2;
        s->area = zgroupalloc<double>(st, s->arean);
    }
    s->x = s->area;
    s->t = s->x + nxp;
    cs.cross = s->x;
    const ZMLCANDAREA area{s->t + nxp, s->arean - 2 * nxp};
    const int32_t rc = nominal ? zmlnomcandpass(fit, s->prob, s->col, cgroup, ncol, threads, &cs)
                               : zmlcandpass(fit, terms, s->col, ncol, &runner, area, &cs);
    if (rc != 0) return 2;
    const int32_t nc = cs.nc;
    s->nc = nc;
    s->first = zgroupalloc<int32_t>(st, nc);
    s->ownat = zgroupalloc<int64_t>(st, nc);
    s->own = zgroupalloc<double>(st, (int64_t)cs.own.size());
    std::copy(cs.first.begin(), cs.first.end(), s->first);
    std::copy(cs.ownat.begin(), cs.ownat.end(), s->ownat);
    std::copy(cs.own.begin(), cs.own.end(), s->own);
    s->widest = 0;
    for (int32_t j = 0; j < nc; ++j) s->widest = std::max(s->widest, j - s->first[j] + 1);
    // The inverse of the swept block (0 outside it), dense, and the model's score coefficients.
    double* inv = temps.get<double>((int64_t)p * p);
    for (int32_t i = 0; i < p; ++i)
        for (int32_t j = 0; j <= i; ++j)
            if (s->piv[i] == '1' && s->piv[j] == '1') inv[(size_t)i * p + j] = inv[(size_t)j * p + i] = s->a[rowstart(i) + j];
    double* coef = temps.get<double>(p);
    for (int32_t i = 0; i < p; ++i) {
        double v = 0;
        for (int32_t j = 0; j < p; ++j) v += inv[(size_t)i * p + j] * score[j];
        coef[i] = v;
    }
    // Per candidate position: its row against the model, that row's coefficients, its adjusted
    // score.
    s->u = zgroupalloc<double>(st, nc);
    if (p > 0 && nc > 0) {
        // In blocks of candidates on the step's threads (the blocks follow from nc alone).
        struct Coef : ZMLTASK {
            const double* inv;
            const double* x;
            double* t;
            int p, n;
        };
        const int32_t per = std::max<int32_t>(64, (nc + 31) / 32);
        std::vector<Coef> blocks;
        for (int32_t j = 0; j < nc; j += per) {
            Coef c;
            c.fn = [](ZMLTASK* task) {
                auto* c = static_cast<Coef*>(task);
                const double one = 1.0, zero = 0.0;
                ZBLASBUF buffer;
                if (buffer.ok())
                    dgemm_("N", "N", &c->p, &c->n, &c->p, &one, c->inv, &c->p, c->x, &c->p, &zero, c->t, &c->p);
            };
            c.inv = inv;
            c.x = s->x + (size_t)j * p;
            c.t = s->t + (size_t)j * p;
            c.p = p;
            c.n = std::min(per, nc - j);
            blocks.push_back(c);
        }
        std::vector<ZMLTASK*> tasks;
        for (Coef& c : blocks) tasks.push_back(&c);
        runner.run(tasks.data(), (int32_t)tasks.size());
    }
    for (int32_t j = 0; j < nc; ++j) {
        double v = cs.g[(size_t)j];
        for (int32_t i = 0; i < p; ++i) v -= s->x[(size_t)j * p + i] * coef[i];
        s->u[j] = v;
    }
    s->work = zgroupalloc<double>(st, 2 * ((int64_t)s->widest + 1) + rowstart(s->widest + 1) + s->widest + 1);
    s->n = p;
    return 0;
}

}  // namespace

int32_t zscoresum(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    const ZMLFIT* fit = fw->mlfit;
    if (!fit || !fit->rows || !fit->est || !std::isfinite(fit->f)) return 2;
    const int32_t np = st->nparm + st->nresp;
    auto* s = zgroupalloc<ZSCORESUM>(st, 1);
    release(st, fw, s);
    fw->scoresum = s;
    s->ok = 0;
    // A nominal fit's parameters go column by column, the response functions varying fastest.
    s->span = fit->nfun > 0 ? fit->nfun : 1;
    // The full form only on request (debug switch zscorefull): it forms the information of every
    // usable position, which the blocked form's tests equal.
    s->blocked = zdbgopt("zscorefull") ? 0 : 1;
    s->posof = zgroupalloc<int32_t>(st, np);
    std::fill(s->posof, s->posof + np, -1);
    const int32_t rc = s->blocked ? blockedSums(st, fw, s) : fullSums(st, fw, s);
    if (rc != 0) return rc;
    s->ok = 1;
    return 0;
}

namespace {

// The score test of the blocked form: the candidates' block of the information adjusted for the
// model, I_CC - X_C T_C', with their adjusted scores, swept.
void blockedTest(ZSTATE* st, const ZSCORESUM* s, const uint8_t* mask, ZSELTEST* out) {
    const int32_t k = st->nparm, np = k + st->nresp, p = s->n, span = s->span;
    int32_t* idx = st->colidx;
    int32_t c = 0;
    // The marked positions (a few among thousands: the unmarked skipped 64, then eight at a time).
    for (int32_t q = k; q < np; ++q) {
        if (q + 64 <= np) {
            uint64_t w[8];
            std::memcpy(w, mask + q, 64);
            if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0) {
                q += 63;
                continue;
            }
        }
        if (q + 8 <= np) {
            uint64_t word;
            std::memcpy(&word, mask + q, 8);
            if (word == 0) {
                q += 7;
                continue;
            }
        }
        if (mask[q] && s->posof[q] >= 0)
            for (int32_t r = 0; r < span; ++r) idx[c++] = s->posof[q] * span + r;
    }
    if (c == 0) return;
    // The candidates' own information: from their group's block, or made for a test that joins
    // columns of several effects.
    bool one = true;
    for (int32_t i = 1; i < c; ++i) one &= s->first[idx[i]] == s->first[idx[0]];
    std::vector<double> joined, big;
    if (!one) {
        std::vector<int32_t> cols((size_t)c), resp((size_t)c);
        for (int32_t i = 0; i < c; ++i) {
            cols[(size_t)i] = s->col[idx[i] / span];
            resp[(size_t)i] = idx[i] % span;
        }
        joined.resize((size_t)rowstart(c));
        const ZMLFIT* fit = zfitwork(st)->mlfit;
        ZMLROWTERMS terms{nullptr, s->w, nullptr, 0};
        if ((s->prob ? zmlnomcandblock(fit, s->prob, cols.data(), resp.data(), c, joined.data())
                     : zmlcandblock(fit, terms, cols.data(), c, joined.data())) != 0)
            return;
    }
    auto own = [&](int32_t i, int32_t j) {   // j <= i
        if (!one) return joined[(size_t)(rowstart(i) + j)];
        const int32_t a = idx[i], b = idx[j], f = s->first[a];
        const int32_t ra = std::max(a, b) - f, rb = std::min(a, b) - f;
        return s->own[s->ownat[a] + rowstart(ra) + rb];
    };
    double* b = s->work + 2 * ((int64_t)s->widest + 1);
    double* work = s->work;
    if (c > s->widest) {
        big.resize((size_t)(2 * (c + 1) + rowstart(c + 1) + c + 1));
        work = big.data();
        b = work + 2 * (c + 1);
    }
    double* tol = st->swpwork;
    for (int32_t i = 0; i < c; ++i) {
        const double* xi = s->x + (size_t)idx[i] * p;
        for (int32_t j = 0; j <= i; ++j) {
            const double* tj = s->t + (size_t)idx[j] * p;
            double v = own(i, j);
            for (int32_t l = 0; l < p; ++l) v -= xi[l] * tj[l];
            b[rowstart(i) + j] = v;
        }
        tol[i] = candidateTol(st, s, own(i, i), xi);
        b[rowstart(c) + i] = s->u[idx[i]];
    }
    b[rowstart(c) + c] = 0.0;
    const int32_t df = sweepBlock(b, c, tol, st->swpstat2, work);
    if (df == 0) return;
    zchitest(std::max(-b[rowstart(c) + c], 0.0), df, out);
}

}  // namespace

void zscoretest(ZSTATE* st, const uint8_t* mask, ZSELTEST* out) {
    untestable(out);
    const ZSCORESUM* s = zfitwork(st)->scoresum;
    if (!s || !s->ok) return;
    if (s->blocked) return blockedTest(st, s, mask, out);
    const int32_t k = st->nparm, np = k + st->nresp, n = s->n;
    int32_t* idx = st->colidx;
    int32_t m = 0;
    for (int32_t q = 0; q < np; ++q) {
        if (!mask[q] || s->posof[q] < 0) continue;
        const int32_t w = q < k ? 1 : s->span;
        for (int32_t r = 0; r < w; ++r)
            if (s->piv[s->posof[q] + r] == '0') idx[m++] = s->posof[q] + r;
    }
    if (m == 0) return;
    // The candidate's block of the adjusted information with its adjusted score, swept.
    double* b = s->work + 2 * ((int64_t)n + 1);
    double* tol = st->swpwork;
    const double round = zpivround(st->nobsused);
    for (int32_t i = 0; i <= m; ++i) {
        const int32_t qi = i < m ? idx[i] : n;
        for (int32_t j = 0; j <= i; ++j) b[rowstart(i) + j] = s->a[at(qi, j < m ? idx[j] : n)];
        if (i < m) tol[i] = zpivtol(s->diag[qi], s->adj[qi], s->icpt, st->singular, round);
    }
    b[rowstart(m) + m] = 0.0;
    const int32_t df = sweepBlock(b, m, tol, st->swpstat2, s->work);
    if (df == 0) return;
    zchitest(std::max(-b[rowstart(m) + m], 0.0), df, out);
}

void zwaldgroup(ZSTATE* st, const uint8_t* mask, ZSELTEST* out) {
    untestable(out);
    const ZMLFIT* fit = zfitwork(st)->mlfit;
    if (!fit || !fit->cov) return;
    const int32_t k = st->nparm, h = fit->nicpt, span = fit->nfun > 0 ? fit->nfun : 1;
    int32_t* idx = st->colidx;
    int32_t m = 0;
    for (int32_t i = 0; i < h; ++i)
        if (mask[i] && fit->piv[i] == '1') idx[m++] = i;
    // A nominal fit has one slope per active column and response function.
    for (int32_t j = 0; j < fit->m; ++j)
        if (mask[k + fit->act[j]])
            for (int32_t r = 0; r < span; ++r)
                if (fit->piv[h + j * span + r] == '1') idx[m++] = h + j * span + r;
    if (m == 0) {
        // Nothing of the group was estimable: it competes as the weakest candidate.
        out->stat = 0.0;
        out->prob = 1.0;
        out->logp = 0.0;
        out->df = 0;
        out->compete = 1;
        return;
    }
    // The covariance block with the estimates as the last row: sweeping the block leaves
    // -b' V^-1 b in the corner.
    double* b = st->cpcopy ? st->cpcopy : zgroupalloc<double>(st, rowstart(m + 1) + m + 1);
    double* tol = zgroupalloc<double>(st, m);
    for (int32_t i = 0; i <= m; ++i) {
        for (int32_t j = 0; j <= i; ++j) {
            if (i < m)
                b[rowstart(i) + j] = fit->cov[at(idx[i], idx[j])];
            else
                b[rowstart(i) + j] = j < m ? fit->est[idx[j]] : 0.0;
        }
        if (i < m) {
            const double di = fit->cov[at(idx[i], idx[i])];
            tol[i] = di > 0 ? di * kPivotShare : 1e-300;
        }
    }
    const int32_t df = sweepBlock(b, m, tol, st->swpstat2, st->swpwork);
    if (df == 0) return;
    zchitest(std::max(-b[rowstart(m) + m], 0.0), df, out);
}
