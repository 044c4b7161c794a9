#include "fitting/mlpack.h"

#include "fitting/mlfit.h"
#include "fitting/mlrows.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"

namespace {

constexpr int64_t kMostBytes = int64_t(256) << 20;

}  // namespace

void zmlpack(ZSTATE* st, ZMLFIT* fit, ZMLFIT* prev) {
    if (prev && prev->packed) {
        xmfree(st->bypool, prev->packed, -1, 4);
        prev->packed = nullptr;
    }
    fit->packed = nullptr;
    const ZMLROWS* r = fit->rows;
    const int32_t m = fit->m;
    if (!r || m == 0 || r->spilled > 0 || (int64_t)m * 2 > r->width) return;
    bool consecutive = true;
    for (int32_t j = 1; j < m; ++j) consecutive &= fit->act[j] == fit->act[0] + j;
    const int64_t bytes = r->nobs * m * (int64_t)sizeof(double);
    if (consecutive || bytes > kMostBytes || bytes == 0) return;
    auto* p = static_cast<double*>(xmalloc(st->bypool, (size_t)bytes, 0x3004));
    if (!p) return;
    for (int64_t i = 0; i < r->nobs; ++i) {
        const double* x = r->x + i * r->width;
        double* o = p + i * m;
        for (int32_t j = 0; j < m; ++j) o[j] = x[fit->act[j]];
    }
    fit->packed = p;
}
