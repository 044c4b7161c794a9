// Sorting of doubles with an optional companion array: quicksort with an explicit stack, and
// straight insertion.
#include <utility>

#include "codegen/sdzutil.h"
#include "codegen/stdize.h"

namespace {

constexpr int kStackParts = 32;   // pending parts the quicksort can hold
constexpr int kInsertSpan = 7;    // parts with hi - lo at most this are insertion-sorted

inline void swapBoth(double* x, double* c, int32_t a, int32_t b) {
    std::swap(x[a], x[b]);
    if (c) std::swap(c[a], c[b]);
}

}  // namespace

namespace zsdz {

void partition3(double* x, double* c, int32_t lo, int32_t hi, int32_t* iout, int32_t* jout) {
    swapBoth(x, c, lo + (hi - lo) / 2, lo + 1);
    if (x[lo + 1] > x[hi]) swapBoth(x, c, lo + 1, hi);
    if (x[lo] > x[hi]) swapBoth(x, c, lo, hi);
    if (x[lo + 1] > x[lo]) swapBoth(x, c, lo + 1, lo);
    double pivot = x[lo];
    int32_t i = lo + 1, j = hi;
    for (;;) {
        do ++i; while (x[i] < pivot);
        do --j; while (x[j] > pivot);
        if (j < i) break;
        swapBoth(x, c, i, j);
    }
    *iout = i;
    *jout = j;
}

}  // namespace zsdz

void zuinsortd(double* x, double* c, int32_t lo, int32_t hi) {
    for (int32_t k = lo + 1; k <= hi; ++k) {
        double v = x[k];
        double cv = c ? c[k] : 0.0;
        int32_t i = k - 1;
        while (i >= lo && x[i] > v) {
            x[i + 1] = x[i];
            if (c) c[i + 1] = c[i];
            --i;
        }
        x[i + 1] = v;
        if (c) c[i + 1] = cv;
    }
}

int zusortd(double* x, double* c, int32_t lo, int32_t hi) {
    int32_t stack[2 * kStackParts];
    int top = 0;
    for (;;) {
        if (hi - lo <= kInsertSpan) {
            if (hi > lo) zuinsortd(x, c, lo, hi);
            if (top == 0) return 0;
            hi = stack[--top];
            lo = stack[--top];
            continue;
        }
        int32_t i, j;
        zsdz::partition3(x, c, lo, hi, &i, &j);
        double pivot = x[lo];
        double cpivot = c ? c[lo] : 0.0;
        x[lo] = x[j];
        x[j] = pivot;
        if (c) {
            c[lo] = c[j];
            c[j] = cpivot;
        }
        // The larger part waits on the stack, the smaller one goes on.
        int32_t llo = lo, lhi = j - 1, rlo = i, rhi = hi;
        if (top + 2 > 2 * kStackParts) return 1;
        if (lhi - llo > rhi - rlo) {
            stack[top++] = llo;
            stack[top++] = lhi;
            lo = rlo;
            hi = rhi;
        } else {
            stack[top++] = rlo;
            stack[top++] = rhi;
            lo = llo;
            hi = lhi;
        }
    }
}
