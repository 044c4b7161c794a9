// Lower and upper bounds of the parameters and the active set that every technique uses: a
// parameter at a bound whose gradient points out of the box is held there; the step of the
// others is cut where it meets a bound.
#pragma once

#include <vector>

namespace nlob {

class Box {
public:
    // Bounds of n parameters from the options' vectors (null: none). A bound that is missing
    // or of magnitude DBL_MAX is no bound. False when some lower bound lies above its upper
    // bound (index into *bad).
    bool init(int n, const double* lower, const double* upper, int* bad);

    bool any() const { return any_; }
    double lo(int i) const { return lo_[i]; }
    double hi(int i) const { return hi_[i]; }
    int finiteLower() const;
    int finiteUpper() const;

    // out = x + t d moved into the box, every parameter whose bound the step reaches (up to
    // rounding of t) set exactly on that bound. True when out differs from x.
    bool advance(const double* x, const double* d, double t, double* out) const;
    // Move x into the box; the number of parameters moved.
    int project(double* x) const;
    // True when parameter i is held: at its lower bound with g_i >= 0 or at its upper bound
    // with g_i <= 0.
    bool held(int i, double x, double g) const { return (x <= lo_[i] && g >= 0) || (x >= hi_[i] && g <= 0); }
    // The parameters that are not held at x for the gradient g.
    void freeSet(const double* x, const double* g, std::vector<int>& free) const;
    // Remove from free the parameters at a bound that the direction d (one value per parameter
    // of free, in its order) would move out of the box; true when any was removed.
    bool dropOutward(const double* x, const std::vector<double>& d, std::vector<int>& free) const;
    // Largest t with x + t d inside the box (d in full parameter order); +inf when no bound
    // limits it.
    double maxStep(const double* x, const double* d) const;
    // Parameters at a bound.
    int active(const double* x) const;
    // Largest |g_j| over the parameters that are not held.
    double maxFreeGradient(const double* x, const double* g) const;

private:
    int n_ = 0;
    bool any_ = false;
    std::vector<double> lo_, hi_;
};

}  // namespace nlob
