// The Newton model at the current point, shared by the techniques that work on an exact or
// approximate Hessian: the direction on the parameters not held at a bound, its ridge, and the
// statistics of the gradient criteria.
#pragma once

#include <limits>
#include <vector>

#include "host/ext/zavnlobr/criteria.h"

namespace nlob {

class Driver;

struct NewtonModel {
    std::vector<int> free;        // parameters not held at a bound
    std::vector<double> a, l;     // their block of the Hessian and its Cholesky factor
    std::vector<double> dir;      // the direction, full parameter order (0 for held ones)
    double ridge = 0;             // ridge that made the block positive definite (+inf: none)
    double gHg = std::numeric_limits<double>::quiet_NaN();   // g'(H + ridge I)^-1 g over free

    // Factor the block of the packed h (minimization sense) at the driver's current point with
    // the smallest ridge from ridge0 on that makes it positive definite, and solve for dir.
    void factor(Driver& d, const std::vector<double>& h, double ridge0);
    // GCONV, FCONV2 and GCONV2 statistics of the current point.
    void measures(const Driver& d, const std::vector<double>& h, Measures& m) const;
    // Reduction the quadratic model predicts for the step s: -(g's + s'Hs / 2).
    static double predicted(const std::vector<double>& g, const std::vector<double>& h, const std::vector<double>& s);
};

}  // namespace nlob
