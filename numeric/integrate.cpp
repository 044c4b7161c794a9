// Trapezoidal integration after an exponential change of variable.
#include "numeric/integrate.h"

#include "numeric/exp.h"

#include <cmath>

namespace {

constexpr double BIG = 1.3407807929943e154;        // abscissas and sums beyond this fail
constexpr double START_NEAR_B = 1.053671212772351e-8;
constexpr int32_t FIRST_LIMIT = 10000;             // nodes per side of the first pass
constexpr int32_t MIN_MAXPOINTS = 32767;

// One integration run over a record.
class Integrator {
public:
    explicit Integrator(ZINTEGREC* rec) : r_(rec) {}

    int32_t run(double* result);

private:
    enum class Node { ok, bound, fail };

    // Evaluates the node at offset u (in the transformed variable) from the start; *term gets
    // weight * value.
    Node node(double u, double* term);
    // Rescales the running values after the integrand changed the exponent; false on overflow.
    bool rescale();
    // Walks one side of a pass from offset first by stride, at least to node index reach and then until
    // the three latest terms are negligible, or until index limit; adds to *sum. Returns false on
    // failure; *used gets the largest node index reached in units of the current step.
    bool walk(double first, double stride, int32_t firstindex, int32_t indexstride, int32_t limit, int32_t reach,
              double* sum, int32_t* used);

    ZINTEGREC* r_;
    double c_ = 0.0;              // the start point in the kind's parameter
    double* scaled_[4] = {};      // running values rescaled with the exponent
    double window_[3] = {};       // magnitudes of the latest terms on the current side
};

int32_t Integrator::run(double* result) {
    ZINTEGREC& r = *r_;
    r.cutoff = r.eps * 0.33333333333333;
    r.limdown = r.limup = FIRST_LIMIT;
    if (r.maxpoints < MIN_MAXPOINTS) r.maxpoints = MIN_MAXPOINTS;
    double tau = r.accuracy == ZINTEG_TIGHT ? std::pow(r.eps, 0.75) : std::sqrt(r.eps);
    if (r.logscaled) {
        if (!(r.base > 0.0)) r.base = std::exp(1.0);
        r.logbase = std::log(r.base);
        r.invlogbase = 1.0 / r.logbase;
        r.exponent = r.oldexp = ZINTEG_NOEXP;
    }
    r.stop = 0;
    r.nhalv = 0;
    r.lastmark = 0;
    switch (r.kind) {
    case ZINTEG_LINE:
        c_ = r.start;
        break;
    case ZINTEG_HALF:
        c_ = r.start - r.a;
        if (!(c_ > 0.0)) c_ = r.h0;
        break;
    case ZINTEG_INTERVAL:
        r.bma = r.b - r.a;
        if (std::fabs(r.b - r.start) <= START_NEAR_B * std::fabs(r.b)) c_ = 1.0;
        else c_ = (r.start - r.a) / (r.b - r.start);
        if (!(c_ > 0.0)) c_ = 1.0;
        break;
    default:
        return 1;
    }
    if (!(r.h0 > 0.0)) return 1;

    // First pass: the start node, then upward, then downward.
    double h = r.h0;
    r.step = h;
    r.halfstep = h / 2.0;
    r.sum = 0.0;
    r.estimate = r.prevest = 0.0;
    double passsum = 0.0;
    scaled_[0] = &r.sum;
    scaled_[1] = &r.estimate;
    scaled_[2] = &r.prevest;
    scaled_[3] = &passsum;
    double t0;
    Node n0 = node(0.0, &t0);
    if (n0 == Node::fail) return 1;
    if (n0 == Node::ok) r.sum = t0;
    int32_t usedup = 0, useddown = 0;
    if (!walk(h, h, 1, 1, r.limup, 0, &r.sum, &usedup)) return 1;
    if (!walk(-h, -h, 1, 1, r.limdown, 0, &r.sum, &useddown)) return 1;
    r.estimate = h * r.sum;

    // Refinement: halve the step and add the new midpoints on both sides.
    for (;;) {
        if (r.nhalv >= r.maxhalv) return 1;
        ++r.nhalv;
        r.limup = 2 * usedup + 2;
        r.limdown = 2 * useddown + 2;
        if (r.limup > r.maxpoints || r.limdown > r.maxpoints) return 1;
        h /= 2.0;
        r.step = h;
        r.halfstep = h / 2.0;
        r.prevest = r.estimate;
        passsum = 0.0;
        // The midpoints cover at least the range of the previous pass, whose terms were not negligible.
        if (!walk(h, 2.0 * h, 1, 2, r.limup, 2 * usedup, &passsum, &usedup)) return 1;
        if (!walk(-h, -2.0 * h, 1, 2, r.limdown, 2 * useddown, &passsum, &useddown)) return 1;
        r.sum += passsum;
        r.estimate = r.prevest / 2.0 + h * passsum;
        if (!(std::fabs(r.estimate) <= BIG)) return 1;
        double delta = r.estimate - r.prevest;
        double e = std::fabs(r.estimate);
        r.relchange = e == 0.0 ? BIG : std::fabs(delta) / e;
        bool done = r.convkind == 0 ? std::fabs(delta) < std::fmax(std::fabs(tau * r.estimate), r.eps)
                                    : std::fabs(delta) < std::fabs(tau * r.estimate);
        if (!done && r.logscaled && r.convkind == 1 && r.logcheck && e < r.eps) done = true;
        if (done) break;
    }
    double value = r.estimate;
    if (r.kind == ZINTEG_INTERVAL) value *= r.bma;
    if (r.logscaled) {
        if (!(value > 0.0)) return 1;
        *result = std::log(value) * r.invlogbase + (r.exponent == ZINTEG_NOEXP ? 0 : r.exponent);
    } else {
        *result = value;
    }
    return 0;
}

Integrator::Node Integrator::node(double u, double* term) {
    ZINTEGREC& r = *r_;
    double x, w;
    switch (r.kind) {
    case ZINTEG_LINE:
        x = c_ + u;
        w = 1.0;
        break;
    case ZINTEG_HALF: {
        double t = c_ * std::exp(u);
        x = r.a + t;
        w = t;
        if (x == r.a) return Node::bound;
        break;
    }
    default: {
        double t = c_ * std::exp(u);
        x = std::isinf(t) ? r.b : (t * r.b + r.a) / (t + 1.0);
        w = std::isinf(t) ? 0.0 : t / ((t + 1.0) * (t + 1.0));
        if (x <= r.a || x >= r.b) return Node::bound;
        break;
    }
    }
    if (!(std::fabs(x) <= BIG)) return Node::fail;
    double v = 0.0;
    if (r.integrand(x, r.context, &v) != 0 || r.stop) return Node::fail;
    if (r.logscaled && r.exponent != r.oldexp && !rescale()) return Node::fail;
    r.lastval = v;
    r.lastmark = 1;
    r.lastx = x;
    r.lastnode = v;
    *term = w * v;
    return Node::ok;
}

bool Integrator::rescale() {
    ZINTEGREC& r = *r_;
    double factor;
    if (r.oldexp == ZINTEG_NOEXP) {
        factor = 0.0;  // nothing has been added yet
    } else {
        double l = (static_cast<double>(r.oldexp) - static_cast<double>(r.exponent)) * r.logbase;
        if (l > ZEXP_MAX) return false;
        factor = l < ZEXP_UNDERFLOW_X ? 0.0 : zexp(l);
    }
    for (double* p : scaled_) *p *= factor;
    for (double& t : window_) t *= factor;
    r.oldexp = r.exponent;
    return true;
}

bool Integrator::walk(double first, double stride, int32_t firstindex, int32_t indexstride, int32_t limit,
                      int32_t reach, double* sum, int32_t* used) {
    ZINTEGREC& r = *r_;
    window_[0] = window_[1] = window_[2] = 0.0;
    int32_t count = 0;
    int32_t index = firstindex;
    *used = 0;
    for (double u = first; index <= limit; u += stride, index += indexstride) {
        double t;
        Node n = node(u, &t);
        if (n == Node::fail) return false;
        if (n == Node::bound) {
            // The node has collapsed onto a bound: the side ends; under the strict flag only when
            // the latest term was already negligible.
            if (r.strict && count > 0 && window_[2] > r.eps * std::fabs(*sum)) return false;
            break;
        }
        *sum += t;
        if (!(std::fabs(*sum) <= BIG)) return false;
        *used = index;
        window_[0] = window_[1];
        window_[1] = window_[2];
        window_[2] = std::fabs(t);
        ++count;
        // The terms are compared with the running sum of every node so far.
        double total = sum == &r.sum ? std::fabs(r.sum) : std::fabs(r.sum + *sum);
        if (count >= 3 && index >= reach && window_[0] + window_[1] + window_[2] <= r.cutoff * total) break;
    }
    return true;
}

}  // namespace

int32_t zinteg(ZINTEGREC* rec, double* result) {
    Integrator in(rec);
    return in.run(result);
}
