// Line searches along x + t d. A trial point that is not computable makes the search try a
// shorter step; the search gives up only when a step no longer changes any parameter.
#pragma once

#include <functional>
#include <vector>

#include "host/ext/zavnlobr/box.h"
#include "host/ext/zavnlobr/evaluate.h"

namespace nlob {

// The points of one search: each trial is kept, so that the accepted one is not evaluated twice.
class Segment {
public:
    struct Trial {
        double t = 0;
        double f = 0;
        std::vector<double> x, g;   // g is empty when the search takes no gradients
    };

    // Along x + t d (both n doubles, d in full parameter order), points moved into the box;
    // with gradients when wantGrad.
    Segment(Evaluator& ev, const Box& box, const std::vector<double>& x, const std::vector<double>& d, bool wantGrad);

    // phi(t) into *f and, with gradients, phi'(t) = g(x + t d)'d into *slope. False when the
    // point is not computable.
    bool eval(double t, double* f, double* slope);
    // True when x + t d differs from x in some parameter.
    bool changes(double t) const;
    // The trial of t (null when t was not evaluated or was not computable).
    const Trial* find(double t) const;

    // Called on the point a search is about to accept; false makes the point count as not
    // computable (the Newton techniques evaluate the Hessian there). Null: accept.
    std::function<bool(const Trial&)> confirm;
    // After a confirmation that evaluated the gradient: the slope g'd there (null: unknown).
    std::function<double()> confirmSlope;

private:
    void point(double t, std::vector<double>& p) const;

    Evaluator& ev_;
    const Box& box_;
    const std::vector<double>& x_;
    const std::vector<double>& d_;
    bool wantGrad_;
    std::vector<Trial> trials_;
    mutable std::vector<double> scratch_;   // the point of changes()
};

struct LineEnd {
    enum Kind { Accepted, NoDecrease, NoPoint } kind = NoPoint;
    double t = 0;       // the accepted step
    int trials = 0;     // points tried
};

// Backtracking on function values: the first step t0 (at most tmax), then quadratic and cubic
// interpolation until f(t) <= f0 + 1e-4 t slope0 (near the precision of f also a point no
// higher than f0 whose confirmed slope is below 0.9998 |slope0|).
LineEnd backtrack(Segment& seg, double f0, double slope0, double t0, double tmax);

// A search for the strong Wolfe conditions f(t) <= f0 + 1e-4 t slope0 and
// |phi'(t)| <= c2 |slope0| with cubic interpolation (gradients at every trial); a step at tmax
// that lowers f enough is accepted without the curvature condition.
LineEnd wolfe(Segment& seg, double f0, double slope0, double t0, double tmax, double c2);

// Step halving: t = t0, t0/2, ... until f(t) < f0 (near the precision of f as backtrack).
LineEnd halving(Segment& seg, double f0, double slope0, double t0, double tmax);

}  // namespace nlob
