/*
 * Fills a pass's tables by trying every bin before each bin. plainDpFirst sets position 0, then
 * plainDpCell extends the costs one position at a time. The tables must arrive filled with kInf
 * and -1, since cells that are skipped are not written.
 */
#include "plain_dp.h"

#include <algorithm>

using namespace benchdp;

void plainDpFirst(const Runs& R, const BenchVar& v, bool feasibility, Pass* P) {
    const int n = R.n, lastk = std::max(0, v.minnumbin - 1);   // a last bin's least position
    for (int e = 1; e <= n; ++e)
        if (R.ok[R.at(0, e)] && (e < n || lastk == 0)) P->best[P->cell(0, e, 0)] = feasibility ? 0.0 : R.L[R.at(0, e)];
}

void plainDpCell(const Runs& R, const BenchVar& v, bool feasibility, int trend, const Bins& keep, int s, int e, int k,
                 Pass* P) {
    const int sg = R.sign[s];
    const double W = R.W[R.at(s, e)], L = R.L[R.at(s, e)];
    // The costs of bins (s0, s) at the position before; they must be final before this cell is
    // computed.
    const double* prev = &P->best[P->cell(0, s, k - 1)];
    const double* Wprev = &R.W[R.at(0, s)];
    const bool kept = (int)keep.size() > k && keep[k] == std::make_pair(s, e);
    double top = kInf;
    int arg = -1;
    for (int s0 = 0; s0 < s; ++s0) {
        if (prev[s0] == kInf) continue;
        const double d = W - Wprev[s0];
        double c;
        if (feasibility) {
            // The shortfall: with sg 1, minBinDiff 0.01 and d 0.004 it is 0.006; with sg -1 it is
            // 0.014.
            c = -sg * (d - sg * v.minBinDiff);
            if (!(c > 0)) c = 0;
        } else {
            const bool allowed =
                trend ? sg * (d - sg * v.minBinDiff) > 0 : d - v.minBinDiff > 0 || d + v.minBinDiff < 0;
            if (!allowed && !(kept && keep[k - 1].first == s0)) continue;
            c = L;
        }
        const double val = prev[s0] + c;
        // Strictly less, so the least s0 wins a tie.
        if (val < top) top = val, arg = s0;
    }
    P->best[P->cell(s, e, k)] = top;
    P->from[P->cell(s, e, k)] = arg;
}

void plainDpPass(const Runs& R, const BenchVar& v, bool feasibility, int trend, const Bins& keep, Pass* P) {
    const int n = R.n, K = R.kmax, lastk = std::max(0, v.minnumbin - 1);
    plainDpFirst(R, v, feasibility, P);
    // Rising s finishes all bins ending at s, whose starts are smaller, before any bin starting
    // there reads them.
    for (int s = 1; s < n; ++s)
        for (int e = s + 1; e <= n; ++e) {
            if (!R.ok[R.at(s, e)]) continue;
            for (int k = e == n ? std::max(1, lastk) : 1; k < K; ++k) plainDpCell(R, v, feasibility, trend, keep, s, e, k, P);
        }
}

BenchResult plainDp(const BenchVar& v, double adjust) { return binWith(v, adjust, &plainDpPass); }
