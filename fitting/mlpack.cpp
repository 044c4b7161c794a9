#include "fitting/mlpack.h"

#include <algorithm>
#include <vector>

#include "fitting/mlfit.h"
#include "fitting/mlrows.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"

namespace {

constexpr int64_t kMostBytes = int64_t(256) << 20;

}  // namespace

void zmlpack(ZSTATE* st, ZMLFIT* fit, ZMLFIT* prev) {
    fit->packed = nullptr;
    fit->packedcap = 0;
    const ZMLROWS* r = fit->rows;
    const int32_t m = fit->m;
    bool consecutive = true;
    for (int32_t j = 1; j < m; ++j) consecutive &= fit->act[j] == fit->act[0] + j;
    const int64_t need = r ? r->nobs * m : 0;
    const bool wanted = r && m > 0 && r->spilled == 0 && (int64_t)m * 2 <= r->width && !consecutive &&
                        need * (int64_t)sizeof(double) <= kMostBytes;
    // The previous fit's copy: its columns are read from there (a selection's next model keeps
    // most of them); the copy itself is taken over when it has the room.
    double* old = prev && prev->rows == r ? prev->packed : nullptr;
    const int64_t oldcap = old ? prev->packedcap : 0;
    if (prev) {
        if (prev->packed && prev->packed != old) xmfree(st->bypool, prev->packed, -1, 4);
        prev->packed = nullptr;
        prev->packedcap = 0;
    }
    if (!wanted) {
        if (old) xmfree(st->bypool, old, -1, 4);
        return;
    }
    std::vector<int32_t> at((size_t)m, -1);
    for (int32_t j = 0, q = 0; old && j < m; ++j) {
        while (q < prev->m && prev->act[q] < fit->act[j]) ++q;
        if (q < prev->m && prev->act[q] == fit->act[j]) at[(size_t)j] = q;
    }
    const int32_t pm = old ? prev->m : 0;
    // In place only when no value is written over before it is read: a wider model whose kept
    // columns move up (filled from the last value back), or a narrower one whose kept columns
    // move down (from the first value on); a model that both drops and adds columns may do
    // neither.
    bool up = m > pm, down = m <= pm;
    for (int32_t j = 0; j < m; ++j) {
        if (at[(size_t)j] < 0) continue;
        up &= at[(size_t)j] <= j;
        down &= at[(size_t)j] >= j;
    }
    double* p = old;
    int64_t cap = oldcap;
    if (cap < need || !(up || down)) {
        // Room for the columns of several entries to come.
        cap = std::max(need + need / 2, cap);
        p = static_cast<double*>(xmalloc(st->bypool, (size_t)cap * sizeof(double), 0x3004));
        if (!p) {
            if (old) xmfree(st->bypool, old, -1, 4);
            return;
        }
    }
    auto row = [&](int64_t i, int32_t j) {
        return at[(size_t)j] >= 0 ? old[i * pm + at[(size_t)j]] : r->x[i * r->width + fit->act[j]];
    };
    if (p == old && up) {
        for (int64_t i = r->nobs - 1; i >= 0; --i)
            for (int32_t j = m - 1; j >= 0; --j) p[i * m + j] = row(i, j);
    } else {
        for (int64_t i = 0; i < r->nobs; ++i)
            for (int32_t j = 0; j < m; ++j) p[i * m + j] = row(i, j);
    }
    if (old && p != old) xmfree(st->bypool, old, -1, 4);
    fit->packed = p;
    fit->packedcap = cap;
}
