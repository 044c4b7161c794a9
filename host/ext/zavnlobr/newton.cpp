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

void NewtonModel::factor(Driver& d, const std::vector<double>& h, double ridge0) {
    const RunState& st = d.state();
    const Settings& s = d.settings();
    d.box().freeSet(st.x.data(), st.g.data(), free);
    dir.assign((size_t)st.n, 0.0);
    for (int pass = 0; pass <= st.n; ++pass) {
        int m = (int)free.size();
        gatherBlock(h.data(), free, a);
        if (s.diahes)
            for (int c = 0; c < m; ++c)
                for (int r = 0; r < m; ++r)
                    if (r != c) a[(size_t)c * m + r] = 0;
        if (!ridgedCholesky(a, m, nullptr, s.singular, ridge0, l, &ridge)) {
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

namespace {

class Newton : public Technique {
public:
    explicit Newton(Driver& d) : Technique(d) {
        const int n = d.state().n;
        h_.assign((size_t)n * (n + 1) / 2, 0.0);
        hnew_ = h_;
        gnew_.assign((size_t)n, 0.0);
    }

    bool start() override {
        RunState& st = d_.state();
        st.g.assign((size_t)st.n, 0.0);
        if (!d_.eval().objective(st.x.data(), &st.f)) return false;
        if (!derivatives(st.x, st.g, h_)) return false;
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

    // Evaluate the Hessian at an accepted trial point.
    bool hessianAt(const std::vector<double>& x) { return derivatives(x, gnew_, hnew_); }

    // The gradient and the Hessian at x: the Hessian callback's, or for OLDRAP forward
    // differences of the gradient (a column whose offset point is not computable is taken
    // backwards), symmetrized and left in the Hessian storage too.
    bool derivatives(const std::vector<double>& x, std::vector<double>& g, std::vector<double>& h) {
        if (d_.settings().technique != NLB_TECH_OLDRAP) return d_.eval().hessian(x.data(), g.data(), h.data());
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
        d_.moveTo(x, f, gnew_);
        h_.swap(hnew_);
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
        seg.confirm = [&](const Segment::Trial& tr) { return hessianAt(tr.x); };
        seg.confirmSlope = [&] { return dot(gnew_.data(), dir.data(), st.n); };
        LineEnd end = d_.settings().technique == NLB_TECH_OLDRAP ? halving(seg, st.f, slope, t0, tmax)
                      : wolfeSearch ? wolfe(seg, st.f, slope, t0, tmax, d_.settings().lsprec)
                                    : backtrack(seg, st.f, slope, t0, tmax);
        if (end.kind != LineEnd::Accepted) return end.kind == LineEnd::NoDecrease ? StepEnd::NoDecrease : StepEnd::NoPoint;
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
        bool anyComputable = false;
        int tried = 0;
        std::vector<double> xt((size_t)n), s((size_t)n);
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (!std::isfinite(model_.ridge)) break;
            const std::vector<double>& dir = model_.dir;
            double t = std::min(1.0, d_.stepLimit(dir));
            for (int j = 0; j < n; ++j) s[j] = t * dir[j];
            if (!d_.box().advance(st.x.data(), s.data(), 1.0, xt.data())) break;
            for (int j = 0; j < n; ++j) s[j] = xt[j] - st.x[j];
            double pred = NewtonModel::predicted(st.g, h_, s);
            double ft;
            ++tried;
            bool ok = d_.eval().objective(xt.data(), &ft);
            double rho = ok && pred > 0 ? (st.f - ft) / pred : -1;
            bool flat = ok && !(ft < st.f) && d_.flatStep(st.f, ft, pred);
            bool good = ok && (ft < st.f || flat);
            bool derivs = good && hessianAt(xt);
            if (ok && (!good || derivs)) anyComputable = true;
            if (derivs && (!flat || d_.gradientShrinks(xt, gnew_))) {
                double used = ridge_;
                if (flat) rho = 1;
                else if (rho > 0.75) ridge_ = ridge_ / 4 < 1e-12 * ridgeBase() ? 0.0 : ridge_ / 4;
                else if (rho < 0.25) ridge_ = std::max(4 * ridge_, ridgeBase());
                accept(xt, ft);
                st.lambda = used;
                st.ratio = rho;
                st.step = t;
                return StepEnd::Moved;
            }
            // Not computable or no decrease: a larger ridge gives a shorter step.
            ridge_ = std::max(4 * ridge_, ridgeBase());
            model_.factor(d_, h_, ridge_);
            ridge_ = model_.ridge;
        }
        return anyComputable || tried == 0 ? StepEnd::NoDecrease : StepEnd::NoPoint;
    }

    // The smallest ridge NRRIDG raises to: a thousandth of the largest diagonal element.
    double ridgeBase() const {
        double m = 0;
        for (int j = 0; j < d_.state().n; ++j) m = std::max(m, std::fabs(h_[packIndex((size_t)j, (size_t)j)]));
        return 1e-3 * std::max(m, 1e-8);
    }

    std::vector<double> h_, hnew_, gnew_;
    NewtonModel model_;
    NewtonModel plain_;   // NRRIDG: the model without its ridge, for the criteria
    double ridge_ = 0;
};

}  // namespace

std::unique_ptr<Technique> makeNewton(Driver& d) { return std::make_unique<Newton>(d); }

}  // namespace nlob
