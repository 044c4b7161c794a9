#include "fitting/mlcum.h"

#include <algorithm>
#include <cmath>

#include "fitting/blasbuf.h"
#include "fitting/mlblock.h"
#include "fitting/mlterms.h"
#include "fitting/mlfit.h"
#include "numeric/blas.h"
#include "numeric/elementary.h"
#include "numeric/exp.h"
#include "numeric/linkderiv.h"

namespace {

// The per-row terms of a block: the slope gradient coefficients and Hessian weights, and the
// intercept-by-slope weights (nb x h, column-major; only rows with intercepts fill it).
struct RowTerms {
    std::vector<double> s, g, w, cross, scaled;
    std::vector<double> arg, ex;   // logit: -|argument| of each row's tail term and its exponential
    void size(int32_t nb, int32_t m, int32_t h, bool hess) {
        s.resize((size_t)nb);
        arg.resize((size_t)nb);
        ex.resize((size_t)nb);
        g.resize((size_t)nb);
        w.resize((size_t)nb);
        if (hess) {
            cross.resize((size_t)nb * (size_t)h);
            scaled.resize((size_t)nb * (size_t)m);
        }
    }
};

}  // namespace

void ZMLCUMACC::reset(int32_t nh, int32_t nm, bool grad, bool hess) {
    h = nh;
    m = nm;
    f = 0.0;
    gi.assign(grad || hess ? (size_t)nh : 0, 0.0);
    gs.assign(grad || hess ? (size_t)nm : 0, 0.0);
    hii.assign(hess ? (size_t)nh * nh : 0, 0.0);
    his.assign(hess ? (size_t)nm * nh : 0, 0.0);
    hss.assign(hess ? (size_t)nm * nm : 0, 0.0);
    sep[0] = sep[2] = HUGE_VAL;
    sep[1] = sep[3] = -HUGE_VAL;
}

namespace {

// The extremes of two shares' slope parts combined into to.
void addExtremes(double* to, const double* other) {
    to[0] = std::min(to[0], other[0]);
    to[1] = std::max(to[1], other[1]);
    to[2] = std::min(to[2], other[2]);
    to[3] = std::max(to[3], other[3]);
}

}  // namespace

void ZMLCUMACC::add(const ZMLCUMACC& other) {
    ZMLPASSSUMS::add(other);
    addExtremes(sep, other.sep);
}

void ZMLCUMACC::addScalars(const ZMLCUMACC& other) {
    f += other.f;
    addExtremes(sep, other.sep);
}

int32_t zmlcumpass(const ZMLFIT* fit, const double* c, const double* beta, int64_t first, int64_t last, bool grad,
                   bool hess, ZMLCUMACC* acc, ZMLROWTERMS* keep) {
    const int32_t h = fit->nicpt, m = fit->m;
    const bool logit = fit->link.nlp == znlplogit;
    const bool deriv = grad || hess;
    const bool extremes = hess && h <= 1 && m > 0;
    double sep[4] = {acc->sep[0], acc->sep[1], acc->sep[2], acc->sep[3]};
    ZMLBLOCKS blocks(fit->rows, fit->act, m, first, last, fit->packed);
    RowTerms t;
    // Room for a block of the range (a short range, as a chunk of the selection's passes, needs
    // less than a full block).
    t.size((int32_t)std::min<int64_t>(ZMLBLOCKS::rowsper(m), std::max<int64_t>(last - first, 1)), m, h, hess);
    const double one = 1.0, zero = 0.0;
    const int inc = 1, mi = m, hi = h;
    double f = 0.0;
    ZMLBLKVIEW v;
    ZBLASBUF buffer;
    if (!buffer.ok()) return 1;   // out of memory on a worker thread: the step ends after the join
    if (!hess) keep = nullptr;
    int64_t at = first;   // the first row of the block
    while (blocks.next(&v)) {
        const int nb = v.nb;
        // The slope parts of the linear predictors.
        if (m > 0)
            dgemv_("T", &mi, &nb, &one, v.a, &v.lda, beta, &inc, &zero, t.s.data(), &inc);
        else
            std::fill(t.s.begin(), t.s.begin() + nb, 0.0);
        if (hess && h > 1) std::fill(t.cross.begin(), t.cross.begin() + (size_t)nb * h, 0.0);
        if (logit) {
            // The exponentials of the block's tail terms at once.
            for (int32_t i = 0; i < nb; ++i) {
                const ZMLCUT term = zmlcut(c, h, fit->lvmap ? fit->lvmap[v.level[i]] : v.level[i], t.s[(size_t)i]);
                t.arg[(size_t)i] = term.mode != ZLINK_INTERVAL ? -std::fabs(term.in[0]) : 0.0;
            }
            zexps(t.arg.data(), t.ex.data(), nb);
        }
        bool negative = false;   // a Hessian weight below 0: the block's update cannot use square roots
        for (int32_t i = 0; i < nb; ++i) {
            const double w = v.freq[i], s = t.s[(size_t)i];
            const int32_t lev = fit->lvmap ? fit->lvmap[v.level[i]] : v.level[i];
            if (extremes && w != 0) {
                if (lev == 0)
                    sep[0] = std::min(sep[0], s);
                else
                    sep[1] = std::max(sep[1], s);
                sep[2] = std::min(sep[2], s);
                sep[3] = std::max(sep[3], s);
            }
            ZMLCUT term = zmlcut(c, h, lev, s);
            double* in = term.in;
            double val = 0.0, d[5] = {0, 0, 0, 0, 0};
            const int32_t mode = term.mode, q = term.q;   // q: the one cut point of a tail term
            if (logit && mode != ZLINK_INTERVAL) {
                zmllogitterm(in[0], t.ex[(size_t)i], mode == ZLINK_LOWER, &val, &d[0], &d[1]);
            } else {
                if (fit->link.nlp(mode, in, nullptr, &val) != 0) return 1;
                if (deriv && fit->link.dnlp(mode, in, nullptr, d) != 0) return 1;
            }
            f += w * val;
            if (!deriv) continue;
            const double wd0 = w * d[0], wd1 = w * d[1];
            t.g[(size_t)i] = wd0;
            t.w[(size_t)i] = wd1;
            negative |= wd1 < 0;
            if (mode != ZLINK_INTERVAL) {
                if (q < 0) continue;
                acc->gi[(size_t)q] += wd0;
                if (!hess) continue;
                acc->hii[(size_t)q * h + q] += wd1;
                if (h > 1) t.cross[(size_t)q * nb + i] = wd1;
                continue;
            }
            // The interval between cut points lev - 1 and lev: the argument moves by 1/2 with
            // each, the half-width by +1/2 with the upper and -1/2 with the lower one.
            const int32_t qs[2] = {lev - 1, lev};
            const double b[2] = {-0.5, 0.5};
            for (int32_t u = 0; u < 2; ++u) {
                acc->gi[(size_t)qs[u]] += w * (0.5 * d[0] + d[2] * b[u]);
                if (!hess) continue;
                t.cross[(size_t)qs[u] * nb + i] = w * (0.5 * d[1] + d[3] * b[u]);
                for (int32_t z = 0; z < 2; ++z)
                    acc->hii[(size_t)qs[z] * h + qs[u]] +=
                        w * (0.25 * d[1] + d[3] * 0.5 * (b[z] + b[u]) + d[4] * b[u] * b[z]);
            }
        }
        if (keep) {
            std::copy(t.g.begin(), t.g.begin() + nb, keep->g + at);
            std::copy(t.w.begin(), t.w.begin() + nb, keep->w + at);
            for (int32_t q = 0; keep->cross && q < h; ++q)
                std::copy(t.cross.begin() + (size_t)q * nb, t.cross.begin() + (size_t)(q + 1) * nb, keep->cross + q * keep->rows + at);
        }
        at += nb;
        if (!deriv || m == 0) continue;
        dgemv_("N", &mi, &nb, &one, v.a, &v.lda, t.g.data(), &inc, &one, acc->gs.data(), &inc);
        if (!hess) continue;
        // Slopes by cut points.
        if (h == 1)
            dgemv_("N", &mi, &nb, &one, v.a, &v.lda, t.w.data(), &inc, &one, acc->his.data(), &inc);
        else if (h > 1)
            dgemm_("N", "N", &mi, &hi, &nb, &one, v.a, &v.lda, t.cross.data(), &nb, &one, acc->his.data(), &mi);
        // Slopes by slopes: A diag(w) A'.
        double* sc = t.scaled.data();
        if (!negative) {
            for (int32_t i = 0; i < nb; ++i) {
                const double r = std::sqrt(t.w[(size_t)i]);
                const double* a = v.a + (size_t)i * v.lda;
                double* o = sc + (size_t)i * m;
                for (int32_t j = 0; j < m; ++j) o[j] = r * a[j];
            }
            dsyrk_("L", "N", &mi, &nb, &one, sc, &mi, &one, acc->hss.data(), &mi);
        } else {
            for (int32_t i = 0; i < nb; ++i) {
                const double r = t.w[(size_t)i];
                const double* a = v.a + (size_t)i * v.lda;
                double* o = sc + (size_t)i * m;
                for (int32_t j = 0; j < m; ++j) o[j] = r * a[j];
            }
            dgemm_("N", "T", &mi, &mi, &nb, &one, v.a, &v.lda, sc, &mi, &one, acc->hss.data(), &mi);
        }
    }
    acc->f += f;
    for (int32_t u = 0; u < 4; ++u) acc->sep[u] = sep[u];
    return 0;
}

void zmlcumstore(const ZMLCUMACC& acc, double* grad, double* hess) {
    const int32_t h = acc.h, m = acc.m, n = h + m;
    if (grad) {
        for (int32_t p = 0; p < h; ++p) grad[p] = acc.gi[(size_t)p];
        for (int32_t p = 0; p < m; ++p) grad[h + p] = acc.gs[(size_t)p];
    }
    if (!hess) return;
    double* row = hess;
    for (int32_t p = 0; p < n; ++p, row += p) {
        for (int32_t q = 0; q <= p; ++q) {
            double v;
            if (p < h)
                v = acc.hii[(size_t)q * h + p];
            else if (q < h)
                v = acc.his[(size_t)q * m + (p - h)];
            else
                v = acc.hss[(size_t)(q - h) * m + (p - h)];
            row[q] = v;
        }
    }
}
