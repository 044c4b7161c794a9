#include "host/ext/zavnlobr/linesearch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/ext/zavnlobr/linalg.h"

namespace nlob {

namespace {

constexpr double kC1 = 1e-4;
constexpr double kShorten = 0.25;   // factor of a step whose point is not computable
constexpr int kMaxTrials = 100;
constexpr double kFlat = 1e-12;     // relative rounding level of an objective value

// Minimizer of the cubic through (a, fa, sa) and (b, fb, sb); NaN when it has none.
double cubicMin(double a, double fa, double sa, double b, double fb, double sb) {
    double d1 = sa + sb - 3 * (fa - fb) / (a - b);
    double disc = d1 * d1 - sa * sb;
    if (!(disc >= 0)) return std::nan("");
    double d2 = (b > a ? 1.0 : -1.0) * std::sqrt(disc);
    double den = sb - sa + 2 * d2;
    if (den == 0) return std::nan("");
    return b - (b - a) * (sb + d2 - d1) / den;
}

// Minimizer of the quadratic or cubic through f0, slope0 at 0 and the trials (t1, f1) and,
// when t2 > 0, (t2, f2); NaN when the model has none.
double valueModelMin(double f0, double s0, double t1, double f1, double t2, double f2) {
    if (!(t2 > 0)) {
        double den = 2 * (f1 - f0 - s0 * t1);
        return den > 0 ? -s0 * t1 * t1 / den : std::nan("");
    }
    double r1 = f1 - f0 - s0 * t1, r2 = f2 - f0 - s0 * t2;
    double a = (r1 / (t1 * t1) - r2 / (t2 * t2)) / (t1 - t2);
    double b = (-t2 * r1 / (t1 * t1) + t1 * r2 / (t2 * t2)) / (t1 - t2);
    if (a == 0) return b != 0 ? -s0 / (2 * b) : std::nan("");
    double disc = b * b - 3 * a * s0;
    if (!(disc >= 0)) return std::nan("");
    return (-b + std::sqrt(disc)) / (3 * a);
}

}  // namespace

Segment::Segment(Evaluator& ev, const Box& box, const std::vector<double>& x, const std::vector<double>& d,
                 bool wantGrad)
    : ev_(ev), box_(box), x_(x), d_(d), wantGrad_(wantGrad), scratch_(x.size()) {}

void Segment::point(double t, std::vector<double>& p) const {
    p.resize(x_.size());
    box_.advance(x_.data(), d_.data(), t, p.data());
}

bool Segment::changes(double t) const {
    return box_.advance(x_.data(), d_.data(), t, scratch_.data());
}

bool Segment::eval(double t, double* f, double* slope) {
    Trial tr;
    tr.t = t;
    point(t, tr.x);
    if (!ev_.objective(tr.x.data(), &tr.f)) return false;
    if (wantGrad_) {
        tr.g.resize(x_.size());
        if (!ev_.gradient(tr.x.data(), tr.g.data())) return false;
        if (slope) *slope = dot(tr.g.data(), d_.data(), (int)x_.size());
    }
    *f = tr.f;
    trials_.push_back(std::move(tr));
    return true;
}

const Segment::Trial* Segment::find(double t) const {
    for (auto it = trials_.rbegin(); it != trials_.rend(); ++it)
        if (it->t == t) return &*it;
    return nullptr;
}

namespace {

bool confirmed(Segment& seg, double t) {
    const Segment::Trial* tr = seg.find(t);
    return tr && (!seg.confirm || seg.confirm(*tr));
}

// The end of a search that takes the step t (the trial that took it counted).
LineEnd accepted(LineEnd& end, double t) {
    end.kind = LineEnd::Accepted;
    end.t = t;
    ++end.trials;
    return end;
}

// Near the precision of f (a value search): a point no higher than f0 beyond the rounding
// level is taken when the slope there, known once the point is confirmed, says it is lower.
bool flatAccepted(Segment& seg, double t, double ft, double f0, double slope0) {
    if (!(ft <= f0 + kFlat * std::fabs(f0)) || !seg.confirm || !seg.confirmSlope || !confirmed(seg, t)) return false;
    return seg.confirmSlope() <= (2 * kC1 - 1) * slope0;
}

}  // namespace

LineEnd backtrack(Segment& seg, double f0, double slope0, double t0, double tmax) {
    LineEnd end;
    double t = std::min(t0, tmax);
    double tprev = 0, fprev = 0;
    bool anyComputable = false;
    for (; end.trials < kMaxTrials; ++end.trials) {
        if (!(t > 0) || !seg.changes(t)) break;
        double ft;
        bool ok = seg.eval(t, &ft, nullptr);
        if (ok && ft <= f0 + kC1 * t * slope0) {
            if (confirmed(seg, t)) {
                return accepted(end, t);
            }
            ok = false;
        } else if (ok) {
            anyComputable = true;
            if (flatAccepted(seg, t, ft, f0, slope0)) {
                return accepted(end, t);
            }
        }
        double next;
        if (!ok) {
            next = kShorten * t;
        } else {
            next = valueModelMin(f0, slope0, t, ft, tprev, fprev);
            if (!std::isfinite(next)) next = 0.5 * t;
            next = std::clamp(next, 0.1 * t, 0.5 * t);
            tprev = t;
            fprev = ft;
        }
        t = next;
    }
    end.kind = anyComputable || end.trials == 0 ? LineEnd::NoDecrease : LineEnd::NoPoint;
    return end;
}

LineEnd halving(Segment& seg, double f0, double slope0, double t0, double tmax) {
    LineEnd end;
    double t = std::min(t0, tmax);
    bool anyComputable = false;
    for (; end.trials < kMaxTrials; ++end.trials) {
        if (!(t > 0) || !seg.changes(t)) break;
        double ft;
        bool ok = seg.eval(t, &ft, nullptr);
        if (ok && ft < f0) {
            if (confirmed(seg, t)) {
                return accepted(end, t);
            }
        } else if (ok) {
            anyComputable = true;
            if (flatAccepted(seg, t, ft, f0, slope0)) {
                return accepted(end, t);
            }
        }
        t *= 0.5;
    }
    end.kind = anyComputable || end.trials == 0 ? LineEnd::NoDecrease : LineEnd::NoPoint;
    return end;
}

LineEnd wolfe(Segment& seg, double f0, double slope0, double t0, double tmax, double c2) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Near the precision of f its values cannot show a decrease: a point no higher than f0 by
    // more than the rounding level counts as lower when its slope says so (the approximate
    // Wolfe conditions).
    const double epsF = kFlat * std::fabs(f0);
    LineEnd end;
    // The bracket lo < hi: lo is computable, no higher than f0 (within epsF) and descending;
    // hi has passed a minimum (slope >= 0), gone up, or is not computable.
    double lo = 0, flo = f0, slo = slope0;
    double hi = kInf, fhi = 0, shi = 0;
    bool hiComputable = false;
    bool anyComputable = false;
    double t = std::min(t0, tmax);
    auto decreases = [&](double at, double ft, double st) {
        return ft <= f0 + kC1 * at * slope0 || (ft <= f0 + epsF && st <= (2 * kC1 - 1) * slope0);
    };
    for (; end.trials < kMaxTrials; ++end.trials) {
        if (!(t > 0) || !seg.changes(t) || (hi < kInf && !seg.changes(hi - lo))) break;
        double ft, st = 0;
        if (!seg.eval(t, &ft, &st)) {
            hi = t;
            hiComputable = false;
        } else {
            anyComputable = true;
            bool down = decreases(t, ft, st);
            if (down && (std::fabs(st) <= c2 * std::fabs(slope0) || (t >= tmax && st < 0))) {
                if (confirmed(seg, t)) {
                    return accepted(end, t);
                }
                hi = t;
                hiComputable = false;
            } else if (st < 0 && ft <= f0 + epsF && (ft <= flo || std::fabs(ft - flo) <= epsF)) {
                lo = t;
                flo = ft;
                slo = st;
            } else {
                hi = t;
                fhi = ft;
                shi = st;
                hiComputable = true;
            }
        }
        // The next trial.
        if (hi == kInf) {
            if (t >= tmax) break;
            t = std::min(4 * t, tmax);   // still going down: extrapolate
            continue;
        }
        double w = hi - lo;
        double next = std::nan("");
        if (hiComputable) {
            if (std::fabs(fhi - flo) <= epsF && shi > slo) next = lo - slo * w / (shi - slo);   // secant on the slopes
            else next = cubicMin(lo, flo, slo, hi, fhi, shi);
            if (!std::isfinite(next)) next = lo + 0.5 * w;
            next = std::clamp(next, lo + 0.1 * w, hi - 0.1 * w);
        } else {
            next = lo + kShorten * w;
        }
        t = next;
    }
    if (lo > 0 && decreases(lo, flo, slo) && confirmed(seg, lo)) {
        end.kind = LineEnd::Accepted;
        end.t = lo;
        return end;
    }
    end.kind = anyComputable || end.trials == 0 ? LineEnd::NoDecrease : LineEnd::NoPoint;
    return end;
}

}  // namespace nlob
