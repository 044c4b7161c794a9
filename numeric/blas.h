// The BLAS level-1 routines the library calls, through the Fortran interface (arguments by
// address, 32-bit integers).
#pragma once

extern "C" {
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y, const int* incy);
int idamax_(const int* n, const double* x, const int* incx);
}
