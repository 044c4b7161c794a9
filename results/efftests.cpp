// Effect tests by bordered sweeps: the F tests of the least-squares fit (zolsftest), Wald
// chi-squares of a likelihood fit (zwaldeff), Type 3 tests from the hypothesis rows of the full
// design (ztype3) and the test of a flagged set of parameters (zresidchi); with the note-list
// bookkeeping of the model's class variables (zmodvars).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "design/desrec.h"
#include "design/type3.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "fitting/swpblock.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "numeric/blas_kernels.h"
#include "numeric/gamma_beta.h"
#include "numeric/packed.h"
#include "fitting/mlfit.h"
#include "results/effstruct.h"
#include "results/lsqfit.h"
#include "results/mlreport.h"
#include "results/report.h"
#include "zav/calls.h"

namespace {

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

ZEFFTEST* efftests(ZSTATE* st) { return reinterpret_cast<ZEFFTEST*>(st->efftests); }

// Flag the note-list entries of the class members of model effect e as in the model.
void flagmembers(ZSTATE* st, const ZMEFF& m) {
    for (ZNOTEENT* n = static_cast<ZNOTEENT*>(st->emptylev); n; n = n->nextent)
        for (int32_t j = 0; j < m.menclass; ++j)
            if (m.meclassl[j] == n->nvar) n->inmodel = 1;
}

// Minus the corner of a bordered matrix of order m + 1 after sweeping the pivots of sel:
// the quadratic form, with the number of pivots accepted through df. A large one (an effect of
// a class input with many levels) is swept in panels on the given threads.
double bordered(double* b, int32_t m, char* stat, double* work, const double* tol, const uint8_t* sel, int32_t* df,
                int32_t threads = 1) {
    std::memset(stat, '0', (size_t)m + 1);
    *df = 0;
    if (m + 1 >= ZSWP_BLOCKED_ORDER) {
        std::vector<int32_t> cand;
        for (int32_t k = 0; k < m; ++k)
            if (!sel || sel[k]) cand.push_back(k);
        const int32_t swept = zswpblocked(b, m + 1, cand.data(), (int32_t)cand.size(), tol, stat, threads);
        if (swept >= 0) {
            *df = swept;
            return -b[rowstart(m + 1) - 1];
        }
    }
    for (int32_t k = 0; k < m; ++k) {
        if (sel && !sel[k]) continue;
        xsweep(b, k, m + 1, stat, work, tol[k]);
        if (stat[k] == '1') ++*df;
    }
    return -b[rowstart(m + 1) - 1];
}

}  // namespace

void zolsftest(ZSTATE* st, const double* swept, int32_t degenerate, double mse, int64_t packed) {
    const ZDESREC* d = st->desctx.design;
    ZEFFTEST* t = efftests(st);
    if (!t) return;
    const double* target = swept + packed;
    const char* piv = st->swpstat;
    const double dfe = zfitwork(st)->anova.dfe;
    const double s = st->singular > 0 ? st->singular : 1e-6;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        if (!zinmodel(st->effstat, e)) continue;
        const ZMEFF& m = d->meff[e];
        flagmembers(st, m);
        ZEFFTEST r{ZMISSING, ZMISSING, 0.0};
        if (m.mencol == 1) {
            const int32_t q = 1 + m.mecol;
            if (piv[q] == '1') {
                r.df = 1;
                const double b = target[q];
                const double dq = swept[rowstart(q) + q];
                if (dq >= ZLSQ_TINY) {
                    const double ss = b * b / dq;
                    if (degenerate) {
                        r.stat = ss;
                    } else {
                        r.stat = ss / mse;
                        r.prob = zfupper(r.stat, 1.0, dfe);
                    }
                }
            }
        } else if (m.mencol > 1) {
            const int32_t mc = m.mencol;
            double ss = 0.0;
            int32_t df = 0;
            // A class input with many levels: from the structure of its columns where it holds;
            // otherwise the effect's block of the swept matrix, bordered by its estimates.
            if (!zlsqefftstruct(st, 1 + m.mecol, mc, swept, target, s, &ss, &df)) {
                double* b = st->cpcopy;
                int64_t at = 0;
                for (int32_t i = 0; i < mc; ++i) {
                    const int32_t qi = 1 + m.mecol + i;
                    for (int32_t j = 0; j <= i; ++j) b[at++] = swept[rowstart(qi) + 1 + m.mecol + j];
                }
                for (int32_t j = 0; j < mc; ++j) b[at++] = target[1 + m.mecol + j];
                b[at] = 0.0;
                std::vector<double> tl((size_t)mc);
                std::vector<uint8_t> sel((size_t)mc);
                for (int32_t k = 0; k < mc; ++k) {
                    const double dk = b[rowstart(k) + k];
                    tl[(size_t)k] = dk > 0 ? dk * s : s;
                    sel[(size_t)k] = piv[1 + m.mecol + k] == '1';
                }
                ss = bordered(b, mc, st->swpstat2, st->swpwork, tl.data(), sel.data(), &df,
                              st->threadson ? st->nthreads : 1);
            }
            r.df = df;
            if (df != 0) {
                if (degenerate) {
                    r.stat = ss;
                } else {
                    r.stat = ss / (mse * df);
                    r.prob = zfupper(r.stat, df, dfe);
                }
            }
        }
        t[e] = r;
    }
}

int32_t zmodvars(ZSTATE* st) {
    ZFITWORK* fw = zfitwork(st);
    const ZDESREC* d = st->desctx.design;
    const int32_t v = d->nclass;
    if (!fw->modvarix) {
        fw->modvarix = static_cast<int32_t*>(xmalloc(zav_host->galloc, sizeof(int32_t) * 2 * (size_t)std::max(v, 1), 0x3006));
        fw->modvarent = static_cast<ZNOTEENT**>(xmalloc(zav_host->galloc, sizeof(void*) * (size_t)std::max(v, 1), 0x3006));
        if (!fw->modvarix || !fw->modvarent) {
            xsteprc(ZRC_NOMEM, 0);
            return 0;
        }
    }
    // The note list belongs to the BY group: its entries are taken afresh on every call.
    std::memset(fw->modvarent, 0, sizeof(void*) * (size_t)std::max(v, 1));
    for (ZNOTEENT* n = static_cast<ZNOTEENT*>(st->emptylev); n; n = n->nextent)
        if (n->nvar >= 0 && n->nvar < v) fw->modvarent[n->nvar] = n;
    int32_t* flag = fw->modvarix + v;
    std::memset(flag, 0, sizeof(int32_t) * (size_t)v);
    for (int32_t e = 0; e < d->nmeff; ++e) {
        if (!zinmodel(st->effstat, e)) continue;
        const ZMEFF& m = d->meff[e];
        for (int32_t j = 0; j < m.menclass; ++j)
            if (fw->modvarent[m.meclassl[j]]) flag[m.meclassl[j]] = 1;
    }
    int32_t n = 0;
    for (int32_t i = 0; i < v; ++i)
        if (flag[i]) fw->modvarix[n++] = i;
    fw->modvarn = n;
    return n;
}

void zwaldeff(ZSTATE* st, const double* est, double* cov) {
    ZFITWORK* fw = zfitwork(st);
    const ZDESREC* d = st->desctx.design;
    ZEFFTEST* t = efftests(st);
    if (!t || !fw->effcols) return;
    const int32_t k = st->nominal ? st->nparm : 1;
    const int32_t n = st->nominal ? (fw->nicpt + fw->nactive) * k : fw->nicpt + fw->nactive;
    const int64_t N = rowstart(n + 1);
    std::memcpy(cov + rowstart(n), est, sizeof(double) * (size_t)n);
    cov[N - 1] = 0.0;
    // The covariance's diagonal in its own array: the pivot tolerances of the group's
    // crossproducts (swptol) serve every later fit of the group.
    std::vector<double> diag((size_t)n + 1);
    for (int32_t u = 0; u < n; ++u) diag[(size_t)u] = cov[rowstart(u) + u];
    const double s = st->singular > 0 ? st->singular : 1e-6;
    const int32_t* effcols = fw->effcols;
    int32_t pos = st->nominal ? fw->nicpt * k : fw->nicpt;
    double* b = st->cpcopy;
    char* stat = st->swpstat2;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        if (!zinmodel(st->effstat, e)) continue;
        const int32_t cols = effcols[e] * k;
        std::memcpy(b, cov, sizeof(double) * (size_t)N);
        b[N - 1] = 0.0;
        std::memset(stat, '0', (size_t)n + 1);
        int32_t df = 0;
        for (int32_t u = pos; u < pos + cols; ++u) {
            if (st->swpstat[u] != '1') continue;
            xsweep(b, u, n + 1, stat, st->swpwork, diag[(size_t)u] * s);
            if (stat[u] == '1') ++df;
        }
        // Rounding can leave a tiny negative form: the statistic is at least 0.
        double w = cols > 0 ? std::max(-b[N - 1], 0.0) : 0.0;
        ZEFFTEST r{w, ZMISSING, (double)df};
        if (df > 0) {
            r.prob = zchisqsdf(w, df);
        } else if (cols == 1 && est[pos] != 0.0) {
            r.df = 1;
            r.prob = 1.0;
        }
        t[e] = r;
        pos += cols;
    }
}

namespace {

// The Type 3 hypothesis rows of effect j of the full design (the intercept its effect 0), from
// the BY group's full sweep restored to its saved state; null when they cannot be made.
ZT3L* hypothesis(ZSTATE* st, int32_t j, ZALLOC* pool) {
    ZFITWORK* fw = zfitwork(st);
    ZSWPREC* rec = fw->swprec;
    const int64_t s = fw->fulldes->ncols;
    const size_t side = (size_t)((s + 1) * (s + 1));
    std::memcpy(rec->swside, rec->swside + side, side * sizeof(double));
    std::memcpy(rec->swflags, rec->swflags + (s + 1), (size_t)(s + 1) * sizeof(int32_t));
    ZT3DESC desc{rec->swdesign, rec->swside, rec->swflags, rec->swtol};
    return ztype3l(3, j, &desc, pool);
}

// Whether the r hypothesis rows of n columns are the unit rows of the swept pivots among
// first .. first + cols - 1 (pivot status '1'), each once, in order.
bool unitrows(const double* rows, int32_t r, int32_t n, int32_t first, int32_t cols, const char* stat) {
    int32_t next = first;
    for (int32_t i = 0; i < r; ++i) {
        const double* row = rows + (int64_t)i * n;
        while (next < first + cols && stat[next] != '1') ++next;
        if (next >= first + cols) return false;
        for (int32_t q = 0; q < n; ++q)
            if (row[q] != (q == next ? 1.0 : 0.0)) return false;
        ++next;
    }
    while (next < first + cols && stat[next] != '1') ++next;
    return next >= first + cols;
}

void freehypothesis(ZALLOC* pool, ZT3L* l) {
    if (l->t3lrows) zafree(pool, l->t3lrows);
    zafree(pool, l);
}

}  // namespace

void zmltype3(ZSTATE* st, const ZMLFIT* fit, const ZMLEST& e, ZEFFTEST* out) {
    ZFITWORK* fw = zfitwork(st);
    ZDESREC* full = fw->fulldes;
    if (!fw->swprec || !full || !out) return;
    fw->swprec->swtol = 1e-8;
    const ZDESREC* d = st->desctx.design;
    const int32_t n = fit->n;
    ZALLOC* pool = st->workpool ? st->workpool : zav_host->galloc;
    // The covariance of the parameters whose pivot was taken (0 elsewhere).
    auto usable = [&](int32_t p) { return p >= 0 && fit->piv[p] == '1'; };
    for (int32_t j = 1; j < full->nmeff; ++j) {
        const int32_t eff = j - 1;
        if (eff >= d->nmeff || !zinmodel(st->effstat, eff)) continue;
        ZT3L* l = hypothesis(st, j, pool);
        if (!l) return;
        // Each hypothesis row over the design columns becomes one row per response function over
        // the fit's parameters (the intercept column has no parameter of its own there).
        const int32_t R = e.R;
        std::vector<double> rows;
        int32_t r = 0;
        for (int32_t i = 0; i < l->t3lnrow; ++i) {
            const double* lrow = l->t3lrows + (int64_t)i * full->ncols;
            for (int32_t f = 0; f < R; ++f) {
                rows.resize(rows.size() + (size_t)n, 0.0);
                double* row = rows.data() + (size_t)r * (size_t)n;
                for (int32_t c = 0; c + 1 < full->ncols; ++c) {
                    const int32_t p = e.pos[zmlpos(e, c, f)];
                    if (usable(p)) row[p] += lrow[c + 1];
                }
                ++r;
            }
        }
        freehypothesis(pool, l);
        ZEFFTEST res{ZMISSING, ZMISSING, 0.0};
        if (r > 0) {
            // L V L' bordered by L b, swept on every pivot it can take.
            std::vector<double> b((size_t)rowstart(r + 1), 0.0), lv((size_t)n), sw(2 * (size_t)r + 2), tol((size_t)r);
            for (int32_t a = 0; a < r; ++a) {
                const double* la = rows.data() + (size_t)a * (size_t)n;
                for (int32_t p = 0; p < n; ++p) {
                    double v = 0.0;
                    if (usable(p))
                        for (int32_t q = 0; q < n; ++q)
                            if (la[q] != 0.0 && usable(q)) v += la[q] * fit->cov[p >= q ? rowstart(p) + q : rowstart(q) + p];
                    lv[(size_t)p] = v;
                }
                for (int32_t c = 0; c <= a; ++c) b[(size_t)(rowstart(a) + c)] = zddot(lv.data(), rows.data() + (size_t)c * (size_t)n, n);
                double lb = 0.0;
                for (int32_t p = 0; p < n; ++p)
                    if (usable(p)) lb += la[p] * fit->est[p];
                b[(size_t)(rowstart(r) + a)] = lb;
                tol[(size_t)a] = 1e-12 * b[(size_t)(rowstart(a) + a)];
            }
            std::vector<char> stat((size_t)r + 1);
            int32_t df = 0;
            const double w = bordered(b.data(), r, stat.data(), sw.data(), tol.data(), nullptr, &df);
            if (df > 0) res = ZEFFTEST{std::max(w, 0.0), zchisqsdf(std::max(w, 0.0), df), (double)df};
        }
        out[eff] = res;
    }
}

void ztype3(ZSTATE* st, const double* est, const double* cov) {
    ZFITWORK* fw = zfitwork(st);
    ZSWPREC* rec = fw->swprec;
    ZDESREC* full = fw->fulldes;
    ZEFFTEST* t = efftests(st);
    if (!rec || !full || !t || !fw->effwork || !st->linear) return;
    rec->swtol = 1e-8;
    const ZDESREC* d = st->desctx.design;
    const ZANOVA& an = fw->anova;
    const bool degen = an.dfe == 0 || !(an.sse >= ZLSQ_TINY) || !(an.tss >= ZLSQ_TINY);
    const double mse = degen ? ZMISSING : an.sse / an.dfe;
    const int32_t n = full->ncols;
    ZALLOC* pool = st->workpool ? st->workpool : zav_host->galloc;
    double* work = fw->effwork;
    for (int32_t j = 1; j < full->nmeff; ++j) {
        const int32_t e = j - 1;
        if (e >= d->nmeff || !zinmodel(st->effstat, e)) continue;
        ZT3L* l = hypothesis(st, j, pool);
        if (!l) return;
        const int32_t r = l->t3lnrow;
        std::memset(work, 0, sizeof(double) * (size_t)rowstart(r + 1));
        for (int32_t i = 0; i < r; ++i) {
            double* row = l->t3lrows + (int64_t)i * n;
            for (int32_t q = 0; q < n; ++q)
                if (st->swpstat[q] != '1') row[q] = 0.0;
            work[rowstart(r) + i] = zddot(row, est, n);
        }
        ZEFFTEST res{ZMISSING, ZMISSING, 0.0};
        if (r > 0) {
            int32_t df = 0;
            double w = 0.0;
            // The hypothesis of a class input's effect with many levels that takes each of its
            // swept columns alone: the effect's test by the structure of its columns.
            const ZMEFF& m = d->meff[e];
            if (!unitrows(l->t3lrows, r, n, 1 + m.mecol, m.mencol, st->swpstat) ||
                !zlsqefftstruct(st, 1 + m.mecol, m.mencol, cov, est, 1e-12, &w, &df)) {
                zspquad(cov, n, l->t3lrows, r, work, st->swpwork, 0);
                std::vector<double> tol((size_t)r);
                for (int32_t i = 0; i < r; ++i) tol[(size_t)i] = 1e-12 * work[rowstart(i) + i];
                std::vector<double> sw((size_t)r + 1);
                w = bordered(work, r, st->swpstat2, sw.data(), tol.data(), nullptr, &df);
            }
            if (df > 0) {
                res.df = df;
                if (degen) {
                    res.stat = w;
                } else {
                    res.stat = w / (mse * df);
                    double p = zfsdf(res.stat, df, an.dfe);
                    res.prob = p >= 0 ? p : ZMISSING;   // -1 and -2 are failures, not p-values
                }
            }
        }
        t[e] = res;
        if (fw->tab.tabrow) {
            fw->tab.tabrow[0] = res.stat;
            fw->tab.tabrow[1] = res.prob;
            fw->tab.tabrow[2] = res.df;
        }
        freehypothesis(pool, l);
    }
}

void zresidchi(ZSTATE* st, ZRESIDW* w, const uint8_t* flags, double* result) {
    (void)st;
    const int32_t n = w->n;
    const int64_t N = rowstart(n + 1);
    std::memcpy(w->border, w->a, sizeof(double) * (size_t)rowstart(n));
    std::memcpy(w->border + rowstart(n), w->v, sizeof(double) * (size_t)n);
    w->border[N - 1] = 0.0;
    std::memset(w->stat, '0', (size_t)n + 1);
    int32_t df = 0;
    for (int32_t k = w->first; k < n; ++k) {
        if (!flags[k - w->first]) continue;
        xsweep(w->border, k, n + 1, w->stat, w->work, 1e-12 * w->diag[k]);
        if (w->stat[k] == '1') ++df;
    }
    double stat = w->first >= n ? 0.0 : std::max(-w->border[N - 1], 0.0);
    w->border[N - 1] = stat;
    result[0] = stat;
    result[1] = zchisqsdf(stat, df);
    result[2] = df;
}
