// The score entry tests and the group Wald removal tests of likelihood models.
#include "fitting/scoresum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/desrec.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "fitting/mlfit.h"
#include "fitting/selecttest.h"
#include "frame/state/zstate.h"
#include "numeric/elementary.h"
#include "numeric/gamma_beta.h"
#include "numeric/missing.h"
#include "zav/calls.h"

namespace {

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }
inline int64_t at(int64_t i, int64_t j) { return i >= j ? rowstart(i) + j : rowstart(j) + i; }

// A pivot is taken when what is left of its diagonal is above this share of the unswept one.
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
// estimates) against their tolerances; the pivots taken.
int32_t sweepBlock(double* b, int32_t m, const double* diag0, char* piv, double* work) {
    std::memset(piv, '0', (size_t)m + 1);
    int32_t d = 0;
    for (int32_t i = 0; i < m; ++i) {
        const double di = diag0[i];
        d += xsweep(b, i, m + 1, piv, work, di > 0 ? di * kPivotShare : 1e-300) == 1;
    }
    return d;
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

int32_t zscoresum(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    const ZMLFIT* fit = fw->mlfit;
    if (!fit || !fit->rows || !fit->est || !std::isfinite(fit->f)) return 2;
    const ZDESREC* d = st->desctx.design;
    const int32_t k = st->nparm, np = k + st->nresp, h = fit->nicpt;
    // A nominal fit's parameters go column by column, the response functions varying fastest.
    const int32_t span = fit->nfun > 0 ? fit->nfun : 1;
    // The previous step's sums go back to the group's pool before this step's are made: a
    // selection over many candidate inputs would otherwise hold one information matrix per step.
    if (ZSCORESUM* old = fw->scoresum) {
        for (void* p : {(void*)old->posof, (void*)old->a, (void*)old->diag, (void*)old->piv, (void*)old->work})
            if (p) xmfree(st->bypool, p, -1, 4);
        xmfree(st->bypool, old, -1, 4);
        fw->scoresum = nullptr;
    }
    auto* s = zgroupalloc<ZSCORESUM>(st, 1);
    fw->scoresum = s;
    s->ok = 0;
    s->span = span;
    s->posof = zgroupalloc<int32_t>(st, np);
    std::fill(s->posof, s->posof + np, -1);
    // The pass's own fit record: the current intercepts and slopes, every usable column.
    ZMLFIT all = *fit;
    all.act = zgroupalloc<int32_t>(st, d->ncols);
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
    double* x = zgroupalloc<double>(st, n);
    std::memcpy(x, fit->est, sizeof(double) * (size_t)h);
    for (int32_t j = 0; j < fit->m; ++j)
        for (int32_t r = 0; r < span; ++r) x[s->posof[k + fit->act[j]] + r] = fit->est[h + j * span + r];
    double* grad = zgroupalloc<double>(st, n);
    double* hess = zgroupalloc<double>(st, rowstart(n));
    double f = 0;
    // The pass's own arrays are this call's only.
    struct Temps {
        ZSTATE* st;
        void* blocks[4];
        ~Temps() {
            for (void* p : blocks)
                if (p) xmfree(st->bypool, p, -1, 4);
        }
    } temps{st, {all.act, x, grad, hess}};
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
    auto sweepIn = [&](int32_t fitpos, int32_t i) {
        if (fit->piv && fit->piv[fitpos] != '1') return;
        const double di = s->diag[i];
        xsweep(s->a, i, n + 1, s->piv, s->work, di > 0 ? di * kPivotShare : 1e-300);
    };
    for (int32_t i = 0; i < h; ++i) sweepIn(i, i);
    for (int32_t j = 0; j < fit->m; ++j)
        for (int32_t r = 0; r < span; ++r) sweepIn(h + j * span + r, s->posof[k + fit->act[j]] + r);
    s->ok = 1;
    return 0;
}

void zscoretest(ZSTATE* st, const uint8_t* mask, ZSELTEST* out) {
    untestable(out);
    const ZSCORESUM* s = zfitwork(st)->scoresum;
    if (!s || !s->ok) return;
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
    double* diag0 = st->swpwork;
    for (int32_t i = 0; i <= m; ++i) {
        const int32_t qi = i < m ? idx[i] : n;
        for (int32_t j = 0; j <= i; ++j) b[rowstart(i) + j] = s->a[at(qi, j < m ? idx[j] : n)];
        if (i < m) diag0[i] = s->diag[idx[i]];
    }
    b[rowstart(m) + m] = 0.0;
    const int32_t df = sweepBlock(b, m, diag0, st->swpstat2, s->work);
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
    double* diag0 = zgroupalloc<double>(st, m);
    for (int32_t i = 0; i <= m; ++i) {
        for (int32_t j = 0; j <= i; ++j) {
            if (i < m)
                b[rowstart(i) + j] = fit->cov[at(idx[i], idx[j])];
            else
                b[rowstart(i) + j] = j < m ? fit->est[idx[j]] : 0.0;
        }
        if (i < m) diag0[i] = fit->cov[at(idx[i], idx[i])];
    }
    const int32_t df = sweepBlock(b, m, diag0, st->swpstat2, st->swpwork);
    if (df == 0) return;
    zchitest(std::max(-b[rowstart(m) + m], 0.0), df, out);
}
