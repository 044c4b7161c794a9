#include "fitting/mlchunk.h"

#include <algorithm>
#include <vector>

#include "fitting/mlrunner.h"

namespace {

// One chunk of a wave, or one share of its merge.
struct Item : ZMLTASK {
    ZMLCHUNKWORK* work;    // the pass
    int32_t slot;          // the sums it fills; a merge: the slots of the wave
    int64_t first;         // its first row; a merge: the share
    int64_t last;          // one past its last row; a merge: the shares
    int32_t rc;            // the sum's result
    bool merge;            // a share of the wave's merge
};

void runItem(ZMLTASK* p) {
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

int32_t zmlchunkpass(ZMLCHUNKWORK* work, int64_t rows, int32_t threads, ZMLRUNNER* runner) {
    const int64_t size = zmlchunkrows(rows);
    const int64_t chunks = (rows + size - 1) / size;
    if (runner) threads = runner->threads();
    const int32_t T = (int32_t)std::clamp<int64_t>(threads, 1, std::max<int64_t>(chunks, 1));
    int32_t rc = 0;
    if (T == 1) {
        for (int64_t c = 0; c < chunks; ++c) {
            rc |= work->sum(0, c * size, std::min(rows, (c + 1) * size));
            work->merge(1, 0, 1);
        }
        return rc != 0 ? 1 : 0;
    }
    ZMLRUNNER own(runner ? 1 : T);
    ZMLRUNNER* run = runner ? runner : &own;
    std::vector<Item> items((size_t)T);
    std::vector<ZMLTASK*> tasks((size_t)T);
    for (int32_t t = 0; t < T; ++t) tasks[(size_t)t] = &items[(size_t)t];
    for (int64_t c0 = 0; c0 < chunks; c0 += T) {
        const int32_t n = (int32_t)std::min<int64_t>(T, chunks - c0);
        for (int32_t t = 0; t < n; ++t) {
            const int64_t c = c0 + t;
            items[(size_t)t].fn = runItem;
            items[(size_t)t].work = work;
            items[(size_t)t].slot = t;
            items[(size_t)t].first = c * size;
            items[(size_t)t].last = std::min(rows, (c + 1) * size);
            items[(size_t)t].rc = 0;
            items[(size_t)t].merge = false;
        }
        run->run(tasks.data(), n);
        for (int32_t t = 0; t < n; ++t) rc |= items[(size_t)t].rc;
        // The wave's sums added, the elements shared among the threads.
        for (int32_t t = 0; t < T; ++t) {
            items[(size_t)t].slot = n;
            items[(size_t)t].first = t;
            items[(size_t)t].last = T;
            items[(size_t)t].merge = true;
        }
        run->run(tasks.data(), T);
    }
    return rc != 0 ? 1 : 0;
}
