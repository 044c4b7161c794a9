// The entry and removal tests of effect selection. Least squares: the extra sum of squares of
// the candidate's columns against the residual crossproducts of the current fit (entry), and the
// effect's Type 3 F test of the current fit (removal). Likelihood models: the score chi-square
// at the current estimates (entry, fitting/scoresum.h) and the Wald chi-square from the observed
// information (removal).
#include "fitting/selecttest.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "design/desrec.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "fitting/scoresum.h"
#include "frame/state/zstate.h"
#include "numeric/missing.h"
#include "numeric/noncentral.h"
#include "results/lsqfit.h"
#include "zav/calls.h"

namespace {

inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }
inline int64_t at(int64_t i, int64_t j) { return i >= j ? rowstart(i) + j : rowstart(j) + i; }

// The log of the smallest positive double: the p-value of a candidate that fits exactly.
const double kLogTiny = std::log(DBL_MIN);

}  // namespace

namespace {

// The packed block of the given pivots of a, then the response y, into b (order m + 1); the
// response's diagonal is taken from a, or 0 with zeroCorner.
void copyBlock(const double* a, const int32_t* cols, int32_t m, int32_t y, bool zeroCorner, double* b) {
    for (int32_t i = 0; i <= m; ++i) {
        const int32_t qi = i < m ? cols[i] : y;
        for (int32_t j = 0; j <= i; ++j) b[rowstart(i) + j] = a[at(qi, j < m ? cols[j] : y)];
    }
    if (zeroCorner) b[rowstart(m) + m] = 0.0;
}

// The pivots of the design columns marked in mask (only those swept in the current fit with
// sweptOnly) into cols; their number.
int32_t maskedColumns(const ZSTATE* st, const uint8_t* mask, bool sweptOnly, int32_t* cols) {
    int32_t m = 0;
    for (int32_t q = 1; q <= st->nresp; ++q)
        if (mask[q] && (!sweptOnly || st->swpstat[q] == '1')) cols[m++] = q;
    return m;
}

// A test with no value.
void untestable(ZSELTEST* out) {
    *out = ZSELTEST{};
    out->stat = out->prob = out->logp = out->tol = out->rsq = ZMISSING;
}

// The F test of an extra sum of squares: s0 the error SS of the smaller model, s1 that of the
// larger, d the columns between them, nu the error DF of the smaller model.
void extraSS(double s0, double s1, double d, double nu, double tss, ZSELTEST* out) {
    out->df = d;
    out->rsq = tss > ZLSQ_TINY ? 1.0 - s1 / tss : ZMISSING;
    out->compete = d != 0 && nu - d != 0;
    if (d == 0) return;
    if (!(s1 > ZLSQ_TINY)) {
        // The columns explain the response exactly: the strongest possible candidate.
        out->stat = zavmiss::value('I');
        out->prob = 0.0;
        out->logp = kLogTiny;
        return;
    }
    out->stat = (s0 - s1) * (nu - d) / (s1 * d);
    double lo = 0, up = 0;
    if (nu - d <= 0 || zlogfprob(out->stat, d, nu - d, 0.0, &lo, &up) != 0) {
        out->prob = out->logp = ZMISSING;
        out->compete = 0;
        return;
    }
    out->logp = up;
    out->prob = up < -708.3964185 ? 0.0 : std::exp(up);
}

}  // namespace

int32_t zentryprep(ZSTATE* st) {
    if (!st->linear) return zscoresum(st);
    const ZANOVA& an = zfitwork(st)->anova;
    return an.dfe < 1 || !(an.sse > ZLSQ_TINY) ? 2 : 0;
}

void zentrytest(ZSTATE* st, const uint8_t* mask, ZSELTEST* out) {
    if (!st->linear) return zscoretest(st, mask, out);
    untestable(out);
    const ZANOVA& an = zfitwork(st)->anova;
    const int32_t c = st->nresp, y = c + 1;
    const double* a = st->cpmat;
    // The candidate's columns and the response, from the residual crossproducts of the current
    // model, swept in a small copy: its corner is the error SS after the entry.
    int32_t* cols = st->colidx;
    const int32_t m = maskedColumns(st, mask, false, cols);
    double* b = st->cpcopy;
    copyBlock(a, cols, m, y, false, b);
    char* piv = st->swpstat2;
    std::memset(piv, '0', (size_t)m + 1);
    int32_t d = 0;
    for (int32_t i = 0; i < m; ++i) d += xsweep(b, i, m + 1, piv, st->swpwork, st->swptol[cols[i]]) == 1;
    if (m == 1) {
        const double a0 = st->swptol[c + 1 + cols[0]];
        out->tol = a0 > ZLSQ_TINY ? a[at(cols[0], cols[0])] / a0 : ZMISSING;
    }
    const double s1 = std::max(b[rowstart(m) + m], 0.0);
    extraSS(an.sse, s1, d, an.dfe, an.tss, out);
    if (d == 0) out->stat = out->prob = out->logp = ZMISSING;
}

int32_t zremovalprep(ZSTATE* st) {
    if (!st->linear) return zfitwork(st)->mlfit && st->efftests ? 0 : 1;
    const ZANOVA& an = zfitwork(st)->anova;
    return an.dfe < 1 || !(an.sse > ZLSQ_TINY) ? 1 : 0;
}

void zremovaltest(ZSTATE* st, int32_t e, ZSELTEST* out) {
    untestable(out);
    const ZANOVA& an = zfitwork(st)->anova;
    const auto* t = reinterpret_cast<const ZEFFTEST*>(st->efftests) + e;
    out->df = t->df;
    if (t->df == 0) {
        // Nothing of the effect was estimable: it competes as the weakest effect.
        out->stat = 0.0;
        out->prob = 1.0;
        out->logp = 0.0;
        out->compete = 1;
        return;
    }
    out->stat = t->stat;
    out->prob = t->prob;
    out->logp = std::isnan(t->prob) ? ZMISSING : t->prob > 0 ? std::log(t->prob) : kLogTiny;
    out->compete = !std::isnan(t->prob);
    if (!st->linear) {
        // The Wald chi-square of the effect from the observed information of the current fit.
        zchitest(t->stat, t->df, out);
        return;
    }
    if (an.tss > ZLSQ_TINY && an.dfe > 0) {
        const double r = 1.0 - ((t->stat * t->df / an.dfe + 1.0) * an.sse) / an.tss;
        out->rsq = r < 1e-12 ? 0.0 : r;
    }
}

void zremovalgroup(ZSTATE* st, const uint8_t* mask, ZSELTEST* out) {
    if (!st->linear) return zwaldgroup(st, mask, out);
    untestable(out);
    const ZANOVA& an = zfitwork(st)->anova;
    const int32_t c = st->nresp, y = c + 1;
    const double* a = st->cpmat;
    int32_t* cols = st->colidx;
    const int32_t m = maskedColumns(st, mask, true, cols);
    // The swept block of the group's columns with the response: sweeping them back out of the
    // copy gives minus the extra sum of squares in its corner.
    double* b = st->cpcopy;
    copyBlock(a, cols, m, y, true, b);
    char* piv = st->swpstat2;
    std::memset(piv, '1', (size_t)m);
    piv[m] = '0';
    int32_t d = 0;
    for (int32_t i = 0; i < m; ++i) {
        const double di = b[rowstart(i) + i];
        d += xsweep(b, i, m + 1, piv, st->swpwork, -(di > 0 ? di * st->singular : st->singular)) == 1;
    }
    const double q = -b[rowstart(m) + m];
    out->df = d;
    out->compete = d != 0;
    if (d == 0) return;
    out->stat = an.dfe / (an.sse * d) * q;
    out->prob = zfupper(out->stat, d, an.dfe);
    out->logp = std::isnan(out->prob) ? ZMISSING : out->prob > 0 ? std::log(out->prob) : kLogTiny;
    const double r = an.tss > ZLSQ_TINY ? 1.0 - (an.sse + q) / an.tss : ZMISSING;
    out->rsq = r < 1e-12 ? 0.0 : r;
}
