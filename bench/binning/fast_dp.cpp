#include "fast_dp.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "dp_runs.h"
#include "plain_dp.h"

using namespace benchdp;

namespace {

// The least costs of a run of the bins before: the least cost, the least start that has it, and
// the next higher cost (kInf: none). Adding the same cost to every bin of the run keeps the
// least start the plain programme's choice unless the next higher cost rounds to the same sum.
struct Least {
    double m1 = kInf;
    int at = -1;
    double m2 = kInf;
    void add(double c, int s0) {
        if (c < m1) m2 = m1, m1 = c, at = s0;
        else if (c == m1) at = std::min(at, s0);
        else if (c < m2) m2 = c;
    }
};

// The cells of one first fine bin s: the bins before it sorted by weight of evidence (least start
// first among equals), the summaries of every prefix and suffix of that order at one position,
// and per end e the allowed prefix (its length) and suffix (where it begins).
struct Cells {
    std::vector<int> order;
    std::vector<Least> pre, suf;   // pre[i]: order[0 .. i - 1]; suf[i]: order[i .. s - 1]
    std::vector<int> lo, hi;       // per end e
};

void fastDpPass(const Runs& R, const BenchVar& v, bool feasibility, int trend, const Bins& keep, Pass* P) {
    // The search needs weights of evidence that order: otherwise the plain programme.
    for (int s = 0; s < R.n; ++s)
        for (int e = s + 1; e <= R.n; ++e)
            if (!std::isfinite(R.W[R.at(s, e)])) return plainDpPass(R, v, feasibility, trend, keep, P);
    const int n = R.n, K = R.kmax, lastk = std::max(0, v.minnumbin - 1);
    const double mbd = v.minBinDiff;
    plainDpFirst(R, v, feasibility, P);
    Cells c;
    for (int s = 1; s < n; ++s) {
        const int sg = R.sign[s];
        const double* Wprev = &R.W[R.at(0, s)];
        c.order.resize(s);
        std::iota(c.order.begin(), c.order.end(), 0);
        std::stable_sort(c.order.begin(), c.order.end(), [&](int a, int b) { return Wprev[a] < Wprev[b]; });
        // With d = W - Wprev, which falls as Wprev rises: the joins with d - minBinDiff > 0 (or,
        // costing nothing in the feasibility pass, >= 0) are a prefix of the order, those with
        // d + minBinDiff < 0 (<= 0) a suffix.
        c.lo.assign(n + 1, 0);
        c.hi.assign(n + 1, s);
        for (int e = s + 1; e <= n; ++e) {
            if (!R.ok[R.at(s, e)]) continue;
            const double W = R.W[R.at(s, e)];
            auto firstNot = [&](auto pred) {
                return (int)(std::partition_point(c.order.begin(), c.order.end(), pred) - c.order.begin());
            };
            const bool rising = feasibility || trend ? sg > 0 : true;
            const bool falling = feasibility || trend ? sg < 0 : true;
            if (rising)
                c.lo[e] = feasibility ? firstNot([&](int a) { return !(W - Wprev[a] - mbd < 0); })
                                      : firstNot([&](int a) { return W - Wprev[a] - mbd > 0; });
            if (falling)
                c.hi[e] = feasibility ? firstNot([&](int a) { return W - Wprev[a] + mbd > 0; })
                                      : firstNot([&](int a) { return !(W - Wprev[a] + mbd < 0); });
        }
        c.pre.assign(s + 1, Least{});
        c.suf.assign(s + 1, Least{});
        for (int k = 1; k < K; ++k) {
            const double* prev = &P->best[P->cell(0, s, k - 1)];
            for (int i = 0; i < s; ++i) {
                c.pre[i + 1] = c.pre[i];
                c.pre[i + 1].add(prev[c.order[i]], c.order[i]);
            }
            for (int i = s - 1; i >= 0; --i) {
                c.suf[i] = c.suf[i + 1];
                c.suf[i].add(prev[c.order[i]], c.order[i]);
            }
            for (int e = s + 1; e <= n; ++e) {
                if (!R.ok[R.at(s, e)] || k < (e == n ? std::max(1, lastk) : 1)) continue;
                const Least& a = c.pre[c.lo[e]];
                const Least& b = c.suf[c.hi[e]];
                double& best = P->best[P->cell(s, e, k)];
                int& from = P->from[P->cell(s, e, k)];
                if (feasibility) {
                    // Joins within the trend cost nothing (the least cost there is the least
                    // cost before), and bins nothing. The other joins cost their shortfall c,
                    // which grows along the order away from the joins within the trend: they are
                    // looked at in that order until c alone is above the least sum so far.
                    const Least& z = sg > 0 ? a : b;
                    double top = z.m1;
                    int arg = z.at;
                    const double W = R.W[R.at(s, e)];
                    const int from0 = sg > 0 ? c.lo[e] : c.hi[e] - 1, to0 = sg > 0 ? s : -1, step = sg > 0 ? 1 : -1;
                    for (int i = from0; i != to0; i += step) {
                        const int s0 = c.order[i];
                        const double d = W - Wprev[s0];
                        const double cost = sg > 0 ? -(d - mbd) : d + mbd;
                        if (cost > top) break;
                        if (prev[s0] == kInf) continue;
                        const double val = prev[s0] + cost;
                        if (val < top || (val == top && s0 < arg)) top = val, arg = s0;
                    }
                    best = top, from = top == kInf ? -1 : arg;
                    continue;
                }
                // Every allowed join costs the bin's loss L: the least sum is the least cost
                // before plus L, from the least start among the parts' least costs, unless some
                // part's next cost rounds to the same sum (then every join is looked at).
                const double L = R.L[R.at(s, e)];
                Least kept;
                if ((int)keep.size() > k && keep[k] == std::make_pair(s, e)) {
                    const int s0 = keep[k - 1].first;
                    kept.add(prev[s0], s0);
                }
                double top = kInf;
                int arg = -1;
                bool plain = false;
                const Least* parts[] = {&a, &b, &kept};
                for (const Least* p : parts) {
                    if (p->m1 == kInf) continue;
                    const double val = p->m1 + L;
                    if (val < top || (val == top && p->at < arg)) top = val, arg = p->at;
                }
                for (const Least* p : parts)
                    if (p->m2 != kInf && p->m2 + L == top) plain = true;
                if (plain) plainDpCell(R, v, feasibility, trend, keep, s, e, k, P);
                else best = top, from = arg;
            }
        }
    }
}

}  // namespace

BenchResult fastDp(const BenchVar& v, double adjust) { return binWith(v, adjust, &fastDpPass); }
