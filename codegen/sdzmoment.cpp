// Moment estimators of standardisation: MEAN, SUM, USTD, STD and EUCLEN, and the weighted moment
// summary that the AGK estimate starts from.
#include <cmath>

#include "codegen/sdzutil.h"
#include "codegen/stdize.h"
#include "numeric/missing.h"

namespace {

using zsdz::isMissing;

// One pass over the usable observations with a value: sum of weights, weighted sum, centred sum
// of squares (updating form) and uncorrected sum of squares (kept infinite once it overflows).
struct MomentPass {
    double W = 0, S = 0, Sc = 0, Su = 0;
    bool anyUsableWeight = false;
    uint32_t nused = 0;

    void run(const ZSDZREQ* r) {
        for (int32_t i = 0; i < r->nval; ++i) {
            double w = zsdz::weightOf(r, i);
            if (!zsdz::usableWeight(w)) continue;
            anyUsableWeight = true;
            double x = r->values[i];
            if (isMissing(x)) continue;
            ++nused;
            double Wold = W;
            W += w;
            S += w * x;
            // The distance is taken from the mean that already includes x, and f makes up for
            // that: with unit weights and values 1 then 3, the new mean is 2, d = 1, f = 2 and Sc
            // becomes 2. At the first value Wold is 0, and f = 0 avoids the division.
            double d = x - S / W;
            double f = Wold > 0 ? w * W / Wold : 0.0;
            Sc += d * d * f;
            if (std::isfinite(Su)) Su += x * (w * x);
        }
    }
};

// The results every moment estimator derives from a pass.
struct Moments {
    double mean, var, sd, usd;
};

Moments finish(const ZSDZREQ* r, const MomentPass& p, double lost) {
    Moments m{};
    m.mean = p.S / p.W;
    // A positive weight total in the request replaces W in the divisor, while the mean is still
    // taken over W.
    double d = r->wtotal > 0 ? r->wtotal : p.W;
    double divisor = zvardef(r->vardef, d, lost, d);
    m.var = divisor > zsdz::kTinyDivisor ? p.Sc / divisor : 0.0;
    m.sd = m.var > 0 ? std::sqrt(m.var) : 0.0;
    // A spread this small beside the mean counts as rounding error and becomes zero. usd is
    // measured about zero, so it stays as computed.
    if (std::fabs(m.mean) * zsdz::kRelZero > m.sd) {
        m.sd = 0;
        m.var = 0;
    }
    if (std::isfinite(p.Su)) {
        double u = divisor > zsdz::kTinyDivisor ? p.Su / divisor : 0.0;
        m.usd = u > 0 ? std::sqrt(u) : 0.0;
    } else {
        m.usd = p.Su;
    }
    return m;
}

}  // namespace

int zsdzmom(ZSDZREQ* r) {
    if (r->nval < 1) return zsdz::freqWeightFailure(r);
    MomentPass p;
    p.run(r);
    if (!p.anyUsableWeight) return zsdz::freqWeightFailure(r);
    // When the values are all missing W stays 0: the status is 0, and loc and scale keep what the
    // caller put there.
    if (!(p.W > 0)) return 0;
    Moments m = finish(r, p, r->method == ZSDZ_USTD ? 0.0 : 1.0);
    switch (r->method) {
    case ZSDZ_MEAN: r->loc = m.mean; r->scale = 1.0; break;
    case ZSDZ_STD: r->loc = m.mean; r->scale = m.sd; break;
    case ZSDZ_USTD: r->loc = 0.0; r->scale = m.usd; break;
    case ZSDZ_SUM: r->loc = 0.0; r->scale = p.S; break;
    default: break;
    }
    return 0;
}

// Takes the root of the weighted sum of squares with no divisor: unit weights and values 3 and 4
// give 5. Usable weights with only missing values give loc 0, a missing scale and status 0.
int zsdzeuc(ZSDZREQ* r) {
    if (r->nval < 1) return zsdz::freqWeightFailure(r);
    double sum = 0;
    bool any = false, used = false;
    for (int32_t i = 0; i < r->nval; ++i) {
        double w = zsdz::weightOf(r, i);
        if (!zsdz::usableWeight(w)) continue;
        any = true;
        double x = r->values[i];
        if (isMissing(x)) continue;
        used = true;
        if (std::isfinite(sum)) sum += w * x * x;
    }
    if (!any) return zsdz::freqWeightFailure(r);
    r->loc = 0.0;
    if (!used) r->scale = ZMISSING;
    else if (!std::isfinite(sum)) r->scale = sum;
    else r->scale = sum > 0 ? std::sqrt(sum) : 0.0;
    return 0;
}

// Shares the pass and the derivation with zsdzmom but writes to s. A weight failure leaves s
// unwritten; a weight sum that is not positive still fills nused and sumw.
int zsdzstats(ZSDZREQ* r, ZSDZSUM* s) {
    if (r->nval < 1) return zsdz::freqWeightFailure(r);
    MomentPass p;
    p.run(r);
    if (!p.anyUsableWeight) return zsdz::freqWeightFailure(r);
    s->nused = p.nused;
    s->sumw = p.W;
    if (!(p.W > 0)) {
        s->mean = s->sd = s->usd = s->sumx = s->var = ZMISSING;
        return 0;
    }
    Moments m = finish(r, p, r->method == ZSDZ_USTD ? 0.0 : 1.0);
    s->mean = m.mean;
    s->sd = m.sd;
    s->usd = m.usd;
    s->sumx = p.S;
    s->var = m.var;
    return 0;
}
