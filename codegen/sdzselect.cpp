// Selection of several order statistics at once: partition only the parts that hold a requested
// position, finish parts of at most 11 values by insertion.
#include <cmath>

#include "codegen/sdzutil.h"
#include "codegen/stdize.h"
#include "zav/calls.h"

namespace {

constexpr int32_t kSmallSpan = 10;   // parts with hi - lo at most this are insertion-sorted

// The pending parts: bounds, the first and last target of each, and (weighted) the weight of all
// values left of the part.
struct Stacks {
    int32_t* lo = nullptr;
    int32_t* hi = nullptr;
    int32_t* tfirst = nullptr;
    int32_t* tlast = nullptr;
    double* left = nullptr;
    ~Stacks() {
        zsdz::release(lo);
        zsdz::release(hi);
        zsdz::release(tfirst);
        zsdz::release(tlast);
        zsdz::release(left);
    }
};

// Median-of-three partition of x[lo..hi] (weights moved alongside). The pivot ends at its sorted
// place, returned; every value left of it is not greater, every value right of it not smaller.
int32_t partition(double* x, double* w, int32_t lo, int32_t hi) {
    int32_t i, j;
    zsdz::partition3(x, w, lo, hi, &i, &j);
    double pivot = x[lo];
    double wpivot = w ? w[lo] : 0.0;
    // A value equal to the pivot between the two parts becomes the pivot's place.
    if (i - j > 1) ++j;
    x[lo] = x[j];
    x[j] = pivot;
    if (w) {
        w[lo] = w[j];
        w[j] = wpivot;
    }
    return j;
}

}  // namespace

int zsdzqstat(double* x, int32_t m, double total, double* w, const double* targets, int32_t k,
              int32_t weighted, int32_t* out) {
    if (k < 1) return 0;
    if (m <= 1) {
        for (int32_t t = 0; t < k; ++t) out[t] = 0;
        return 0;
    }
    if (weighted && !w) return 2;
    // Push the larger part, go on with the smaller: ceil(log2 m) pending parts always suffice.
    int32_t depth = (int32_t)std::ceil(std::log2((double)m) - ZSDZ_WEPS);
    if (depth < 1) depth = 1;
    Stacks s;
    s.lo = static_cast<int32_t*>(zsdz::allocBytes(sizeof(int32_t) * depth));
    s.hi = static_cast<int32_t*>(zsdz::allocBytes(sizeof(int32_t) * depth));
    s.tfirst = static_cast<int32_t*>(zsdz::allocBytes(sizeof(int32_t) * depth));
    s.tlast = static_cast<int32_t*>(zsdz::allocBytes(sizeof(int32_t) * depth));
    if (!s.lo || !s.hi || !s.tfirst || !s.tlast) {
        xerrset(xerrget() + 20000);
        return 1;
    }
    if (weighted) {
        s.left = zsdz::allocDoubles(depth);
        if (!s.left) {
            xmsgn(zsdz::kMsgSet, 4022);
            return 116;
        }
    }

    int32_t lo = 0, hi = m - 1, tf = 0, tl = k - 1, top = 0;
    double leftsum = 0.0;
    if (!weighted) {
        // A position outside the values cannot be selected: it is taken as the nearest end.
        for (int32_t t = 0; t < k; ++t) out[t] = !(targets[t] >= 0) ? 0 : targets[t] >= m ? m - 1 : (int32_t)targets[t];
    }
    for (;;) {
        if (hi - lo > kSmallSpan) {
            int32_t j = partition(x, weighted ? w : nullptr, lo, hi);
            // Targets of the left part [lo, j]: the first tsplit - tf of them.
            int32_t tsplit = tf;
            double through = leftsum;
            if (weighted) {
                for (int32_t q = lo; q <= j; ++q) through += w[q];
                while (tsplit <= tl && targets[tsplit] + 1.0 <= through) ++tsplit;
            } else {
                while (tsplit <= tl && out[tsplit] <= j) ++tsplit;
            }
            bool hasLeft = tsplit > tf, hasRight = tsplit <= tl;
            struct Part {
                int32_t lo, hi, tf, tl;
                double left;
            };
            Part L{lo, j, tf, tsplit - 1, leftsum}, R{j + 1, hi, tsplit, tl, through};
            if (hasLeft && hasRight) {
                Part big = (L.hi - L.lo >= R.hi - R.lo) ? L : R;
                Part small = (L.hi - L.lo >= R.hi - R.lo) ? R : L;
                if (top >= depth) return 1;   // cannot happen: the stack is sized for m
                s.lo[top] = big.lo;
                s.hi[top] = big.hi;
                s.tfirst[top] = big.tf;
                s.tlast[top] = big.tl;
                if (weighted) s.left[top] = big.left;
                ++top;
                lo = small.lo, hi = small.hi, tf = small.tf, tl = small.tl, leftsum = small.left;
            } else {
                const Part& only = hasLeft ? L : R;
                lo = only.lo, hi = only.hi, tf = only.tf, tl = only.tl, leftsum = only.left;
            }
            continue;
        }
        zuinsortd(x, weighted ? w : nullptr, lo, hi);
        if (weighted) {
            // Walk the part adding weights until the running sum reaches each target + 1; a
            // target the sum misses by rounding falls on the part's last value.
            int32_t q = lo;
            double run = leftsum;
            for (int32_t t = tf; t <= tl; ++t) {
                double want = targets[t] + 1.0;
                for (;;) {
                    run += w[q];
                    if (run >= want || q == hi) break;
                    ++q;
                }
                out[t] = q;
                run -= w[q];
            }
        }
        if (top == 0) break;
        --top;
        lo = s.lo[top], hi = s.hi[top], tf = s.tfirst[top], tl = s.tlast[top];
        if (weighted) leftsum = s.left[top];
    }
    (void)total;
    return 0;
}
