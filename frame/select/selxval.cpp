// The leave-one-out criteria of a likelihood model of a binary target (CHOOSE=XERROR and
// XMISC): one read of the BY group's training data that predicts each observation as the fit
// without it would, by one Newton step from the estimates, without a refit. An observation whose
// unusable inputs belong to the model's effects is predicted as the most frequent training level;
// one whose unusable inputs lie elsewhere was not in the fit and is predicted without the step.
//
// Leaving out observation i (frequency f) takes f d0 x from the gradient and f d1 x x' from the
// information, d0 and d1 the derivatives of -log P(observed level) by the linear predictor eta.
// One Newton step from the estimates and the rank-one update of the covariance V give
//   eta_(-i) = eta + h f d0 / (1 - h f d1),   h = x'Vx.
// For the logit, d0 = -(e - p) and d1 = p(1 - p) (e = 1 for the event level, p its probability).
// XDECDATA reads the training data in a pass of its own (selxdec.cpp).
#include <cmath>
#include <vector>

#include "fitting/fitwork.h"
#include "fitting/mlfit.h"
#include "fitting/mlrows.h"
#include "numeric/linkderiv.h"
#include "frame/select/selstep.h"
#include "frame/state/zstate.h"
#include "numeric/missing.h"
#include "zav/calls.h"

namespace {

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

}  // namespace

bool zmlloo(const ZMLFIT* fit, const double* row, int32_t lev, double fw, double* x, double* loo, double* den) {
    const int32_t n = fit->n, h = fit->nicpt;
    for (int32_t p = 0; p < h; ++p) x[p] = 1.0;
    for (int32_t j = 0; j < fit->m; ++j) x[h + j] = row[fit->act[j]];
    double eta = 0.0;
    for (int32_t p = 0; p < n; ++p) eta += fit->est[p] * x[p];
    // h = x'Vx over the parameters whose covariance pivots were taken.
    double q = 0.0;
    for (int32_t p = 0; p < n; ++p) {
        if (fit->piv[p] != '1') continue;
        double s = 0.0;
        for (int32_t c = 0; c < n; ++c)
            if (fit->piv[c] == '1') s += fit->cov[p >= c ? rowstart(p) + c : rowstart(c) + p] * x[c];
        q += x[p] * s;
    }
    double d[5] = {0, 0, 0, 0, 0};
    if (fit->link.dnlp(lev == 0 ? ZLINK_LOWER : ZLINK_UPPER, &eta, nullptr, d) != 0) return false;
    *den = 1.0 - q * fw * d[1];
    *loo = *den > kMlLooTiny ? eta + q * fw * d[0] / *den : eta;
    return true;
}

double zmlxvalid(ZSTATE* st) {
    const ZMLFIT* fit = zfitwork(st)->mlfit;
    if (!fit || fit->nicpt > 1 || fit->nfun > 0 || !fit->cov) return ZMISSING;
    // CHOOSE=XDECDATA reads the training data for its decisions' cost variables too.
    if (st->choose == 11) return zmlxdecdata(st);
    if (!st->lvlfreq || !(st->sumfreq > 0)) return ZMISSING;
    const bool misc = st->choose == 8;
    // An observation whose model inputs cannot be used is predicted as the most frequent training
    // level (the first of equal ones).
    const int32_t top = st->lvlfreq[1] > st->lvlfreq[0] ? 1 : 0;
    const double topshare = st->lvlfreq[top] / st->sumfreq;
    std::vector<double> x((size_t)fit->n);
    double sum = 0.0, total = 0.0, correct = 0.0;
    bool failed = false;
    const bool read = zxvread(st, [&](const ZXVOBS& o) {
        if (!(o.fw > 0)) return true;
        total += o.fw;
        if (o.rowmiss != 0) {
            if (misc) {
                if (top == o.lev) correct += o.fw;
            } else {
                sum += o.fw * -std::log(topshare);
            }
            return true;
        }
        // An observation the fit did not use (an unusable input of another effect) is predicted
        // as it is: leaving it out changes nothing.
        double loo = 0.0, den = 0.0;
        if (!zmlloo(fit, o.row, o.lev, o.unusable ? 0.0 : o.fw, x.data(), &loo, &den)) {
            failed = true;
            return false;
        }
        if (!(den > kMlLooTiny)) {
            // The one-step prediction does not exist: no criterion, and never a correct level.
            if (misc) return true;
            xmsgn(675, 280, st->stepno - 1);
            failed = true;
            return false;
        }
        if (misc) {
            const int32_t predicted = fit->link.cdf(loo) > 0.5 ? 0 : 1;
            if (predicted == o.lev) correct += o.fw;
            return true;
        }
        double v = 0.0;
        if (fit->link.nlp(o.lev == 0 ? ZLINK_LOWER : ZLINK_UPPER, &loo, nullptr, &v) != 0) {
            failed = true;
            return false;
        }
        sum += o.fw * v;
        return true;
    });
    if (!read || failed) return ZMISSING;
    if (misc) return total > 0 ? 1.0 - correct / total : ZMISSING;
    return sum;
}
