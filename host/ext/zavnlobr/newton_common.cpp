/*
 * Keeps the Hessians of the current and the trial point for the techniques built on them, and
 * turns the current one into a step, convergence statistics and a predicted decrease.
 * NewtonModel::factor has to run before measures at the same point, because measures reads the
 * free set and the gHg that factor leaves. A trial's derivatives go to gnew_ and hnew_, and
 * takeTrial makes them current.
 */
#include "host/ext/zavnlobr/newton_common.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/ext/zavnlobr/linalg.h"

namespace nlob {

void NewtonModel::factor(Driver& d, const std::vector<double>& h, double ridge0) {
    const RunState& st = d.state();
    const Settings& s = d.settings();
    d.box().freeSet(st.x.data(), st.g.data(), free);
    dir.assign((size_t)st.n, 0.0);
    // When dropOutward reports a change, the block is gathered and solved again on the changed
    // free set; dir is filled only from the solve that stands, so held parameters keep 0.
    for (int pass = 0; pass <= st.n; ++pass) {
        int m = (int)free.size();
        gatherBlock(h.data(), free, a);
        if (s.diahes)
            for (int c = 0; c < m; ++c)
                for (int r = 0; r < m; ++r)
                    if (r != c) a[(size_t)c * m + r] = 0;
        if (!ridgedCholesky(a, m, nullptr, s.singular, ridge0, l, &ridge)) {
            // No ridge worked: dir stays all zero, and the infinite ridge is what callers test
            // before they use the step.
            ridge = std::numeric_limits<double>::infinity();
            gHg = std::numeric_limits<double>::quiet_NaN();
            return;
        }
        std::vector<double> rhs((size_t)m);
        for (int k = 0; k < m; ++k) rhs[k] = -st.g[free[k]];
        cholSolve(l, m, rhs.data());
        if (d.box().dropOutward(st.x.data(), rhs, free)) continue;
        gHg = 0;
        for (int k = 0; k < m; ++k) {
            dir[free[k]] = rhs[k];
            gHg -= st.g[free[k]] * rhs[k];
        }
        return;
    }
}

void NewtonModel::measures(const Driver& d, const std::vector<double>& h, Measures& m) const {
    const RunState& st = d.state();
    const Settings& s = d.settings();
    double scale = std::max(std::fabs(st.f), s.fsize);
    // With f = -4, FSIZE= unset and gHg = 2e-8 this is 5e-9; a zero scale gives 0 only if gHg is 0
    // too.
    m.gconv = scale > 0 ? gHg / scale : (gHg == 0 ? 0.0 : std::numeric_limits<double>::infinity());
    m.fconv2 = gHg / 2;
    double g2 = 0;
    for (int j : free) {
        double hjj = std::max(h[packIndex((size_t)j, (size_t)j)], 1e-300);
        double denom = std::sqrt(std::max(scale, 1e-300) * hjj);
        g2 = std::max(g2, std::fabs(st.g[j]) / denom);
    }
    m.gconv2 = g2;
}

double NewtonModel::predicted(const std::vector<double>& g, const std::vector<double>& h, const std::vector<double>& s) {
    int n = (int)s.size();
    std::vector<double> hs((size_t)n);
    packedTimes(h.data(), n, s.data(), hs.data());
    return -(dot(g.data(), s.data(), n) + 0.5 * dot(s.data(), hs.data(), n));
}

HessianTechnique::HessianTechnique(Driver& d) : Technique(d) {
    const int n = d.state().n;
    h_.assign((size_t)n * (n + 1) / 2, 0.0);
    hnew_ = h_;
    gnew_.assign((size_t)n, 0.0);
}

bool HessianTechnique::startWithHessian() {
    RunState& st = d_.state();
    st.g.assign((size_t)st.n, 0.0);
    return d_.eval().objective(st.x.data(), &st.f) && derivatives(st.x, st.g, h_);
}

bool HessianTechnique::derivatives(const std::vector<double>& x, std::vector<double>& g, std::vector<double>& h) {
    return d_.eval().hessian(x.data(), g.data(), h.data());
}

void HessianTechnique::takeTrial(const std::vector<double>& x, double f) {
    d_.moveTo(x, f, gnew_);
    // The swap leaves the old Hessian in hnew_, where the next trial overwrites it.
    h_.swap(hnew_);
}

void HessianTechnique::initScale() {
    scale_ = d_.scaling();
    rescale();
}

void HessianTechnique::rescale() {
    int mode = d_.settings().hescal;
    if (mode == 0) return;
    for (int j = 0; j < d_.state().n; ++j) {
        double r = std::sqrt(std::max(h_[packIndex((size_t)j, (size_t)j)], 1e-12));
        // With scale 10 and diagonal 25, mode 1 keeps 10, mode 2 falls to 6 and mode 3 follows to
        // 5.
        scale_[j] = mode == 1 ? std::max(scale_[j], r) : mode == 2 ? std::max(0.6 * scale_[j], r) : r;
    }
}

}  // namespace nlob
