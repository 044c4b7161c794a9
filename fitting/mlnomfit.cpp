// The nominal fit's preparation (response maps, parameter counts, start values) and its
// separation check at the estimates.
#include <algorithm>
#include <cmath>
#include <vector>

#include "design/desrec.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "fitting/mlfit.h"
#include "fitting/mlglogit.h"
#include "fitting/mlevaluator.h"
#include "fitting/mlblock.h"
#include "fitting/mlglkern.h"
#include "fitting/mlrows.h"
#include "fitting/mlterms.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "numeric/exp.h"
#include "zav/calls.h"

namespace {

constexpr double kTie = 1e-7;   // log-odds this close (relative to their range) touch

// The text of target level l and its length.
const char* leveltext(const ZSTATE* st, int32_t l, int* len) {
    const char* t = st->targetlev ? st->targetlev[l] : st->target->levtext[l];
    const int32_t w = st->targetlev ? st->targetlevw : st->target->keyw;
    *len = t ? (int)zulentrim(t, w) : 0;
    return t ? t : "";
}

}  // namespace

void znommaps(ZSTATE* st, ZMLFIT* fit, int32_t L, int32_t ref, bool used) {
    fit->nlev = L;
    fit->resp = zgroupalloc<int32_t>(st, L);
    fit->lvresp = zgroupalloc<int32_t>(st, L);
    fit->ref = ref;
    int32_t k = 0;
    for (int32_t l = 0; l < L; ++l) {
        fit->resp[l] = -1;
        if (l == ref || (used && st->lvlfreq[l] == 0.0)) continue;
        fit->lvresp[k] = l;
        fit->resp[l] = k++;
    }
    if (L > 0) {
        fit->resp[ref] = k;
        fit->lvresp[k] = ref;
    }
    fit->nfun = k;
}

void znomprep(ZSTATE* st, ZMLFIT* fit) {
    const int32_t L = st->target ? st->target->nlev : 0;
    // The reference level: the target's (the last in level order unless REF= says otherwise);
    // when the group has no observation of it, the highest level the group has.
    int32_t ref = st->target && st->target->ref >= 0 && st->target->ref < L ? st->target->ref : L - 1;
    if (L > 0 && st->lvlfreq[ref] == 0.0)
        for (int32_t l = L - 1; l >= 0; --l)
            if (st->lvlfreq[l] != 0.0) {
                ref = l;
                break;
            }
    znommaps(st, fit, L, ref, true);
    const int32_t k = fit->nfun;
    fit->nicpt = st->noint ? 0 : k;
    fit->n = k * ((st->noint ? 0 : 1) + fit->m);
    fit->est = zgroupalloc<double>(st, fit->n);
    // Start values: the intercepts of the intercept-only model, log(w_l / w_ref); slopes 0.
    const double W = st->sumfreq, wr = L > 0 ? st->lvlfreq[ref] : 0.0;
    for (int32_t j = 0; j < fit->nicpt; ++j) fit->est[j] = std::log(st->lvlfreq[fit->lvresp[j]] / wr);
    if (st->noint) {
        // Without intercepts the intercept-only model gives every used level the same share.
        fit->f0 = W * std::log((double)(k + 1));
        return;
    }
    double s = 0.0;
    for (int32_t l = 0; l < L; ++l)
        if (st->lvlfreq[l] > 0) s += st->lvlfreq[l] * std::log(st->lvlfreq[l]);
    fit->f0 = -(s - W * std::log(W));
}

void znomseparation(ZSTATE* st, ZMLFIT* fit) {
    const ZMLROWS* r = fit->rows;
    const int32_t k = fit->nfun, icpt = fit->nicpt > 0 ? 1 : 0;
    if (fit->m == 0 || k < 1) return;
    // Per row the fitted log-odds of every response against the others together:
    // d_j = eta_j - log(sum over o != j of exp(eta_o)).
    std::vector<double> lo((size_t)k + 1, HUGE_VAL), hiOther((size_t)k + 1, -HUGE_VAL), mn((size_t)k + 1, HUGE_VAL),
        mx((size_t)k + 1, -HUGE_VAL);
    if (!r) {
        // The rows are not cached: the evaluator's last evaluation (at the estimates) kept them.
        std::vector<double> e(4 * ((size_t)k + 1));
        if (zmlevalextremes(st, fit, e.data(), (int32_t)e.size()) != 0) return;
        for (int32_t j = 0; j <= k; ++j) {
            lo[(size_t)j] = e[4 * (size_t)j];
            hiOther[(size_t)j] = e[4 * (size_t)j + 1];
            mn[(size_t)j] = e[4 * (size_t)j + 2];
            mx[(size_t)j] = e[4 * (size_t)j + 3];
        }
    } else {
        // The predictors of a block of rows at once (each function's slopes one after the other).
        // Only a row whose a_j = eta_j - M_j could move an extreme forms d_j (zmlsepd).
        const int32_t m = fit->m;
        const double logk = std::log((double)k);
        std::vector<double> bt((size_t)k * m), eta((size_t)k * ZMLBLOCKS::rowsper(m)), e((size_t)k + 1);
        for (int32_t c = 0; c < m; ++c)
            for (int32_t j = 0; j < k; ++j) bt[(size_t)j * m + c] = fit->est[(size_t)(icpt + c) * k + j];
        ZMLBLOCKS blocks(r, fit->act, m, 0, r->nobs);
        ZMLBLKVIEW v;
        while (blocks.next(&v)) {
            zglpredict(v.a, v.lda, v.nb, m, bt.data(), icpt ? fit->est : nullptr, k, eta.data(), v.nb);
            for (int32_t i = 0; i < v.nb; ++i) {
                if (v.freq[i] == 0) continue;
                for (int32_t j = 0; j < k; ++j) e[(size_t)j] = eta[(size_t)j * v.nb + i];
                e[(size_t)k] = 0.0;
                const int32_t y = fit->resp[v.level[i]];
                for (int32_t j = 0; j <= k; ++j) {
                    double M = -HUGE_VAL;
                    for (int32_t o = 0; o <= k; ++o)
                        if (o != j) M = std::max(M, e[(size_t)o]);
                    const double a = e[(size_t)j] - M;
                    // The least extreme d_j could still lower or raise (lo and hiOther are
                    // within mn and mx).
                    if (!(a - logk < (j == y ? lo : mn)[(size_t)j]) && !(a > (j == y ? mx : hiOther)[(size_t)j])) continue;
                    const double d = zmlsepd(e.data(), k, j, M);
                    if (!std::isfinite(d)) continue;
                    if (j == y)
                        lo[(size_t)j] = std::min(lo[(size_t)j], d);
                    else
                        hiOther[(size_t)j] = std::max(hiOther[(size_t)j], d);
                    mn[(size_t)j] = std::min(mn[(size_t)j], d);
                    mx[(size_t)j] = std::max(mx[(size_t)j], d);
                }
            }
        }
    }
    const ZVARDESC* tv = ztargetdesc(st);
    for (int32_t j = 0; j <= k; ++j) {
        const double tie = kTie * (mx[(size_t)j] - mn[(size_t)j]);
        if (!(mx[(size_t)j] > mn[(size_t)j]) || !std::isfinite(lo[(size_t)j]) || hiOther[(size_t)j] > lo[(size_t)j] + tie)
            continue;
        const uint8_t kind = hiOther[(size_t)j] < lo[(size_t)j] - tie ? 2 : 1;
        fit->separated = std::max(fit->separated, kind);
        int len;
        const char* text = leveltext(st, fit->lvresp[j], &len);
        xlogf("%2zThe training data separate the target level %*s=%*s from the other levels %s: the likelihood "
              "has no maximum; the estimates and their tests are not valid.",
              tv ? tv->namelen : 0, tv ? tv->name : "", len, text, kind == 2 ? "completely" : "quasi-completely");
        st->rc = std::max(st->rc, 4);
    }
}
