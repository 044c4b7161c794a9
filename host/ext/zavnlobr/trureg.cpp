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

class TrustRegion : public HessianTechnique {
public:
    explicit TrustRegion(Driver& d) : HessianTechnique(d) {}

    bool start() override {
        if (!startWithHessian()) return false;
        initScale();
        radius_ = d_.firstRadius(scale_);
        d_.state().radius = radius_;
        model_.factor(d_, h_, 0.0);
        return true;
    }

    StepEnd iterate() override {
        RunState& st = d_.state();
        const int n = st.n;
        Tally tally;
        std::vector<double> s((size_t)n), xt((size_t)n);
        for (int attempt = 0; attempt < 400; ++attempt) {
            double lambda = 0;
            if (!step(radius_, s, &lambda)) break;
            if (!d_.box().advance(st.x.data(), s.data(), 1.0, xt.data())) break;
            double snorm = d_.stepTo(xt, scale_, s);
            double pred = NewtonModel::predicted(st.g, h_, s);
            StepTrial tr = d_.tryStep(xt, pred, true, [&] { return trialDerivatives(xt); }, gnew_);
            tally.add(tr);
            if (tr.taken) {
                st.cut = snorm > 0.99 * radius_;   // on the region's edge
                if (!tr.flat && tr.rho < 0.25) radius_ = 0.25 * snorm;
                else if (!tr.flat && tr.rho > 0.75 && snorm > 0.99 * radius_) radius_ = 2 * radius_;
                takeTrial(xt, tr.f);
                rescale();
                model_.factor(d_, h_, 0.0);
                st.lambda = lambda;
                st.radius = radius_;
                st.ratio = tr.rho;
                return StepEnd::Moved;
            }
            // Shrink the region: much more when the point could not be computed.
            radius_ = (tr.computable ? 0.25 : 0.1) * snorm;
        }
        return tally.end();
    }

    void measures(Measures& m) override { model_.measures(d_, h_, m); }

private:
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

    std::vector<double> a_, q_, w_;   // work of the subproblem, kept between iterations
    double radius_ = 1;
};

}  // namespace

std::unique_ptr<Technique> makeTrustRegion(Driver& d) { return std::make_unique<TrustRegion>(d); }

}  // namespace nlob
