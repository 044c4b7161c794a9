#include "binning/morven_cands.h"

#include <algorithm>
#include <cmath>

namespace {

// Whether a run of g goods and b bads over width passes the bounds; a comparison with a
// missing value rejects nothing.
bool runPasses(const morVenVarView& var, double g, double b, double width) {
    double tol = g + b;
    if (var.minBinB > b || var.minBinG > g || var.minBinTol > tol || tol > var.maxBinTol) return false;
    if (var.minBinWidth > width || width > var.maxBinWidth) return false;
    return true;
}

// Positions of a run from start s to end e: klo .. khi (none when khi < klo). kmax positions.
void runPositions(const morVenVarView& var, int64_t kmax, int32_t s, int32_t e, int64_t* klo, int64_t* khi) {
    const int64_t lastmin = (int64_t)var.minnumbin - 1;   // a run that reaches the end: k >= this
    if (s == 0) {
        *klo = 0;
        *khi = kmax >= 1 ? 0 : -1;
    } else {
        *klo = 1;
        *khi = kmax - 1;
    }
    if (e == var.n && lastmin > *klo) *klo = lastmin;
}

// More candidates than this cannot be held by any machine; counting stops there.
constexpr int64_t kMaxCount = (int64_t)1 << 52;

// Walk the runs that get candidates, in the order start, end: at each start first
// atStart(s) (false stops the walk with MORVEN_TIMEUP), then run(s, e, g, b, klo, khi) for
// each run of s that passes the bounds and has positions klo .. khi (false stops the walk with
// MORVEN_BUILT). g and b are the run's goods and bads.
template <class AtStart, class Run>
int walkRuns(const morVenVarView& var, int64_t kmax, AtStart atStart, Run run) {
    for (int32_t s = 0; s < var.n; ++s) {
        if (!atStart(s)) return MORVEN_TIMEUP;
        if (kmax == 0) continue;
        double g = 0, b = 0;
        for (int32_t e = s + 1; e <= var.n; ++e) {
            g += var.G[e - 1];
            b += var.B[e - 1];
            if (!runPasses(var, g, b, var.high[e - 1] - var.low[s])) continue;
            int64_t klo, khi;
            runPositions(var, kmax, s, e, &klo, &khi);
            if (khi >= klo && !run(s, e, g, b, klo, khi)) return MORVEN_BUILT;
        }
    }
    return MORVEN_BUILT;
}

bool expired(morVenTimer timer) { return timer.expired && timer.expired(timer.arg); }

}  // namespace

morVenVarView morVen_VarView(const morVenCtx* ctx, int v) {
    morVenVarView var{};
    const int32_t r0 = ctx->rowstart[v];
    var.n = ctx->rowstart[v + 1] - r0;
    var.low = ctx->fine.low + r0;
    var.high = ctx->fine.high + r0;
    var.G = ctx->fine.varG + r0;
    var.B = ctx->fine.varB + r0;
    var.w = ctx->fine.woe + r0;
    var.t = ctx->fine.woetrend + r0;
    var.minBinG = ctx->par.minBinG[v];
    var.minBinB = ctx->par.minBinB[v];
    var.minBinTol = ctx->par.minBinTol[v];
    var.maxBinTol = ctx->par.maxBinTol[v];
    var.minBinWidth = ctx->par.minBinWidth[v];
    var.maxBinWidth = ctx->par.maxBinWidth[v];
    // Positions are counted in int32: bounds beyond the fine bins allow what n + 1 allows.
    auto held = [&](double x) { return std::isnan(x) ? 0 : (int32_t)std::clamp(x, 0.0, (double)var.n + 1); };
    var.minnumbin = held(ctx->par.minnumbin[v]);
    var.maxnumbin = held(ctx->par.maxnumbin[v]);
    // A missing least difference sets no bound, as a missing bound of a run does.
    var.minBinDiff = std::isnan(ctx->par.minBinDiff[v]) ? 0.0 : ctx->par.minBinDiff[v];
    var.woetrend = ctx->woetrend[v];
    var.adjust = ctx->adjustfactor;
    double g = 0, b = 0, nn = 0;
    for (int32_t r = 0; r < var.n; ++r) {
        g += var.G[r];
        b += var.B[r];
        nn += (double)(var.G[r] + var.B[r]);
    }
    var.gtot = g;
    var.btot = b;
    var.ntot = nn;
    return var;
}

int morVen_CandSize(const morVenVarView& var, ZALLOC* a, morVenTimer timer, morVenCandSize* size) {
    morVenCandSize& sz = *size;
    sz = morVenCandSize{};
    const int32_t n = var.n;
    sz.n = n;
    sz.kmax = var.maxnumbin < 1 ? 0 : std::min<int64_t>(var.maxnumbin, n);
    if (n <= 0 || sz.kmax == 0) return MORVEN_BUILT;
    // For the arc bound: runs per start, and candidates per end.
    morVenBlock<int64_t> runsAt, candsEndingAt;   // runs per start; candidates with a next bin, per end
    if (!runsAt.allocate(a, (int64_t)n + 1, true) || !candsEndingAt.allocate(a, (int64_t)n + 1, true))
        return MORVEN_NOMEM;
    const int st = walkRuns(
        var, sz.kmax, [&](int32_t) { return !expired(timer); },
        [&](int32_t s, int32_t e, double, double, int64_t klo, int64_t khi) {
            sz.count += khi - klo + 1;
            ++sz.npairs;
            ++runsAt[s];
            // Only a candidate below the last position can have a next bin.
            const int64_t inner = std::min(khi, sz.kmax - 2) - klo + 1;
            if (inner > 0) candsEndingAt[e] += inner;
            return sz.count <= kMaxCount;   // far beyond any memory: the caller refuses it
        });
    if (st != MORVEN_BUILT) return st;
    // Each candidate has at most a source arc, a sink arc and, below the last position, one arc
    // into every run that begins where it ends.
    sz.arcbound = 2.0 * (double)sz.count;
    for (int32_t e = 1; e < n; ++e) sz.arcbound += (double)candsEndingAt[e] * (double)runsAt[e];
    return MORVEN_BUILT;
}

double morVen_GraphBytes(const morVenCandSize& size) {
    const double nodes = (double)size.count + 2;
    // Here, per candidate: start, end, position (4 bytes each), WOE and loss (8 each), two sweep
    // marks, its entry in the lists of the arc build and its place there (16); per run: the run index, its place in
    // the order of the runs and its weight of evidence there (32); per run and fine bin, by
    // position: the rank tables of the arc build (4). In KALDERA: per arc its head (4); per node
    // the cost of the arcs into it, its first arc and first own cost, its distance and
    // predecessor (40).
    return nodes * (12 + 16 + 2 + 16) + (double)size.npairs * 32 +
           ((double)size.npairs + (double)size.n + 1) * (double)std::max<int64_t>(size.kmax, 1) * 4 +
           size.arcbound * 4 + nodes * 40;
}

bool morVenCand::reserve(ZALLOC* a, const morVenCandSize& size) {
    const int64_t K = size.count;
    return start.hold(a, K) && end.hold(a, K) && position.hold(a, K) && woe.hold(a, K) && loss.hold(a, K) &&
           pairoff.hold(a, size.n + 1) && pairend.hold(a, size.npairs) && pairklo.hold(a, size.npairs) &&
           pairfirst.hold(a, size.npairs + 1) && rowCount.hold(a, size.n);
}

int morVen_CandBuild(const morVenVarView& var, const morVenCandSize& size, ZALLOC* a, morVenTimer timer,
                     morVenCand* cand) {
    const int32_t n = var.n;
    const int64_t K = size.count;
    cand->n = n;
    cand->count = K;
    cand->npairs = size.npairs;
    // Every entry is written below.
    if (!cand->reserve(a, size)) return MORVEN_NOMEM;
    double* const rowCount = cand->rowCount.get();
    for (int32_t r = 0; r < n; ++r) rowCount[r] = (double)(var.G[r] + var.B[r]);

    const double ratio = var.btot / var.gtot, ntot = var.ntot;
    int64_t c = 0, p = 0;
    const int st = walkRuns(
        var, size.kmax,
        [&](int32_t s) {
            cand->pairoff[s] = p;
            return !expired(timer);
        },
        [&](int32_t s, int32_t e, double g, double b, int64_t klo, int64_t khi) {
            const double W = morVen_Woe(g, b, ratio, var.adjust);
            // Loss of information: the fine bins' distance from the run's weight, weighted by
            // their share of the observations, summed in row order.
            double loss = 0;
            for (int32_t r = s; r < e; ++r) loss += std::fabs(var.w[r] - W) * rowCount[r] / ntot;

            cand->pairend[p] = e;
            cand->pairklo[p] = (int32_t)klo;
            cand->pairfirst[p] = c;
            ++p;
            for (int64_t k = klo; k <= khi; ++k, ++c) {
                cand->start[c] = s;
                cand->end[c] = e;
                cand->position[c] = (int32_t)k;
                cand->woe[c] = W;
                cand->loss[c] = loss;
            }
            return true;
        });
    if (st != MORVEN_BUILT) return st;
    cand->pairoff[n] = p;
    cand->pairfirst[p] = c;
    return MORVEN_BUILT;
}

bool morVen_TrendSigns(const morVenVarView& var, ZALLOC* a, morVenBlock<int32_t>* sign) {
    if (!sign->hold(a, var.n)) return false;
    if (var.n > 0) (*sign)[0] = 0;
    for (int32_t r = 1; r < var.n; ++r) (*sign)[r] = var.t[r] > var.t[r - 1] ? 1 : -1;
    return true;
}
