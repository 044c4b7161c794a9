#include "fitting/mlchunk.h"

#include <algorithm>
#include <vector>

#include "fitting/blasone.h"
#include "fitting/poolwrap.h"

namespace {

// One chunk of a wave.
struct Item {
    ZMLCHUNKWORK* work;    // the pass
    int32_t slot;          // the sums it fills
    int64_t first;         // its first row
    int64_t last;          // one past its last row
    int32_t rc;            // the sum's result
};

void runItem(VQPDL*, void* p) {
    auto* it = static_cast<Item*>(p);
    it->rc = it->work->sum(it->slot, it->first, it->last);
}

}  // namespace

int64_t zmlchunkrows(int64_t rows) { return std::clamp<int64_t>((rows + 63) / 64, 128, 8192); }

int32_t zmlchunkpass(ZMLCHUNKWORK* work, int64_t rows, int32_t threads) {
    const int64_t size = zmlchunkrows(rows);
    const int64_t chunks = (rows + size - 1) / size;
    const int32_t T = (int32_t)std::clamp<int64_t>(threads, 1, std::max<int64_t>(chunks, 1));
    int32_t rc = 0;
    if (T == 1) {
        for (int64_t c = 0; c < chunks; ++c) {
            rc |= work->sum(0, c * size, std::min(rows, (c + 1) * size));
            work->merge(0);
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
            items[(size_t)t] = Item{work, t, c * size, std::min(rows, (c + 1) * size), 0};
            zpudleq(&pool, &items[(size_t)t]);
        }
        zpudlwt(&pool);
        for (int32_t t = 0; t < n; ++t) {
            rc |= items[(size_t)t].rc;
            work->merge(t);
        }
    }
    zpudlt(&pool);
    return rc != 0 ? 1 : 0;
}
