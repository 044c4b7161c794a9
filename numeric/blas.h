// The BLAS routines the library calls, through the Fortran interface (arguments by address,
// 32-bit integers, column-major matrices).
#pragma once

extern "C" {
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y, const int* incy);
// The position returned counts from 1, and is 0 when n is below 1, so a C caller subtracts 1
// before indexing x.
int idamax_(const int* n, const double* x, const int* incx);
// With beta zero the old contents of c are ignored; otherwise they enter the result.
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc);
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy);
// Only the triangle of c named by uplo is written; the other half must be filled by the caller if
// needed.
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc);
}
