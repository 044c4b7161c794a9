// The fit statistics of a likelihood model from the sums of a prediction pass.
#include "results/mlfitstat.h"

#include <algorithm>
#include <cmath>

#include "codegen/zdec.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "numeric/gamma_beta.h"
#include "numeric/missing.h"

namespace {

// The decisions' total and average of a pass into two fields (missing without decisions).
void decfields(const ZMLSUMS& s, double* total, double* average) {
    *total = *average = ZMISSING;
    // The per-level sums are allocated by zmldecadd on its first usable decision record, so empty
    // means that the pass had no decisions.
    if (s.prof.empty()) return;
    zdecrule(s.prof.data(), s.cnt.data(), (int32_t)s.prof.size(), s.priors, total, average);
}

}  // namespace

// The observed level must be a valid index into prob. For probabilities 0.7, 0.2, 0.1 and observed
// level 0 the residuals are 0.3, -0.2, -0.1, so r2 is 0.14 and the largest is 0.3. That maximum
// ignores f and w.
void zmlsumadd(ZMLSUMS& s, const double* prob, int32_t L, int32_t lev, int32_t into, double f, double w) {
    double r2 = 0.0;
    for (int32_t l = 0; l < L; ++l) {
        const double r = (lev == l ? 1.0 : 0.0) - prob[l];
        r2 += r * r;
        s.max = std::max(s.max, std::fabs(r));
    }
    s.n += f;
    s.w += f * w;
    s.l += f * w * zmllogp(prob[lev]);
    s.s2 += f * w * r2;
    if (into == lev) s.ncor += f;
}

void zmlsummerge(ZMLSUMS& s, const ZMLSUMS& from) {
    s.n += from.n;
    s.w += from.w;
    s.l += from.l;
    s.s2 += from.s2;
    s.max = std::max(s.max, from.max);
    s.ncor += from.ncor;
}

void zmldecadd(ZMLSUMS& s, const ZDEC* d, int32_t lev, double f) {
    if (!d || d->ndec == 0 || d->nlev < 1) return;
    if (s.prof.empty()) {
        s.prof.assign((size_t)d->nlev, 0.0);
        s.cnt.assign((size_t)d->nlev, 0.0);
        // Only the pointer is kept, so the record's priors must outlive the sums.
        s.priors = d->priors;
    }
    if (lev < 0 || lev >= d->nlev || std::isnan(d->conseq)) return;
    s.prof[(size_t)lev] += f * d->conseq;
    s.cnt[(size_t)lev] += f;
}

void zdecrule(const double* prof, const double* cnt, int32_t K, const double* pi, double* total, double* average) {
    *total = *average = ZMISSING;
    double T = 0.0;
    // With PROF 6 and 4 and CNT 3 and 1, no priors give a total of 10 and an average of 2.5.
    // Priors of 0.5 each weight the level means 2 and 4 to an average of 3 and a total of 12.
    if (!pi) {
        double sum = 0.0;
        for (int32_t l = 0; l < K; ++l) {
            sum += prof[l];
            T += cnt[l];
        }
        if (T > 0) {
            *total = sum;
            *average = sum / T;
        }
        return;
    }
    double A = 0.0;
    for (int32_t l = 0; l < K; ++l) {
        if (cnt[l] > 0) {
            T += cnt[l];
            A += pi[l] * prof[l] / cnt[l];
        } else if (pi[l] == 0) {
            return;
        }
    }
    *average = A;
    *total = A * T;
}

// The constant is 1 - ln(1e-10), so both branches meet at 1e-10 with the value -23.02585; a
// probability of 0 gives -24.02585.
double zmllogp(double p) { return p < 1e-10 ? p * 1e10 - 24.025850929940457 : std::log(p); }

void zmltrainblock(ZFITSTAT* fs, const ZMLSUMS& s, int32_t K, double p, double nw) {
    // The fill runs over consecutive doubles from aic, so it depends on the field order of
    // ZFITSTAT.
    zfill(ZMISSING, &fs->aic, 23);
    if (!(s.n > 0)) return;
    const double N = s.n;
    fs->nobs = N;
    fs->div = N * K;
    fs->sumw = s.w * K;
    fs->err = 0.0 - 2.0 * s.l;   // +0 when every observation has probability 1
    fs->averr = fs->err / fs->div;
    fs->sse = s.s2;
    fs->ase = s.s2 / fs->div;
    fs->rase = std::sqrt(fs->ase);
    fs->max = s.max;
    fs->dfm = p;
    // Each observation adds K - 1 free probabilities. With N = 100, K = 3 and p = 4, dft is 200
    // and dfe 196; an ase of 0.1 then gives mse 0.10204 and fpe 0.10408. Without positive dfe
    // these stay missing.
    fs->dft = (K - 1) * N;
    fs->dfe = fs->dft - fs->dfm;
    if (fs->dfe > 0) {
        fs->mse = fs->ase * fs->dft / fs->dfe;
        fs->rmse = std::sqrt(fs->mse);
        fs->fpe = fs->mse * (fs->dft + fs->dfm) / fs->dft;
        fs->rfpe = std::sqrt(fs->fpe);
    }
    fs->aic = 2.0 * fs->dfm + fs->err;
    if (fs->dft > 0) fs->sbc = std::log(fs->dft) * fs->dfm + fs->err;
    fs->misc = 1.0 - s.ncor / N;
    fs->nw = nw;
    decfields(s, &fs->prof, &fs->aprof);
}

void zmlsecblock(ZFITSTAT* fs, const ZMLSUMS& s, int32_t K, bool test) {
    double* b = test ? &fs->tase : &fs->vase;
    zfill(ZMISSING, b, test ? 18 : 14);
    if (!(s.n > 0)) return;
    const double N = s.n;
    // Field order of both blocks: ASE, AVERR, DIV, ERR, MAX, MSE, NOBS, RASE, RMSE, SSE, SUMW, MISC.
    const double div = N * K, ase = s.s2 / div, err = 0.0 - 2.0 * s.l;
    // No parameters were estimated from this data, so there is no degrees-of-freedom correction
    // and MSE equals ASE, as RMSE equals RASE.
    b[0] = b[5] = ase;
    b[1] = err / div;
    b[2] = div;
    b[3] = err;
    b[4] = s.max;
    b[6] = N;
    b[7] = b[8] = std::sqrt(ase);
    b[9] = s.s2;
    b[10] = s.w * K;
    double lo = 0, up = 0;
    zbinomcl(N, s.ncor, &b[11], &lo, &up);
    decfields(s, &b[12], &b[13]);   // _TPROF_ _TAPROF_ or _VPROF_ _VAPROF_
    // Only the test block takes the limits of the rate; for validation they are dropped.
    if (test) {
        fs->tmisl = lo;
        fs->tmisu = up;
    }
}

void zbinomcl(double n, double m, double* rate, double* lower, double* upper) {
    // From here on the limits are those of c, the number of wrong predictions; n must be positive.
    const double c = n - m;
    *rate = c / n;
    // With no errors the upper limit has a closed form: for n = 10 it is 1 - 0.025^(1/10), about
    // 0.3085. The case of all wrong below mirrors it.
    if (c <= 0) {
        *lower = 0.0;
        *upper = 1.0 - std::exp(std::log(0.025) / n);
        return;
    }
    if (c >= n) {
        *lower = std::exp(std::log(0.025) / n);
        *upper = 1.0;
        return;
    }
    // The lower limit is taken as the complement of a mirrored beta quantile. A quantile call that
    // returns nonzero leaves its limit missing.
    double q = 0;
    *lower = zbetaquant(0.975, n - c + 1, c, &q) == 0 ? 1.0 - q : ZMISSING;
    *upper = zbetaquant(0.975, c + 1, n - c, &q) == 0 ? q : ZMISSING;
}
