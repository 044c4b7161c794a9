// Dense linear algebra of the techniques: blocks of packed symmetric matrices, Cholesky
// factorizations (LAPACK dpotrf and dpotrs) with a ridge where the matrix is not positive
// definite, the symmetric eigen decomposition (LAPACK dsyev), and small vector helpers.
//
// Full matrices are m x m, column-major, in std::vector<double>; packed matrices hold the lower
// triangle by rows (element (i, j), j <= i, at i(i+1)/2 + j).
#pragma once

#include <cstddef>
#include <vector>

namespace nlob {

// Packed index of (i, j) for either triangle.
inline size_t packIndex(size_t i, size_t j) { return i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i; }

// The block of the packed n x n matrix h for the parameters idx into the full a (m = idx.size()).
void gatherBlock(const double* h, const std::vector<int>& idx, std::vector<double>& a);

// Factor the full m x m matrix a in place (lower Cholesky factor). True when a is positive
// definite with every squared pivot at least tol times the largest diagonal element.
bool cholesky(std::vector<double>& a, int m, double tol);

// Solve L L' z = b with the factor of cholesky(); b is overwritten by z.
void cholSolve(const std::vector<double>& l, int m, double* b);

// Factor a + ridge diag(d) (d null: the identity) with the smallest ridge of the sequence
// ridge0, then 4 times more from max(ridge0, 1e-10 max(1, max |a_jj|)) on, that makes it positive
// definite; the factor into l, the ridge used into *ridge. False when no ridge below 1e300 did.
bool ridgedCholesky(const std::vector<double>& a, int m, const double* d, double tol, double ridge0,
                    std::vector<double>& l, double* ridge);

// Eigen decomposition of the full symmetric m x m matrix a: a becomes the eigenvectors (columns),
// w the eigenvalues in ascending order. False when LAPACK fails.
bool symEigen(std::vector<double>& a, int m, std::vector<double>& w);

// y = A x for the packed n x n matrix A.
void packedTimes(const double* h, int n, const double* x, double* y);

double dot(const double* a, const double* b, int n);
double norm2(const double* a, int n);
double normInf(const double* a, int n);

}  // namespace nlob
