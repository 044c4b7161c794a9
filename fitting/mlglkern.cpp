#include "fitting/mlglkern.h"

#include <cmath>
#include <cstddef>

namespace {

constexpr int32_t kAhead = 4;   // groups of four rows the predictors' pass asks memory for ahead

// One row's predictors: four partial sums per function over the columns c = l mod 4, added as
// (s0 + s1) + (s2 + s3), then the columns beyond the last four, then the intercept.
[[gnu::always_inline]] inline void predictrow(const double* x, int32_t m, const double* bt, const double* b0, int32_t k,
                                              double* eta) {
    for (int32_t j = 0; j < k; ++j) {
        const double* bj = bt + (size_t)j * m;
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        int32_t c = 0;
        for (; c + 4 <= m; c += 4)
            for (int32_t l = 0; l < 4; ++l) s[l] += bj[c + l] * x[c + l];
        double t = (s[0] + s[1]) + (s[2] + s[3]);
        for (; c < m; ++c) t += bj[c] * x[c];
        eta[j] = t + (b0 ? b0[j] : 0.0);
    }
}

// Four rows at once, each summed exactly as predictrow sums it (the rows' sums are independent
// chains the processor overlaps).
[[gnu::always_inline]] inline void predictbody(const double* a, int32_t lda, int32_t nb, int32_t m, const double* bt,
                                               const double* b0, int32_t k, double* eta) {
    int32_t i = 0;
    for (; i + 4 <= nb; i += 4) {
        const double* x0 = a + (size_t)i * lda;
        const double* x1 = x0 + lda;
        const double* x2 = x1 + lda;
        const double* x3 = x2 + lda;
        double* e = eta + (size_t)i * k;
        // The rows a few groups ahead on their way from memory while these are summed.
        if (i + 4 * kAhead + 4 <= nb)
            for (const char *p = (const char*)(x0 + (size_t)4 * kAhead * lda), *end = (const char*)(x3 + (size_t)4 * kAhead * lda + m);
                 p < end; p += 64)
                __builtin_prefetch(p);
        for (int32_t j = 0; j < k; ++j) {
            const double* bj = bt + (size_t)j * m;
            double s0[4] = {0.0, 0.0, 0.0, 0.0}, s1[4] = {0.0, 0.0, 0.0, 0.0};
            double s2[4] = {0.0, 0.0, 0.0, 0.0}, s3[4] = {0.0, 0.0, 0.0, 0.0};
            int32_t c = 0;
            for (; c + 4 <= m; c += 4)
                for (int32_t l = 0; l < 4; ++l) {
                    const double b = bj[c + l];
                    s0[l] += b * x0[c + l];
                    s1[l] += b * x1[c + l];
                    s2[l] += b * x2[c + l];
                    s3[l] += b * x3[c + l];
                }
            double t0 = (s0[0] + s0[1]) + (s0[2] + s0[3]), t1 = (s1[0] + s1[1]) + (s1[2] + s1[3]);
            double t2 = (s2[0] + s2[1]) + (s2[2] + s2[3]), t3 = (s3[0] + s3[1]) + (s3[2] + s3[3]);
            for (; c < m; ++c) {
                t0 += bj[c] * x0[c];
                t1 += bj[c] * x1[c];
                t2 += bj[c] * x2[c];
                t3 += bj[c] * x3[c];
            }
            const double icpt = b0 ? b0[j] : 0.0;
            e[j] = t0 + icpt;
            e[k + j] = t1 + icpt;
            e[2 * k + j] = t2 + icpt;
            e[3 * k + j] = t3 + icpt;
        }
    }
    for (; i < nb; ++i) predictrow(a + (size_t)i * lda, m, bt, b0, k, eta + (size_t)i * k);
}

// Four rows at once into each function's sums, in row order: the same additions as one row
// after the other.
[[gnu::always_inline]] inline void gradbody(const double* a, int32_t lda, int32_t nb, int32_t m, const double* r,
                                            int32_t k, double* gt) {
    int32_t i = 0;
    for (; i + 4 <= nb; i += 4) {
        const double* x0 = a + (size_t)i * lda;
        const double* x1 = x0 + lda;
        const double* x2 = x1 + lda;
        const double* x3 = x2 + lda;
        const double* ri = r + (size_t)i * k;
        for (int32_t j = 0; j < k; ++j) {
            const double r0 = ri[j], r1 = ri[k + j], r2 = ri[2 * k + j], r3 = ri[3 * k + j];
            double* g = gt + (size_t)j * m;
            for (int32_t c = 0; c < m; ++c) g[c] = (((g[c] + r0 * x0[c]) + r1 * x1[c]) + r2 * x2[c]) + r3 * x3[c];
        }
    }
    for (; i < nb; ++i) {
        const double* x = a + (size_t)i * lda;
        for (int32_t j = 0; j < k; ++j) {
            const double rj = r[(size_t)i * k + j];
            double* g = gt + (size_t)j * m;
            for (int32_t c = 0; c < m; ++c) g[c] += rj * x[c];
        }
    }
}

[[gnu::always_inline]] inline void scalebody(const double* a, int32_t lda, int32_t nb, int32_t m, const double* q,
                                             double* o) {
    for (int32_t i = 0; i < nb; ++i) {
        const double s = std::sqrt(std::fabs(q[i]));
        const double* x = a + (size_t)i * lda;
        double* oi = o + (size_t)i * m;
        for (int32_t c = 0; c < m; ++c) oi[c] = s * x[c];
    }
}

[[gnu::always_inline]] inline void squarebody(const double* __restrict a, int64_t lda, int64_t nb, int32_t m,
                                               const double* __restrict w, double* __restrict out) {
    for (int64_t i = 0; i < nb; ++i) {
        const double wi = w[i];
        const double* x = a + i * lda;
        for (int32_t c = 0; c < m; ++c) out[c] += wi * x[c] * x[c];
    }
}

[[gnu::target("avx2"), gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void predictAvx2(const double* a, int32_t lda, int32_t nb, int32_t m, const double* bt, const double* b0, int32_t k,
                 double* eta) {
    predictbody(a, lda, nb, m, bt, b0, k, eta);
}

[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void predictAny(const double* a, int32_t lda, int32_t nb, int32_t m, const double* bt, const double* b0, int32_t k,
                double* eta) {
    predictbody(a, lda, nb, m, bt, b0, k, eta);
}

[[gnu::target("avx2"), gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void gradAvx2(const double* a, int32_t lda, int32_t nb, int32_t m, const double* r, int32_t k, double* gt) {
    gradbody(a, lda, nb, m, r, k, gt);
}

[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void gradAny(const double* a, int32_t lda, int32_t nb, int32_t m, const double* r, int32_t k, double* gt) {
    gradbody(a, lda, nb, m, r, k, gt);
}

[[gnu::target("avx2"), gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void scaleAvx2(const double* a, int32_t lda, int32_t nb, int32_t m, const double* q, double* o) {
    scalebody(a, lda, nb, m, q, o);
}

[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void scaleAny(const double* a, int32_t lda, int32_t nb, int32_t m, const double* q, double* o) {
    scalebody(a, lda, nb, m, q, o);
}

[[gnu::target("avx2"), gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void squareAvx2(const double* a, int64_t lda, int64_t nb, int32_t m, const double* w, double* out) {
    squarebody(a, lda, nb, m, w, out);
}

[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void squareAny(const double* a, int64_t lda, int64_t nb, int32_t m, const double* w, double* out) {
    squarebody(a, lda, nb, m, w, out);
}

// Whether the processor has AVX2 (asked once, at the first call).
bool avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

}  // namespace

void zglpredict(const double* a, int32_t lda, int32_t nb, int32_t m, const double* bt, const double* b0, int32_t k,
                double* eta) {
    if (avx2())
        predictAvx2(a, lda, nb, m, bt, b0, k, eta);
    else
        predictAny(a, lda, nb, m, bt, b0, k, eta);
}

void zglgradsum(const double* a, int32_t lda, int32_t nb, int32_t m, const double* r, int32_t k, double* gt) {
    if (avx2())
        gradAvx2(a, lda, nb, m, r, k, gt);
    else
        gradAny(a, lda, nb, m, r, k, gt);
}

void zglscalerows(const double* a, int32_t lda, int32_t nb, int32_t m, const double* q, double* o) {
    if (avx2())
        scaleAvx2(a, lda, nb, m, q, o);
    else
        scaleAny(a, lda, nb, m, q, o);
}

void zglsquaresum(const double* a, int64_t lda, int64_t nb, int32_t m, const double* w, double* out) {
    if (avx2())
        squareAvx2(a, lda, nb, m, w, out);
    else
        squareAny(a, lda, nb, m, w, out);
}
