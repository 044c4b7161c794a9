// Natural two-way merge sort of an index list.
#include "numeric/sortix.h"

#include <bit>
#include <cstdint>

int32_t zusortix(const double* keys, int32_t n, int32_t* index, int32_t exclude) {
    int32_t c = 0;
    if (exclude) {
        for (int32_t k = 0; k < n; ++k) {
            uint64_t bits = std::bit_cast<uint64_t>(keys[k]);
            if ((bits & 0x7FF0000000000000ull) != 0x7FF0000000000000ull) index[c++] = k;
        }
    } else {
        for (int32_t k = 0; k < n; ++k) index[k] = k;
        c = n;
    }
    if (c <= 1) return c;

    // Algorithm N with 1-based positions 1..2c over index[0..2c-1].
    auto r = [index](int64_t p) -> int32_t& { return index[p - 1]; };
    auto key = [&](int64_t p) { return keys[r(p)]; };
    const int64_t nn = c;
    int s = 0;
    for (;;) {
        int64_t i, j, k, l;
        if (s == 0) {
            i = 1, j = nn, k = nn + 1, l = 2 * nn;
        } else {
            i = nn + 1, j = 2 * nn, k = 1, l = nn;
        }
        int64_t d = 1;
        bool f = true;
        for (;;) {
            // N3: compare K_i and K_j.
            if (key(i) > key(j)) {
                // N8-N11: transmit from the high end while its run goes on, then the low end.
                r(k) = r(j);
                k += d;
                --j;
                if (key(j + 1) <= key(j)) continue;
                do {
                    r(k) = r(i);
                    k += d;
                    ++i;
                } while (key(i - 1) <= key(i));
            } else {
                if (i == j) {
                    r(k) = r(i);
                    break;  // N13
                }
                // N4-N7: transmit from the low end while its run goes on, then the high end.
                r(k) = r(i);
                k += d;
                ++i;
                if (key(i - 1) <= key(i)) continue;
                do {
                    r(k) = r(j);
                    k += d;
                    --j;
                } while (key(j + 1) <= key(j));
            }
            // N12: switch sides.
            f = false;
            d = -d;
            int64_t t = k;
            k = l;
            l = t;
        }
        if (f) break;
        s = 1 - s;
    }
    if (s == 0) {
        for (int64_t p = 1; p <= nn; ++p) r(p) = r(nn + p);
    }
    return c;
}
