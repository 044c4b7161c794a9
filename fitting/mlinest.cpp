// The start values of a likelihood fit from INEST=: the last PARMS row of the BY group.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fitting/fitwork.h"
#include "fitting/mlfit.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"

int32_t zmlinest(ZSTATE* st, ZMLFIT* fit) {
    auto* in = static_cast<ZINEST*>(st->inest);
    if (!in || !in->get || !in->values || !in->ds) return 0;
    const int32_t k = std::max(st->nparm, 1), np = k + st->nresp;
    // The rows of the training data's BY group.
    if (const int r = xoreqnew(st->train, in->ds, in); r != 0) {
        xmsgn(675, r == 1 ? 414 : r == 2 ? 901 : 420);
        st->rc = std::max(st->rc, 112);
        return 0;
    }
    std::vector<double> s((size_t)np);
    bool found = false;
    ZIOREC io{};
    io.ds = in->ds;
    xomode(in->ds, ZOM_READ);
    while (xoreadstep(&io)) {
        if (XVGET(in->get, nullptr) != 0) break;
        if (std::memcmp(in->type, "PARM", 4) != 0) continue;
        std::copy(in->values, in->values + np, s.begin());
        found = true;
    }
    if (!found) {
        xmsgn(675, st->nbyvars > 0 ? 420 : 421);
        st->rc = std::max(st->rc, 112);
        return 0;
    }
    // The intercepts of the fit, then its active slopes.
    for (int32_t i = 0; i < fit->nicpt; ++i)
        if (std::isnan(s[(size_t)i])) {
            xmsgn(675, 902);
            st->rc = std::max(st->rc, 112);
            return 0;
        }
    for (int32_t i = 1; i < fit->nicpt; ++i)
        if (!(s[(size_t)i - 1] < s[(size_t)i])) {
            xmsgn(675, 903);
            if (st->rc < 112) st->rc = std::max(st->rc, (int)ZRC_FAIL);
            return 1;
        }
    for (int32_t i = 0; i < fit->nicpt; ++i) fit->est[i] = s[(size_t)i];
    for (int32_t j = 0; j < fit->m; ++j) {
        const double v = s[(size_t)(k + fit->act[j])];
        fit->est[fit->nicpt + j] = std::isnan(v) ? 0.0 : v;
    }
    return 0;
}
