/*
 * Builds and solves the small dense systems behind the steps. A technique gathers a full block
 * from packed storage, factors it with cholesky() or ridgedCholesky(), and hands the factor to
 * cholSolve(), which overwrites the right-hand side. Each LAPACK user holds a BlasCall and checks
 * it before calling. The factorization and the eigen decomposition overwrite their input.
 */
#include "host/ext/zavnlobr/linalg.h"

#include <algorithm>
#include <cmath>

#include "host/core/blasthreads.h"

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info);
}

namespace nlob {

// Works for idx in any order, because packIndex() swaps the pair when needed; both triangles are
// filled.
void gatherBlock(const double* h, const std::vector<int>& idx, std::vector<double>& a) {
    size_t m = idx.size();
    a.resize(m * m);   // every element is written below
    for (size_t c = 0; c < m; ++c)
        for (size_t r = c; r < m; ++r) {
            double v = h[packIndex((size_t)idx[r], (size_t)idx[c])];
            a[c * m + r] = v;
            a[r * m + c] = v;
        }
}

bool cholesky(std::vector<double>& a, int m, double tol) {
    if (m == 0) return true;
    // Taken before dpotrf_ overwrites the diagonal with the factor's.
    double maxdiag = 0;
    for (int j = 0; j < m; ++j) maxdiag = std::max(maxdiag, std::fabs(a[(size_t)j * m + j]));
    int info = 0;
    zavh::BlasCall buffer;
    if (!buffer.ok()) return false;
    dpotrf_("L", &m, a.data(), &m, &info);
    if (info != 0) return false;
    double floor = tol * std::max(maxdiag, 1e-300);
    for (int j = 0; j < m; ++j) {
        double p = a[(size_t)j * m + j];
        // The pivots are square roots, hence p * p. With a largest diagonal of 4 and tol 1e-8 the
        // floor is 4e-8, so p must be at least 2e-4. The negated comparison also rejects NaN.
        if (!(p * p >= floor) || !std::isfinite(p)) return false;
    }
    return true;
}

void cholSolve(const std::vector<double>& l, int m, double* b) {
    if (m == 0) return;
    int one = 1, info = 0;
    zavh::BlasCall buffer;
    if (!buffer.ok()) return;
    dpotrs_("L", &m, &one, l.data(), &m, b, &m, &info);
}

bool ridgedCholesky(const std::vector<double>& a, int m, const double* d, double tol, double ridge0,
                    std::vector<double>& l, double* ridge) {
    double maxdiag = 0;
    for (int j = 0; j < m; ++j) maxdiag = std::max(maxdiag, std::fabs(a[(size_t)j * m + j]));
    double r = std::max(ridge0, 0.0);
    // The first nonzero ridge. With ridge0 0 and a largest diagonal of 100 the tries are 0, 1e-8,
    // 4e-8 and so on; with ridge0 0.5 they are 0.5, 2, 8.
    double base = std::max(r, 1e-10 * std::max(1.0, maxdiag));
    for (int tries = 0; tries < 400 && r < 1e300; ++tries) {
        // Starts from the untouched matrix each time, since a failed factorization has spoiled l;
        // a and l must be different vectors.
        l = a;
        if (r > 0)
            for (int j = 0; j < m; ++j) l[(size_t)j * m + j] += r * (d ? d[j] : 1.0);
        if (cholesky(l, m, tol)) {
            *ridge = r;
            return true;
        }
        r = r < base ? base : r * 4;
    }
    return false;
}

bool symEigen(std::vector<double>& a, int m, std::vector<double>& w) {
    w.assign((size_t)m, 0.0);
    if (m == 0) return true;
    int lwork = -1, info = 0;
    double q = 0;
    zavh::BlasCall buffer;
    if (!buffer.ok()) return false;
    // With lwork at -1 this call only asks for the best workspace size, returned in q; the second
    // call does the decomposition.
    dsyev_("V", "L", &m, a.data(), &m, w.data(), &q, &lwork, &info);
    if (info != 0) return false;
    lwork = std::max(1, (int)q);
    thread_local std::vector<double> work;   // kept: the decomposition runs every iteration
    work.resize((size_t)lwork);
    dsyev_("V", "L", &m, a.data(), &m, w.data(), work.data(), &lwork, &info);
    return info == 0;
}

// Uses each stored off-diagonal element twice, for its row and for its mirror. With h = {2, 1, 3}
// and x = {1, 2}, y becomes {4, 7}. y is cleared first, so it must not overlap x.
void packedTimes(const double* h, int n, const double* x, double* y) {
    for (int i = 0; i < n; ++i) y[i] = 0;
    for (int i = 0; i < n; ++i) {
        const double* row = h + (size_t)i * (i + 1) / 2;
        double s = 0;
        for (int j = 0; j < i; ++j) {
            s += row[j] * x[j];
            y[j] += row[j] * x[i];
        }
        y[i] += s + row[i] * x[i];
    }
}

double dot(const double* a, const double* b, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

double norm2(const double* a, int n) { return std::sqrt(dot(a, a, n)); }

double normInf(const double* a, int n) {
    double m = 0;
    for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(a[i]));
    return m;
}

}  // namespace nlob
