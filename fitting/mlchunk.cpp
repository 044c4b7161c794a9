#include "fitting/mlchunk.h"

#include <algorithm>
#include <vector>

#include "fitting/blasone.h"
#include "fitting/poolwrap.h"

namespace {

// One chunk of a wave, or one share of its merge.
struct Item {
    ZMLCHUNKWORK* work;    // the pass
    int32_t slot;          // the sums it fills; a merge: the slots of the wave
    int64_t first;         // its first row; a merge: the share
    int64_t last;          // one past its last row; a merge: the shares
    int32_t rc;            // the sum's result
    bool merge;            // a share of the wave's merge
};

void runItem(VQPDL*, void* p) {
    auto* it = static_cast<Item*>(p);
    if (it->merge)
        it->work->merge(it->slot, (int32_t)it->first, (int32_t)it->last);
    else
        it->rc = it->work->sum(it->slot, it->first, it->last);
}

}  // namespace

void zmladdshare(std::vector<double>& a, const std::vector<double>& b, int32_t part, int32_t parts) {
    const size_t n = std::min(a.size(), b.size());
    const size_t from = n * (size_t)part / (size_t)parts, to = n * (size_t)(part + 1) / (size_t)parts;
    for (size_t i = from; i < to; ++i) a[i] += b[i];
}

int64_t zmlchunkrows(int64_t rows) { return std::clamp<int64_t>((rows + 63) / 64, 128, 8192); }

int32_t zmlchunkpass(ZMLCHUNKWORK* work, int64_t rows, int32_t threads) {
    const int64_t size = zmlchunkrows(rows);
    const int64_t chunks = (rows + size - 1) / size;
    const int32_t T = (int32_t)std::clamp<int64_t>(threads, 1, std::max<int64_t>(chunks, 1));
    int32_t rc = 0;
    if (T == 1) {
        for (int64_t c = 0; c < chunks; ++c) {
            rc |= work->sum(0, c * size, std::min(rows, (c + 1) * size));
            work->merge(1, 0, 1);
        }
        return rc != 0 ? 1 : 0;
    }
    ZBLASONE blas;
    ZPUDL pool{};
    zpudi(&pool, T, ZPUDI_REPORT, runItem);
    std::vector<Item> items((size_t)T);
    for (int64_t c0 = 0; c0 < chunks; c0 += T) {
        const int32_t n = (int32_t)std::min<int64_t>(T, chunks - c0);
        for (int32_t t = 0; t < n; ++t) {
            const int64_t c = c0 + t;
            items[(size_t)t] = Item{work, t, c * size, std::min(rows, (c + 1) * size), 0, false};
            zpudleq(&pool, &items[(size_t)t]);
        }
        zpudlwt(&pool);
        for (int32_t t = 0; t < n; ++t) rc |= items[(size_t)t].rc;
        // The wave's sums added, the elements shared among the threads.
        for (int32_t t = 0; t < T; ++t) {
            items[(size_t)t] = Item{work, n, t, T, 0, true};
            zpudleq(&pool, &items[(size_t)t]);
        }
        zpudlwt(&pool);
    }
    zpudlt(&pool);
    return rc != 0 ? 1 : 0;
}
