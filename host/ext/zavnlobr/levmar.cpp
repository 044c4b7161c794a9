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

class Marquardt : public Technique {
public:
    explicit Marquardt(Driver& d) : Technique(d) {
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
        lambda_ = std::isnan(d_.settings().instep) ? 1e-3 : d_.settings().instep;
        st.lambda = lambda_;
        model_.factor(d_, h_, 0.0);
        return true;
    }

    StepEnd iterate() override {
        RunState& st = d_.state();
        const int n = st.n;
        bool anyComputable = false;
        int tried = 0;
        std::vector<double> s((size_t)n), xt((size_t)n);
        for (int attempt = 0; attempt < 400 && lambda_ < 1e300; ++attempt) {
            if (!direction(s)) break;
            if (!d_.box().advance(st.x.data(), s.data(), 1.0, xt.data())) break;
            for (int j = 0; j < n; ++j) s[j] = xt[j] - st.x[j];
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
                double used = lambda_;
                if (flat) rho = 1;
                else if (rho > 0.75) lambda_ = std::max(lambda_ / 10, 1e-16);
                else if (rho < 0.25) lambda_ *= 4;
                d_.moveTo(xt, ft, gnew_);
                h_.swap(hnew_);
                rescale();
                model_.factor(d_, h_, 0.0);
                st.lambda = used;
                st.ratio = rho;
                return StepEnd::Moved;
            }
            lambda_ *= ok ? 4 : 10;
        }
        return anyComputable || tried == 0 ? StepEnd::NoDecrease : StepEnd::NoPoint;
    }

    void measures(Measures& m) override { model_.measures(d_, h_, m); }

private:
    // HESCAL 1 to 3: D from the diagonal of the matrix.
    void rescale() {
        int mode = d_.settings().hescal;
        if (mode == 0) return;
        for (int j = 0; j < d_.state().n; ++j) {
            double r = std::sqrt(std::max(h_[packIndex((size_t)j, (size_t)j)], 1e-12));
            scale_[j] = mode == 1 ? std::max(scale_[j], r) : mode == 2 ? std::max(0.6 * scale_[j], r) : r;
        }
    }

    // The Marquardt step of the current lambda into s (full order), cut at the box.
    bool direction(std::vector<double>& s) {
        RunState& st = d_.state();
        const Settings& set = d_.settings();
        std::vector<int> free;
        d_.box().freeSet(st.x.data(), st.g.data(), free);
        s.assign((size_t)st.n, 0.0);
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
                a[(size_t)k * m + k] += lambda_ * d2[k];
                rhs[k] = -st.g[free[k]];
            }
            double ridge;
            if (!ridgedCholesky(a, m, d2.data(), set.singular, 0.0, l_, &ridge)) return false;
            cholSolve(l_, m, rhs.data());
            if (d_.box().dropOutward(st.x.data(), rhs, free)) continue;
            for (int k = 0; k < m; ++k) s[free[k]] = rhs[k];
            double t = std::min(1.0, d_.stepLimit(s));
            if (t < 1)
                for (double& v : s) v *= t;
            return true;
        }
        return false;
    }

    std::vector<double> h_, hnew_, gnew_, scale_;
    std::vector<double> a_, l_;   // the damped block and its factor
    NewtonModel model_;
    double lambda_ = 1e-3;
};

}  // namespace

std::unique_ptr<Technique> makeMarquardt(Driver& d) { return std::make_unique<Marquardt>(d); }

}  // namespace nlob
