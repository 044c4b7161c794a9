// The nominal fit's objective passes against the BLAS library on the same products, on one
// thread: the gradient pass (-log L and its gradient) and the Hessian pass (with the exact
// Hessian) of KORVA's generalized logit over N x P cached rows of LEVELS target levels, and the
// BLAS calls that form the same products over the same rows: the predictors X B and the
// gradient X' R (dgemm, 4 N P k flops, k = LEVELS - 1), and per pair of response functions the
// Hessian block X' diag(q) X (P (P + 1) N flops per pair, k (k + 1) / 2 pairs) with the intercepts'
// sums X' q (2 N P per pair). The library's time is the best of two ways of forming the blocks:
// dsyrk of each pair's scaled rows, or one dgemm of the rows against every pair's weighted rows
// (twice the flops, counted as the useful ones); the gradient's products the faster of blocks of
// rows and all the rows in one call; the operands are made outside the timing. Each figure is the
// median processor time of RUNS runs.
// Prints one line per pass: "PASS <name> <our seconds> <BLAS seconds> <GFLOP/s ours> <GFLOP/s
// BLAS> <ratio of the rates>".
//   nominal_pass_bench [N] [P] [LEVELS] [RUNS]   (default 300000 30 4 5)
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "fitting/blasone.h"
#include "fitting/mlfit.h"
#include "fitting/mlglogit.h"
#include "fitting/mlrows.h"
#include "numeric/blas.h"

namespace {

double cpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

template <class F>
double median(int runs, F f) {
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
        const double s = cpu();
        f();
        t.push_back(cpu() - s);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t N = argc > 1 ? std::atoll(argv[1]) : 300000;
    const int P = argc > 2 ? std::atoi(argv[2]) : 30;
    const int L = argc > 3 ? std::atoi(argv[3]) : 4;
    const int runs = argc > 4 ? std::atoi(argv[4]) : 5;
    if (N < 1 || P < 1 || L < 2 || runs < 1) {
        std::fprintf(stderr, "usage: nominal_pass_bench [N] [P] [LEVELS] [RUNS]\n");
        return 2;
    }
    const int k = L - 1, pairs = k * (k + 1) / 2;
    ZBLASONE single;
    // Inputs standard normal, the levels drawn from the model at slopes of about 0.1.
    std::mt19937_64 rng(20261218);
    std::normal_distribution<double> norm(0.0, 1.0);
    std::vector<double> x((size_t)N * P), freq((size_t)N, 1.0), b((size_t)k * (P + 1));
    std::vector<int32_t> level((size_t)N), act((size_t)P), resp((size_t)L), lvresp((size_t)L);
    for (double& v : b) v = 0.1 * norm(rng);
    for (double& v : x) v = norm(rng);
    std::uniform_real_distribution<double> unif(0.0, 1.0);
    for (int64_t i = 0; i < N; ++i) {
        std::vector<double> e((size_t)L, 0.0);
        double S = 1.0;
        for (int j = 0; j < k; ++j) {
            double eta = b[(size_t)j];
            for (int c = 0; c < P; ++c) eta += b[(size_t)(1 + c) * k + j] * x[(size_t)i * P + c];
            e[(size_t)j] = std::exp(eta);
            S += e[(size_t)j];
        }
        e[(size_t)k] = 1.0;
        double u = unif(rng) * S, c = 0.0;
        int l = 0;
        for (; l < k && (c += e[(size_t)l]) < u; ++l) {
        }
        level[(size_t)i] = l;
    }
    for (int c = 0; c < P; ++c) act[(size_t)c] = c;
    for (int l = 0; l < L; ++l) resp[(size_t)l] = lvresp[(size_t)l] = l;
    ZMLROWS rows{};
    rows.nobs = rows.cap = N;
    rows.width = rows.cols = P;
    rows.x = x.data();
    rows.level = level.data();
    rows.freq = freq.data();
    ZMLFIT fit{};
    fit.rows = &rows;
    fit.n = k * (P + 1);
    fit.nicpt = k;
    fit.m = P;
    fit.act = act.data();
    fit.threads = 1;
    fit.nfun = k;
    fit.nlev = L;
    fit.ref = k;
    fit.resp = resp.data();
    fit.lvresp = lvresp.data();
    const int n = fit.n;
    std::vector<double> g((size_t)n), h((size_t)n * (n + 1) / 2);
    double f = 0.0;
    volatile double sink = 0.0;
    const double ourGrad = median(runs, [&] {
        zobjglogit(&fit, b.data(), &f, g.data(), nullptr);
        sink = sink + f;
    });
    const double ourHess = median(runs, [&] {
        zobjglogit(&fit, b.data(), &f, g.data(), h.data());
        sink = sink + h[0];
    });
    // The BLAS library on the same products, in blocks of rows as long as the library likes.
    const int nb = 4096;
    std::vector<double> bs((size_t)P * k), eta((size_t)nb * k), r((size_t)nb * k), gs((size_t)P * k);
    for (int c = 0; c < P; ++c)
        for (int j = 0; j < k; ++j) bs[(size_t)c + (size_t)j * P] = b[(size_t)(1 + c) * k + j];
    for (double& v : r) v = 0.01 * norm(rng);
    const double one = 1.0, zero = 0.0;
    const int inc = 1, Pk = P * pairs;
    double blasGrad = median(runs, [&] {
        for (int64_t at = 0; at < N; at += nb) {
            const int m = (int)std::min<int64_t>(nb, N - at);
            const double* a = x.data() + at * P;   // P x m column-major
            dgemm_("T", "N", &m, &k, &P, &one, a, &P, bs.data(), &P, &zero, eta.data(), &m);
            dgemm_("N", "N", &P, &k, &m, &one, a, &P, r.data(), &m, &one, gs.data(), &P);
        }
        sink = sink + gs[0] + eta[0];
    });
    // The same products over all the rows at once (the library's own blocking); the faster way
    // counts.
    {
        std::vector<double> etaAll((size_t)N * k), rAll((size_t)N * k);
        for (double& v : rAll) v = 0.01 * norm(rng);
        const int n32 = (int)N;
        const double whole = median(runs, [&] {
            dgemm_("T", "N", &n32, &k, &P, &one, x.data(), &P, bs.data(), &P, &zero, etaAll.data(), &n32);
            dgemm_("N", "N", &P, &k, &n32, &one, x.data(), &P, rAll.data(), &n32, &one, gs.data(), &P);
            sink = sink + gs[0] + etaAll[0];
        });
        blasGrad = std::min(blasGrad, whole);
    }
    // The Hessian's operands: per block and pair the rows scaled by sqrt q (for dsyrk) and by q
    // (for dgemm, every pair's side by side: m x (P pairs) rows), made outside the timing.
    const int64_t blocks = (N + nb - 1) / nb;
    std::vector<double> q((size_t)nb * pairs), sc((size_t)nb * P * pairs), wq((size_t)nb * P * pairs);
    for (double& v : q) v = 0.25 * unif(rng);
    std::vector<double> hss((size_t)pairs * P * P), hsg((size_t)P * Pk), his((size_t)P * pairs);
    for (int u = 0; u < pairs; ++u)
        for (int i = 0; i < nb; ++i)
            for (int c = 0; c < P; ++c) {
                const double xv = x[(size_t)i * P + c], qv = q[(size_t)u * nb + i];
                sc[(size_t)u * nb * P + (size_t)i * P + c] = std::sqrt(qv) * xv;
                wq[(size_t)i * Pk + (size_t)u * P + c] = qv * xv;
            }
    double syrkTime = 0.0, gemmTime = 0.0;
    {
        // Every block uses the operands of the first (their values do not change the time).
        syrkTime = median(runs, [&] {
            for (int64_t bl = 0; bl < blocks; ++bl) {
                const int m = (int)std::min<int64_t>(nb, N - bl * nb);
                const double* a = x.data() + bl * nb * P;
                for (int u = 0; u < pairs; ++u) {
                    dsyrk_("L", "N", &P, &m, &one, sc.data() + (size_t)u * nb * P, &P, &one, hss.data() + (size_t)u * P * P, &P);
                    dgemv_("N", &P, &m, &one, a, &P, q.data() + (size_t)u * nb, &inc, &one, his.data() + (size_t)u * P, &inc);
                }
            }
            sink = sink + hss[0];
        });
        gemmTime = median(runs, [&] {
            for (int64_t bl = 0; bl < blocks; ++bl) {
                const int m = (int)std::min<int64_t>(nb, N - bl * nb);
                const double* a = x.data() + bl * nb * P;
                dgemm_("N", "T", &P, &Pk, &m, &one, a, &P, wq.data(), &Pk, &one, hsg.data(), &P);
                dgemm_("N", "N", &P, &pairs, &m, &one, a, &P, q.data(), &nb, &one, his.data(), &P);
            }
            sink = sink + hsg[0];
        });
    }
    const double blasHess = std::min(syrkTime, gemmTime) + blasGrad;
    const double gradFlops = 4.0 * (double)N * P * k;
    const double hessFlops = gradFlops + (double)pairs * N * ((double)P * (P + 1) + 2.0 * P);
    auto line = [](const char* name, double ours, double blas, double flops) {
        const double ro = flops / ours * 1e-9, rb = flops / blas * 1e-9;
        std::printf("PASS %s %.4f %.4f %.2f %.2f %.3f\n", name, ours, blas, ro, rb, ro / rb);
    };
    std::printf("ROWS %lld x %d, %d levels (%d pairs); BLAS Hessian by dsyrk %.4f s, by dgemm %.4f s\n", (long long)N, P,
                L, pairs, syrkTime, gemmTime);
    line("gradient", ourGrad, blasGrad, gradFlops);
    line("hessian", ourHess, blasHess, hessFlops);
    return 0;
}
