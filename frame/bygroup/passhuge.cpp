// The refusal of training values too large to fit.
#include "frame/bygroup/passhuge.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "design/desrec.h"
#include "fitting/fitwork.h"
#include "frame/bygroup/passsums.h"
#include "frame/state/zstate.h"
#include "numeric/packed.h"
#include "zav/calls.h"

namespace {

// The name of a variable (its host descriptor) for the log.
void varname(const ZVARDESC* v, int* len, const char** name) {
    *len = v ? v->namelen : 0;
    *name = v ? v->name : "";
}

}  // namespace

int zpassoverflow(ZSTATE* st, const ZPASSSUMS& sums, int32_t n) {
    const ZDESREC* d = st->desctx.design;
    bool refused = false;
    for (int32_t j = 0; sums.huge && j <= d->ncontv + 1; ++j) {
        const long long count = sums.huge[j];
        if (count == 0) continue;
        int len;
        const char* name;
        const ZDESVAR* freq = st->desctx.freqvar;
        varname(j < d->ncontv    ? d->contv[j].vdesc
                : j == d->ncontv ? ztargetdesc(st)
                                 : (freq ? freq->vdesc : nullptr),
                &len, &name);
        if (count == 1)
            xlogf("%1zVariable %*s has a value too large to use on one observation: its square overflows (absolute "
                  "values above 1.3407807929942596E154 cannot be used). The model is not fitted.",
                  len, name);
        else
            xlogf("%1zVariable %*s has values too large to use on %lli observations: their squares overflow (absolute "
                  "values above 1.3407807929942596E154 cannot be used). The model is not fitted.",
                  len, name, count);
        refused = true;
    }
    if (refused) return 112;
    // Values below the bound whose sums overflow together (many of them, or the product of two in
    // an interaction): a sum of squares that overflowed names its variable or effect. (While the
    // sums of squares are finite the crossproducts are too, by the Cauchy-Schwarz inequality.)
    const double* a = st->cpmat;
    const int64_t tri = zpackidx(n, 0);
    bool any = false;
    for (int64_t q = 0; q < tri && !any; ++q) any = !std::isfinite(a[q]);
    if (!any) return 0;
    const int32_t c = n - 2;   // design columns at positions 1 .. c, the target at n - 1
    std::vector<uint8_t> named((size_t)d->nmeff, 0);
    for (int32_t i = 0; i < n; ++i) {
        if (std::isfinite(a[zpackidx(i, i)])) continue;
        int len = 0;
        const char* name = "";
        std::string what;
        if (i == n - 1) {
            varname(ztargetdesc(st), &len, &name);
            what.assign(name, (size_t)len);
        } else if (i > 0 && i <= c) {
            int32_t e = 0;
            while (e < d->nmeff && !(i - 1 >= d->meff[e].mecol && i - 1 < d->meff[e].mecol + d->meff[e].mencol)) ++e;
            if (e == d->nmeff || named[(size_t)e]) continue;
            named[(size_t)e] = 1;
            what = d->meff[e].mename ? d->meff[e].mename : "";
        } else {
            what = "the frequencies";
        }
        xlogf("%1zThe sum of squares of %s overflows over the %lli observations used: its values are too large to use "
              "together. The model is not fitted.",
              what.c_str(), (long long)sums.used);
        refused = true;
    }
    if (!refused)
        xlogf("%1zThe sums of squares and crossproducts of the training data overflow: the values are too large to "
              "use. The model is not fitted.");
    return 112;
}
