/*
 * Sums, shifts and scales blocks of rows in plain loops, each loop nest written once and inlined
 * into two wrappers, one built for AVX2 and one for the baseline processor. An entry point asks
 * avx2() and calls the matching wrapper, so an edit to a body changes both variants together. In
 * the generalized-logit pass the calls follow one another: predictors, shift by the row's largest,
 * exponentials taken by the caller, softmax, then gradient sums and row scaling. Nothing is kept
 * between calls but the processor flag; all buffers belong to the caller.
 */
#include "fitting/mlglkern.h"

#include <cmath>
#include <cstddef>

namespace {

// With 4, the group starting at row 0 asks for rows 16 to 19, and only when the block has at least
// 20 rows. The value affects timing alone, not results.
constexpr int32_t kAhead = 4;   // groups of four rows the predictors' pass asks memory for ahead

// One row's predictors: four partial sums per function over the columns c = l mod 4, added as
// (s0 + s1) + (s2 + s3), then the columns beyond the last four, then the intercept.
[[gnu::always_inline]] inline void predictrow(const double* x, int32_t m, const double* bt, const double* b0, int32_t k,
                                              double* eta, int32_t ld) {
    // With m = 6, columns 0 to 3 go into s[0] to s[3], and columns 4 and 5 are then added to t one
    // by one. predictbody must keep this same order, or a row's last bits would depend on whether
    // it fell into a group of four or into the remainder.
    for (int32_t j = 0; j < k; ++j) {
        const double* bj = bt + (size_t)j * m;
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        int32_t c = 0;
        for (; c + 4 <= m; c += 4)
            for (int32_t l = 0; l < 4; ++l) s[l] += bj[c + l] * x[c + l];
        double t = (s[0] + s[1]) + (s[2] + s[3]);
        for (; c < m; ++c) t += bj[c] * x[c];
        eta[(size_t)j * ld] = t + (b0 ? b0[j] : 0.0);
    }
}

// Four rows at once, each summed exactly as predictrow sums it (the rows' sums are independent
// chains the processor overlaps).
[[gnu::always_inline]] inline void predictbody(const double* a, int32_t lda, int32_t nb, int32_t m, const double* bt,
                                               const double* b0, int32_t k, double* eta, int32_t ld) {
    // With nb = 10, rows 0 to 7 go through in two groups and rows 8 and 9 through predictrow.
    int32_t i = 0;
    for (; i + 4 <= nb; i += 4) {
        const double* x0 = a + (size_t)i * lda;
        const double* x1 = x0 + lda;
        const double* x2 = x1 + lda;
        const double* x3 = x2 + lda;
        double* e = eta + i;
        // The rows a few groups ahead on their way from memory while these are summed.
        if (i + 4 * kAhead + 4 <= nb)
            for (const char *p = (const char*)(x0 + (size_t)4 * kAhead * lda), *end = (const char*)(x3 + (size_t)4 * kAhead * lda + m);
                 p < end; p += 64)
                __builtin_prefetch(p);
        for (int32_t j = 0; j < k; ++j) {
            const double* bj = bt + (size_t)j * m;
            // One set of four partial sums per row: the inner loop's four lanes fit one AVX2
            // register, and no lane mixes rows.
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
            // e already points at row i, so ej[0] to ej[3] are rows i to i + 3 of function j.
            double* ej = e + (size_t)j * ld;
            ej[0] = t0 + icpt;
            ej[1] = t1 + icpt;
            ej[2] = t2 + icpt;
            ej[3] = t3 + icpt;
        }
    }
    for (; i < nb; ++i) predictrow(a + (size_t)i * lda, m, bt, b0, k, eta + i, ld);
}

// Four rows at once into each function's sums, in row order: the same additions as one row
// after the other.
[[gnu::always_inline]] inline void gradbody(const double* a, int32_t lda, int32_t nb, int32_t m, const double* r,
                                            int32_t ldr, int32_t k, double* gt) {
    // gt is added to, not cleared, so a caller can carry it from block to block; it must be zeroed
    // before the first.
    int32_t i = 0;
    for (; i + 4 <= nb; i += 4) {
        const double* x0 = a + (size_t)i * lda;
        const double* x1 = x0 + lda;
        const double* x2 = x1 + lda;
        const double* x3 = x2 + lda;
        for (int32_t j = 0; j < k; ++j) {
            const double* rj = r + (size_t)j * ldr + i;
            const double r0 = rj[0], r1 = rj[1], r2 = rj[2], r3 = rj[3];
            double* g = gt + (size_t)j * m;
            // The parentheses add the four rows strictly in order, which gives the same rounding
            // as the one-row loop below while g[c] is loaded and stored once per group. Regrouping
            // them would change the bits.
            for (int32_t c = 0; c < m; ++c) g[c] = (((g[c] + r0 * x0[c]) + r1 * x1[c]) + r2 * x2[c]) + r3 * x3[c];
        }
    }
    for (; i < nb; ++i) {
        const double* x = a + (size_t)i * lda;
        for (int32_t j = 0; j < k; ++j) {
            const double rj = r[(size_t)j * ldr + i];
            double* g = gt + (size_t)j * m;
            for (int32_t c = 0; c < m; ++c) g[c] += rj * x[c];
        }
    }
}

// Starting top at 0 counts the reference's predictor, so no finite row gets an argument above 0
// and its exponentials cannot overflow. Predictors 2 and -1 give top 2 and arguments 0, -3 and,
// for the reference, -2. A NaN predictor fails the comparison and leaves top alone, but its own
// argument stays NaN. arg needs room for k + 1 columns, and the buffers must not overlap.
[[gnu::always_inline]] inline void shiftbody(const double* __restrict eta, int32_t nb, int32_t k, double* __restrict arg,
                                             double* __restrict top) {
    for (int32_t i = 0; i < nb; ++i) top[i] = 0.0;
    for (int32_t j = 0; j < k; ++j) {
        const double* e = eta + (size_t)j * nb;
        for (int32_t i = 0; i < nb; ++i) top[i] = e[i] > top[i] ? e[i] : top[i];
    }
    for (int32_t j = 0; j < k; ++j) {
        const double* e = eta + (size_t)j * nb;
        double* o = arg + (size_t)j * nb;
        for (int32_t i = 0; i < nb; ++i) o[i] = e[i] - top[i];
    }
    double* o = arg + (size_t)k * nb;
    for (int32_t i = 0; i < nb; ++i) o[i] = 0.0 - top[i];
}

// Arguments 0, -3 and -2 arrive as about 1, 0.0498 and 0.1353: s is 1.1851, inv 0.8438, and the
// probabilities are 0.8438, 0.0420 and 0.1142. Each row costs one division, the rest being
// products. s is left as the plain sum because the caller still takes its logarithm.
[[gnu::always_inline]] inline void softmaxbody(double* __restrict ex, int32_t nb, int32_t k1, double* __restrict s,
                                               double* __restrict inv) {
    for (int32_t i = 0; i < nb; ++i) s[i] = 0.0;
    for (int32_t j = 0; j < k1; ++j) {
        const double* e = ex + (size_t)j * nb;
        for (int32_t i = 0; i < nb; ++i) s[i] += e[i];
    }
    for (int32_t i = 0; i < nb; ++i) inv[i] = 1.0 / s[i];
    for (int32_t j = 0; j < k1; ++j) {
        double* e = ex + (size_t)j * nb;
        for (int32_t i = 0; i < nb; ++i) e[i] *= inv[i];
    }
}

// The root drops the sign of q, so the caller has to put it back in the rank update, which works
// only if all weights of one call share a sign. A weight of -0.25 scales the row by 0.5, and
// subtracting the crossproduct then yields -0.25 x x'. The output rows are packed m apart,
// whatever lda is.
[[gnu::always_inline]] inline void scalebody(const double* a, int32_t lda, int32_t nb, int32_t m, const double* q,
                                             double* o) {
    for (int32_t i = 0; i < nb; ++i) {
        const double s = std::sqrt(std::fabs(q[i]));
        const double* x = a + (size_t)i * lda;
        double* oi = o + (size_t)i * m;
        for (int32_t c = 0; c < m; ++c) oi[c] = s * x[c];
    }
}

// The product is taken as (w x) x: a weight of 2 and a value of 3 add 18. out is added to, so the
// caller clears it first.
[[gnu::always_inline]] inline void squarebody(const double* __restrict a, int64_t lda, int64_t nb, int32_t m,
                                               const double* __restrict w, double* __restrict out) {
    for (int64_t i = 0; i < nb; ++i) {
        const double wi = w[i];
        const double* x = a + i * lda;
        for (int32_t c = 0; c < m; ++c) out[c] += wi * x[c] * x[c];
    }
}

// The body has to be inlined here to be compiled with this wrapper's target and options. Switching
// off contraction keeps a product and a sum as two roundings even where the compiler could fuse
// them.
[[gnu::target("avx2"), gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void predictAvx2(const double* a, int32_t lda, int32_t nb, int32_t m, const double* bt, const double* b0, int32_t k,
                 double* eta, int32_t ld) {
    predictbody(a, lda, nb, m, bt, b0, k, eta, ld);
}

[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void predictAny(const double* a, int32_t lda, int32_t nb, int32_t m, const double* bt, const double* b0, int32_t k,
                double* eta, int32_t ld) {
    predictbody(a, lda, nb, m, bt, b0, k, eta, ld);
}

[[gnu::target("avx2"), gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void gradAvx2(const double* a, int32_t lda, int32_t nb, int32_t m, const double* r, int32_t ldr, int32_t k, double* gt) {
    gradbody(a, lda, nb, m, r, ldr, k, gt);
}

[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void gradAny(const double* a, int32_t lda, int32_t nb, int32_t m, const double* r, int32_t ldr, int32_t k, double* gt) {
    gradbody(a, lda, nb, m, r, ldr, k, gt);
}

[[gnu::target("avx2"), gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void shiftAvx2(const double* eta, int32_t nb, int32_t k, double* arg, double* top) {
    shiftbody(eta, nb, k, arg, top);
}

[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void shiftAny(const double* eta, int32_t nb, int32_t k, double* arg, double* top) {
    shiftbody(eta, nb, k, arg, top);
}

[[gnu::target("avx2"), gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void softmaxAvx2(double* ex, int32_t nb, int32_t k1, double* s, double* inv) {
    softmaxbody(ex, nb, k1, s, inv);
}

[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=off")]]
void softmaxAny(double* ex, int32_t nb, int32_t k1, double* s, double* inv) {
    softmaxbody(ex, nb, k1, s, inv);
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
    // The initialization of a local static is thread-safe, so worker threads may make the first
    // call at the same time.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

}  // namespace

// eta is overwritten. Pass ld = nb when the result goes on to zglshiftcols, which assumes columns
// exactly nb apart.
void zglpredict(const double* a, int32_t lda, int32_t nb, int32_t m, const double* bt, const double* b0, int32_t k,
                double* eta, int32_t ld) {
    if (avx2())
        predictAvx2(a, lda, nb, m, bt, b0, k, eta, ld);
    else
        predictAny(a, lda, nb, m, bt, b0, k, eta, ld);
}

void zglgradsum(const double* a, int32_t lda, int32_t nb, int32_t m, const double* r, int32_t ldr, int32_t k, double* gt) {
    if (avx2())
        gradAvx2(a, lda, nb, m, r, ldr, k, gt);
    else
        gradAny(a, lda, nb, m, r, ldr, k, gt);
}

void zglshiftcols(const double* eta, int32_t nb, int32_t k, double* arg, double* top) {
    if (avx2())
        shiftAvx2(eta, nb, k, arg, top);
    else
        shiftAny(eta, nb, k, arg, top);
}

// k1 counts the reference too, so it is k + 1 after zglshiftcols.
void zglsoftmaxcols(double* ex, int32_t nb, int32_t k1, double* s, double* inv) {
    if (avx2())
        softmaxAvx2(ex, nb, k1, s, inv);
    else
        softmaxAny(ex, nb, k1, s, inv);
}

// The logit pass calls this with the row frequencies when all slopes are 0, and otherwise with one
// pair's Hessian weights at a time.
void zglscalerows(const double* a, int32_t lda, int32_t nb, int32_t m, const double* q, double* o) {
    if (avx2())
        scaleAvx2(a, lda, nb, m, q, o);
    else
        scaleAny(a, lda, nb, m, q, o);
}

// With nb = 0, out stays as it was.
void zglsquaresum(const double* a, int64_t lda, int64_t nb, int32_t m, const double* w, double* out) {
    if (avx2())
        squareAvx2(a, lda, nb, m, w, out);
    else
        squareAny(a, lda, nb, m, w, out);
}
