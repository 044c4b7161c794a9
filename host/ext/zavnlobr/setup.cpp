// nlbSetup and nlbFinish: the problem's records and vectors for the options' n, and the end of
// a run.
#include <algorithm>
#include <new>

#include "host/ext/zavnlobr/bridge.h"
#include "host/ext/zavnlobr/tables.h"

namespace nlob {

// The checks of n, start vector, technique and size come before the first write to the bridge, so
// a problem refused by one of them leaves the records of the run before as they were.
int nlbSetup(ZOPTBR* br) {
    Bridge* b = bridgeOf(br);
    if (!b) return NLB_RC_NOSETUP;
    NLBOPTIONS& o = b->options;
    const int n = o.n;
    if (n < 1) {
        logError("The optimization problem cannot be set up: it has no parameters.");
        return NLB_RC_NOSETUP;
    }
    if (!o.start) {
        logError("The optimization problem cannot be set up: it has no start vector.");
        return NLB_RC_NOSETUP;
    }
    const int tech = techniqueInUse(o.technique, n);
    if (!techniqueOffered(tech)) {
        std::string kw = techniqueKeyword(tech);
        logError("The optimization problem cannot be set up: TECHNIQUE=" + (kw.empty() ? std::to_string(tech) : kw) +
                 " is not a technique of this optimizer.");
        return NLB_RC_TECHNIQUE;
    }
    const size_t len = (size_t)n * ((size_t)n + 1) / 2;
    // The length must fit the int32 field hess.len: n = 65535 gives 2147450880 and passes, n =
    // 65536 gives 2147516416 and is refused.
    if (len > (size_t)INT32_MAX) {
        logError("The optimization problem cannot be set up: " + std::to_string(n) + " parameters are too many.");
        return NLB_RC_NOSETUP;
    }
    try {
        // A warm start keeps the last matrix only when its packed length still fits n; otherwise
        // the storage is zeroed like that of a cold start.
        bool keep = o.warm == 1 && b->hessian.size() == len;
        b->grad.assign((size_t)n, 0.0);
        if (!keep) b->hessian.assign(len, 0.0);
        b->xeval.assign(o.start, o.start + n);
        b->scale.assign((size_t)n, 1.0);
    } catch (const std::bad_alloc&) {
        logError("The optimization problem cannot be set up: not enough memory for " + std::to_string(n) + " parameters.");
        return NLB_RC_NOSETUP;
    }
    b->printer.reset();
    b->problem.n = n;
    b->problem.state = 1;
    b->problem.techval = tech;
    b->problem.update = 0;
    b->values = NLBVALUES{};
    b->values.n = n;
    // The records hold bare pointers into the bridge's vectors, so they are set after the assigns
    // above, which may move the storage. Resizing a vector later would leave them dangling.
    b->values.g = b->grad.data();
    b->values.ctx = o.ctx;
    NLBITER fresh{};
    b->iter = fresh;
    b->iter.x = b->xeval.data();
    b->iter.fcell = &b->iter.fcellval;
    b->iter.scale = b->scale.data();
    b->hess = NLBHESS{};
    b->hess.len = (int32_t)len;
    b->hess.h = b->hessian.data();
    return 0;
}

int nlbFinish(ZOPTBR* br) {
    Bridge* b = bridgeOf(br);
    if (!b) return NLB_RC_NOSETUP;
    b->printer.reset();
    // A problem that was never set up keeps its state.
    if (b->problem.state >= 1) b->problem.state = 3;
    return 0;
}

}  // namespace nlob
