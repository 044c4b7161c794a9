// The Newton model at the current point, shared by the techniques that work on an exact or
// approximate Hessian: the direction on the parameters not held at a bound, its ridge, and the
// statistics of the gradient criteria.
#pragma once

#include <limits>
#include <vector>

#include "host/ext/zavnlobr/criteria.h"
#include "host/ext/zavnlobr/driver.h"

namespace nlob {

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

// What the techniques on a Hessian share: the Hessian of the current point and of the trial
// point, the gradient of the trial point, the scaling vector and the Newton model.
class HessianTechnique : public Technique {
protected:
    explicit HessianTechnique(Driver& d);
    // f, the gradient and the Hessian (through derivatives()) at the start point.
    bool startWithHessian();
    // The gradient and Hessian at x into g and h: the Hessian callback's.
    virtual bool derivatives(const std::vector<double>& x, std::vector<double>& g, std::vector<double>& h);
    // The derivatives at a trial point into gnew_ and hnew_.
    bool trialDerivatives(const std::vector<double>& x) { return derivatives(x, gnew_, hnew_); }
    // The trial point becomes the current point, its derivatives the current ones.
    void takeTrial(const std::vector<double>& x, double f);
    // The scaling vector from the iteration record's (HESCAL=0), or from the Hessian's diagonal.
    void initScale();
    void rescale();

    std::vector<double> h_, hnew_, gnew_, scale_;
    NewtonModel model_;
};

}  // namespace nlob
