// Vector kernels over BLAS level 1 and plain loops.
#include "numeric/blas_kernels.h"

#include "numeric/blas.h"
#include "numeric/fpguard.h"
#include "numeric/missing.h"

#include <cmath>
#include <cstring>

namespace {

// Longest piece handed to one BLAS call. Multi-threaded BLAS libraries split longer vectors over
// worker threads, whose floating-point status flags the guard of the calling thread cannot see.
constexpr int32_t BLAS_PIECE = 8192;
constexpr int ONE = 1;

}  // namespace

double zddot(const double* x, const double* y, int32_t n) {
    if (n <= 0) return 0.0;
    if (n == 1) return x[0] * y[0];
    if (n == 2) {
        double p0 = x[0] * y[0];
        double p1 = x[1] * y[1];
        return p0 + p1;
    }
    ZFPGUARD guard;
    double sum = 0.0;
    // 20,000 elements go out as 8192, 8192 and 3616. The partial sums are rounded separately, so
    // another piece length can change the last bits of the result.
    for (int32_t k = 0; k < n; k += BLAS_PIECE) {
        int len = n - k < BLAS_PIECE ? n - k : BLAS_PIECE;
        sum += ddot_(&len, x + k, &ONE, y + k, &ONE);
    }
    guard.check();
    return sum;
}

void zdaxpy(double* y, const double* x, int32_t n, double a) {
    // Leaving on a = 0 keeps y untouched even where x holds a NaN or an infinity, which computing
    // a x + y would spread.
    if (n <= 0 || a == 0.0) return;
    if (n <= 2) {
        for (int32_t k = 0; k < n; ++k) y[k] = x[k] * a + y[k];
        return;
    }
    ZFPGUARD guard;
    for (int32_t k = 0; k < n; k += BLAS_PIECE) {
        int len = n - k < BLAS_PIECE ? n - k : BLAS_PIECE;
        daxpy_(&len, &a, x + k, &ONE, y + k, &ONE);
    }
    guard.check();
}

void zuaxpy(double* out, const double* y, const double* x, int32_t n, double a) {
    if (n <= 0) return;
    if (out == y) {
        zdaxpy(out, x, n, a);
        return;
    }
    if (a == 0.0) {
        // memcpy requires ranges that do not overlap; the element loop takes the short or
        // overlapping ones.
        bool apart = out + n <= y || y + n <= out;
        if (n > 12 && apart) {
            std::memcpy(out, y, sizeof(double) * static_cast<size_t>(n));
        } else {
            for (int32_t k = 0; k < n; ++k) out[k] = y[k];
        }
        return;
    }
    for (int32_t k = 0; k < n; ++k) out[k] = x[k] * a + y[k];
}

void zvscale(const double* x, double* y, double a, int32_t n) {
    for (int32_t k = 0; k < n; ++k) y[k] = x[k] * a;
}

void zvscalein(double* y, const double* x, int32_t n, double a) { zvscale(x, y, a, n); }

double zusum(const double* x, int32_t n) {
    double s = 0.0;
    for (int32_t k = 0; k < n; ++k) s += x[k];
    return s;
}

double zvmax(const double* x, int32_t n) {
    if (n < 1) return ZMISSING;
    double v = x[0];
    for (int32_t k = 1; k < n; ++k) {
        // Written as a negation so that a NaN on either side causes a replacement: 3, NaN, 1 gives
        // 1, since the NaN displaces 3 and is then displaced itself.
        if (!(v > x[k])) v = x[k];
    }
    return v;
}

double zumin(const double* x, int32_t n) {
    if (n < 1) return ZMISSING;
    double v = x[0];
    for (int32_t k = 1; k < n; ++k) {
        if (!(v < x[k])) v = x[k];
    }
    return v;
}

int32_t zvargmax(const double* x, int32_t n) {
    // An empty vector gives the same 0 as a maximum in first place, so a caller that cares must
    // test n itself.
    if (n < 1) return 0;
    double v = x[0];
    int32_t pos = 0;
    for (int32_t k = 1; k < n; ++k) {
        if (x[k] > v) {
            v = x[k];
            pos = k;
        }
    }
    return pos;
}

double zdamax(const double* x, int32_t inc, int32_t n) {
    if (n < 1) return 0.0;
    double v = std::fabs(x[0]);
    for (int32_t k = 1; k < n; ++k) {
        // The offset is formed in 64 bits because k times inc can pass the 32-bit range.
        double e = std::fabs(x[static_cast<int64_t>(k) * inc]);
        if (!(v > e)) v = e;
    }
    return v;
}

double zuamax(const double* x, int32_t n) {
    if (n < 1) return 0.0;
    int p = idamax_(&n, x, &ONE);
    return std::fabs(x[p - 1]);
}

double zdnrm2(int32_t n, int32_t inc, const double* x) {
    if (n < 1) return 0.0;
    // Dividing by the largest magnitude before squaring keeps the squares from overflowing: 3 and
    // 4 give scale 4, quotients 0.75 and 1, sum 1.5625, and 4 * 1.25 = 5.
    double scale = inc == 1 ? zuamax(x, n) : zdamax(x, inc, n);
    if (scale == 0.0) return 0.0;
    double s = scale > 1.0 ? std::sqrt(scale) : scale;
    double sum = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        double v = x[static_cast<int64_t>(k) * inc];
        // An element too small to change s is skipped before the division. The second test drops
        // quotients whose squares are lost beside the largest element's own contribution of 1.
        if (s + std::fabs(v) == s) continue;
        double q = v / scale;
        if (q + 1.0 == 1.0) continue;
        sum += q * q;
    }
    return scale * std::sqrt(sum);
}
