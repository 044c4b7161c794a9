// Packed lower-triangle matrices.
#include "numeric/packed.h"

#include "numeric/blas_kernels.h"
#include "numeric/missing.h"

#include <cmath>

namespace {
// Start of row i of a packed lower triangle.
inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }
}  // namespace

int64_t zpackidx(int32_t i, int32_t j) {
    // Either triangle gives the same slot: (1, 3) and (3, 1) both map to 3*4/2 + 1 = 7.
    int64_t big = i > j ? i : j;
    int64_t small = i > j ? j : i;
    return rowstart(big) + small;
}

int32_t zsprank1(const double* x, int32_t n, double w, double* h) {
    // The whole vector is scanned before the first write, so a missing value found late cannot
    // leave H half updated.
    for (int32_t i = 0; i < n; ++i) {
        if (zishostmissing(x[i])) return 0;
    }
    if (zishostmissing(w) || w == 0.0) return 0;
    if (n < 1) return 1;
    for (int32_t i = 0; i < n; ++i) {
        if (x[i] == 0.0) continue;
        double* row = h + rowstart(i);
        zuaxpy(row, row, x, i + 1, w * x[i]);
    }
    return 1;
}

void zspquad(const double* a, int32_t n, const double* b, int32_t m, double* out, double* work,
             int32_t accumulate) {
    if (m < 1) return;
    if (m == 1) {
        double total = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            const double* row = a + rowstart(i);
            double s = 0.0;
            for (int32_t j = 0; j < i; ++j) s += b[j] * row[j];
            // The row sum s covers only j < i; adding it twice accounts for the mirrored elements
            // above the diagonal.
            total += b[i] * (row[i] * b[i] + s + s);
        }
        out[0] = accumulate ? out[0] + total : total;
        return;
    }
    for (int32_t k = 0; k < m; ++k) {
        const double* bk = b + static_cast<int64_t>(k) * n;
        for (int32_t i = 0; i < n; ++i) {
            const double* row = a + rowstart(i);
            double s = 0.0;
            for (int32_t j = 0; j < i; ++j) s += row[j] * bk[j];
            // Elements right of the diagonal are read from column i of the later rows, whose
            // spacing grows with j, so each index is computed afresh.
            for (int32_t j = i; j < n; ++j) s += a[rowstart(j) + i] * bk[j];
            work[i] = s;
        }
        // work now holds A b_k; the result is symmetric, so j stops at k.
        for (int32_t j = 0; j <= k; ++j) {
            double v = zddot(work, b + static_cast<int64_t>(j) * n, n);
            double& o = out[rowstart(k) + j];
            o = accumulate ? o + v : v;
        }
    }
}

void zmroot(int32_t k, double* h, double tol) {
    if (k < 0) return;
    double* rowk = h + rowstart(k);
    for (int32_t j = 0; j <= k; ++j) {
        const double* rowj = h + rowstart(j);
        // Ascending j matters: the dot product uses rowk[0..j-1], already overwritten with factor
        // values. Packed {4, 2, 5} becomes {2, 1, 2} after k = 0, then 1.
        double v = rowk[j] - zddot(rowj, rowk, j);
        if (j < k) {
            rowk[j] = rowj[j] == 0.0 ? 0.0 : v / rowj[j];
        } else {
            // A NaN also fails this comparison and yields 0.
            rowk[k] = v > tol ? std::sqrt(v) : 0.0;
        }
    }
}
