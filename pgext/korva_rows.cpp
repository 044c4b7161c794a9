// The per-row likelihood terms of zav_korva (korva_rows.h): the cumulative logit and the
// generalized logit, term for term as the procedure's own passes form them (fitting/mlcum.cpp,
// fitting/mlglogit.cpp), one row at a time.
#include "korva_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fitting/links.h"
#include "fitting/mlterms.h"
#include "numeric/exp.h"
#include "numeric/linkderiv.h"

namespace {

inline size_t rowstart(size_t i) { return i * (i + 1) / 2; }

// The design columns of a row into x (the intercept excluded) and its target level: false when
// the row is not used.
bool designrow(const ZavKorModel* m, const double* vals, double* x, int32_t* level) {
    int32_t v = 0, c = 0;
    for (int32_t t = 0; t + 1 < m->ntail; ++t) {
        const int32_t e = m->tail[t];
        if (e == 0) continue;
        const double val = vals[v++];
        if (std::isnan(val)) return false;
        if (e == ZAVKOR_INTERVAL_IN) {
            x[c++] = val;
            continue;
        }
        if (e == ZAVKOR_INTERVAL_OUT) continue;
        const int32_t L = e < 0 ? -e : e;
        if (val < 0 || val >= L || val != std::floor(val)) return false;
        if (e < 0) continue;
        // Effect coding: level j < L - 1 its own column, the last level -1 in all of them.
        const int32_t j = (int32_t)val;
        for (int32_t k = 0; k < L - 1; ++k) x[c + k] = j == L - 1 ? -1.0 : (k == j ? 1.0 : 0.0);
        c += L - 1;
    }
    const double y = vals[v];
    if (std::isnan(y) || y < 0 || y >= m->nlev || y != std::floor(y)) return false;
    *level = (int32_t)y;
    return true;
}

// Fold value v of a row of level-match own into the four extremes at e (kept as least values).
inline void foldExtremes(double* e, double v, bool own) {
    if (own)
        e[0] = std::min(e[0], v);
    else
        e[1] = std::min(e[1], -v);
    e[2] = std::min(e[2], v);
    e[3] = std::min(e[3], -v);
}

// The extremes of the sums (last in them) in mode 3.
inline double* extremesOf(const ZavKorModel* m, double* sums) {
    const size_t p = (size_t)m->p;
    return sums + 3 + p + p * (p + 1) / 2;
}

// The cumulative logit: level l has probability F(c_l + s) - F(c_(l-1) + s).
void cumulative(const ZavKorModel* m, const double* x, int32_t lev, double w, double* sums, double* work) {
    const int32_t h = m->nlev - 1, n = m->ncol;
    const double* c = m->beta;
    const double* beta = m->beta + h;
    double s = 0.0;
    for (int32_t k = 0; k < n; ++k) s += x[k] * beta[k];
    ZMLCUT term = zmlcut(c, h, lev, s);
    double* in = term.in;
    double val = 0.0, d[5] = {0, 0, 0, 0, 0};
    const int32_t mode = term.mode, q = term.q;
    znlplogit(mode, in, nullptr, &val);
    sums[0] += w * val;
    sums[1] += w;
    // The predicted level: the most probable one (the first of equals).
    {
        double* F = work;
        for (int32_t l = 0; l < h; ++l) F[l] = zinvlogit(c[l] + s);
        int32_t best = 0;
        double top = F[0], prev = F[0];
        for (int32_t l = 1; l <= h; ++l) {
            const double pl = (l < h ? F[l] : 1.0) - prev;
            if (l < h) prev = F[l];
            if (pl > top) {
                top = pl;
                best = l;
            }
        }
        if (best == lev) sums[2] += w;
    }
    if (m->mode == 0) return;
    if (m->mode == 3 && m->nlev == 2) foldExtremes(extremesOf(m, sums), s, lev == 0);
    zdnlplogit(mode, in, nullptr, d);
    const size_t p = (size_t)m->p;
    double* g = sums + 3;
    double* H = m->mode == 3 ? sums + 3 + p : nullptr;
    const double wd0 = w * d[0], wd1 = w * d[1];
    for (int32_t k = 0; k < n; ++k) g[h + k] += wd0 * x[k];
    if (H)
        for (int32_t k = 0; k < n; ++k) {
            double* row = H + rowstart((size_t)(h + k)) + h;
            const double a = wd1 * x[k];
            for (int32_t kk = 0; kk <= k; ++kk) row[kk] += a * x[kk];
        }
    if (mode != ZLINK_INTERVAL) {
        g[q] += wd0;
        if (!H) return;
        H[rowstart((size_t)q) + q] += wd1;
        for (int32_t k = 0; k < n; ++k) H[rowstart((size_t)(h + k)) + q] += wd1 * x[k];
        return;
    }
    // The interval between cut points lev - 1 and lev: the argument moves by 1/2 with each, the
    // half-width by +1/2 with the upper and -1/2 with the lower one.
    const int32_t qs[2] = {lev - 1, lev};
    const double b[2] = {-0.5, 0.5};
    for (int32_t u = 0; u < 2; ++u) {
        g[qs[u]] += w * (0.5 * d[0] + d[2] * b[u]);
        if (!H) continue;
        const double cross = w * (0.5 * d[1] + d[3] * b[u]);
        for (int32_t k = 0; k < n; ++k) H[rowstart((size_t)(h + k)) + qs[u]] += cross * x[k];
        for (int32_t z = 0; z <= u; ++z)
            H[rowstart((size_t)qs[u]) + qs[z]] += w * (0.25 * d[1] + d[3] * 0.5 * (b[z] + b[u]) + d[4] * b[u] * b[z]);
    }
}

// The generalized logit: k = levels - 1 response functions, the last level the reference; the
// parameter of column c (0 the intercept) and response function j is c k + j.
void glogit(const ZavKorModel* m, const double* x, int32_t y, double w, double* sums, double* work) {
    const int32_t k = m->nlev - 1, n = m->ncol + 1;
    double* e = work;
    double* pr = work + k + 1;
    for (int32_t j = 0; j < k; ++j) {
        double v = m->beta[j];
        for (int32_t cc = 1; cc < n; ++cc) v += m->beta[(size_t)cc * k + j] * x[cc - 1];
        e[j] = v;
    }
    e[k] = 0.0;
    double top = 0.0, logs = 0.0;
    const int32_t best = zmlsoftmax(e, k, pr, &top, &logs);
    sums[0] -= w * zmlguardlogp(e[y], pr[y], top, logs);
    sums[1] += w;
    if (best == y) sums[2] += w;
    if (m->mode == 0) return;
    if (m->mode == 3) {
        // d_j per level, as the procedure's separation check forms it.
        double* ext = extremesOf(m, sums);
        for (int32_t j = 0; j <= k; ++j) {
            double M = -HUGE_VAL, S = 0.0;
            for (int32_t o = 0; o <= k; ++o)
                if (o != j) M = std::max(M, e[o]);
            for (int32_t o = 0; o <= k; ++o)
                if (o != j) S += std::exp(e[o] - M);
            const double dj = e[j] - M - std::log(S);
            if (std::isfinite(dj)) foldExtremes(ext + 4 * (size_t)j, dj, j == y);
        }
    }
    const size_t p = (size_t)m->p;
    double* g = sums + 3;
    double* H = m->mode == 3 ? sums + 3 + p : nullptr;
    for (int32_t c = 0; c < n; ++c) {
        const double xc = c == 0 ? 1.0 : x[c - 1];
        if (xc == 0.0) continue;
        for (int32_t j = 0; j < k; ++j) g[(size_t)c * k + j] += (w * pr[j] - (y == j ? w : 0.0)) * xc;
    }
    if (!H) return;
    for (int32_t A = 0; A < (int32_t)p; ++A) {
        const int32_t c = A / k, j = A % k;
        const double xc = c == 0 ? 1.0 : x[c - 1];
        if (xc == 0.0) continue;
        double* row = H + rowstart((size_t)A);
        for (int32_t B = 0; B <= A; ++B) {
            const int32_t cc = B / k, jj = B % k;
            const double xcc = cc == 0 ? 1.0 : x[cc - 1];
            row[B] += w * pr[j] * ((j == jj ? 1.0 : 0.0) - pr[jj]) * xc * xcc;
        }
    }
}

}  // namespace

extern "C" const char* zavkor_read(const char* blob, size_t len, ZavKorModel* m) {
    std::memset(m, 0, sizeof *m);
    if (len < ZAVKOR_HEADER) return "it is shorter than its header";
    int32_t head[4];
    std::memcpy(head, blob, sizeof head);
    m->p = head[0];
    m->ntail = head[1];
    m->mode = head[2];
    m->glogit = head[3];
    if (m->p < 1 || m->ntail < 1) return "its parameter or term count is not above 0";
    if (m->mode != 0 && m->mode != 1 && m->mode != 3) return "its evaluation mode is not 0, 1 or 3";
    if (m->glogit != 0 && m->glogit != 1) return "its model kind word is not 0 or 1";
    if ((uint64_t)len != ZAVKOR_HEADER + 8 * (uint64_t)m->p + 4 * (uint64_t)m->ntail)
        return "its length does not match its parameter and term counts";
    m->beta = reinterpret_cast<const double*>(blob + ZAVKOR_HEADER);
    m->tail = reinterpret_cast<const int32_t*>(blob + ZAVKOR_HEADER + 8 * (size_t)m->p);
    int64_t cols = 0;
    int32_t vals = 1;
    for (int32_t t = 0; t + 1 < m->ntail; ++t) {
        const int32_t e = m->tail[t];
        if (e == 0) continue;
        ++vals;
        if (e == ZAVKOR_INTERVAL_IN) ++cols;
        else if (e > 0) cols += e - 1;
        if (cols > 100000) return "its terms have too many columns";
    }
    m->nvals = vals;
    m->nlev = m->tail[m->ntail - 1];
    if (m->nlev < 2) return "its target has fewer than 2 levels";
    if (m->nlev > 100000) return "its target has more than 100000 levels";
    if (cols > 100000) return "its terms have too many columns";
    m->ncol = (int32_t)cols;
    const int64_t k = m->nlev - 1;
    const int64_t want = m->glogit ? (cols + 1) * k : cols + k;
    if (want != m->p) return "its parameter count does not match its terms and target";
    return nullptr;
}

extern "C" size_t zavkor_extremes(const ZavKorModel* m) {
    if (m->mode != 3) return 0;
    if (m->glogit) return 4 * (size_t)m->nlev;
    return m->nlev == 2 ? 4 : 0;
}

extern "C" size_t zavkor_sumsize(const ZavKorModel* m) {
    const size_t p = (size_t)m->p;
    return 3 + (m->mode >= 1 ? p : 0) + (m->mode == 3 ? p * (p + 1) / 2 : 0) + zavkor_extremes(m);
}

extern "C" int zavkor_row(const ZavKorModel* m, const double* vals, double w, double* sums, double* work) {
    if (!(w > 0.0) || !std::isfinite(w)) return 1;
    double* x = work;
    int32_t level = 0;
    if (!designrow(m, vals, x, &level)) return 1;
    if (m->glogit)
        glogit(m, x, level, w, sums, work + m->ncol);
    else
        cumulative(m, x, level, w, sums, work + m->ncol);
    return 0;
}
