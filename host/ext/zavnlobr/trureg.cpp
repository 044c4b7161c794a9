// TRUREG: trust region on the exact Hessian. The step minimizes the quadratic model within
// ||D s|| <= radius (D the scaling vector of the iteration record), solved exactly through the
// eigen decomposition of the scaled Hessian block, hard case included.
#include <algorithm>
#include <cmath>
#include <limits>

#include "host/ext/zavnlobr/driver.h"
#include "host/ext/zavnlobr/linalg.h"
#include "host/ext/zavnlobr/newton_common.h"
#include "host/ext/zavnlobr/trsub.h"

namespace nlob {

namespace {

class TrustRegion : public Technique {
public:
    explicit TrustRegion(Driver& d) : Technique(d) {
        const int n = d.state().n;
        h_.assign((size_t)n * (n + 1) / 2, 0.0);
        hnew_ = h_;
        gnew_.assign((size_t)n, 0.0);
    }

    bool start() override {
        RunState& st = d_.state();
        st.g.assign((size_t)st.n, 0.0);
        if (!d_.eval().objective(st.x.data(), &st.f)) return false;
        if (!d_.eval().hessian(st.x.data(), st.g.data(), h_.data())) return false;
        scale_.assign(d_.bridge().scale.begin(), d_.bridge().scale.end());
        for (double& v : scale_)
            if (!(v > 0) || !std::isfinite(v)) v = 1.0;
        rescale();
        const Settings& s = d_.settings();
        double dx = 0;
        for (int j = 0; j < st.n; ++j) dx += (scale_[j] * st.x[j]) * (scale_[j] * st.x[j]);
        radius_ = std::isnan(s.instep) ? std::max(1.0, std::sqrt(dx)) : s.instep;
        st.radius = radius_;
        model_.factor(d_, h_, 0.0);
        return true;
    }

    StepEnd iterate() override {
        RunState& st = d_.state();
        const int n = st.n;
        bool anyComputable = false;
        int tried = 0;
        std::vector<double> s((size_t)n), xt((size_t)n);
        for (int attempt = 0; attempt < 400; ++attempt) {
            double lambda = 0;
            if (!step(radius_, s, &lambda)) break;
            if (!d_.box().advance(st.x.data(), s.data(), 1.0, xt.data())) break;
            double snorm = 0;
            for (int j = 0; j < n; ++j) {
                s[j] = xt[j] - st.x[j];
                snorm += (scale_[j] * s[j]) * (scale_[j] * s[j]);
            }
            snorm = std::sqrt(snorm);
            double pred = NewtonModel::predicted(st.g, h_, s);
            double ft;
            ++tried;
            bool ok = d_.eval().objective(xt.data(), &ft);
            double rho = ok && pred > 0 ? (st.f - ft) / pred : -1;
            bool flat = ok && !(rho > 1e-4 && ft < st.f) && d_.flatStep(st.f, ft, pred);
            bool good = ok && ((rho > 1e-4 && ft < st.f) || flat);
            bool derivs = good && d_.eval().hessian(xt.data(), gnew_.data(), hnew_.data());
            if (ok && (!good || derivs)) anyComputable = true;
            if (derivs && (!flat || d_.gradientShrinks(xt, gnew_))) {
                if (flat) rho = 1;
                else if (rho < 0.25) radius_ = 0.25 * snorm;
                else if (rho > 0.75 && snorm > 0.99 * radius_) radius_ = 2 * radius_;
                d_.moveTo(xt, ft, gnew_);
                h_.swap(hnew_);
                rescale();
                model_.factor(d_, h_, 0.0);
                st.lambda = lambda;
                st.radius = radius_;
                st.ratio = rho;
                return StepEnd::Moved;
            }
            // Shrink the region: much more when the point could not be computed.
            radius_ = (ok ? 0.25 : 0.1) * snorm;
        }
        return anyComputable || tried == 0 ? StepEnd::NoDecrease : StepEnd::NoPoint;
    }

    void measures(Measures& m) override { model_.measures(d_, h_, m); }

private:
    // HESCAL 1 to 3: the scaling vector from the Hessian diagonal.
    void rescale() {
        int mode = d_.settings().hescal;
        if (mode == 0) return;
        for (int j = 0; j < d_.state().n; ++j) {
            double r = std::sqrt(std::max(h_[packIndex((size_t)j, (size_t)j)], 1e-12));
            scale_[j] = mode == 1 ? std::max(scale_[j], r) : mode == 2 ? std::max(0.6 * scale_[j], r) : r;
        }
    }

    // The trust-region step of the current point for the radius into s (full order), cut at the
    // box; false when the block cannot be decomposed.
    bool step(double radius, std::vector<double>& s, double* lambda) {
        RunState& st = d_.state();
        std::vector<int> free;
        d_.box().freeSet(st.x.data(), st.g.data(), free);
        s.assign((size_t)st.n, 0.0);
        for (int pass = 0; pass <= st.n; ++pass) {
            int m = (int)free.size();
            std::vector<double> g((size_t)m), dscale((size_t)m);
            gatherBlock(h_.data(), free, a_);
            for (int k = 0; k < m; ++k) {
                dscale[k] = scale_[free[k]];
                g[k] = st.g[free[k]];
            }
            std::vector<double> sub;
            if (!trustSubproblem(a_, g, dscale, radius, d_.settings().diahes, sub, lambda, q_, w_)) return false;
            if (d_.box().dropOutward(st.x.data(), sub, free)) continue;
            for (int k = 0; k < m; ++k) s[free[k]] = sub[k];
            double t = d_.box().maxStep(st.x.data(), s.data());
            if (t < 1)
                for (double& v : s) v *= t;
            return true;
        }
        return false;
    }

    std::vector<double> h_, hnew_, gnew_, scale_;
    std::vector<double> a_, q_, w_;   // work of the subproblem, kept between iterations
    NewtonModel model_;
    double radius_ = 1;
};

}  // namespace

std::unique_ptr<Technique> makeTrustRegion(Driver& d) { return std::make_unique<TrustRegion>(d); }

}  // namespace nlob
