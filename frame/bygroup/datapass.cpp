// The training pass of the likelihood models. This build fits the linear model only: a step
// that needs a likelihood fit ends with an ERROR that says so, never with an empty result.
#include <algorithm>

#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"

namespace {

// End the step: the model asked for cannot be fitted by this build.
int notBuilt(ZSTATE* st, const char* what) {
    xlogf("%1z%s cannot be fitted yet: KORVA fits an interval target by least squares "
          "(LINK=IDENTITY).", what);
    st->rc = std::max(st->rc, (int)ZRC_FAIL);
    xsteprc(ZRC_FAIL, 0);   // ends the step
    return ZRC_FAIL;
}

}  // namespace

int zdatapass(ZSTATE* st, int32_t, const char*) {
    return notBuilt(st, st->nominal ? "A nominal target (generalized logit model)"
                             : "A class target (maximum-likelihood model)");
}
