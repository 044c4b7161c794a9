// A MORVEN context filled by a test or a benchmark: variables with their fine bins and
// constraints, held in vectors that the context points into.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "binning/morven_cands.h"
#include "binning/morven_ctx.h"

// One variable of a test: its fine bins and its constraints (no defaults are applied).
struct TestVar {
    std::string name;
    std::vector<double> low, high, woe, trend;   // per fine bin
    std::vector<int32_t> G, B;                   // per fine bin
    bool hasparam = true;
    int32_t minBinG = 0, minBinB = 0, minBinTol = 0, maxBinTol = std::numeric_limits<int32_t>::max();
    double minBinWidth = 0, maxBinWidth = std::numeric_limits<double>::infinity();
    int32_t minnumbin = 1, maxnumbin = 0;        // maxnumbin 0 here: the number of fine bins
    double minBinDiff = 0;
    int32_t woetrend = 0;

    int32_t n() const { return (int32_t)G.size(); }
};

// A variable of n fine bins [r, r + 1) with the counts given; the fine weights of evidence are
// those of the counts (with 0.5 added to both counts of a bin missing one), the trend rises.
TestVar makeVar(const std::string& name, const std::vector<int32_t>& G, const std::vector<int32_t>& B);

// The context of the variables: every array points into this object.
class TestCtx {
public:
    explicit TestCtx(const std::vector<TestVar>& vars, double adjust = 0.5);
    TestCtx(const TestCtx&) = delete;
    TestCtx& operator=(const TestCtx&) = delete;
    morVenCtx ctx{};

    // A variable's bins after the binning, as (low, high, woe); read inside the step.
    struct Bin {
        double low, high, woe;
    };
    std::vector<Bin> bins(int v) const;

private:
    std::vector<double> low_, high_, woe_, trend_, minBinWidth_, maxBinWidth_, minBinDiff_, minBinG_, minBinB_,
        minBinTol_, maxBinTol_, minnumbin_, maxnumbin_, faultvalue_;
    std::vector<int64_t> G_, B_;
    std::vector<int32_t> hasparam_, namelen_, rowstart_, nbins_, statuses_, woetrend_, fault_, faultrow_, hidden_;
    std::vector<morVenFraction> fraction_;
    std::vector<char> names_;
    std::vector<double*> binlow_, binhigh_, binwoe_;
};

// Make the module's globals point at the host, and start the host.
void useMorvenHost();

// The candidates and trend signs of variable v of a context, built from the allocator without a
// time limit, as the binning builds them.
struct BuiltCands {
    morVenVarView var{};
    morVenCandSize size{};
    morVenCand cand;
    morVenBlock<int32_t> sign;
};
bool buildCands(const TestCtx& t, int v, ZALLOC* a, BuiltCands* out);
