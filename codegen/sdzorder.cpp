// Order estimators of standardisation (MEDIAN, RANGE, MIDRANGE, MAXABS, IQR, MAD) and the
// quantile positions by percentile definition.
#include <algorithm>
#include <cmath>

#include "codegen/sdzutil.h"
#include "codegen/stdize.h"
#include "numeric/missing.h"
#include "numeric/normal.h"
#include "zav/calls.h"

// Finds quantiles by selecting a few sorted positions instead of sorting everything. zsdzorder
// copies the usable values, plan turns a quantile into target positions through zuqpos, zsdzqstat
// reorders the copies and returns an index for each target, and value combines what lies there.
// Results must be read before the copies change again, since MAD makes a second selection over the
// deviations. zuqpos returns the weight of the upper position and stores both positions
// zero-based, except under definition 6, where they bound a band around n * p.
double zuqpos(int32_t def, double n, double p, double* lo, double* hi) {
    double eps = std::min(1e-6, ZSDZ_WEPS * n);
    if (def == 6) {
        *lo = n * p - eps;
        *hi = n * p + eps;
        return 0.5;
    }
    if (def < 1 || def > 6) {
        *lo = *hi = 0;
        return 0;
    }
    double np = def == 4 ? p * (n + 1) : p * n;
    // Adding eps lets a product just under an integer count as that integer; the slightly negative
    // g that results is then set to 0.
    double j = std::floor(np + eps);
    double g = np - j;
    if (g <= eps) g = 0;
    double result = 0;
    switch (def) {
    case 1:
    case 4:
        *lo = j, *hi = j + 1, result = g;
        break;
    case 3:
        *lo = j, *hi = j + 1, result = g > eps ? 1 : 0;
        break;
    case 5:
        *lo = j, *hi = j + 1, result = g > eps ? 1 : 0.5;
        // With n = 4 and p = 0.5, np = 2 and g = 0, so positions 1 and 2 are averaged. With n = 5,
        // np = 2.5 and the upper position 2 is taken alone.
        break;
    case 2: {
        double t = std::trunc(np);
        double pos;
        // A half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
        if (std::fabs(np - t - 0.5) <= eps) pos = std::fmod(np, 2.0) < 1 ? std::floor(np) : std::floor(np + 1);
        else pos = std::floor(np + 0.5);
        *lo = *hi = pos;
        result = 0;
        break;
    }
    }
    *lo = std::max(std::min(*lo, n) - 1, 0.0);
    *hi = std::max(std::min(*hi, n) - 1, 0.0);
    // The clamps keep positions inside the data: n = 1 and p = 0.25 give 0 and 1 before them, and
    // 0 and 0 after.
    return result;
}

namespace {

using zsdz::isMissing;

// The working copies of the usable values and their weights, released on every path.
struct Copies {
    double* x = nullptr;
    double* w = nullptr;
    ~Copies() {
        zsdz::release(x);
        zsdz::release(w);
    }
};

// One quantile of the selection: which order statistics it needs and how they combine.
struct Quantile {
    double g;          // weight of the upper statistic
    int32_t first;     // index into the target list of the lower statistic
    int32_t second;    // index of the upper one (= first when one statistic serves)
    double wfirst;     // its multiplier
    double wsecond;
};

// Add the order statistics that the definition-5 quantile p of neff needs to the target list.
Quantile plan(double neff, double p, double* targets, int32_t* k) {
    double lo, hi;
    double g = zuqpos(5, neff, p, &lo, &hi);
    Quantile q{g, 0, 0, 0, 0};
    if (hi <= lo) {
        q.first = q.second = *k;
        targets[(*k)++] = lo;
        q.wfirst = (1 - g) + g;
    } else if (g == 0) {
        q.first = q.second = *k;
        targets[(*k)++] = lo;
        q.wfirst = 1 - g;
    } else if (g == 1) {
        q.first = q.second = *k;
        targets[(*k)++] = hi;
        q.wfirst = g;
    } else {
        q.first = *k;
        targets[(*k)++] = lo;
        q.second = *k;
        targets[(*k)++] = hi;
        q.wfirst = 1 - g;
        q.wsecond = g;
    }
    return q;
}

double value(const Quantile& q, const double* x, const int32_t* out) {
    double v = q.wfirst * x[out[q.first]];
    if (q.second != q.first) v += q.wsecond * x[out[q.second]];
    return v;
}

// The selection's failures as the estimator's status.
int selectionStatus(int st) {
    if (st == 1) {
        xmsgn(zsdz::kMsgSet, 4022);
        return 116;
    }
    if (st == 2) {
        xmsgn(zsdz::kMsgSet, 4023);
        return 1012;
    }
    return st;   // 0, or 116 after the selection's own message
}

}  // namespace

int zsdzorder(ZSDZREQ* r) {
    if (r->nval < 1) return zsdz::freqWeightFailure(r);
    Copies c;
    c.x = zsdz::allocDoubles(r->nval);
    if (r->weights) c.w = zsdz::allocDoubles(r->nval);
    if (!c.x || (r->weights && !c.w)) {
        xerrset(xerrget() + 20000);
        xmsgn(zsdz::kMsgSet, 4020);
        return 116;
    }
    double mx = -zsdz::kHuge, mn = zsdz::kHuge, wmin = zsdz::kHuge, W = 0;
    bool any = false;
    int32_t m = 0;
    for (int32_t i = 0; i < r->nval; ++i) {
        double w = zsdz::weightOf(r, i);
        if (!zsdz::usableWeight(w)) continue;
        any = true;
        double x = r->values[i];
        if (isMissing(x)) continue;
        mx = std::max(mx, x);
        mn = std::min(mn, x);
        wmin = std::min(wmin, w);
        W += w;
        c.x[m] = x;
        if (c.w) c.w[m] = w;
        ++m;
    }
    if (!any) return zsdz::freqWeightFailure(r);
    // Usable weights but no value: loc and scale are left as the caller set them.
    if (m == 0) return 1;

    double range = mx - mn;
    double midrange = (mx + mn) / 2;
    double maxabs = std::max(std::fabs(mx), std::fabs(mn));
    bool weighted = r->weights != nullptr;
    double neff = m;
    if (weighted) {
        neff = 0;
        for (int32_t i = 0; i < m; ++i) {
            // Dividing by the smallest weight makes it 1, so that weights act like repeat counts.
            // Weights 2, 2, 4 become 1, 1, 2 with neff = 4, and the median averages the second and
            // third values, as for a, b, c, c.
            c.w[i] /= wmin;
            neff += c.w[i];
        }
    }

    double targets[6];
    int32_t out[6], k = 0;
    // The quantiles are planned in rising order because zsdzqstat splits the target list by
    // position and needs it ascending. Each adds at most two targets, hence six slots.
    Quantile q1 = plan(neff, 0.25, targets, &k);
    Quantile q2 = plan(neff, 0.5, targets, &k);
    Quantile q3 = plan(neff, 0.75, targets, &k);
    int st = selectionStatus(zsdzqstat(c.x, m, W, c.w, targets, k, weighted, out));
    if (st) return st;
    double Q1 = value(q1, c.x, out), median = value(q2, c.x, out), Q3 = value(q3, c.x, out);

    double scale = ZMISSING;
    switch (r->method) {
    case ZSDZ_MEDIAN: r->loc = median; scale = 1; break;
    case ZSDZ_RANGE: r->loc = mn; scale = range; break;
    case ZSDZ_MIDRANGE: r->loc = midrange; scale = range * 0.5; break;
    case ZSDZ_MAXABS: r->loc = 0; scale = maxabs; break;
    case ZSDZ_IQR: r->loc = median; scale = Q3 - Q1; break;
    case ZSDZ_MAD: {
        // The deviations overwrite the copies in their selected order, so each still lines up with
        // its weight in c.w. For 1, 2, 9 the median is 2, the deviations are 1, 0, 7 and the MAD
        // is 1.
        for (int32_t i = 0; i < m; ++i) c.x[i] = std::fabs(c.x[i] - median);
        k = 0;
        Quantile qm = plan(neff, 0.5, targets, &k);
        st = selectionStatus(zsdzqstat(c.x, m, W, c.w, targets, k, weighted, out));
        if (st) return st;
        r->loc = median;
        scale = value(qm, c.x, out);
        break;
    }
    default: return 0;
    }
    r->scale = scale;
    if (r->option && (r->method == ZSDZ_IQR || r->method == ZSDZ_MAD) && !isMissing(r->scale)) {
        // For normal data the MAD is about 0.6745 standard deviations and the IQR twice that, so
        // this division, with the halving for IQR, puts both on the scale of a standard deviation.
        r->scale /= znormquant(0.75);
        if (r->method == ZSDZ_IQR) r->scale *= 0.5;
    }
    return 0;
}
