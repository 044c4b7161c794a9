// CONGRA: nonlinear conjugate gradients with a line search. The direction restarts at the
// steepest descent every RESTART= iterations, when the parameters held at bounds change, when it
// is not a descent direction and (PB) when successive gradients are far from orthogonal.
#include <algorithm>
#include <cmath>
#include <limits>

#include "host/ext/zavnlobr/driver.h"
#include "host/ext/zavnlobr/linalg.h"
#include "host/ext/zavnlobr/linesearch.h"

namespace nlob {

namespace {

// dir_ is the direction the next iterate() searches; start() or the end of the previous iterate()
// builds it, so start() must succeed first. since_ counts the accepted steps since the last call
// of steepest().
class Conjugate : public Technique {
public:
    explicit Conjugate(Driver& d) : Technique(d) {}

    bool start() override {
        if (!d_.startPoint()) return false;
        steepest();
        return true;
    }

    StepEnd iterate() override {
        RunState& st = d_.state();
        const Settings& s = d_.settings();
        const int n = st.n;
        // Parameters held at a bound get no direction; a change of that set restarts.
        std::vector<int> free;
        d_.box().freeSet(st.x.data(), st.g.data(), free);
        if (free != free_) {
            steepest();
            ++st.restarts;
        }
        // The angle test below is negated so that a NaN slope also restarts. It asks for a cosine
        // of at least 0.001 between the direction and the negative gradient: with norms 2 and 5, a
        // slope of -0.005 restarts and -0.02 passes.
        double slope = dot(st.g.data(), dir_.data(), n);
        // Too steep an angle to the gradient: the conjugate direction jams, restart.
        if (!(-slope >= 1e-3 * norm2(st.g.data(), n) * norm2(dir_.data(), n))) {
            steepest();
            ++st.restarts;
            slope = dot(st.g.data(), dir_.data(), n);
            // The restarted slope is minus the sum of g_j squared over the free parameters, so
            // this ends the iteration when each of those gradients is zero.
            if (!(slope < 0)) return StepEnd::NoDecrease;
        }
        const std::vector<double> dir = dir_;
        // The guess assumes the same first-order change of f as the last step: prevStep_ 0.5 with
        // prevSlope_ -4 and a slope of -8 gives 0.25, stretched to 0.2525. Before any accepted
        // step, the guessed move is at most 1 long in x.
        double t0 = prevSlope_ < 0 && prevStep_ > 0 ? std::min(1.0, prevStep_ * prevSlope_ / slope) * 1.01
                                                    : std::min(1.0, 1.0 / std::max(norm2(dir.data(), n), 1e-300));
        Segment::Trial tr;
        std::vector<double> gnew((size_t)n);
        const double first = d_.firstStep(dir, t0);
        LineEnd end = d_.gradientSearch(st.x, dir, slope, first, d_.stepLimit(dir), &tr, gnew);
        if (end.kind != LineEnd::Accepted) return lineEnd(end);
        // The step counts as cut only when firstStep() shortened the guess and the search did not
        // go beyond that shortened length.
        st.cut = first < t0 && end.t <= first;
        std::vector<double> gold = st.g;
        d_.moveTo(tr.x, tr.f, gnew);
        st.step = end.t;
        st.slope = slope;
        d_.tookStep(end.t);
        prevStep_ = end.t;
        prevSlope_ = slope;
        ++since_;

        // The next direction.
        double gg = dot(gold.data(), gold.data(), n);
        double g1g1 = dot(gnew.data(), gnew.data(), n);
        double g1g0 = dot(gnew.data(), gold.data(), n);
        double beta = 0;
        bool restart = (s.restart > 0 && since_ >= s.restart) || !(gg > 0);
        switch (s.update) {
            case NLB_UPD_FR: beta = g1g1 / gg; break;
            case NLB_UPD_CD: beta = g1g1 / -slope; break;
            case NLB_UPD_PR: beta = std::max(0.0, (g1g1 - g1g0) / gg); break;
            default:   // PB
                // With g1g1 = 4, gg = 9 and g1g0 = 1, beta is 1/3, but 1 >= 0.8 restarts; with
                // g1g0 = 0.5 the direction keeps beta = 0.39.
                beta = std::max(0.0, (g1g1 - g1g0) / gg);
                if (std::fabs(g1g0) >= 0.2 * g1g1) restart = true;
                break;
        }
        d_.box().freeSet(st.x.data(), st.g.data(), free_);
        if (restart || !std::isfinite(beta)) {
            steepest();
            ++st.restarts;
        } else {
            // Starting from zeros drops the old direction's component for a parameter that is now
            // held.
            std::vector<double> next((size_t)n, 0.0);
            for (int j : free_) next[j] = -st.g[j] + beta * dir[j];
            dir_.swap(next);
        }
        return StepEnd::Moved;
    }

    void measures(Measures& m) override {
        const RunState& st = d_.state();
        if (st.k < 1 || st.gprev.empty()) return;
        const int n = st.n;
        double gg = dot(st.g.data(), st.g.data(), n), sn = 0, dg = 0, sg = 0;
        for (int j = 0; j < n; ++j) {
            double s = st.x[j] - st.xprev[j], dgj = st.g[j] - st.gprev[j];
            sn += s * s;
            dg += dgj * dgj;
            sg += st.gprev[j] * s;
        }
        double scale = std::max(std::fabs(st.f), d_.settings().fsize);
        double den = std::sqrt(dg) * scale;
        double num = gg * std::sqrt(sn);
        m.gconv = den > 0 ? num / den : (num == 0 ? 0.0 : std::numeric_limits<double>::infinity());
        m.fconv2 = std::fabs(sg) / 2;
    }

private:
    // Callers count st.restarts themselves, so the first direction from start() is not counted as
    // one.
    void steepest() {
        RunState& st = d_.state();
        d_.box().freeSet(st.x.data(), st.g.data(), free_);
        dir_.assign((size_t)st.n, 0.0);
        for (int j : free_) dir_[j] = -st.g[j];
        since_ = 0;
    }

    std::vector<int> free_;
    std::vector<double> dir_;
    double prevStep_ = 0, prevSlope_ = 0;
    int since_ = 0;
};

}  // namespace

std::unique_ptr<Technique> makeConjugate(Driver& d) { return std::make_unique<Conjugate>(d); }

}  // namespace nlob
