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

// The design columns of a row into x (the intercept excluded; null: the row is only checked) and
// its target level: false when the row is not used.
bool designrow(const ZavKorModel* m, const double* vals, double* x, int32_t* level) {
    int32_t v = 0, c = 0;
    for (int32_t t = 0; t + 1 < m->ntail; ++t) {
        const int32_t e = m->tail[t];
        if (e == 0) continue;
        const double val = vals[v++];
        if (std::isnan(val)) return false;
        if (e == ZAVKOR_INTERVAL_IN) {
            if (x) x[c] = val;
            ++c;
            continue;
        }
        if (e == ZAVKOR_INTERVAL_OUT) continue;
        const int32_t L = e < 0 ? -e : e;
        if (val < 0 || val >= L || val != std::floor(val)) return false;
        if (e < 0) continue;
        // Effect coding: level j < L - 1 its own column, the last level -1 in all of them.
        const int32_t j = (int32_t)val;
        if (x) {
            const double fill = j == L - 1 ? -1.0 : 0.0;
            for (int32_t k = 0; k < L - 1; ++k) x[c + k] = fill;
            if (j < L - 1) x[c + j] = 1.0;
        }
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

// The rows of a block of the waiting ones: lay row r's columns x (b->ncol of them) into it.
inline double* blockRow(ZavKorBlock* b, const double* x) {
    const int32_t r = b->rows, cap = b->cap;
    for (int32_t c = 0; c < b->ncol; ++c) b->a[(size_t)c * cap + r] = x[c];
    return b->q + r;   // the row's first weight; the next ones cap apart
}

// A row's products by level (ZavKorBlock::ne): q_u z_i z_k of its values z (at their indicator
// columns) into the packed sums hz, whose np weights u of one product lie side by side (one per
// pair of a generalized logit's response functions, one of a cumulative logit). Each sum adds
// (q_u z_i) z_k, whatever np.
inline void levelProducts(ZavKorBlock* b, double* __restrict hz, const double* __restrict q, int32_t np) {
    const int32_t nz = b->nz;
    for (int32_t i = 0; i < nz; ++i) {
        const double zi = b->zv[i];
        const size_t row = rowstart((size_t)b->zi[i]);
        for (int32_t k = 0; k <= i; ++k) {
            double* __restrict o = hz + (row + (size_t)b->zi[k]) * (size_t)np;
            const double zk = b->zv[k];
            int32_t u = 0;
            for (; u + 2 <= np; u += 2) {   // two at a time, side by side
                o[u] += q[u] * zi * zk;
                o[u + 1] += q[u + 1] * zi * zk;
            }
            if (u < np) o[u] += q[u] * zi * zk;
        }
    }
}

// A row's cut point q by its values (ZavKorBlock::ne), weighted by a, into the sums of q.
inline void levelCross(ZavKorBlock* b, int32_t q, double a) {
    double* o = b->hq + (size_t)q * b->ne;
    for (int32_t i = 0; i < b->nz; ++i) o[b->zi[i]] += a * b->zv[i];
}

// The sums over the waiting rows r of q_r a_(c,r) a_(cc,r) for cc <= c < b->ncol, each handed
// to put(c, cc, value): 4 x 4 columns at a time, sixteen sums running along the rows.
template <class Put>
void lowerProducts(ZavKorBlock* b, const double* q, Put put) {
    const int32_t nr = b->rows, n = b->ncolpad;
    const size_t cap = (size_t)b->cap;
    for (int32_t c = 0; c < b->ncol; ++c) {
        const double* a = b->a + c * cap;
        double* o = b->qa + c * cap;
        for (int32_t r = 0; r < nr; ++r) o[r] = q[r] * a[r];
    }
    for (int32_t c0 = 0; c0 < n; c0 += 4) {
        const double* x0 = b->qa + (size_t)c0 * cap;
        for (int32_t cc0 = 0; cc0 <= c0; cc0 += 4) {
            const double* y0 = b->a + (size_t)cc0 * cap;
            // Sixteen sums in registers (an array of them the compiler keeps in memory).
            double s00 = 0, s01 = 0, s02 = 0, s03 = 0, s10 = 0, s11 = 0, s12 = 0, s13 = 0;
            double s20 = 0, s21 = 0, s22 = 0, s23 = 0, s30 = 0, s31 = 0, s32 = 0, s33 = 0;
            const double *x1 = x0 + cap, *x2 = x0 + 2 * cap, *x3 = x0 + 3 * cap;
            const double *y1 = y0 + cap, *y2 = y0 + 2 * cap, *y3 = y0 + 3 * cap;
            for (int32_t r = 0; r < nr; ++r) {
                const double a0 = x0[r], a1 = x1[r], a2 = x2[r], a3 = x3[r];
                const double b0 = y0[r], b1 = y1[r], b2 = y2[r], b3 = y3[r];
                s00 += a0 * b0, s01 += a0 * b1, s02 += a0 * b2, s03 += a0 * b3;
                s10 += a1 * b0, s11 += a1 * b1, s12 += a1 * b2, s13 += a1 * b3;
                s20 += a2 * b0, s21 += a2 * b1, s22 += a2 * b2, s23 += a2 * b3;
                s30 += a3 * b0, s31 += a3 * b1, s32 += a3 * b2, s33 += a3 * b3;
            }
            const double s[4][4] = {{s00, s01, s02, s03}, {s10, s11, s12, s13}, {s20, s21, s22, s23}, {s30, s31, s32, s33}};
            for (int32_t i = 0; i < 4 && c0 + i < b->ncol; ++i)
                for (int32_t j = 0; j < 4 && cc0 + j <= c0 + i; ++j) put(c0 + i, cc0 + j, s[i][j]);
        }
    }
}

// The cumulative logit: level l has probability F(c_l + s) - F(c_(l-1) + s). A tail term (the
// first or the last level) by the logit's closed forms, as the procedure's pass forms it.
void cumulative(const ZavKorModel* m, const double* x, int32_t lev, double w, double* sums, double* work,
                ZavKorBlock* blk) {
    const int32_t h = m->nlev - 1, n = m->ncol;
    const double* c = m->beta;
    const double* beta = m->beta + h;
    double s = 0.0;
    if (blk && blk->haveS)
        s = blk->s;
    else
        for (int32_t k = 0; k < n; ++k)
            if (x[k] != 0.0 || !m->finite) s += x[k] * beta[k];   // a term 0 changes no sum
    ZMLCUT term = zmlcut(c, h, lev, s);
    double* in = term.in;
    double val = 0.0, d[5] = {0, 0, 0, 0, 0};
    const int32_t mode = term.mode, q = term.q;
    const bool tail = mode != ZLINK_INTERVAL;
    if (tail)
        zmllogitterm(in[0], zexp(-std::fabs(in[0])), mode == ZLINK_LOWER, &val, &d[0], &d[1]);
    else
        znlplogit(mode, in, nullptr, &val);
    sums[0] += w * val;
    sums[1] += w;
    // The predicted level: the most probable one (the first of equals). A binary target's is
    // told by the sign of its predictor away from 0: there F(z) >= 1/2 for z >= 0 (level 0, the
    // first of equals) and F(z) < 1/2 - 1e-4 for z < -1e-3 (level 1), without the exponential.
    const double z0 = c[0] + s;
    if (h == 1 && !(z0 < 0.0)) {
        if (lev == 0) sums[2] += w;
    } else if (h == 1 && z0 < -1e-3) {
        if (lev == 1) sums[2] += w;
    } else {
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
    if (!tail) zdnlplogit(mode, in, nullptr, d);
    const size_t p = (size_t)m->p;
    double* g = sums + 3;
    double* H = m->mode == 3 ? sums + 3 + p : nullptr;
    const double wd0 = w * d[0], wd1 = w * d[1];
    if (blk && blk->ne > 0)
        for (int32_t i = 0; i < blk->nz; ++i) blk->hg[blk->zi[i]] += wd0 * blk->zv[i];
    else
        for (int32_t k = 0; k < n; ++k) g[h + k] += wd0 * x[k];
    if (H && blk && n > 0 && blk->ne > 0) {
        levelProducts(blk, blk->hz, &wd1, 1);
    } else if (H && blk && n > 0) {
        *blockRow(blk, x) = wd1;
        if (++blk->rows == blk->cap) zavkor_flush(m, blk, sums);
    } else if (H) {
        for (int32_t k = 0; k < n; ++k) {
            double* row = H + rowstart((size_t)(h + k)) + h;
            const double a = wd1 * x[k];
            for (int32_t kk = 0; kk <= k; ++kk) row[kk] += a * x[kk];
        }
    }
    if (mode != ZLINK_INTERVAL) {
        g[q] += wd0;
        if (!H) return;
        H[rowstart((size_t)q) + q] += wd1;
        if (blk && blk->ne > 0)
            levelCross(blk, q, wd1);
        else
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
        if (blk && blk->ne > 0)
            levelCross(blk, qs[u], cross);
        else
            for (int32_t k = 0; k < n; ++k) H[rowstart((size_t)(h + k)) + qs[u]] += cross * x[k];
        for (int32_t z = 0; z <= u; ++z)
            H[rowstart((size_t)qs[u]) + qs[z]] += w * (0.25 * d[1] + d[3] * 0.5 * (b[z] + b[u]) + d[4] * b[u] * b[z]);
    }
}

// The extremes of d_j (zmlsepd) per level j of a generalized logit's row of level y (predictors
// e, k + 1 of them), as the procedure's separation check forms them: d_j lies within log k below
// eta_j - M_j (M_j the largest predictor of the other levels; k >= 1), so a level whose bounds cannot
// move its four extremes is passed over without its logarithm (most rows, once the extremes have
// spread), and the extremes are those of forming every d_j.
void glogitExtremes(const double* e, int32_t k, int32_t y, double* ext) {
    // The largest predictor (its first level) and the largest of the others.
    double all = -HUGE_VAL, second = -HUGE_VAL;
    int32_t at = -1;
    for (int32_t o = 0; o <= k; ++o) {
        if (all < e[o]) {
            second = all;
            all = e[o];
            at = o;
        } else if (second < e[o]) {
            second = e[o];
        }
    }
    // A bound of log k without a logarithm: k < 2^b gives log k < b log 2.
    const double logk = 0.6931471805599453 * (double)(32 - __builtin_clz((unsigned)k));
    for (int32_t j = 0; j <= k; ++j) {
        double* x = ext + 4 * (size_t)j;
        const double M = j == at ? second : all;
        const double t = e[j] - M;
        const bool own = j == y;
        if (std::isfinite(t)) {
            // The slack covers the rounding of d_j's forming.
            const double slack = 1e-9 * (1.0 + std::fabs(t));
            const double lo = t - logk - slack, hi = t + slack;
            const bool moves = own ? (lo < x[0] || lo < x[2] || -hi < x[3]) : (-hi < x[1] || lo < x[2] || -hi < x[3]);
            if (!moves) continue;
        }
        const double dj = zmlsepd(e, k, j, M);
        if (std::isfinite(dj)) foldExtremes(x, dj, own);
    }
}

// The generalized logit: k = levels - 1 response functions, the last level the reference; the
// parameter of column c (0 the intercept) and response function j is c k + j.
void glogit(const ZavKorModel* m, const double* x, int32_t y, double w, double* sums, double* work, ZavKorBlock* blk) {
    const int32_t k = m->nlev - 1, n = m->ncol + 1;
    double* e = work;
    double* pr = work + k + 1;
    // The predictors column by column, a column of 0 (most of a class term's) skipped: each
    // sum adds its terms in the same order, and a term 0 (of a finite parameter) changes none.
    // The columns that are not 0 listed first (up to kSparse of them), each predictor then
    // summed in a register over them.
    constexpr int32_t kSparse = 256;
    int32_t at[kSparse];
    double xv[kSparse];
    int32_t nnz = 0;
    bool listed = true;
    for (int32_t cc = 1; cc < n && listed; ++cc) {
        const double xc = x[cc - 1];
        if (xc == 0.0 && m->finite) continue;
        listed = nnz < kSparse;
        if (listed) {
            at[nnz] = cc * k;
            xv[nnz++] = xc;
        }
    }
    if (listed) {
        for (int32_t j = 0; j < k; ++j) {
            double s = m->beta[j];
            for (int32_t t = 0; t < nnz; ++t) s += m->beta[at[t] + j] * xv[t];
            e[j] = s;
        }
    } else {
        for (int32_t j = 0; j < k; ++j) e[j] = m->beta[j];
        for (int32_t cc = 1; cc < n; ++cc) {
            const double xc = x[cc - 1];
            if (xc == 0.0 && m->finite) continue;
            const double* b = m->beta + (size_t)cc * k;
            for (int32_t j = 0; j < k; ++j) e[j] += b[j] * xc;
        }
    }
    e[k] = 0.0;
    double top = 0.0, logs = 0.0;
    const int32_t best = zmlsoftmax(e, k, pr, &top, &logs);
    sums[0] -= w * zmlguardlogp(e[y], pr[y], top, logs);
    sums[1] += w;
    if (best == y) sums[2] += w;
    if (m->mode == 0) return;
    if (m->mode == 3) glogitExtremes(e, k, y, extremesOf(m, sums));
    const size_t p = (size_t)m->p;
    double* g = sums + 3;
    double* H = m->mode == 3 ? sums + 3 + p : nullptr;
    for (int32_t c = 0; c < n; ++c) {
        const double xc = c == 0 ? 1.0 : x[c - 1];
        if (xc == 0.0) continue;
        for (int32_t j = 0; j < k; ++j) g[(size_t)c * k + j] += (w * pr[j] - (y == j ? w : 0.0)) * xc;
    }
    if (!H) return;
    if (blk && blk->ne > 0) {
        // Per pair j >= j' of response functions, the products of the row's values by level
        // weighted by w p_j (d_jj' - p_j').
        double* q = blk->qv;
        for (int32_t j = 0; j < k; ++j)
            for (int32_t jj = 0; jj <= j; ++jj) *q++ = w * pr[j] * ((j == jj ? 1.0 : 0.0) - pr[jj]);
        levelProducts(blk, blk->hz, blk->qv, (int32_t)(q - blk->qv));
        return;
    }
    if (blk) {
        // The row's columns (1, x) and its k(k+1)/2 weights w p_j (d_jj' - p_j'), j >= j'.
        const int32_t r = blk->rows, cap = blk->cap;
        blk->a[r] = 1.0;
        for (int32_t cc = 1; cc < n; ++cc) blk->a[(size_t)cc * cap + r] = x[cc - 1];
        double* q = blk->q + r;
        for (int32_t j = 0; j < k; ++j)
            for (int32_t jj = 0; jj <= j; ++jj, q += cap) *q = w * pr[j] * ((j == jj ? 1.0 : 0.0) - pr[jj]);
        if (++blk->rows == cap) zavkor_flush(m, blk, sums);
        return;
    }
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
    m->finite = 1;
    for (int32_t i = 0; i < m->p; ++i)
        if (!std::isfinite(m->beta[i])) m->finite = 0;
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

extern "C" int zavkor_rowb(const ZavKorModel* m, const double* vals, double w, double* sums, double* work,
                           ZavKorBlock* b) {
    if (!(w > 0.0) || !std::isfinite(w)) return 1;
    double* x = work;
    int32_t level = 0;
    if (m->mode != 3) b = nullptr;
    // Rows kept by level need no design columns where their linear predictor is formed from
    // their terms' values (finite parameters).
    if (!designrow(m, vals, b && b->ne > 0 && m->finite && !m->glogit ? nullptr : x, &level)) return 1;
    if (b && b->ne > 0) {
        // The row's values at their indicator columns (designrow has checked them), and its
        // linear predictor: the terms x_c beta_c that are not 0 added in column order, as the
        // dense sum adds them (a level's column 1, the last level's -1 in each of its term's).
        const double* beta = m->glogit ? m->beta : m->beta + (m->nlev - 1);   // (s only of a cumulative logit)
        double s = 0.0;
        int32_t v = 0, at = 0, nz = 0, c = 0;
        if (m->glogit) {   // the intercept's column
            b->zi[nz] = at++;
            b->zv[nz++] = 1.0;
        }
        for (int32_t t = 0; t + 1 < m->ntail; ++t) {
            const int32_t e = m->tail[t];
            if (e == 0) continue;
            const double val = vals[v++];
            if (e < 0) continue;   // out of the model (an interval's entry or a class's)
            if (e == ZAVKOR_INTERVAL_IN) {
                if (val != 0.0) s += val * beta[c];
                ++c;
                b->zi[nz] = at++;
                b->zv[nz++] = val;
                continue;
            }
            const int32_t j = (int32_t)val;
            if (j < e - 1)
                s += beta[c + j];
            else
                for (int32_t k = 0; k + 1 < e; ++k) s += -beta[c + k];
            c += e - 1;
            b->zi[nz] = at + j;
            b->zv[nz++] = 1.0;
            at += e;
        }
        b->nz = nz;
        b->s = s;
        b->haveS = m->finite && !m->glogit;
    }
    if (m->glogit)
        glogit(m, x, level, w, sums, work + m->ncol, b);
    else
        cumulative(m, x, level, w, sums, work + m->ncol, b);
    return 0;
}

extern "C" int zavkor_row(const ZavKorModel* m, const double* vals, double w, double* sums, double* work) {
    return zavkor_rowb(m, vals, w, sums, work, nullptr);
}

namespace {

// The block's shape for the model: columns (the slopes of a cumulative logit, the intercept
// and the slopes of a generalized logit), weights per row and rows (up to 64, fewer for wide
// models so that a block stays within about 2 MB).
void blockShape(const ZavKorModel* m, int32_t* ncol, int32_t* nq, int32_t* cap) {
    const int32_t k = m->nlev - 1;
    *ncol = m->glogit ? m->ncol + 1 : m->ncol;
    *nq = m->glogit ? (int32_t)((int64_t)k * (k + 1) / 2) : 1;
    const int64_t pad = ((int64_t)*ncol + 3) / 4 * 4;
    const int64_t per = 2 * pad + *nq;   // doubles of one row
    int64_t rows = 262144 / std::max<int64_t>(per, 1);
    rows = std::max<int64_t>(4, std::min<int64_t>(64, rows)) / 4 * 4;
    *cap = (int32_t)rows;
}

// The weights of a row's products: one, or one per pair of a generalized logit's response functions.
int64_t pairsOf(const ZavKorModel* m) {
    const int64_t k = (int64_t)m->nlev - 1;
    return m->glogit ? k * (k + 1) / 2 : 1;
}

// The indicator columns (ZavKorBlock::ne: a cumulative logit's slopes, a generalized logit's
// intercept and slopes) where the rows' products are kept by level, else 0: where a class term
// gives a row fewer values than columns (three or more levels) and the sums stay within 2 MB.
int32_t levelColumns(const ZavKorModel* m) {
    if (m->mode != 3 || m->ncol < 1) return 0;
    int64_t ne = m->glogit ? 1 : 0, terms = 0;   // a generalized logit's intercept a column of its own
    bool cls = false;
    for (int32_t t = 0; t + 1 < m->ntail; ++t) {
        const int32_t e = m->tail[t];
        if (e == ZAVKOR_INTERVAL_IN) {
            ++ne;
            ++terms;
        } else if (e > 0) {
            ne += e;
            ++terms;
            cls = true;
        }
    }
    if (!cls || (int64_t)m->ncol <= terms || ne > 100000 || pairsOf(m) > 262144) return 0;
    if (pairsOf(m) * (ne * (ne + 1) / 2) + (int64_t)m->nlev * ne > 262144) return 0;
    return (int32_t)ne;
}

// Doubles of the memory of a block kept by level: the packed sums (per pair of response
// functions), the sums by cut point and the gradient's, the row's values, their columns and the
// two maps of the columns (int32 words, two to a double), a row's weights.
size_t levelSize(const ZavKorModel* m, int32_t ne) {
    const size_t t = (size_t)m->ntail, n = (size_t)m->ncol, np = (size_t)pairsOf(m);
    return np * ((size_t)ne * ((size_t)ne + 1) / 2) + (size_t)m->nlev * (size_t)ne + t + (t + 1) / 2 + n + 1 + np;
}

// The sum of the products of columns c and cc (effect-coded) from the packed sums hz by level
// (np of them side by side, hz at the one wanted): (z_a - z_a') (z_d - z_d') summed, a and d
// their indicator columns, a' and d' the ones they are less (none of an interval's).
double columnProduct(const ZavKorBlock* b, const double* hz, size_t np, int32_t c, int32_t cc) {
    auto at = [hz, np](int32_t i, int32_t r) {
        return i >= r ? hz[(rowstart((size_t)i) + r) * np] : hz[(rowstart((size_t)r) + i) * np];
    };
    const int32_t a = b->plus[c], a2 = b->minus[c], d = b->plus[cc], d2 = b->minus[cc];
    double v = at(a, d);
    if (d2 >= 0) v -= at(a, d2);
    if (a2 >= 0) v -= at(a2, d);
    if (a2 >= 0 && d2 >= 0) v += at(a2, d2);
    return v;
}

}  // namespace

extern "C" size_t zavkor_blocksize(const ZavKorModel* m) {
    // A target of so many levels that a row's weights alone are many: each row at once.
    if (m->mode != 3 || (int64_t)m->nlev * m->nlev > (int64_t)1 << 24) return 0;
    if (const int32_t ne = levelColumns(m)) return levelSize(m, ne);
    int32_t ncol, nq, cap;
    blockShape(m, &ncol, &nq, &cap);
    const size_t pad = ((size_t)ncol + 3) / 4 * 4;
    return (size_t)cap * (2 * pad + (size_t)nq);
}

extern "C" void zavkor_blockinit(ZavKorBlock* b, const ZavKorModel* m, double* mem) {
    std::memset(b, 0, sizeof *b);
    if (const int32_t ne = levelColumns(m)) {
        const size_t t = (size_t)m->ntail;
        b->ne = ne;
        b->ncol = m->glogit ? m->ncol + 1 : m->ncol;
        b->hz = mem;
        b->zv = mem + (size_t)pairsOf(m) * ((size_t)ne * ((size_t)ne + 1) / 2);
        b->zi = reinterpret_cast<int32_t*>(b->zv + t);
        b->plus = b->zi + t;
        b->minus = b->plus + b->ncol;
        b->hq = b->zv + t + (t + 1) / 2 + (size_t)b->ncol;
        b->hg = b->hq + ((size_t)m->nlev - 1) * (size_t)ne;
        b->qv = b->hg + ne;
        // Column c of the slopes (a generalized logit's intercept first): an interval's indicator
        // column, or a class level's less the term's last level's.
        int32_t at = 0, c = 0;
        if (m->glogit) {
            b->plus[c] = at++;
            b->minus[c++] = -1;
        }
        for (int32_t k = 0; k + 1 < m->ntail; ++k) {
            const int32_t e = m->tail[k];
            if (e == ZAVKOR_INTERVAL_IN) {
                b->plus[c] = at++;
                b->minus[c++] = -1;
            } else if (e > 0 && e != ZAVKOR_INTERVAL_OUT) {
                for (int32_t l = 0; l + 1 < e; ++l) {
                    b->plus[c] = at + l;
                    b->minus[c++] = at + e - 1;
                }
                at += e;
            }
        }
        return;
    }
    blockShape(m, &b->ncol, &b->nq, &b->cap);
    b->ncolpad = (b->ncol + 3) / 4 * 4;
    b->a = mem;
    b->qa = mem + (size_t)b->ncolpad * b->cap;
    b->q = b->qa + (size_t)b->ncolpad * b->cap;
}

extern "C" void zavkor_flush(const ZavKorModel* m, ZavKorBlock* b, double* sums) {
    if (b && b->ne > 0 && m->glogit) {
        // Pair (j, j') of response functions, j >= j', from its sums by level: the parameters
        // (c, j) by (c', j') for c' <= c, and (c, j') by (c', j) for c' < c (the same sums).
        const size_t p = (size_t)m->p, k = (size_t)m->nlev - 1, P = (size_t)b->ne * ((size_t)b->ne + 1) / 2;
        const size_t np = (size_t)pairsOf(m);
        double* H = sums + 3 + p;
        const double* hz = b->hz;
        for (size_t j = 0; j < k; ++j)
            for (size_t jj = 0; jj <= j; ++jj, ++hz) {
                for (int32_t c = 0; c < b->ncol; ++c) {
                    for (int32_t cc = 0; cc <= c; ++cc) {
                        const double v = columnProduct(b, hz, np, c, cc);
                        H[rowstart((size_t)c * k + j) + (size_t)cc * k + jj] += v;
                        if (j != jj && cc < c) H[rowstart((size_t)c * k + jj) + (size_t)cc * k + j] += v;
                    }
                }
            }
        std::fill(b->hz, b->hz + np * P, 0.0);
        return;
    }
    if (b && b->ne > 0) {
        // The slopes by the slopes from the sums by level.
        const size_t p = (size_t)m->p, h = (size_t)m->nlev - 1;
        double* H = sums + 3 + p;
        for (int32_t c = 0; c < b->ncol; ++c) {
            double* row = H + rowstart(h + (size_t)c) + h;
            for (int32_t cc = 0; cc <= c; ++cc) row[cc] += columnProduct(b, b->hz, 1, c, cc);
        }
        // The cut points by the slopes.
        for (size_t q = 0; q < h; ++q) {
            const double* o = b->hq + q * (size_t)b->ne;
            for (int32_t c = 0; c < b->ncol; ++c)
                H[rowstart(h + (size_t)c) + q] += b->minus[c] >= 0 ? o[b->plus[c]] - o[b->minus[c]] : o[b->plus[c]];
        }
        std::fill(b->hz, b->hz + (size_t)b->ne * ((size_t)b->ne + 1) / 2, 0.0);
        // The slopes' gradient.
        double* g = sums + 3 + h;
        for (int32_t c = 0; c < b->ncol; ++c)
            g[c] += b->minus[c] >= 0 ? b->hg[b->plus[c]] - b->hg[b->minus[c]] : b->hg[b->plus[c]];
        std::fill(b->hq, b->hq + (h + 1) * (size_t)b->ne, 0.0);
        return;
    }
    if (!b || b->rows == 0) return;
    const size_t p = (size_t)m->p;
    double* H = sums + 3 + p;
    if (!m->glogit) {
        // The slopes by the slopes, behind the h intercepts.
        const size_t h = (size_t)m->nlev - 1;
        lowerProducts(b, b->q, [&](int32_t c, int32_t cc, double v) { H[rowstart(h + (size_t)c) + h + (size_t)cc] += v; });
    } else {
        // Pair (j, j') of response functions, j >= j': the parameters (c, j) by (c', j') for
        // c' <= c, and (c, j') by (c', j) for c' < c (the same sums).
        const size_t k = (size_t)m->nlev - 1;
        const double* q = b->q;
        for (size_t j = 0; j < k; ++j)
            for (size_t jj = 0; jj <= j; ++jj, q += b->cap)
                lowerProducts(b, q, [&](int32_t c, int32_t cc, double v) {
                    H[rowstart((size_t)c * k + j) + (size_t)cc * k + jj] += v;
                    if (j != jj && cc < c) H[rowstart((size_t)c * k + jj) + (size_t)cc * k + j] += v;
                });
    }
    b->rows = 0;
}
