// The L(p) estimator of standardisation (LEASTP): the centre c that minimises the sum of
// w |x - c|^p and the matching scale, found by a one-variable, one-seed run of an iterative L(p)
// clustering engine. The rule that updates the centre depends on p: the weighted mean (p = 2 and
// p < 0), the midrange (p = 0), a histogram median (p = 1), a smoothed Newton step (0 < p < 2,
// p not 1) that falls back to plain reweighting, and extrapolated reweighting (p > 2).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codegen/sdzutil.h"
#include "codegen/stdize.h"
#include "frame/support/messages.h"
#include "frame/support/textutil.h"
#include "numeric/blas_kernels.h"
#include "numeric/missing.h"
#include "zav/calls.h"

namespace {

using zsdz::isMissing;
using zsdz::kHuge;

// Centre-update rules.
enum LpRule : int32_t {
    kRuleMean = 0,       // weighted mean
    kRuleMidrange = 1,   // (max + min) / 2
    kRuleNewton = 2,     // smoothed Newton step (rule N)
    kRuleHistogram = 3,  // histogram median (rule H)
    kRuleReweight = 4,   // plain reweighting (rule R)
    kRuleExtrap = 5      // extrapolated reweighting (rule X)
};

constexpr int32_t kMaxRejected = 10;      // rule N turns into rule R after more rejected passes
constexpr int32_t kMaxFailures = 3;       // consecutive rejections before rule N restarts
constexpr double kBinEps = 4.440892098500628e-16;

// One seed's accumulators.
struct LpSeed {
    double centre;         // current centre
    double newcentre;      // centre of the next pass
    double mean;           // weighted mean kept by rule N from its last accepted pass
    double work;           // work sum
    double V;              // sum of the reweighted weights
    double own;            // sum of the observations' own weights
    double min;            // smallest value
    double max;            // largest value
};

// The histogram of rule H.
struct LpHistogram {
    uint8_t located;       // the median lies inside a fine enough window
    double lo;             // lower end of the window
    double hi;             // upper end
    double width;          // bin width
    double* counts;        // nbins + 2: below, nbins bins, above
};

// The state of one estimate.
struct ZSDZLP {
    int32_t rule;          // LpRule
    int32_t maxseeds;      // seeds allowed (1)
    int32_t passlimit;     // passes at most
    int32_t nseeds;        // seeds found
    int32_t pass;          // pass counter
    double conv;           // convergence criterion
    double radius;         // seed radius (0)
    double scale;          // scale of the relative changes
    double lo;             // lower bound of the smoothing step
    double p;              // the requested power
    double q;              // the working power
    LpSeed* seeds;         // maxseeds seeds
    double* seedval;       // maxseeds seed coordinates
    double* seedw;         // maxseeds seed weights
};

// Engine settings for p.
void settings(ZSDZLP* s, double p) {
    s->conv = 0.0001;
    s->passlimit = 20;
    if (p < 0) s->q = 2, s->rule = kRuleMean, s->passlimit = 1, s->conv = 0.02;
    else if (p == 0) s->q = 0, s->rule = kRuleMidrange;
    else if (p < 1) s->q = p, s->rule = kRuleNewton;
    else if (p == 1) s->q = 1, s->rule = kRuleHistogram;
    else if (p < 1.5) s->q = p, s->rule = kRuleNewton, s->passlimit = 50;
    else if (p < 2) s->q = p, s->rule = kRuleNewton;
    else if (p == 2) s->q = 2, s->rule = kRuleMean, s->passlimit = 1;
    else s->q = p, s->rule = kRuleExtrap;
}

// Bins of rule H from the memory left to the host's general allocator: 10 to 100.
int32_t histogramBins(int32_t seeds) {
    uint64_t left = 0;
    zumemavail(&left, 0, 0, 0);
    int64_t L = (int64_t)std::min<uint64_t>(left, (uint64_t)INT64_MAX / 16);
    int64_t n = (9 * ((L - 40 * (int64_t)seeds - 20016) / 10)) / 8 - 2;
    return (int32_t)std::clamp<int64_t>(n, 10, 100);
}

// Whether observation i is used: a usable weight and a value.
inline bool used(const ZSDZREQ* r, int32_t i) {
    return zsdz::usableWeight(zsdz::weightOf(r, i)) && !isMissing(r->values[i]);
}

// The histogram median of rule H; the new centre.
double histogramMedian(LpHistogram& h, int32_t nbins, double V, double m, double centre, double conv,
                       double scale, bool first) {
    double half = V / 2;
    double t1 = (1 - nbins * kBinEps) * half, t2 = (1 + nbins * kBinEps) * half;
    h.located = 1;
    int32_t i1 = -1, i2 = nbins + 1;
    double run = 0;
    for (int32_t k = 0; k <= nbins + 1; ++k) {
        run += h.counts[k];
        if (i1 < 0 && run >= t1) i1 = k;
        if (i1 >= 0 && run >= t2) {
            i2 = k;
            break;
        }
    }
    double widen = std::floor(std::sqrt((double)nbins));
    if (i1 <= 0 || i2 > nbins) {
        h.width *= widen;
        h.located = 0;
        return m;
    }
    if (!(i1 <= 1 && i2 >= nbins) && h.width > conv / (2 * scale)) h.located = 0;
    double next = h.lo + (i1 + i2 - 1) * h.width / 2;
    double w = std::max<double>(i2 - i1 + 1, widen) * h.width;
    if (!first) w = std::max(w, 2 * std::fabs(next - centre));
    h.width = w / nbins;
    return next;
}

// The sums every pass keeps: weight, weighted distance to the centre, and the sum of the
// undivided distances (their maximum for q = 0).
struct DistanceSums {
    double W = 0, D = 0, N = 0;
    void add(double q, double w, double x, double centre) {
        int32_t near;
        double dist, raw;
        zsdznearp(q, 0, 1, 1, &x, &centre, &near, &dist, &raw);
        W += w;
        D += w * dist;
        N = q == 0 ? std::max(N, raw) : N + w * raw;
    }
};

// Storage of one estimate: the pool of the seed arrays and the histogram counts.
struct LpStore {
    ZALLOC* pool = nullptr;
    double* counts = nullptr;
    ~LpStore() {
        zsdz::release(counts);
        if (pool) xpooldel(pool);
    }
};

}  // namespace

int zsdznear(int32_t mode, int32_t nvar, int32_t maxseeds, double radius2, double weight,
             const double* obs, double* seeds, double* seedw, int32_t* nseeds) {
    if (!(weight > 0) || zuendmark(obs, nvar)) return 1;
    for (int32_t v = 0; v < nvar; ++v)
        if (isMissing(obs[v])) return 1;
    double best = kHuge;
    int32_t nearest = -1;
    for (int32_t s = 0; s < *nseeds; ++s) {
        double d = 0;
        for (int32_t v = 0; v < nvar && d < best; ++v) {
            double e = obs[v] - seeds[(int64_t)s * nvar + v];
            d += e * e;
        }
        if (d < best) best = d, nearest = s;
    }
    if (nearest >= 0 && best <= radius2) return 0;
    if (*nseeds < maxseeds) {
        std::memcpy(seeds + (int64_t)*nseeds * nvar, obs, sizeof(double) * nvar);
        seedw[*nseeds] = weight;
        ++*nseeds;
    }
    (void)mode;
    return 0;
}

int32_t zsdznearp(double q, int32_t missmode, int32_t nvar, int32_t nseeds, const double* obs,
                  const double* seeds, int32_t* nearest, double* dist, double* raw) {
    double best = kHuge;
    *nearest = -1;
    for (int32_t s = 0; s < nseeds; ++s) {
        double sum = 0;
        bool stopped = false;
        for (int32_t v = 0; v < nvar; ++v) {
            double d = std::fabs(obs[v] - seeds[(int64_t)s * nvar + v]);
            if (q == 2) sum += d * d;
            else if (q == 1) sum += d;
            else if (q == 0) sum = std::max(sum, d);
            else sum += std::pow(d, q);
            if (!(sum < best)) {
                stopped = true;
                break;
            }
        }
        if (!stopped) best = sum, *nearest = s;
    }
    *raw = best;
    *dist = q == 2 ? std::sqrt(best) : q > 1 ? std::pow(best, 1 / q) : best;
    (void)missmode;
    return nvar;
}

// The final location and scale from the converged centre. 0, or 112 for more than one seed.
int zsdzseed(ZSDZREQ* r, ZSDZLP* st) {
    if (st->nseeds < 1) return 0;
    if (st->nseeds > 1) {
        xbug("More than one seed is detected for %*v.  Algorithm in zsdzasn needs to be modified to "
             "compute the LOCATION and SCALE measures.",
             (int)r->colname.len, r->colname.text);
        return 112;
    }
    double q = st->q, c = st->seeds[0].centre;
    double loc, scale;
    if (q == 0) {
        double sw = 0, mn = kHuge, mx = -kHuge;
        for (int32_t i = 0; i < r->nval; ++i) {
            if (!used(r, i)) continue;
            sw += zsdz::weightOf(r, i);
            mn = std::min(mn, r->values[i]);
            mx = std::max(mx, r->values[i]);
        }
        if (sw > 0) {
            loc = (mx + mn) / 2;
            scale = std::max(0.0, (mx - mn) / 2);
        } else {
            loc = ZMISSING;
            scale = 0;
        }
    } else {
        double fuzz = q > 0 && st->p >= 0 ? st->lo * st->scale : 0.0;
        double swt = 0, swtx = 0, sw = 0, sdq = 0, oncentre = 0;
        for (int32_t i = 0; i < r->nval; ++i) {
            if (!used(r, i)) continue;
            double w = zsdz::weightOf(r, i), x = r->values[i];
            double d = x - c, ad = std::fabs(d);
            double t = 1;
            if (q != 2) {
                double base = std::max(fuzz, ad);
                // A value on the centre itself (no fuzz) weighs infinitely: it decides the location.
                if (base == 0 && q < 2) {
                    oncentre += w;
                    sw += w;
                    continue;
                }
                t = std::pow(base, q - 2);
                if (q > 2) t /= q - 1;
            }
            swt += w * t;
            swtx += w * t * x;
            sw += w;
            sdq += w * (q == 1 ? ad : q == 2 ? d * d : std::pow(ad, q));
        }
        if (oncentre > 0) loc = c;
        else loc = swt > 0 ? swtx / swt : ZMISSING;
        double D = r->wtotal > 0 ? r->wtotal : (q == 2 ? swt : sw);
        double divisor = zvardef(r->vardef, st->seeds[0].own, 1, D);
        if (divisor > 0) {
            scale = sdq / divisor;
            if (q == 2) scale = std::sqrt(scale);
            else if (q > 1) scale = std::pow(scale, 1 / q);
        } else {
            scale = ZMISSING;
        }
    }
    if (!isMissing(scale) && !isMissing(loc) && scale < std::fabs(loc) * zsdz::kRelZero) scale = 0;
    r->loc = loc;
    r->scale = scale;
    return 0;
}

int zsdzlp(ZSDZREQ* r) {
    r->loc = r->scale = ZMISSING;
    double p = isMissing(r->tune) ? 0.0 : r->tune;   // an unset power is the record's 0
    ZSDZLP st{};
    st.maxseeds = 1;
    st.p = p;
    settings(&st, p);
    double q = st.q;

    LpStore store;
    store.pool = xpoolnew(120, 1024, 0x1002);
    if (store.pool) {
        st.seeds = static_cast<LpSeed*>(zpalloc(store.pool, sizeof(LpSeed) * st.maxseeds, 0x2000));
        st.seedval = static_cast<double*>(zpalloc(store.pool, sizeof(double) * st.maxseeds, 0x2000));
        st.seedw = static_cast<double*>(zpalloc(store.pool, sizeof(double) * st.maxseeds, 0x2000));
    }
    if (!store.pool || !st.seeds || !st.seedval || !st.seedw) {
        xerrset(xerrget() + 2000);
        return 116;
    }
    std::memset(st.seeds, 0, sizeof(LpSeed) * st.maxseeds);

    // The seed: the first observation with a usable weight and a value.
    bool anyWeight = false;
    for (int32_t i = 0; i < r->nval && st.nseeds < 1; ++i) {
        double w = zsdz::weightOf(r, i);
        if (!zsdz::usableWeight(w)) continue;
        anyWeight = true;
        zsdznear(0, 1, st.maxseeds, st.radius, w, &r->values[i], st.seedval, st.seedw, &st.nseeds);
    }
    if (!anyWeight) {
        xmsgn(zsdz::kMsgSet, 4014, (int)r->colname.len, r->colname.text);
        return 108;
    }
    if (st.nseeds < 1) {
        // Every value with a usable weight is missing: nothing reaches a seed.
        xmsgn(zsdz::kMsgSet, 4017, (int)r->colname.len, r->colname.text);
        return 1;
    }
    LpSeed& sd = st.seeds[0];
    sd.centre = st.seedval[0];

    int32_t nbins = 0;
    LpHistogram hist{};
    if (st.rule == kRuleHistogram) {
        nbins = histogramBins(st.maxseeds);
        size_t bytes = sizeof(double) * (size_t)(nbins + 2);
        store.counts = static_cast<double*>(zsdz::allocBytes(bytes));
        if (!store.counts) {
            xerrset((int64_t)bytes + 2000);
            return 116;
        }
        hist.counts = store.counts;
    }

    // Initial pass: mean distance to the seed and the initial norm.
    double norm = ZMISSING;
    st.scale = 1;
    if (q != 2) {
        DistanceSums ds;
        sd.min = kHuge;
        sd.max = -kHuge;
        for (int32_t i = 0; i < r->nval; ++i) {
            if (!used(r, i)) continue;
            double x = r->values[i];
            ds.add(q, zsdz::weightOf(r, i), x, sd.centre);
            sd.min = std::min(sd.min, x);
            sd.max = std::max(sd.max, x);
        }
        double W = ds.W, D = ds.D, N = ds.N;
        sd.own = W;
        double meandist = D / W;
        if (q > 0) norm = q > 1 ? std::pow(N / W, 1 / q) : N / W;
        if (!std::isnan(meandist) && meandist != 0) {
            double M = q > 0 && q < 1 ? std::pow(std::fabs(sd.centre), q) : std::fabs(sd.centre);
            st.scale = std::max(1.110223024625157e-12 * M, meandist);
        }
    }

    // Smoothing step of the reweighting rules.
    double cur = 0, saved = sd.centre;
    bool curvature = false;
    if (st.rule == kRuleExtrap || st.rule == kRuleNewton || st.rule == kRuleReweight) {
        double step = st.rule == kRuleNewton ? 0.05 : st.rule == kRuleExtrap ? 0.01 * st.conv : 0.25;
        st.lo = std::min(step, 0.01 * st.conv);
        cur = step;
        curvature = st.rule == kRuleNewton;
    }

    int status = 0;
    double prevA = kHuge, prevcentre = sd.centre, factor = 0.5, fallback = 0;
    int32_t failures = 0, rejected = 0;
    bool shrunk = false;
    const double shrinkAt = std::min(0.01, 100 * st.conv);
    for (st.pass = 1;; ) {
        if (!isMissing(norm) && norm == 0) break;
        if (st.pass > st.passlimit) {
            if (st.passlimit > 1) {
                xmsgn(zsdz::kMsgSet, 4019);
                status = 4;
            }
            break;
        }
        bool first = st.pass == 1;
        if (st.rule == kRuleHistogram) {
            if (first) {
                hist.width = std::max(sd.max - sd.min, st.scale * 1.110223024625157e-16 * 10000) / (nbins - 1);
                hist.lo = sd.min - hist.width / 2;
            } else {
                hist.lo = sd.centre - nbins * hist.width / 2;
            }
            hist.hi = hist.lo + nbins * hist.width;
            std::fill(hist.counts, hist.counts + nbins + 2, 0.0);
        }

        DistanceSums ds;
        double A = 0, G = 0, H = 0, Q = 0, S = 0, V = 0;
        double floorv = cur * st.scale;
        sd.own = 0;
        sd.min = kHuge;
        sd.max = -kHuge;
        for (int32_t i = 0; i < r->nval; ++i) {
            if (!used(r, i)) continue;
            double w = zsdz::weightOf(r, i), x = r->values[i];
            double d = sd.centre - x;
            ds.add(q, w, x, sd.centre);
            sd.own += w;
            double wp = w;
            switch (st.rule) {
            case kRuleExtrap: {
                double dd = first ? std::max(floorv, std::fabs(d)) : std::fabs(d);
                wp = w * std::pow(dd, q - 2);
                A += wp * dd * dd;
                break;
            }
            case kRuleReweight: {
                double dd = std::max(floorv, std::fabs(d));
                wp = w * std::pow(dd, q - 2);
                A += wp * dd * dd;
                break;
            }
            case kRuleNewton: {
                double t = floorv + d * d;
                wp = w * std::pow(t, q / 2 - 1);
                G += d * wp;
                double rr = t > st.scale * zsdz::kRelZero ? d * d / t : 1.0;
                H += ((q - 2) * rr + 1) * wp;
                if (curvature) Q += t * wp;
                A += t * wp;
                break;
            }
            case kRuleHistogram: {
                int64_t k;
                if (x < hist.lo) k = 0;
                else if (x > hist.hi) k = nbins + 1;
                else if (!(hist.width > 0)) k = 1;
                else k = (int64_t)std::clamp(std::ceil((x - hist.lo) / hist.width), 0.0, (double)nbins + 1);
                hist.counts[k] += w;
                break;
            }
            default:
                break;
            }
            S += x * wp;
            V += wp;
            sd.min = std::min(sd.min, x);
            sd.max = std::max(sd.max, x);
        }
        sd.V = V;
        double W = ds.W, D = ds.D, N = ds.N;
        if (p >= 0 && D > 0 && W > 0) st.scale = D / W;
        if (W > 0) {
            A /= W;
            if (q > 0) norm = q == 2 ? std::sqrt(N / W) : q > 1 ? std::pow(N / W, 1 / q) : N / W;
        }

        double change = 0;
        bool rejectedPass = false;
        if (st.rule == kRuleNewton) {
            if (A > prevA) {
                rejectedPass = true;
                if (++failures > kMaxFailures) {
                    failures = 0;
                    prevA = kHuge;
                }
                if (++rejected > kMaxRejected) st.rule = kRuleReweight;
                sd.centre = failures == 0 ? sd.mean : (sd.mean + sd.centre) / 2;
                change = std::fabs(sd.centre - prevcentre) / st.scale;
            } else {
                failures = 0;
                prevA = A;
                prevcentre = sd.centre;
            }
        }
        if (!rejectedPass) {
            if (first) {
                if (!(W > 0)) {
                    xmsgn(zsdz::kMsgSet, 4017, (int)r->colname.len, r->colname.text);
                    break;
                }
                double sumV = zusum(&sd.V, 1);
                if (!(sumV > 0)) {
                    xmsgn(zsdz::kMsgSet, 4018, (int)r->colname.len, r->colname.text);
                    break;
                }
                fallback = S / sumV;
            }
            double m = V > 0 ? S / V : fallback;
            double next = m;
            switch (st.rule) {
            case kRuleExtrap: next = ((q - 2) * sd.centre + m) / (q - 1); break;
            case kRuleNewton:
                sd.mean = m;
                if (st.pass < st.passlimit) {
                    if (curvature) {
                        double g = 2 / q;
                        H = H * std::pow(Q, g - 1) + (g - 1) * std::pow(Q, g - 2) * G * G;
                        G = G * std::pow(Q, g - 1);
                    }
                    next = H > 0 ? sd.centre - G / H : m;
                }
                break;
            case kRuleMidrange: next = (sd.max + sd.min) / 2; break;
            case kRuleHistogram:
                next = histogramMedian(hist, nbins, V, m, sd.centre, st.conv, st.scale, first);
                break;
            default: break;
            }
            sd.newcentre = next;
            change = std::fabs(next - sd.centre) / st.scale;
            sd.centre = next;
        }

        ++st.pass;
        bool converged = change <= st.conv;
        if (st.rule == kRuleHistogram) {
            if (converged && hist.located) break;
        } else if (st.rule == kRuleNewton || st.rule == kRuleReweight) {
            if (converged && cur <= st.lo) break;
            if (st.rule == kRuleNewton && curvature) curvature = change > 0.01;
            if (change <= shrinkAt) {
                if (!shrunk) {
                    factor = 0.5;
                    shrunk = true;
                } else {
                    double rr = std::fabs(saved - sd.centre) / st.scale / shrinkAt * factor;
                    factor = rr > 0.5 ? 0.5 : std::max(0.01, rr);
                }
                cur = std::max(st.lo, factor * cur);
                saved = sd.centre;
            }
        } else if (converged) {
            break;
        }
    }
    zsdzseed(r, &st);
    return status;
}
