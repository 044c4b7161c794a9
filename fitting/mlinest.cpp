// The start values of a likelihood fit from INEST=: the last PARMS row of the BY group.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fitting/fitwork.h"
#include "fitting/mlfit.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "results/mlreport.h"
#include "zav/calls.h"

int32_t zmlinest(ZSTATE* st, ZMLFIT* fit) {
    auto* in = static_cast<ZINEST*>(st->inest);
    if (!in || !in->get || !in->values || !in->ds) return 0;
    const bool nominal = fit->nfun > 0;
    const int32_t k = std::max(st->nparm, 1), np = nominal ? k * (1 + st->nresp) : k + st->nresp;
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
    // A start value the fit needs that the row leaves missing: the fit cannot start.
    auto missingStart = [&]() {
        xmsgn(675, 902);
        st->rc = std::max(st->rc, 112);
        return 1;
    };
    if (nominal) {
        // Response function r of the row is a target level (the reference left out); the fit
        // numbers the levels it saw. Intercepts first, then per design column its k slopes.
        const int32_t kf = fit->nfun, icpt = fit->nicpt > 0 ? 1 : 0;
        for (int32_t r = 0; r < k; ++r) {
            const int32_t fr = fit->resp[zmlresplevel(st, r)];
            if (fr < 0 || fr >= kf) continue;
            if (icpt) {
                if (std::isnan(s[(size_t)r])) return missingStart();
                fit->est[fr] = s[(size_t)r];
            }
            for (int32_t j = 0; j < fit->m; ++j) {
                const double v = s[(size_t)((fit->act[j] + 1) * k + r)];
                if (std::isnan(v)) return missingStart();
                fit->est[(icpt + j) * kf + fr] = v;
            }
        }
        return 0;
    }
    // The intercepts of the fit, then its active slopes.
    for (int32_t i = 0; i < fit->nicpt; ++i)
        if (std::isnan(s[(size_t)i])) return missingStart();
    for (int32_t i = 1; i < fit->nicpt; ++i)
        if (!(s[(size_t)i - 1] < s[(size_t)i])) {
            xmsgn(675, 903);
            if (st->rc < 112) st->rc = std::max(st->rc, (int)ZRC_FAIL);
            return 1;
        }
    for (int32_t i = 0; i < fit->nicpt; ++i) fit->est[i] = s[(size_t)i];
    for (int32_t j = 0; j < fit->m; ++j) {
        const double v = s[(size_t)(k + fit->act[j])];
        if (std::isnan(v)) return missingStart();
        fit->est[fit->nicpt + j] = v;
    }
    return 0;
}
