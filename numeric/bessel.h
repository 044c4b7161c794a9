// The logarithm of the modified Bessel function of the first kind.
#pragma once

#include <cstdint>

// Bessel record: the caller sets x and nu; the routine fills the rest.
struct ZBESSREC {
    double x;          // argument
    double xh;         // x / 2
    double xh2;        // (x / 2)^2
    double nu;         // order
    double nufrac;     // fractional part of nu
    double result;     // log I_nu(x)
    int32_t nuint;     // integer part of nu
    int32_t method;    // 1 power series, 2 large-argument series, 3 uniform expansion and recurrence, 4 uniform expansion
    int32_t rescaled;  // 1 when running values were rescaled
    int32_t pad0;
};

// log I_nu(x) into rec->result. Returns 0; 1 with the result -DBL_MAX for negative x or nu.
int32_t zlogbesseli(ZBESSREC* rec);
