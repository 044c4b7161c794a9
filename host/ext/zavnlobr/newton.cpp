// Newton-Raphson techniques: NEWRAP (line search) and NRRIDG (ridging instead of a line
// search) on the Hessian callback's matrix, OLDRAP (step halving) on a Hessian made from forward
// differences of the gradient. The Hessian is taken at every accepted point, so that the Hessian
// storage ends at the final point.
#include <algorithm>
#include <cmath>
#include <limits>

#include "host/ext/zavnlobr/driver.h"
#include "host/ext/zavnlobr/linalg.h"
#include "host/ext/zavnlobr/linesearch.h"
#include "host/ext/zavnlobr/newton_common.h"

namespace nlob {

namespace {

class Newton : public HessianTechnique {
public:
    explicit Newton(Driver& d) : HessianTechnique(d) {}

    bool start() override {
        if (!startWithHessian()) return false;
        prepare();
        return true;
    }

    StepEnd iterate() override {
        switch (d_.settings().technique) {
            case NLB_TECH_NRRIDG: return ridgeStep();
            default: return lineStep();
        }
    }

    void measures(Measures& m) override {
        // NRRIDG's ridge is its step control: the criteria see the Hessian itself, ridged only
        // when it is not positive definite.
        if (model_.ridge > 0 && std::isfinite(model_.ridge)) {
            plain_.factor(d_, h_, 0.0);
            plain_.measures(d_, h_, m);
            return;
        }
        model_.measures(d_, h_, m);
    }

private:
    // The direction at the current point: ridged only where the Hessian is not positive definite
    // (NEWRAP, OLDRAP) or with the technique's ridge (NRRIDG).
    void prepare() {
        double r0 = d_.settings().technique == NLB_TECH_NRRIDG ? ridge_ : 0.0;
        model_.factor(d_, h_, r0);
        if (d_.settings().technique == NLB_TECH_NRRIDG) ridge_ = model_.ridge;
    }

    // The gradient and the Hessian at x: the Hessian callback's, or for OLDRAP forward
    // differences of the gradient (a column whose offset point is not computable is taken
    // backwards), symmetrized and left in the Hessian storage too.
    bool derivatives(const std::vector<double>& x, std::vector<double>& g, std::vector<double>& h) override {
        if (d_.settings().technique != NLB_TECH_OLDRAP) return HessianTechnique::derivatives(x, g, h);
        const int n = d_.state().n;
        if (!d_.eval().gradient(x.data(), g.data())) return false;
        std::vector<double> col((size_t)n * n), xs = x, gs((size_t)n);
        for (int j = 0; j < n; ++j) {
            double step = 1.4901161193847656e-08 * std::max(1.0, std::fabs(x[j]));
            bool ok = false;
            for (double dir : {1.0, -1.0}) {
                double t = x[j] + dir * step;
                if (t > d_.box().hi(j) || t < d_.box().lo(j)) continue;
                xs[j] = t;
                ok = d_.eval().gradient(xs.data(), gs.data());
                if (ok) {
                    double hstep = t - x[j];
                    for (int i = 0; i < n; ++i) col[(size_t)j * n + i] = (gs[i] - g[i]) / hstep;
                    break;
                }
            }
            xs[j] = x[j];
            if (!ok) return false;
        }
        std::vector<double>& store = d_.bridge().hessian;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) {
                double v = 0.5 * (col[(size_t)j * n + i] + col[(size_t)i * n + j]);
                h[packIndex((size_t)i, (size_t)j)] = v;
                store[packIndex((size_t)i, (size_t)j)] = d_.settings().sense * v;
            }
        return true;
    }

    void accept(const std::vector<double>& x, double f) {
        takeTrial(x, f);
        prepare();
    }

    StepEnd lineStep() {
        RunState& st = d_.state();
        if (!std::isfinite(model_.ridge)) return StepEnd::NoDecrease;
        const std::vector<double> dir = model_.dir;
        const std::vector<double> x = st.x;
        double slope = dot(st.g.data(), dir.data(), st.n);
        if (!(slope < 0)) return StepEnd::NoDecrease;
        double tmax = d_.stepLimit(dir);
        double t0 = d_.firstStep(dir, 1.0);
        bool wolfeSearch = d_.settings().technique == NLB_TECH_NEWRAP && d_.settings().linesearch == 2;
        Segment seg(d_.eval(), d_.box(), x, dir, wolfeSearch);
        seg.confirm = [&](const Segment::Trial& tr) { return trialDerivatives(tr.x); };
        seg.confirmSlope = [&] { return dot(gnew_.data(), dir.data(), st.n); };
        LineEnd end = d_.settings().technique == NLB_TECH_OLDRAP ? halving(seg, st.f, slope, t0, tmax)
                      : wolfeSearch ? wolfe(seg, st.f, slope, t0, tmax, d_.settings().lsprec)
                                    : backtrack(seg, st.f, slope, t0, tmax);
        if (end.kind != LineEnd::Accepted) return lineEnd(end);
        st.cut = t0 < 1.0 && end.t <= t0;   // INSTEP= or DAMPSTEP= kept the Newton step short
        const Segment::Trial* tr = seg.find(end.t);
        accept(tr->x, tr->f);
        st.step = end.t;
        st.slope = slope;
        d_.tookStep(end.t);
        return StepEnd::Moved;
    }

    StepEnd ridgeStep() {
        RunState& st = d_.state();
        const int n = st.n;
        Tally tally;
        std::vector<double> xt((size_t)n), s((size_t)n);
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (!std::isfinite(model_.ridge)) break;
            const std::vector<double>& dir = model_.dir;
            double t = std::min(1.0, d_.stepLimit(dir));
            for (int j = 0; j < n; ++j) s[j] = t * dir[j];
            if (!d_.box().advance(st.x.data(), s.data(), 1.0, xt.data())) break;
            for (int j = 0; j < n; ++j) s[j] = xt[j] - st.x[j];
            double pred = NewtonModel::predicted(st.g, h_, s);
            StepTrial tr = d_.tryStep(xt, pred, false, [&] { return trialDerivatives(xt); }, gnew_);
            tally.add(tr);
            if (tr.taken) {
                double used = ridge_;
                if (!tr.flat && tr.rho > 0.75) ridge_ = ridge_ / 4 < 1e-12 * ridgeBase() ? 0.0 : ridge_ / 4;
                else if (!tr.flat && tr.rho < 0.25) ridge_ = std::max(4 * ridge_, ridgeBase());
                accept(xt, tr.f);
                st.lambda = used;
                st.ratio = tr.rho;
                st.step = t;
                return StepEnd::Moved;
            }
            // Not computable or no decrease: a larger ridge gives a shorter step.
            ridge_ = std::max(4 * ridge_, ridgeBase());
            model_.factor(d_, h_, ridge_);
            ridge_ = model_.ridge;
        }
        return tally.end();
    }

    // The smallest ridge NRRIDG raises to: a thousandth of the largest diagonal element.
    double ridgeBase() const {
        double m = 0;
        for (int j = 0; j < d_.state().n; ++j) m = std::max(m, std::fabs(h_[packIndex((size_t)j, (size_t)j)]));
        return 1e-3 * std::max(m, 1e-8);
    }

    NewtonModel plain_;   // NRRIDG: the model without its ridge, for the criteria
    double ridge_ = 0;
};

}  // namespace

std::unique_ptr<Technique> makeNewton(Driver& d) { return std::make_unique<Newton>(d); }

}  // namespace nlob
