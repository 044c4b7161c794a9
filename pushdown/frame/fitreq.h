// The in-database fit request: what the procedure hands the push-down driver (zindbprep) before
// each fit pushed into the database. This is the one declaration of its layout; the
// least-squares fit and the optimizer's likelihood fit both fill it zeroed.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZINDBFIT {
    uint8_t lsq;              // 0: 1 before a least-squares fit, 0 before a likelihood fit
    uint8_t pad1_[7];
    double* objective;        // 8: the objective-value cell (likelihood fit; null otherwise)
    double* parms;            // 16: the parameter vector
    double* gradient;         // 24: the gradient (likelihood fit; null otherwise)
    double* matrix;           // 32: the packed Hessian (likelihood fit, may be null) or the packed
                              //     crossproducts (least-squares fit)
    int64_t nparms;           // 40: the length of parms and gradient (0: the database's count)
    uint8_t reserved_[48];    // 48: zero
};
static_assert(offsetof(ZINDBFIT, objective) == 8 && offsetof(ZINDBFIT, parms) == 16);
static_assert(offsetof(ZINDBFIT, gradient) == 24 && offsetof(ZINDBFIT, matrix) == 32);
static_assert(offsetof(ZINDBFIT, nparms) == 40 && sizeof(ZINDBFIT) == 96);
