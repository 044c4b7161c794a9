// Timings of the numeric library against the C library: zexp against exp, znormcdf against erfc,
// zlogfprob and zchisqsdf (compared with R by compare_r.R), zddot against a plain loop and the raw
// BLAS call. Inputs: 1024 values per routine, the same as compare_r.R uses.
#include "numeric/blas.h"
#include "numeric/blas_kernels.h"
#include "numeric/exp.h"
#include "numeric/gamma_beta.h"
#include "numeric/noncentral.h"
#include "numeric/normal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// The dot products read the first 1000 elements of a grid, so N must not fall below that.
constexpr int N = 1024;

// N evenly spaced values with both ends included: i = N - 1 gives hi. The product is formed in
// double before the division, so no step is lost to whole-number division.
std::vector<double> grid(double lo, double hi) {
    std::vector<double> v(N);
    for (int i = 0; i < N; ++i) v[i] = lo + (hi - lo) * i / (N - 1);
    return v;
}

// The F inputs of compare_r.R: x = 0.1 + 0.02 i, d1 = 1 + i mod 10, d2 = 5 + 3 (i mod 50).
struct FInput {
    double x, d1, d2;
};
// Both degrees of freedom change from one input to the next, so a pass mixes them: i = 57 gives x
// = 1.24, d1 = 8, d2 = 26.
std::vector<FInput> f_inputs() {
    std::vector<FInput> v(N);
    for (int i = 0; i < N; ++i) v[i] = {0.1 + 0.02 * i, 1.0 + i % 10, 5.0 + 3.0 * (i % 50)};
    return v;
}

void BM_zexp(benchmark::State& st) {
    auto x = grid(-50, 50);
    for (auto _ : st)
        for (double v : x) benchmark::DoNotOptimize(zexp(v));
    // One iteration is a pass over all N inputs, so the item rate is calls per second.
    st.SetItemsProcessed(st.iterations() * N);
}
BENCHMARK(BM_zexp);

void BM_libc_exp(benchmark::State& st) {
    auto x = grid(-50, 50);
    for (auto _ : st)
        for (double v : x) benchmark::DoNotOptimize(std::exp(v));
    st.SetItemsProcessed(st.iterations() * N);
}
BENCHMARK(BM_libc_exp);

void BM_znormcdf(benchmark::State& st) {
    auto x = grid(-10, 10);
    for (auto _ : st)
        for (double v : x) benchmark::DoNotOptimize(znormcdf(v));
    st.SetItemsProcessed(st.iterations() * N);
}
BENCHMARK(BM_znormcdf);

// The normal distribution function as erfc(-x / sqrt 2) / 2, on the grid of BM_znormcdf so that
// the rates compare. It gives 0.5 at x = 0.
void BM_libc_erfc_normcdf(benchmark::State& st) {
    auto x = grid(-10, 10);
    for (auto _ : st)
        for (double v : x) benchmark::DoNotOptimize(0.5 * std::erfc(-v * M_SQRT1_2));
    st.SetItemsProcessed(st.iterations() * N);
}
BENCHMARK(BM_libc_erfc_normcdf);

void BM_zlogfprob(benchmark::State& st) {
    auto in = f_inputs();
    for (auto _ : st)
        for (const FInput& f : in) {
            // Results also come back through these pointers; up is kept alive like the return
            // value.
            double lo, up;
            benchmark::DoNotOptimize(zlogfprob(f.x, f.d1, f.d2, 0.0, &lo, &up));
            benchmark::DoNotOptimize(up);
        }
    st.SetItemsProcessed(st.iterations() * N);
}
BENCHMARK(BM_zlogfprob);

void BM_zfsdf(benchmark::State& st) {
    auto in = f_inputs();
    for (auto _ : st)
        for (const FInput& f : in) benchmark::DoNotOptimize(zfsdf(f.x, f.d1, f.d2));
    st.SetItemsProcessed(st.iterations() * N);
}
BENCHMARK(BM_zfsdf);

void BM_zchisqsdf(benchmark::State& st) {
    auto in = f_inputs();
    // The F value times d1 keeps the argument in proportion to the degrees of freedom: i = 57
    // gives 9.92 with 8. d1 is a whole number from 1 to 10, so the cast loses nothing.
    for (auto _ : st)
        for (const FInput& f : in) benchmark::DoNotOptimize(zchisqsdf(f.x * f.d1, static_cast<int32_t>(f.d1)));
    st.SetItemsProcessed(st.iterations() * N);
}
BENCHMARK(BM_zchisqsdf);

// No item count is set in the dot product benchmarks: the time per iteration is that of one
// product of length 1000.
void BM_zddot1000(benchmark::State& st) {
    std::vector<double> x = grid(-1, 1), y = grid(2, 3);
    for (auto _ : st) benchmark::DoNotOptimize(zddot(x.data(), y.data(), 1000));
}
BENCHMARK(BM_zddot1000);

void BM_raw_ddot1000(benchmark::State& st) {
    std::vector<double> x = grid(-1, 1), y = grid(2, 3);
    // The Fortran interface takes its arguments by address, so the length and the stride need
    // variables.
    int n = 1000, one = 1;
    for (auto _ : st) benchmark::DoNotOptimize(ddot_(&n, x.data(), &one, y.data(), &one));
}
BENCHMARK(BM_raw_ddot1000);

void BM_loop_dot1000(benchmark::State& st) {
    std::vector<double> x = grid(-1, 1), y = grid(2, 3);
    for (auto _ : st) {
        double s = 0;
        // Added strictly in order unless the build flags let the compiler reorder floating-point
        // sums, which decides whether it can vectorize this loop.
        for (int k = 0; k < 1000; ++k) s += x[k] * y[k];
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_loop_dot1000);

}  // namespace

BENCHMARK_MAIN();
