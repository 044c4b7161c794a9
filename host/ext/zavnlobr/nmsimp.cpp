// NMSIMP and NMSIM2: the Nelder-Mead simplex on function values only. NMSIMP uses the usual
// coefficients (reflection 1, expansion 2, contraction 1/2, shrink 1/2), NMSIM2 the ones adapted
// to the dimension (1, 1 + 2/n, 3/4 - 1/(2n), 1 - 1/n). A vertex that cannot be computed counts
// as the worst value, so that the simplex contracts away from it; vertices stay in the box.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "host/ext/zavnlobr/driver.h"
#include "host/ext/zavnlobr/linalg.h"

namespace nlob {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

class Simplex : public Technique {
public:
    explicit Simplex(Driver& d) : Technique(d) {
        double n = d.state().n;
        if (d.settings().technique == NLB_TECH_NMSIM2 && n >= 2) {
            expand_ = 1 + 2 / n;
            contract_ = 0.75 - 1 / (2 * n);
            shrink_ = 1 - 1 / n;
        }
    }

    bool start() override {
        RunState& st = d_.state();
        const int n = st.n;
        st.g.clear();
        double f0;
        if (!d_.eval().objective(st.x.data(), &f0)) return false;
        const double instep = d_.settings().instep;
        edge_.assign((size_t)n, 0.0);
        for (int j = 0; j < n; ++j) edge_[j] = !std::isnan(instep) ? instep : st.x[j] != 0 ? 0.05 * std::fabs(st.x[j]) : 0.00025;
        build(st.x, f0);
        publish(true);
        return true;
    }

    // A criterion holds: probe the best vertex along each axis (a thousandth of the first
    // edges); a lower point found starts a new simplex there.
    bool confirmConvergence() override {
        const int n = d_.state().n;
        if (restarts_ >= kMaxRestarts) return true;
        std::vector<double> best = v_[0];
        double fbest = fv_[0];
        bool lower = false;
        for (int j = 0; j < n; ++j)
            for (double sign : {1.0, -1.0}) {
                std::vector<double> p = v_[0];
                p[j] += sign * 1e-3 * edge_[j];
                d_.box().project(p.data());
                double f;
                if (p != v_[0] && d_.eval().objective(p.data(), &f) && f < fbest) {
                    best = p;
                    fbest = f;
                    lower = true;
                }
            }
        if (!lower) return true;
        ++restarts_;
        ++d_.state().restarts;
        build(best, fbest);
        publish(false);
        return false;
    }

    StepEnd iterate() override {
        const int n = d_.state().n;
        if (size() == 0) return everOther_ ? StepEnd::NoDecrease : StepEnd::NoPoint;
        std::vector<double> c((size_t)n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) c[j] += v_[(size_t)i][j] / n;
        const std::vector<double>& worst = v_[(size_t)n];
        const double fworst = fv_[(size_t)n], fbest = fv_[0], fsecond = fv_[(size_t)n - 1];
        auto along = [&](double coef, const std::vector<double>& from) {
            std::vector<double> p((size_t)n);
            for (int j = 0; j < n; ++j) p[j] = c[j] + coef * (c[j] - from[j]);
            d_.box().project(p.data());
            return p;
        };
        auto value = [&](const std::vector<double>& p) { return valueAt(p); };
        std::vector<double> xr = along(reflect_, worst);
        double fr = value(xr);
        if (fr < fbest) {
            std::vector<double> xe = along(reflect_ * expand_, worst);
            double fe = value(xe);
            if (fe < fr) replace(xe, fe);
            else replace(xr, fr);
        } else if (fr < fsecond) {
            replace(xr, fr);
        } else {
            bool outside = fr < fworst;
            std::vector<double> xc = outside ? along(reflect_ * contract_, worst) : along(-contract_, worst);
            double fc = value(xc);
            if (outside ? fc <= fr : fc < fworst) replace(xc, fc);
            else shrinkAll();
            contracted_ = true;
        }
        order();
        publish(false);
        return StepEnd::Moved;
    }

    void measures(Measures& m) override {
        const int n = d_.state().n;
        m.simplex = true;
        if (!std::isfinite(fv_[(size_t)n]) || !everOther_) {
            // A vertex that cannot be computed, or none but the best ever could: the simplex has
            // not converged, however small.
            m.fhigh = m.spread = m.sd = m.size = m.relsize = kInf;
            return;
        }
        m.fhigh = fv_[(size_t)n];
        m.spread = fv_[(size_t)n] - fv_[0];
        double mean = std::accumulate(fv_.begin(), fv_.end(), 0.0) / (n + 1);
        double ss = 0;
        for (double f : fv_) ss += (f - mean) * (f - mean);
        m.sd = std::isfinite(mean) ? std::sqrt(ss / (n + 1)) : kInf;
        m.size = size();
        double rel = 0;
        const std::vector<double>& b = v_[0];
        for (int i = 1; i <= n; ++i)
            for (int j = 0; j < n; ++j) {
                double d = std::fabs(v_[(size_t)i][j] - b[j]);
                double den = std::max(std::fabs(b[j]), d_.settings().xsize);
                rel = std::max(rel, den > 0 ? d / den : (d == 0 ? 0.0 : kInf));
            }
        m.relsize = rel;
    }

private:
    static constexpr int kMaxRestarts = 100;

    // A new simplex from x0 (value f0) with the start edges, each into the box; an edge whose
    // point cannot be computed is halved (a vertex never computable stays the worst).
    void build(const std::vector<double>& x0, double f0) {
        const int n = d_.state().n;
        contracted_ = false;
        v_.assign((size_t)n + 1, x0);
        fv_.assign((size_t)n + 1, f0);
        for (int j = 0; j < n; ++j) {
            double h = edge_[j];
            if (x0[j] + h > d_.box().hi(j)) h = -h;   // the edge goes into the box
            std::vector<double>& p = v_[(size_t)j + 1];
            fv_[(size_t)j + 1] = kInf;
            for (int tries = 0; tries < 40; ++tries, h *= 0.5) {
                p = x0;
                p[j] = x0[j] + h;
                d_.box().project(p.data());
                if (p[j] == x0[j]) continue;
                double f = valueAt(p);
                if (f < kInf) {
                    fv_[(size_t)j + 1] = f;
                    break;
                }
            }
        }
        order();
    }

    void replace(const std::vector<double>& p, double f) {
        v_.back() = p;
        fv_.back() = f;
    }

    void shrinkAll() {
        const int n = d_.state().n;
        for (int i = 1; i <= n; ++i) {
            std::vector<double>& p = v_[(size_t)i];
            for (int j = 0; j < n; ++j) p[j] = v_[0][j] + shrink_ * (p[j] - v_[0][j]);
            d_.box().project(p.data());
            fv_[(size_t)i] = valueAt(p);
        }
    }

    // Vertices by value, best first (a stable order keeps ties as they came).
    void order() {
        std::vector<size_t> idx(fv_.size());
        std::iota(idx.begin(), idx.end(), 0);
        std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return fv_[a] < fv_[b]; });
        std::vector<std::vector<double>> v;
        std::vector<double> f;
        for (size_t i : idx) {
            v.push_back(std::move(v_[i]));
            f.push_back(fv_[i]);
        }
        v_.swap(v);
        fv_.swap(f);
    }

    // The best vertex becomes the current point (at the start without a previous one).
    void publish(bool first) {
        RunState& st = d_.state();
        static const std::vector<double> none;
        if (first) {
            st.x = v_[0];
            st.f = fv_[0];
        } else {
            d_.moveTo(v_[0], fv_[0], none);
        }
        st.cut = !contracted_;   // its size is still the start edges'
        Measures m;
        measures(m);
        st.simplexsd = std::isfinite(m.sd) ? m.sd : std::nan("");
        st.simplexsize = std::isfinite(m.size) ? m.size : std::nan("");
    }

    // f at p, +inf when p cannot be computed; notes a computable point other than the best.
    double valueAt(const std::vector<double>& p) {
        double f;
        if (!d_.eval().objective(p.data(), &f)) return kInf;
        if (p != v_[0]) everOther_ = true;
        return f;
    }

    double size() const {
        double s = 0;
        const int n = d_.state().n;
        for (int i = 1; i <= n; ++i) {
            double d2 = 0;
            for (int j = 0; j < n; ++j) d2 += (v_[(size_t)i][j] - v_[0][j]) * (v_[(size_t)i][j] - v_[0][j]);
            s = std::max(s, std::sqrt(d2));
        }
        return s;
    }

    std::vector<std::vector<double>> v_;
    std::vector<double> fv_;
    std::vector<double> edge_;   // the start edge of each parameter
    int restarts_ = 0;
    bool everOther_ = false;     // a point other than the best vertex could be computed
    bool contracted_ = false;    // the simplex contracted or shrank since it was built
    double reflect_ = 1, expand_ = 2, contract_ = 0.5, shrink_ = 0.5;
};

}  // namespace

std::unique_ptr<Technique> makeSimplex(Driver& d) { return std::make_unique<Simplex>(d); }

}  // namespace nlob
