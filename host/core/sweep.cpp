// The sweep of one pivot on a packed lower triangle.
//
// The matrix is the lower triangle of a matrix M that the sweep keeps in Beaton's form: pivot k
// with diagonal d becomes 1/d, the rest of its column M(i,k)/d, the rest of its row -M(k,j)/d,
// and every other element loses M(i,k) M(k,j) / d. Only the lower triangle is stored: M is
// symmetric between pivots of the same status and antisymmetric between a swept and an unswept
// one, so an element above the diagonal is read as its mirror, negated when the two statuses
// differ. The module's threaded sweep performs the same products in the same order, so both
// give the same bits.
#include "host/core/sweep.h"

#include <cmath>
#include <cstddef>

#include "zav/rt_core.h"

namespace zavh {

namespace {

// row[j] -= w1[j] * w2 for j < n: the elements side by side in vector registers, each the same
// product and difference as alone (no fused multiply-add), so the bits do not depend on the
// processor.
[[gnu::always_inline]] inline void lessTimesBody(double* __restrict row, const double* __restrict w1, double w2, int n) {
    for (int j = 0; j < n; ++j) row[j] -= w1[j] * w2;
}

[[gnu::target("avx2"), gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void lessTimesAvx2(double* row, const double* w1, double w2, int n) {
    lessTimesBody(row, w1, w2, n);
}

[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void lessTimesAny(double* row, const double* w1, double w2, int n) {
    lessTimesBody(row, w1, w2, n);
}

void lessTimes(double* row, const double* w1, double w2, int n) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        lessTimesAvx2(row, w1, w2, n);
    else
        lessTimesAny(row, w1, w2, n);
}

}  // namespace

int sweepPivot(double* a, int k, int n, char* status, double* work, double tol) {
    if (!a || !status || !work || k < 0 || k >= n) return ZST_BADARG;
    const size_t rk = (size_t)k * (size_t)(k + 1) / 2;   // start of row k
    const double d = a[rk + (size_t)k];
    // A pivot not above the tolerance (or not a number) is left alone.
    if (tol >= 0.0 ? !(d > tol) : !(std::fabs(d) > -tol)) return 0;
    const bool b = status[k] == '1';
    status[k] = b ? '0' : '1';
    a[rk + (size_t)k] = 1.0 / d;
    double* w1 = work;
    // Row k left of the diagonal: w1 keeps the old values, the row gets -M(k,j)/d.
    for (int j = 0; j < k; ++j) {
        double x = a[rk + (size_t)j];
        w1[j] = x;
        a[rk + (size_t)j] = -x / d;
    }
    w1[k] = 0.0;
    // Column k below the diagonal: w1 keeps M(k,i) (the mirror, signed by the statuses), the
    // column gets M(i,k)/d.
    for (int i = k + 1; i < n; ++i) {
        size_t ik = (size_t)i * (size_t)(i + 1) / 2 + (size_t)k;
        double x = a[ik];
        w1[i] = ((status[i] == '1') == b) ? x : -x;
        a[ik] = x / d;
    }
    // Every other row: M(i,j) -= w1[j] * w2[i], w2[i] = M(i,k)/d as the column now holds it
    // (rows above k read it from row k, mirrored).
    for (int i = 0; i < n; ++i) {
        if (i == k) continue;
        double* row = a + (size_t)i * (size_t)(i + 1) / 2;
        double w2;
        if (i > k) {
            w2 = row[k];
        } else {
            double r = a[rk + (size_t)i];   // -M(k,i)/d
            w2 = ((status[i] == '1') == b) ? -r : r;
        }
        lessTimes(row, w1, w2, i + 1);
    }
    return 1;
}

}  // namespace zavh
