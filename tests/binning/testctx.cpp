/*
 * Lays the test variables out as the arrays that a morVenCtx points to, and gives tests the steps
 * around it: starting the host, building one variable's candidates and reading its bins. The fine
 * bins of all variables lie end to end, and rowstart tells where each variable begins. The
 * constructor first fills its vectors and only then takes their addresses, because a vector that
 * grows may move its elements.
 */
#include "testctx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "binning/morven_entry.h"
#include "host/core/commands.h"
#include "host/core/vector.h"

TestVar makeVar(const std::string& name, const std::vector<int32_t>& G, const std::vector<int32_t>& B) {
    TestVar v;
    v.name = name;
    v.G = G;
    v.B = B;
    double gt = 0, bt = 0;
    for (size_t r = 0; r < G.size(); ++r) {
        gt += G[r];
        bt += B[r];
    }
    // A second pass, because each weight of evidence needs the totals of all bins. These totals
    // are of the counts as given, without the 0.5 added below.
    for (size_t r = 0; r < G.size(); ++r) {
        v.low.push_back((double)r);
        v.high.push_back((double)r + 1);
        double g = G[r], b = B[r];
        if (g == 0 || b == 0) g += 0.5, b += 0.5;
        v.woe.push_back(std::log((g / b) * (bt / gt)));
        v.trend.push_back((double)r);
    }
    // As many bins as there are fine bins, so the maximum does not restrict the binning.
    v.maxnumbin = v.n();
    return v;
}

TestCtx::TestCtx(const std::vector<TestVar>& vars, double adjust) {
    const size_t nv = vars.size();
    names_.assign(nv * MORVEN_NAMEBUF, 0);
    for (size_t v = 0; v < nv; ++v) {
        const TestVar& t = vars[v];
        // Taken before this variable's counts are appended, so it is the index of its first row.
        // Variables of 5 and 3 fine bins give 0 and 5, and the entry added after the loop gives 8.
        rowstart_.push_back((int32_t)G_.size());
        low_.insert(low_.end(), t.low.begin(), t.low.end());
        high_.insert(high_.end(), t.high.begin(), t.high.end());
        woe_.insert(woe_.end(), t.woe.begin(), t.woe.end());
        trend_.insert(trend_.end(), t.trend.begin(), t.trend.end());
        G_.insert(G_.end(), t.G.begin(), t.G.end());
        B_.insert(B_.end(), t.B.begin(), t.B.end());
        hasparam_.push_back(t.hasparam ? 1 : 0);
        minBinG_.push_back(t.minBinG);
        minBinB_.push_back(t.minBinB);
        minBinTol_.push_back(t.minBinTol);
        maxBinTol_.push_back(t.maxBinTol);
        minBinWidth_.push_back(t.minBinWidth);
        maxBinWidth_.push_back(t.maxBinWidth);
        minnumbin_.push_back(t.minnumbin);
        maxnumbin_.push_back(t.maxnumbin);
        minBinDiff_.push_back(t.minBinDiff);
        woetrend_.push_back(t.woetrend);
        // A name longer than MORVEN_CHARLEN is cut, and namelen_ holds the cut length. The rest of
        // its slot stays zero from the assign above.
        std::memcpy(&names_[v * MORVEN_NAMEBUF], t.name.data(), std::min<size_t>(t.name.size(), MORVEN_CHARLEN));
        namelen_.push_back((int32_t)std::min<size_t>(t.name.size(), MORVEN_CHARLEN));
    }
    // The closing entry lets the rows of any variable v, the last included, be taken as
    // rowstart[v] up to but not including rowstart[v + 1].
    rowstart_.push_back((int32_t)G_.size());
    // From here on come the arrays for results, sized by the number of variables. With nbins 0,
    // bins() returns nothing and does not touch the null bin pointers.
    nbins_.assign(nv, 0);
    statuses_.assign(nv, MORVEN_NOTIME);
    binlow_.assign(nv, nullptr);
    binhigh_.assign(nv, nullptr);
    binwoe_.assign(nv, nullptr);
    fault_.assign(nv, MORVEN_FINE_OK);
    faultrow_.assign(nv, 0);
    faultvalue_.assign(nv, 0);
    hidden_.assign(nv, 0);
    fraction_.assign(nv, morVenFraction{-1, 0, 0.0});

    ctx.nrows = (int32_t)G_.size();
    // No vector may grow after this point, or the context would point at freed memory. For the
    // same reason the class cannot be copied: a copied ctx would still point into the first
    // object.
    ctx.fine = {low_.data(), high_.data(), G_.data(), B_.data(), woe_.data(), trend_.data()};
    ctx.hasparam = hasparam_.data();
    ctx.nvars = (int32_t)nv;
    ctx.par = {minBinG_.data(),     minBinB_.data(),   minBinTol_.data(), maxBinTol_.data(), minBinWidth_.data(),
               maxBinWidth_.data(), minnumbin_.data(), maxnumbin_.data(), minBinDiff_.data()};
    ctx.adjustfactor = adjust;
    // The flat block of characters is seen as rows of MORVEN_NAMEBUF, so name[v] is the slot
    // filled for variable v.
    ctx.name = reinterpret_cast<char(*)[MORVEN_NAMEBUF]>(names_.data());
    ctx.namelen = namelen_.data();
    ctx.rowstart = rowstart_.data();
    ctx.nbins = nbins_.data();
    ctx.binlow = binlow_.data();
    ctx.binhigh = binhigh_.data();
    ctx.binwoe = binwoe_.data();
    ctx.statuses = statuses_.data();
    ctx.woetrend = woetrend_.data();
    ctx.fault = fault_.data();
    ctx.faultrow = faultrow_.data();
    ctx.faultvalue = faultvalue_.data();
    ctx.hidden = hidden_.data();
    ctx.fraction = fraction_.data();
}

// Copies the values out, so the result stays valid after the memory behind the bin pointers is
// gone.
std::vector<TestCtx::Bin> TestCtx::bins(int v) const {
    std::vector<Bin> out;
    for (int m = 0; m < ctx.nbins[v]; ++m) out.push_back({ctx.binlow[v][m], ctx.binhigh[v][m], ctx.binwoe[v][m]});
    return out;
}

void useMorvenHost() {
    // The host is started first, then vkm_main is given its vector.
    zavh::hostInit();
    vkm_main(zavh::hostVector(), nullptr);
}


bool buildCands(const TestCtx& t, int v, ZALLOC* a, BuiltCands* out) {
    out->var = morVen_VarView(&t.ctx, v);
    // The order matters: the size found first is what the candidates are built with. The chain
    // stops at the first call that fails and returns false, leaving the later parts of out
    // unfilled.
    return morVen_CandSize(out->var, a, {nullptr, nullptr}, &out->size) == MORVEN_BUILT &&
           morVen_CandBuild(out->var, out->size, a, {nullptr, nullptr}, &out->cand) == MORVEN_BUILT &&
           morVen_TrendSigns(out->var, a, &out->sign);
}
