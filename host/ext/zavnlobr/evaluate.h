// Evaluations through the caller's callbacks. Each call writes the point into the iteration
// record, runs the callback inside the host's floating-point shield and checks what it stored:
// a nonzero result, an exception raised through the host's raise routine, or a value that is
// not finite make the point not computable. Values come back in the minimization sense.
#pragma once

#include <vector>

#include "host/ext/zavnlobr/bridge.h"

namespace nlob {

class Evaluator {
public:
    Evaluator(Bridge& b, int sense) : b_(b), sense_(sense) {}

    // f(x) into *f; false when x is not computable.
    bool objective(const double* x, double* f);
    // g(x) into g (n doubles); false when not computable.
    bool gradient(const double* x, double* g);
    // H(x) into h (packed, n(n+1)/2 doubles) and g(x) into g; false when not computable.
    bool hessian(const double* x, double* g, double* h);

    int notComputable() const { return fails_; }   // points found not computable so far

private:
    bool call(NLBCALLBACK cb, const double* x);
    bool finiteCopy(const double* from, double* to, size_t count) const;

    Bridge& b_;
    int sense_;
    int fails_ = 0;
};

}  // namespace nlob
