// The read of the BY group's training data behind the leave-one-out criteria of a likelihood
// model of a binary target: every observation with a usable frequency and target level, with its
// design row, or with what its unusable inputs leave of it.
#include <cmath>
#include <vector>

#include "design/desctx.h"
#include "design/desrec.h"
#include "design/desrow.h"
#include "design/readers.h"
#include "frame/select/selstep.h"
#include "frame/state/zstate.h"
#include "numeric/missing.h"
#include "results/lsqfit.h"
#include "results/report.h"
#include "zav/calls.h"

namespace {

using Reader = int32_t (*)(ZDESCTX*, double*, double*, double*);

}  // namespace

bool zxvread(ZSTATE* st, const std::function<bool(const ZXVOBS&)>& visit) {
    auto reader = reinterpret_cast<Reader>(st->rdobs);
    ZDATASRC* src = &st->trainsrc;
    if (!reader || !src->ds || st->targetix < 0) return false;
    ZDESCTX* x = &st->desctx;
    const ZDESREC* d = x->design;
    std::vector<double> row((size_t)d->ncols + 1, 0.0);
    zdesbind(x, src, 0);
    ZIOREC io{};
    io.ds = src->ds;
    xomode(src->ds, ZOM_READ);
    while (xoreadstep(&io)) {
        double y = ZMISSING, w = 1.0, f = 1.0;
        const int32_t status = reader(x, &y, &w, &f);
        if (status & ZOBS_READFAIL) return false;
        if (status & (ZOBS_WEIGHT | ZOBS_TARGET) || std::isnan(w) || std::isnan(f)) continue;
        const int32_t lev = x->levix[st->targetix];
        if (lev < 0 || lev > 1) continue;
        ZXVOBS o{row.data(), lev, f * w, 0, (status & ZOBS_UNUSABLE) != 0};
        if (o.unusable) {
            // The inputs of the model's own effects decide: unusable ones leave no row.
            o.rowmiss = zrowmiss(x, row.data(), st->effstat);
        } else {
            std::fill(row.begin(), row.end(), 0.0);
            for (int32_t e = 0; e < d->nmeff; ++e)
                if (zinmodel(st->effstat, e)) zdeseff(x, e, row.data() + d->meff[e].mecol);
        }
        if (!visit(o)) return false;
    }
    return true;
}
