#include "results/mlrowsums.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "design/desctx.h"
#include "fitting/fitwork.h"
#include "fitting/mlchunk.h"
#include "fitting/mlfit.h"
#include "fitting/mlrows.h"
#include "frame/state/zstate.h"
#include "results/mlfitstat.h"
#include "results/mlprobs.h"

namespace {

// One thread's sums and work areas.
struct Slot {
    ZMLSUMS sums;                            // the chunk's sums
    std::unique_ptr<ZMLROWREADER> reader;    // its reader of the cached rows
    std::vector<double> prob, presp, urow;   // the L probabilities, the nfun + 1 softmax values,
                                             //   the design row of the fit (intercept's 1, active values)
};

class RowSums : public ZMLCHUNKWORK {
public:
    RowSums(const ZSTATE* st, const ZMLFIT* fit, int32_t slots, ZMLSUMS* total)
        : st_(st), fit_(fit), L_(st->target->nlev), slots_((size_t)slots), total_(total) {
        for (Slot& s : slots_) {
            s.reader = std::make_unique<ZMLROWREADER>(fit->rows);
            s.prob.assign((size_t)L_, 0.0);
            s.presp.assign((size_t)fit->nfun + 1, 0.0);
            s.urow.assign((size_t)fit->m + 1, 1.0);
        }
    }

    int32_t sum(int32_t slot, int64_t first, int64_t last) override {
        Slot& s = slots_[(size_t)slot];
        s.sums = ZMLSUMS{};
        const ZMLFIT* fit = fit_;
        double* xa = s.urow.data() + 1;
        const double* u = fit->nicpt == 0 ? xa : s.urow.data();
        double* prob = s.prob.data();
        for (int64_t i = first; i < last; ++i) {
            const double* row;
            int32_t lev;
            double f;
            if (!s.reader->row(i, &row, &lev, &f)) return 1;
            if (f == 0 || lev < 0 || lev >= L_) continue;   // no row the prediction pass counts
            for (int32_t j = 0; j < fit->m; ++j) xa[j] = row[fit->act[j]];
            const bool usable = fit->nfun > 0 ? zmlnominalprobs(fit, u, L_, s.presp.data(), prob)
                                              : zmllevelprobs(fit, zmlslopepart(fit, xa), L_, prob);
            if (!usable)
                for (int32_t l = 0; l < L_; ++l) prob[l] = st_->lvlfreq[l] / st_->sumfreq;
            zmlsumadd(s.sums, prob, L_, lev, zmlintolevel(prob, L_), f, 1.0);
        }
        return 0;
    }

    void merge(int32_t slots, int32_t part, int32_t) override {
        if (part != 0) return;   // a handful of sums: share 0 adds them all
        for (int32_t t = 0; t < slots; ++t) zmlsummerge(*total_, slots_[(size_t)t].sums);
    }

private:
    const ZSTATE* st_;
    const ZMLFIT* fit_;
    int32_t L_;
    std::vector<Slot> slots_;
    ZMLSUMS* total_;
};

}  // namespace

bool zmlrowsumsok(const ZSTATE* st, const ZMLFIT* fit) {
    const ZFITWORK* fw = static_cast<const ZFITWORK*>(st->fitwork);
    return fw && fit && fit->rows && fit->rows == fw->mlrows && fw->mllost == 0 && st->target && st->targetix >= 0 &&
           !st->desctx.wgtvar && !st->decision;
}

bool zmlrowsums(const ZSTATE* st, const ZMLFIT* fit, ZMLSUMS* sums) {
    *sums = ZMLSUMS{};
    const int32_t T = std::max(fit->threads, 1);
    RowSums work(st, fit, T, sums);
    return zmlchunkpass(&work, fit->rows->nobs, T) == 0;
}
