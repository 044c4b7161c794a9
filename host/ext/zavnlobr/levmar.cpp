// LEVMAR: Levenberg-Marquardt on the matrix the Hessian callback gives (an outer-product
// approximation or the Hessian): (H + lambda D^2) s = -g, lambda lowered after good steps and
// raised after poor ones or points that cannot be computed.
#include <algorithm>
#include <cmath>
#include <limits>

#include "host/ext/zavnlobr/driver.h"
#include "host/ext/zavnlobr/linalg.h"
#include "host/ext/zavnlobr/newton_common.h"

namespace nlob {

namespace {

class Marquardt : public HessianTechnique {
public:
    explicit Marquardt(Driver& d) : HessianTechnique(d) {}

    bool start() override {
        if (!startWithHessian()) return false;
        initScale();
        // A NaN instep means no starting value was given, and 1e-3 is used.
        lambda_ = std::isnan(d_.settings().instep) ? 1e-3 : d_.settings().instep;
        d_.state().lambda = lambda_;
        model_.factor(d_, h_, 0.0);
        return true;
    }

    // Repeats direction and trial with a growing lambda until a step is taken. It gives up when no
    // direction is found, the box leaves the point unchanged, or the limits on attempts or lambda
    // are reached; the tally of the trials then names the reason.
    StepEnd iterate() override {
        RunState& st = d_.state();
        const int n = st.n;
        Tally tally;
        std::vector<double> s((size_t)n), xt((size_t)n);
        for (int attempt = 0; attempt < 400 && lambda_ < 1e300; ++attempt) {
            if (!direction(s)) break;
            if (!d_.box().advance(st.x.data(), s.data(), 1.0, xt.data())) break;
            // The box may have moved the trial point, so the step is measured again; otherwise the
            // predicted change would belong to a step that was not made.
            for (int j = 0; j < n; ++j) s[j] = xt[j] - st.x[j];
            double pred = NewtonModel::predicted(st.g, h_, s);
            StepTrial tr = d_.tryStep(xt, pred, true, [&] { return trialDerivatives(xt); }, gnew_);
            tally.add(tr);
            if (tr.taken) {
                // Kept so that the run state shows the lambda that produced this step, not the one
                // for the next.
                double used = lambda_;
                // From lambda 1e-3, a rho of 0.9 gives 1e-4 and a rho of 0.1 gives 4e-3; a flat
                // step or a rho between the limits keeps it. The floor of 1e-16 keeps lambda above
                // zero, so that multiplying can still raise it.
                if (!tr.flat && tr.rho > 0.75) lambda_ = std::max(lambda_ / 10, 1e-16);
                else if (!tr.flat && tr.rho < 0.25) lambda_ *= 4;
                takeTrial(xt, tr.f);
                rescale();
                model_.factor(d_, h_, 0.0);
                st.lambda = used;
                st.ratio = tr.rho;
                return StepEnd::Moved;
            }
            // A rejected point that could be computed raises lambda from 1e-3 to 4e-3, one that
            // could not to 1e-2.
            lambda_ *= tr.computable ? 4 : 10;
        }
        return tally.end();
    }

    void measures(Measures& m) override { model_.measures(d_, h_, m); }

private:
    // The Marquardt step of the current lambda into s (full order), cut at the box.
    bool direction(std::vector<double>& s) {
        RunState& st = d_.state();
        const Settings& set = d_.settings();
        std::vector<int> free;
        d_.box().freeSet(st.x.data(), st.g.data(), free);
        s.assign((size_t)st.n, 0.0);
        // Each pass solves for the free parameters only. When dropOutward() reports a change, the
        // block is gathered again for the new list, since the old solution belongs to another
        // system.
        for (int pass = 0; pass <= st.n; ++pass) {
            int m = (int)free.size();
            std::vector<double>& a = a_;
            std::vector<double> d2((size_t)m), rhs((size_t)m);
            gatherBlock(h_.data(), free, a);
            if (set.diahes)
                for (int c = 0; c < m; ++c)
                    for (int r = 0; r < m; ++r)
                        if (r != c) a[(size_t)c * m + r] = 0;
            for (int k = 0; k < m; ++k) {
                d2[k] = scale_[free[k]] * scale_[free[k]];
                // Damping follows the squared scale: with lambda 0.5 and a scale of 2, the
                // diagonal element grows by 2.
                a[(size_t)k * m + k] += lambda_ * d2[k];
                rhs[k] = -st.g[free[k]];
            }
            double ridge;
            // The extra ridge starts at zero, so it comes in only when the damped block still
            // fails the factorization; it is not carried into lambda_.
            if (!ridgedCholesky(a, m, d2.data(), set.singular, 0.0, l_, &ridge)) return false;
            cholSolve(l_, m, rhs.data());
            if (d_.box().dropOutward(st.x.data(), rhs, free)) continue;
            for (int k = 0; k < m; ++k) s[free[k]] = rhs[k];
            // One factor shortens the whole step, which keeps its direction.
            double t = std::min(1.0, d_.stepLimit(s));
            if (t < 1)
                for (double& v : s) v *= t;
            return true;
        }
        return false;
    }

    std::vector<double> a_, l_;   // the damped block and its factor
    double lambda_ = 1e-3;
};

}  // namespace

std::unique_ptr<Technique> makeMarquardt(Driver& d) { return std::make_unique<Marquardt>(d); }

}  // namespace nlob
