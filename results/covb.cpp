// The CovB and CorrB tables: the covariance matrix of the estimates and their correlations, as
// matrix tables of one request each.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "design/desrec.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "frame/state/zstate.h"
#include "numeric/blas_kernels.h"
#include "results/lsqfit.h"
#include "results/tabreq.h"
#include "zav/calls.h"

namespace {

// Picks the displayed parameters, copies their covariances into a smaller packed lower triangle,
// and sends that as a matrix table; the correlations are then made from the same triangle in
// place. The least-squares entry scales by the mean squared error and works in the state's cpcopy
// buffer, while the likelihood entry takes its matrix unscaled and uses a local buffer. Both send
// CovB before CorrB, because the conversion destroys the covariances.
constexpr int kSet = 675;

// Offset of row i in a packed lower triangle: element (i, j) with j <= i sits at rowstart(i) + j.
// rowstart(n) is also the element count of an n by n triangle, so n = 3 takes 6 doubles.
inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

// Send a matrix table: CovB (the least-squares or the likelihood item list) or CorrB.
void sendmatrix(ZSTATE* st, bool corr, double* a, int32_t n, const char* names, int32_t w, bool likelihood = false) {
    static int32_t decimals = 5;
    // The longest lists fill all 19 places: CorrB through its column heading, the likelihood CovB
    // through its extra style item. The least-squares CovB uses 18, so a further item needs a
    // larger array.
    OUTITEM it[19];
    int k = 0;
    it[k++] = outTextObj(OUTK_PATH, xtlit(corr ? "Pelto.Korva.CorrB" : "Pelto.Korva.CovB", -1));
    it[k++] = outTextObj(OUTK_NAME, xtlit(corr ? "CorrB" : "CovB", -1));
    it[k++] = outTextObj(OUTK_LABEL, xtmsg(kSet, corr ? 213 : 212));
    it[k++] = outPtr(OUTK_MATRIX, OUTT_DOUBLES, a);
    if (likelihood && !corr) {
        it[k++] = outText(OUTK_STYLE, "sa");
        it[k++] = outPtr(OUTK_DECIMALS, OUTT_INTPTR, nullptr);
    }
    it[k++] = outInt(OUTK_ELTSIZE, 8);
    it[k++] = outInt(OUTK_NROWS, n);
    it[k++] = outInt(OUTK_NCOLS, n);
    if (likelihood && !corr) {
        it[k++] = outText(OUTK_STYLE, "sb");
    } else {
        it[k++] = outText(OUTK_STYLE, corr ? "sfa" : "sa");
        it[k++] = outPtr(OUTK_DECIMALS, OUTT_INTPTR, corr ? &decimals : nullptr);
    }
    it[k++] = outPtr(OUTK_ROWNAMES, OUTT_NAMES, names);
    it[k++] = outInt(OUTK_ROWNAMEW, w);
    it[k++] = outPtr(OUTK_COLNAMES, OUTT_NAMES, names);
    it[k++] = outInt(OUTK_COLNAMEW, w);
    it[k++] = outInt(OUTK_SPACE, 2);
    it[k++] = outTextObj(OUTK_CONTENTS, xtmsg(kSet, corr ? 242 : 241));
    it[k++] = outInt(OUTK_MATFLAG280, 1);
    it[k++] = outInt(OUTK_MATFLAG366, 1);
    it[k++] = outTextObj(OUTK_ROWHEAD, xtmsg(kSet, 74));
    if (corr) it[k++] = outTextObj(OUTK_COLHEAD, xtmsg(kSet, 74));
    ztreqsend(static_cast<ZOUTOBJ*>(st->outmgr), OUTREQ_MATRIX, k, it);
}

}  // namespace

// cov is a packed triangle over all m parameters; only those marked '1' in swpstat are shown. The
// result is 0 on every path, so a caller can't tell whether a table was sent.
int32_t ztabcovb(ZSTATE* st, double mse, const double* cov) {
    ZFITWORK* fw = zfitwork(st);
    if (!st->linear || !cov || !fw->parname) return 0;
    const int32_t m = std::max(st->nparm, 1) + st->desctx.design->ncols;
    const char* piv = st->swpstat;
    std::vector<int32_t> shown;
    int32_t w = 1;
    for (int32_t i = 0; i < m; ++i)
        if (piv[i] == '1') {
            shown.push_back(i);
            w = std::max<int32_t>(w, fw->parname[i].len);
        }
    const int32_t n = (int32_t)shown.size();
    // Names lie end to end in blank-padded cells of w characters without terminators: "A" and
    // "AGE" give "A  AGE" with w = 3. The extra byte keeps the buffer non-empty when n is 0.
    std::vector<char> names((size_t)n * (size_t)w + 1, ' ');
    for (int32_t r = 0; r < n; ++r) {
        const ZCTEXT& t = fw->parname[shown[(size_t)r]];
        std::memcpy(names.data() + (size_t)r * (size_t)w, t.text, t.len);
    }
    double* out = st->cpcopy;
    // Without a finite error variance CovB is still shown, filled with missing values, and CorrB
    // is left out.
    if (!std::isfinite(mse)) {
        if (st->covb && n > 0) {
            zfill(ZMISSING, out, (int32_t)rowstart(n));
            sendmatrix(st, false, out, n, names.data(), w);
        }
        return 0;
    }
    if (n == m) {
        zvscalein(out, cov, (int32_t)rowstart(m), mse);
    } else {
        // shown is ascending, so c <= r keeps each read inside the lower triangle. With parameters
        // 0 and 2 shown, the offsets read are 0, 3 and 5.
        int64_t at = 0;
        for (int32_t r = 0; r < n; ++r)
            for (int32_t c = 0; c <= r; ++c) out[at++] = mse * cov[rowstart(shown[(size_t)r]) + shown[(size_t)c]];
    }
    if (n == 0) return 0;
    if (st->covb) sendmatrix(st, false, out, n, names.data(), w);
    if (st->corrb) ztabcorrb(st, out, n, names.data(), w);
    return 0;
}

// pos[i] is the row of parameter i in cov, negative when it has none; such parameters are dropped
// even if marked as shown.
int32_t ztabcovbml(ZSTATE* st, const double* cov, const int32_t* pos, const uint8_t* shown, int32_t np) {
    ZFITWORK* fw = zfitwork(st);
    if (!cov || !fw->parname) return 0;
    std::vector<int32_t> at;   // the shown positions' parameters of the fit
    int32_t w = 1;
    for (int32_t i = 0; i < np; ++i)
        if (shown[i] && pos[i] >= 0) {
            at.push_back(i);
            w = std::max<int32_t>(w, fw->parname[i].len);
        }
    const int32_t n = (int32_t)at.size();
    if (n == 0) return 0;
    std::vector<char> names((size_t)n * (size_t)w + 1, ' ');
    for (int32_t r = 0; r < n; ++r) {
        const ZCTEXT& t = fw->parname[at[(size_t)r]];
        std::memcpy(names.data() + (size_t)r * (size_t)w, t.text, t.len);
    }
    std::vector<double> out((size_t)rowstart(n));
    int64_t k = 0;
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c <= r; ++c) {
            const int32_t a = pos[at[(size_t)r]], b = pos[at[(size_t)c]];
            // pos need not be ascending, so the larger index is taken as the row: positions 1 and
            // 3 read offset 6 + 1 = 7 in either order.
            out[(size_t)k++] = cov[a >= b ? rowstart(a) + b : rowstart(b) + a];
        }
    if (st->covb) sendmatrix(st, false, out.data(), n, names.data(), w, true);
    if (st->corrb) ztabcorrb(st, out.data(), n, names.data(), w);
    return 0;
}

// Overwrites the packed covariances in a with correlations: variances 4 and 9 with covariance 3
// give 3 / (2 * 3) = 0.5. A variance that is NaN or not above ZLSQ_TINY makes its off-diagonal
// entries missing.
void ztabcorrb(ZSTATE* st, double* a, int32_t n, const char* names, int32_t width) {
    auto usable = [](double d) { return !std::isnan(d) && d > ZLSQ_TINY; };
    for (int32_t i = 0; i < n; ++i) {
        const double di = a[rowstart(i) + i];
        for (int32_t j = 0; j < i; ++j) {
            double& x = a[rowstart(i) + j];
            const double dj = a[rowstart(j) + j];
            x = usable(di) && usable(dj) ? x / (std::sqrt(dj) * std::sqrt(di)) : ZMISSING;
        }
    }
    // The diagonal is set in a second pass because the first still needs every variance as a
    // divisor. A diagonal that is not finite stays as it is.
    for (int32_t i = 0; i < n; ++i) {
        double& d = a[rowstart(i) + i];
        if (std::isfinite(d)) d = 1.0;
    }
    sendmatrix(st, true, a, n, names, width);
}
