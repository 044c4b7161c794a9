// Crossproducts of design rows gathered in blocks.
#include "fitting/cpaccum.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fitting/blasbuf.h"
#include "fitting/mlrunner.h"
#include "numeric/fpguard.h"
#include "numeric/missing.h"
#include "numeric/packed.h"
#include "zav/calls.h"

extern "C" {
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc, size_t, size_t);
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, size_t, size_t);
}

namespace {

constexpr int32_t kBlockValues = 32768;   // values of a block: 256 KB, within the second-level cache
constexpr int32_t kSparseOrder = 64;      // smallest order at which sparse rows are added on their own
constexpr int32_t kSparseShare = 8;       // a row is sparse when at most 1/8 of its values are nonzero

// Add the row x with weight w to the lower triangle of the sums pair by pair of its nonzero
// values, when it has few of them: true when it did, false when the row goes to the block.
bool addSparse(ZCPACC* acc, const double* x, double w) {
    const int32_t n = acc->n;
    if (n < kSparseOrder || !acc->nzix) return false;
    const int32_t most = n / kSparseShare;
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i)
        if (x[i] != 0.0) {
            if (m == most) return false;
            acc->nzix[m++] = i;
        }
    for (int32_t b = 0; b < m; ++b) {
        const int32_t j = acc->nzix[b];
        const double wx = w * x[j];
        double* col = acc->full + (int64_t)j * n;
        for (int32_t a = b; a < m; ++a) col[acc->nzix[a]] += x[acc->nzix[a]] * wx;
    }
    return true;
}

// Add the block's rows to the sums.
void flush(ZCPACC* acc) {
    if (acc->rows == 0) return;
    const int n = acc->n, k = acc->rows;
    const double one = 1.0;
    ZBLASBUF buffer;
    if (!buffer.ok()) {   // out of memory on a worker thread: the step ends after the join
        acc->rows = 0;
        return;
    }
    ZFPGUARD guard;
    if (acc->weighted)
        dgemm_("N", "T", &n, &n, &k, &one, acc->block, &n, acc->wblock, &n, &one, acc->full, &n, 1, 1);
    else
        dsyrk_("L", "N", &n, &k, &one, acc->block, &n, &one, acc->full, &n, 1, 1);
    guard.check();
    acc->rows = 0;
    acc->weighted = 0;
    acc->flushed = 1;
}

// The rows still in the block into h, one rank-1 update each.
void addRows(ZCPACC* acc, double* h) {
    const int32_t n = acc->n;
    for (int32_t r = 0; r < acc->rows; ++r) {
        const double* x = acc->block + (int64_t)r * n;
        const double* wx = acc->weighted ? acc->wblock + (int64_t)r * n : x;
        for (int32_t i = 0; i < n; ++i) {
            const double a = wx[i];
            if (a == 0.0) continue;
            double* row = h + (int64_t)i * (i + 1) / 2;
            for (int32_t j = 0; j <= i; ++j) row[j] += a * x[j];
        }
    }
    acc->rows = 0;
    acc->weighted = 0;
}

// Rows [i0, i1) of h plus the sums, tile by tile so that both the column-major sums and the
// packed rows are read in cache; the sums read are cleared.
void addSums(ZCPACC* acc, double* h, int32_t i0, int32_t i1) {
    const int32_t n = acc->n;
    constexpr int32_t kTile = 64;
    for (int32_t j0 = 0; j0 < i1; j0 += kTile) {
        const int32_t j1 = std::min(i1, j0 + kTile);
        for (int32_t t0 = std::max(i0, j0); t0 < i1; t0 += kTile) {
            const int32_t t1 = std::min(i1, t0 + kTile);
            for (int32_t i = t0; i < t1; ++i) {
                double* row = h + (int64_t)i * (i + 1) / 2;
                const int32_t jend = std::min(j1, i + 1);
                for (int32_t j = j0; j < jend; ++j) {
                    // Only sums that were written are cleared: the pages of a large matrix that
                    // no row reached (sparse rows reach few) stay unmapped.
                    double& c = acc->full[i + (int64_t)j * n];
                    if (c != 0.0) {
                        row[j] += c;
                        c = 0.0;
                    }
                }
            }
        }
    }
}

}  // namespace

bool zcpinit(ZCPACC* acc, ZALLOC* a, int32_t n, bool quiet) {
    std::memset(acc, 0, sizeof *acc);
    acc->n = std::max(n, 1);
    acc->cap = std::max(16, kBlockValues / acc->n);
    const size_t blockBytes = sizeof(double) * (size_t)acc->n * (size_t)acc->cap;
    acc->block = static_cast<double*>(xmalloc(a, blockBytes, 0x3006));
    acc->wblock = static_cast<double*>(xmalloc(a, blockBytes, 0x3006));
    acc->full = static_cast<double*>(xmalloc(a, sizeof(double) * (size_t)acc->n * (size_t)acc->n, 0x3006));
    if (acc->n >= kSparseOrder) acc->nzix = static_cast<int32_t*>(xmalloc(a, sizeof(int32_t) * (size_t)acc->n, 0x3006));
    if (!acc->block || !acc->wblock || !acc->full || (acc->n >= kSparseOrder && !acc->nzix)) {
        if (!quiet) xsteprc(ZRC_NOMEM, 0);
        return false;
    }
    return true;
}

int32_t zcpadd(ZCPACC* acc, const double* x, double w) {
    const int32_t n = acc->n;
    for (int32_t i = 0; i < n; ++i)
        if (zishostmissing(x[i])) return 0;
    if (zishostmissing(w) || w == 0.0) return 0;
    if (addSparse(acc, x, w)) return 1;
    double* row = acc->block + (int64_t)acc->rows * n;
    std::memcpy(row, x, sizeof(double) * (size_t)n);
    double* wrow = acc->wblock + (int64_t)acc->rows * n;
    if (w != 1.0 && !acc->weighted) {
        // The first weighted row: the rows before it have weight 1.
        std::memcpy(acc->wblock, acc->block, sizeof(double) * (size_t)n * (size_t)acc->rows);
        acc->weighted = 1;
    }
    if (acc->weighted)
        for (int32_t i = 0; i < n; ++i) wrow[i] = w * x[i];
    if (++acc->rows == acc->cap) flush(acc);
    return 1;
}

void zcpfinish(ZCPACC* acc, double* h) {
    // The rows of the last, partial block go straight into h, one rank-1 update each: fewer
    // than a block's rows cost no more so, and the sums of a thread that saw only sparse rows
    // and a few dense ones never reach the pages of its whole matrix.
    addRows(acc, h);
    addSums(acc, h, 0, acc->n);
}

namespace {

// A thread's part of zcpfinishall: its block's rows into its sums (phase 0), or rows
// [i0, i1) of h plus every thread's sums in thread order (phase 1).
struct FinishTask : ZMLTASK {
    ZCPACC* const* accs;
    int32_t T;
    double* h;
    int32_t phase, t, i0, i1;
};

void finishWork(ZMLTASK* p) {
    auto* k = static_cast<FinishTask*>(p);
    if (k->phase == 0) {
        ZCPACC* acc = k->accs[k->t];
        if (acc->rows > 0 && acc->flushed) flush(acc);
        return;
    }
    for (int32_t t = 0; t < k->T; ++t) addSums(k->accs[t], k->h, k->i0, k->i1);
}

}  // namespace

void zcpfinishall(ZCPACC* const* accs, int32_t T, double* h) {
    if (T <= 1) {
        if (T == 1) zcpfinish(accs[0], h);
        return;
    }
    const int32_t n = accs[0]->n;
    ZMLRUNNER runner(T);
    std::vector<FinishTask> tasks((size_t)T);
    std::vector<ZMLTASK*> list((size_t)T);
    for (int32_t t = 0; t < T; ++t) {
        tasks[(size_t)t].fn = finishWork;
        tasks[(size_t)t].accs = accs;
        tasks[(size_t)t].T = T;
        tasks[(size_t)t].h = h;
        tasks[(size_t)t].phase = 0;
        tasks[(size_t)t].t = t;
        list[(size_t)t] = &tasks[(size_t)t];
    }
    runner.run(list.data(), T);
    // A thread whose sums were never used keeps its few rows out of them.
    for (int32_t t = 0; t < T; ++t) addRows(accs[t], h);
    // The rows of h in T parts of about equal elements.
    const double total = 0.5 * (double)n * (double)(n + 1);
    int32_t at = 0;
    for (int32_t t = 0; t < T; ++t) {
        int32_t end = t + 1 == T ? n : (int32_t)std::ceil((std::sqrt(1.0 + 8.0 * total * (t + 1) / T) - 1.0) / 2.0);
        end = std::clamp(end, at, n);
        tasks[(size_t)t].phase = 1;
        tasks[(size_t)t].i0 = at;
        tasks[(size_t)t].i1 = end;
        at = end;
    }
    runner.run(list.data(), T);
}
