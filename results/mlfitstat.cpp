// The fit statistics of a likelihood model from the sums of a prediction pass.
#include "results/mlfitstat.h"

#include <cmath>

#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "numeric/gamma_beta.h"
#include "numeric/missing.h"

double zmllogp(double p) { return p < 1e-10 ? p * 1e10 - 24.025850929940457 : std::log(p); }

void zmltrainblock(ZFITSTAT* fs, const ZMLSUMS& s, int32_t K, double p, double nw) {
    zfill(ZMISSING, &fs->aic, 23);
    if (!(s.n > 0)) return;
    const double N = s.n;
    fs->nobs = N;
    fs->div = N * K;
    fs->sumw = s.w * K;
    fs->err = -2.0 * s.l;
    fs->averr = fs->err / fs->div;
    fs->sse = s.s2;
    fs->ase = s.s2 / fs->div;
    fs->rase = std::sqrt(fs->ase);
    fs->max = s.max;
    fs->dfm = p;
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
}

void zmlsecblock(ZFITSTAT* fs, const ZMLSUMS& s, int32_t K, bool test) {
    double* b = test ? &fs->tase : &fs->vase;
    zfill(ZMISSING, b, test ? 18 : 14);
    if (!(s.n > 0)) return;
    const double N = s.n;
    // Field order of both blocks: ASE, AVERR, DIV, ERR, MAX, MSE, NOBS, RASE, RMSE, SSE, SUMW, MISC.
    const double div = N * K, ase = s.s2 / div, err = -2.0 * s.l;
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
    if (test) {
        fs->tmisl = lo;
        fs->tmisu = up;
    }
}

void zbinomcl(double n, double m, double* rate, double* lower, double* upper) {
    const double c = n - m;
    *rate = c / n;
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
    double q = 0;
    *lower = zbetaquant(0.975, n - c + 1, c, &q) == 0 ? 1.0 - q : ZMISSING;
    *upper = zbetaquant(0.975, c + 1, n - c, &q) == 0 ? q : ZMISSING;
}
