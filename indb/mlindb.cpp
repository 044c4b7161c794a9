// The in-database evaluations of a likelihood fit through the korvapush object of the step.
#include "indb/mlindb.h"

#include <algorithm>
#include <cmath>

#include "frame/state/zstate.h"
#include "indb/zindbset.h"
#include "pushdown/korvapush/korpush.h"
#include "zav/calls.h"

// Evaluates the likelihood by lending the caller's arrays to the push-down object's parameter
// block and calling the slot the mode selects. The value goes to a local first, so *f changes only
// on success. Both paths clear the output pointers, since that local is gone after the return.
int32_t zmlindbeval(ZSTATE* st, const double* x, int32_t mode, double* f, double* g, double* h, double* miss) {
    auto* obj = static_cast<KORPUSHOBJ*>(st->pushobj);
    KORPUSHPARM* parm = obj ? obj->parm : nullptr;
    KORSLOT slot = nullptr;
    if (parm) slot = mode == ZMLINDB_F ? obj->f : mode == ZMLINDB_FG ? obj->fg : obj->fgh;
    double value = 0.0;
    if (slot) {
        parm->x = x;
        parm->f = &value;
        parm->g = mode >= ZMLINDB_FG ? g : nullptr;
        parm->h = mode == ZMLINDB_FGH ? h : nullptr;
    }
    if (!slot || slot(obj) != 0) {
        if (parm) parm->f = parm->g = parm->h = nullptr;
        zindblog(obj, 0);
        xlogf("%1zThe likelihood could not be evaluated in the database: the fit stops.");
        st->rc = std::max(st->rc, (int)ZRC_FAIL);
        xsteprc(ZRC_FAIL, 0);
        return 1;
    }
    parm->f = parm->g = parm->h = nullptr;
    *f = value;
    // With a correct weight of 80 out of 100 the rate is 0.2.
    if (miss) *miss = parm->total != 0.0 ? 1.0 - parm->correct / parm->total : 1.0;
    return 0;
}
