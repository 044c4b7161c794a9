#include "results/mlrowsums.h"

#include <algorithm>
#include <vector>

#include "design/desctx.h"
#include "fitting/blasbuf.h"
#include "fitting/fitwork.h"
#include "fitting/mlblock.h"
#include "fitting/mlchunk.h"
#include "fitting/mlfit.h"
#include "fitting/mlrows.h"
#include "frame/state/zstate.h"
#include "numeric/blas.h"
#include "results/mlfitstat.h"
#include "results/mlprobs.h"

namespace {

// One thread's sums and work areas.
struct Slot {
    ZMLSUMS sums;                                 // the chunk's sums
    std::vector<double> eta, prob, presp, urow;   // a block's slope parts, the L probabilities, the
                                                  //   nfun + 1 softmax values, a nominal fit's design
                                                  //   row (intercept's 1, active values)
};

class RowSums : public ZMLCHUNKWORK {
public:
    RowSums(const ZSTATE* st, const ZMLFIT* fit, int32_t slots, ZMLSUMS* total)
        : st_(st), fit_(fit), L_(st->target->nlev), slots_((size_t)slots), total_(total) {
        for (Slot& s : slots_) {
            s.eta.assign((size_t)ZMLBLOCKS::rowsper(fit->m), 0.0);
            s.prob.assign((size_t)L_, 0.0);
            s.presp.assign((size_t)fit->nfun + 1, 0.0);
            s.urow.assign((size_t)fit->m + 1, 1.0);
        }
    }

    int32_t sum(int32_t slot, int64_t first, int64_t last) override {
        Slot& s = slots_[(size_t)slot];
        s.sums = ZMLSUMS{};
        const ZMLFIT* fit = fit_;
        const int32_t m = fit->m;
        const bool nominal = fit->nfun > 0;
        ZBLASBUF buffer;
        if (!buffer.ok()) return 1;   // out of memory on a worker thread: the step ends after the join
        ZMLBLOCKS blocks(fit->rows, fit->act, m, first, last);
        ZMLBLKVIEW v;
        const double one = 1.0, zero = 0.0;
        const int inc = 1, mi = m;
        double* prob = s.prob.data();
        int64_t done = 0;
        while (blocks.next(&v)) {
            const int nb = v.nb;
            // The slope parts of a cumulative fit's linear predictors, the block at once.
            if (!nominal && m > 0)
                dgemv_("T", &mi, &nb, &one, v.a, &v.lda, fit->est + fit->nicpt, &inc, &zero, s.eta.data(), &inc);
            else if (!nominal)
                std::fill(s.eta.begin(), s.eta.begin() + nb, 0.0);
            for (int32_t i = 0; i < nb; ++i) {
                const int32_t lev = v.level[i];
                const double f = v.freq[i];
                if (f == 0 || lev < 0 || lev >= L_) continue;   // no row the prediction pass counts
                bool usable;
                if (nominal) {
                    // The design row of the fit: the intercept's 1, then the active values.
                    const double* u = s.urow.data() + 1;
                    if (m > 0) std::copy(v.a + (size_t)i * v.lda, v.a + (size_t)i * v.lda + m, s.urow.begin() + 1);
                    if (fit->nicpt) u = s.urow.data();
                    usable = zmlnominalprobs(fit, u, L_, s.presp.data(), prob);
                } else {
                    usable = zmllevelprobs(fit, s.eta[(size_t)i], L_, prob);
                }
                if (!usable)
                    for (int32_t l = 0; l < L_; ++l) prob[l] = st_->lvlfreq[l] / st_->sumfreq;
                zmlsumadd(s.sums, prob, L_, lev, zmlintolevel(prob, L_), f, 1.0);
            }
            done += nb;
        }
        return done == last - first ? 0 : 1;   // short: a row of the overflow store was not read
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
