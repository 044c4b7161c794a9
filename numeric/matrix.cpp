// Modified Gram-Schmidt QR and the row-major matrix product.
#include "numeric/matrix.h"

#include "numeric/blas_kernels.h"

namespace {
constexpr double NORM_FLOOR = 1.491668147e-154;   // columns at or below this norm are dependent
constexpr double DEP_TOL = 1.110223024625157e-13;  // relative norm left below which a column is dependent

// Row i of the packed lower triangle follows 1 + 2 + ... + i entries: row 3 starts at 6, and
// rowstart(p) is the whole length.
inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }
}  // namespace

int32_t zmgsqr(int32_t n, int32_t p, const double* a, double* q, double* l) {
    for (int64_t k = 0; k < rowstart(p); ++k) l[k] = 0.0;
    for (int32_t c = 0; c < p; ++c) {
        double s = zdnrm2(n, p, a + c);
        // Scaling to unit length first makes the later dependence test relative to each column's
        // own size.
        if (s > NORM_FLOOR) {
            l[rowstart(c) + c] = s;
            for (int32_t r = 0; r < n; ++r) q[static_cast<int64_t>(r) * p + c] = a[static_cast<int64_t>(r) * p + c] / s;
        } else {
            for (int32_t r = 0; r < n; ++r) q[static_cast<int64_t>(r) * p + c] = 0.0;
        }
    }
    if (p < 1) return 0;
    int32_t dependent = 0;
    for (int32_t k = 0; k < p; ++k) {
        double t = zdnrm2(n, p, q + k);
        // A column zeroed above arrives here with t = 0, so it is counted once, in this loop.
        if (t > DEP_TOL) {
            l[rowstart(k) + k] *= t;
            for (int32_t r = 0; r < n; ++r) q[static_cast<int64_t>(r) * p + k] /= t;
            for (int32_t j = k + 1; j < p; ++j) {
                double delta = 0.0;
                for (int32_t r = 0; r < n; ++r) delta += q[static_cast<int64_t>(r) * p + k] * q[static_cast<int64_t>(r) * p + j];
                // The diagonal of row j still holds column j's original norm, which turns delta
                // back into A's units. For columns (2,0) and (3,4), delta is 0.6 and the entry 0.6
                // * 5 = 3; the remaining 0.8 later makes the diagonal 4.
                l[rowstart(j) + k] = delta * l[rowstart(j) + j];
                for (int32_t r = 0; r < n; ++r) q[static_cast<int64_t>(r) * p + j] -= delta * q[static_cast<int64_t>(r) * p + k];
            }
        } else {
            ++dependent;
            for (int32_t j = k; j < p; ++j) l[rowstart(j) + k] = 0.0;
            for (int32_t r = 0; r < n; ++r) q[static_cast<int64_t>(r) * p + k] = 0.0;
        }
    }
    return dependent;
}

// Entries of out are stored while a and b are still being read, so out must not overlap them.
void zumatmul(double* out, const double* a, const double* b, int32_t n, int32_t k, int32_t m) {
    if (n < 1 || m < 1) return;
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < m; ++c) {
            double s = 0.0;
            for (int32_t t = 0; t < k; ++t) s += a[static_cast<int64_t>(r) * k + t] * b[static_cast<int64_t>(t) * m + c];
            out[static_cast<int64_t>(r) * m + c] = s;
        }
    }
}
