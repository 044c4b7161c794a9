// The update techniques: QUANEW (quasi-Newton with a line search) and DBLDOG (double dogleg
// trust region). The dual updates (DBFGS, DDFP) keep an approximation B of the Hessian, the
// others (BFGS, DFP) an approximation of its inverse; the dual ones also leave B in the bridge's
// Hessian storage.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/ext/zavnlobr/driver.h"
#include "host/ext/zavnlobr/linalg.h"
#include "host/ext/zavnlobr/linesearch.h"

namespace nlob {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The quasi-Newton matrix (packed, minimization sense) with its updates.
class QnMatrix {
public:
    QnMatrix(Driver& d) : d_(d), n_(d.state().n), m_((size_t)n_ * (n_ + 1) / 2, 0.0) {
        int u = d.settings().update;
        dual_ = u == NLB_UPD_DBFGS || u == NLB_UPD_DDFP;
    }

    bool dual() const { return dual_; }
    // True while the matrix is the identity waiting for its scale (the first step is then cut
    // to length 1).
    bool unscaled() const { return pendingScale_; }
    const std::vector<double>& packed() const { return m_; }

    // The start matrix: the caller's Hessian at the start point or the last run's matrix (when
    // asked and positive definite), INHESSIAN=r I, else the identity scaled at the first update.
    void init() {
        const Settings& s = d_.settings();
        const std::vector<double>& stored = d_.bridge().hessian;
        if ((s.starthess || s.warm) && stored.size() == m_.size() && fromStorage(stored)) return;
        identity(s.inhessGiven ? s.inhessval : 1.0);
        pendingScale_ = !s.inhessGiven;
    }

    // Back to the (scaled) identity: a restart.
    void reset() {
        identity(1.0);
        pendingScale_ = true;
    }

    // The update for the step s and the gradient change y; false when skipped.
    bool update(const std::vector<double>& s, const std::vector<double>& y) {
        const int n = n_;
        double ys = dot(y.data(), s.data(), n);
        double sn = norm2(s.data(), n), yn = norm2(y.data(), n);
        if (!(ys > d_.settings().msingular * sn * yn) || !std::isfinite(ys)) return false;
        if (pendingScale_) {
            double gamma = ys / dot(y.data(), y.data(), n);   // approximates 1 / curvature
            identity(dual_ ? 1 / gamma : gamma);
            pendingScale_ = false;
        }
        std::vector<double> v((size_t)n);
        int u = d_.settings().update;
        if (u == NLB_UPD_DBFGS) {
            packedTimes(m_.data(), n, s.data(), v.data());   // B s
            double sbs = dot(s.data(), v.data(), n);
            if (!(sbs > 0)) return false;
            addOuter(y, 1 / ys);
            addOuter(v, -1 / sbs);
        } else if (u == NLB_UPD_DDFP) {
            packedTimes(m_.data(), n, s.data(), v.data());   // B s
            double sbs = dot(s.data(), v.data(), n);
            // B - (y (Bs)' + (Bs) y') / ys + (1 + s'Bs / ys) y y' / ys
            symRank2(y, v, -1 / ys);
            addOuter(y, (1 + sbs / ys) / ys);
        } else if (u == NLB_UPD_BFGS) {
            packedTimes(m_.data(), n, y.data(), v.data());   // H y
            double yhy = dot(y.data(), v.data(), n);
            symRank2(s, v, -1 / ys);
            addOuter(s, (1 + yhy / ys) / ys);
        } else {   // DFP
            packedTimes(m_.data(), n, y.data(), v.data());   // H y
            double yhy = dot(y.data(), v.data(), n);
            if (!(yhy > 0)) return false;
            addOuter(s, 1 / ys);
            addOuter(v, -1 / yhy);
        }
        publish();
        return true;
    }

    // The direction -M^-1 g (dual) or -M g on the free parameters into dir (full order), with
    // g'M^-1 g into *gHg; false when the dual block cannot be factored.
    bool direction(std::vector<int>& free, std::vector<double>& dir, double* gHg) {
        RunState& st = d_.state();
        dir.assign((size_t)n_, 0.0);
        for (int pass = 0; pass <= n_; ++pass) {
            int m = (int)free.size();
            std::vector<double> rhs((size_t)m);
            for (int k = 0; k < m; ++k) rhs[k] = -st.g[free[k]];
            if (dual_) {
                double ridge;
                gatherBlock(m_.data(), free, a_);
                if (!ridgedCholesky(a_, m, nullptr, d_.settings().singular, 0.0, l_, &ridge)) return false;
                cholSolve(l_, m, rhs.data());
            } else {
                std::vector<double> out((size_t)m, 0.0);
                for (int r = 0; r < m; ++r)
                    for (int c = 0; c < m; ++c) out[r] += m_[packIndex((size_t)free[r], (size_t)free[c])] * rhs[c];
                rhs.swap(out);
            }
            if (d_.box().dropOutward(st.x.data(), rhs, free)) continue;
            *gHg = 0;
            for (int k = 0; k < m; ++k) {
                dir[free[k]] = rhs[k];
                *gHg -= st.g[free[k]] * rhs[k];
            }
            return true;
        }
        return false;
    }

    // Diagonal element j of the Hessian approximation.
    double hessDiag(int j) const {
        double v = m_[packIndex((size_t)j, (size_t)j)];
        return dual_ ? v : (v > 0 ? 1 / v : 0.0);
    }

private:
    void identity(double v) {
        std::fill(m_.begin(), m_.end(), 0.0);
        for (int j = 0; j < n_; ++j) m_[packIndex((size_t)j, (size_t)j)] = v;
        publish();
    }

    // M from the caller's storage (caller's sense); false when it is not positive definite.
    bool fromStorage(const std::vector<double>& stored) {
        const int n = n_;
        std::vector<int> all((size_t)n);
        for (int j = 0; j < n; ++j) all[j] = j;
        std::vector<double> a;
        std::vector<double> signedStore(stored.size());
        for (size_t i = 0; i < stored.size(); ++i) signedStore[i] = d_.settings().sense * stored[i];
        gatherBlock(signedStore.data(), all, a);
        std::vector<double> l = a;
        if (!cholesky(l, n, d_.settings().singular)) return false;
        if (dual_) {
            m_ = signedStore;
        } else {
            // The inverse, column by column.
            for (int c = 0; c < n; ++c) {
                std::vector<double> e((size_t)n, 0.0);
                e[c] = 1;
                cholSolve(l, n, e.data());
                for (int r = c; r < n; ++r) m_[packIndex((size_t)r, (size_t)c)] = e[r];
            }
        }
        pendingScale_ = false;
        return true;
    }

    // M += a u u'.
    void addOuter(const std::vector<double>& u, double a) {
        for (int i = 0; i < n_; ++i)
            for (int j = 0; j <= i; ++j) m_[packIndex((size_t)i, (size_t)j)] += a * u[i] * u[j];
    }

    // M += c (u v' + v u').
    void symRank2(const std::vector<double>& u, const std::vector<double>& v, double c) {
        for (int i = 0; i < n_; ++i)
            for (int j = 0; j <= i; ++j) m_[packIndex((size_t)i, (size_t)j)] += c * (u[i] * v[j] + v[i] * u[j]);
    }

    // A dual matrix goes to the bridge's Hessian storage (caller's sense).
    void publish() {
        if (!dual_) return;
        std::vector<double>& out = d_.bridge().hessian;
        if (out.size() != m_.size()) return;
        for (size_t i = 0; i < m_.size(); ++i) out[i] = d_.settings().sense * m_[i];
    }

    Driver& d_;
    int n_;
    std::vector<double> m_;
    std::vector<double> a_, l_;   // the free block and its factor (kept: no allocation per step)
    bool dual_ = true;
    bool pendingScale_ = true;
};

// Statistics of the gradient criteria for a quasi-Newton matrix.
void qnMeasures(const Driver& d, const QnMatrix& qn, const std::vector<int>& free, double gHg, Measures& m) {
    const RunState& st = d.state();
    double scale = std::max(std::fabs(st.f), d.settings().fsize);
    m.gconv = scale > 0 ? gHg / scale : (gHg == 0 ? 0.0 : std::numeric_limits<double>::infinity());
    m.fconv2 = gHg / 2;
    double g2 = 0;
    for (int j : free)
        g2 = std::max(g2, std::fabs(st.g[j]) / std::sqrt(std::max(scale, 1e-300) * std::max(qn.hessDiag(j), 1e-300)));
    m.gconv2 = g2;
}

// What the update techniques share: the matrix, the direction -M^-1 g (or -M g) on the
// parameters not held at a bound, and the statistics of the criteria.
class UpdateTechnique : public Technique {
public:
    explicit UpdateTechnique(Driver& d) : Technique(d), qn_(d) {}

    void measures(Measures& m) override {
        if (ok_) qnMeasures(d_, qn_, free_, gHg_, m);
    }

protected:
    // f and the gradient at the start point, the start matrix and the first direction.
    bool startUpdates() {
        if (!d_.startPoint()) return false;
        qn_.init();
        prepare();
        return true;
    }

    void prepare() {
        RunState& st = d_.state();
        d_.box().freeSet(st.x.data(), st.g.data(), free_);
        ok_ = qn_.direction(free_, dir_, &gHg_);
    }

    // The step s and the gradient change to gnew update the matrix; (x, f, gnew) becomes the
    // current point and the next direction is made.
    void moveAndUpdate(const std::vector<double>& x, double f, const std::vector<double>& gnew) {
        RunState& st = d_.state();
        const int n = st.n;
        std::vector<double> sv((size_t)n), yv((size_t)n);
        for (int j = 0; j < n; ++j) {
            sv[j] = x[j] - st.x[j];
            yv[j] = gnew[j] - st.g[j];
        }
        d_.moveTo(x, f, gnew);
        qn_.update(sv, yv);
        prepare();
    }

    QnMatrix qn_;
    std::vector<int> free_;
    std::vector<double> dir_;   // the quasi-Newton direction, full order
    double gHg_ = kNaN;
    bool ok_ = false;
};

class QuasiNewton : public UpdateTechnique {
public:
    explicit QuasiNewton(Driver& d) : UpdateTechnique(d) {}

    bool start() override { return startUpdates(); }

    StepEnd iterate() override {
        RunState& st = d_.state();
        const Settings& s = d_.settings();
        const int n = st.n;
        if (s.restart > 0 && sinceRestart_ >= s.restart) restart();
        if (!ok_ || !(dot(st.g.data(), dir_.data(), n) < 0)) {
            restart();
            if (!ok_ || !(dot(st.g.data(), dir_.data(), n) < 0)) return StepEnd::NoDecrease;
        }
        const std::vector<double> dir = dir_;
        double slope = dot(st.g.data(), dir.data(), n);
        double t0 = 1.0;
        if (qn_.unscaled()) t0 = std::min(1.0, 1.0 / std::max(norm2(dir.data(), n), 1e-300));
        Segment::Trial tr;
        std::vector<double> gnew((size_t)n);
        const double first = d_.firstStep(dir, t0);
        LineEnd end = d_.gradientSearch(st.x, dir, slope, first, d_.stepLimit(dir), &tr, gnew);
        if (end.kind != LineEnd::Accepted) return lineEnd(end);
        st.cut = first < t0 && end.t <= first;
        moveAndUpdate(tr.x, tr.f, gnew);
        ++sinceRestart_;
        st.step = end.t;
        st.slope = slope;
        d_.tookStep(end.t);
        return StepEnd::Moved;
    }

private:
    void restart() {
        qn_.reset();
        sinceRestart_ = 0;
        ++d_.state().restarts;
        prepare();
    }

    int sinceRestart_ = 0;
};

class Dogleg : public UpdateTechnique {
public:
    explicit Dogleg(Driver& d) : UpdateTechnique(d) {}

    bool start() override {
        if (!startUpdates()) return false;
        scale_ = d_.scaling();
        radius_ = d_.firstRadius(scale_);
        d_.state().radius = radius_;
        return true;
    }

    StepEnd iterate() override {
        RunState& st = d_.state();
        const int n = st.n;
        Tally tally;
        std::vector<double> s((size_t)n), xt((size_t)n), gnew((size_t)n), bs((size_t)n);
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (!ok_ || !step(s)) break;
            if (!d_.box().advance(st.x.data(), s.data(), 1.0, xt.data())) break;
            double snorm = d_.stepTo(xt, scale_, s);
            packedTimes(qn_.packed().data(), n, s.data(), bs.data());
            double pred = -(dot(st.g.data(), s.data(), n) + 0.5 * dot(s.data(), bs.data(), n));
            StepTrial tr = d_.tryStep(xt, pred, true, [&] { return d_.eval().gradient(xt.data(), gnew.data()); }, gnew);
            tally.add(tr);
            if (tr.taken) {
                st.cut = snorm > 0.99 * radius_;   // on the region's edge
                if (!tr.flat && tr.rho < 0.25) radius_ = 0.25 * snorm;
                else if (!tr.flat && tr.rho > 0.75 && snorm > 0.99 * radius_) radius_ = 2 * radius_;
                moveAndUpdate(xt, tr.f, gnew);
                st.radius = radius_;
                st.ratio = tr.rho;
                st.lambda = lambda_;
                return StepEnd::Moved;
            }
            radius_ = (tr.computable ? 0.25 : 0.1) * snorm;
        }
        return tally.end();
    }

private:
    // The double-dogleg step for the current radius (scaled by D) into s, cut at the box.
    bool step(std::vector<double>& s) {
        RunState& st = d_.state();
        const int n = st.n;
        s.assign((size_t)n, 0.0);
        // Scaled quantities on the free parameters: g^ = D^-1 g, the Newton step N^ = D N.
        double gg = 0, nn = 0;
        for (int j : free_) {
            double gs = st.g[j] / scale_[j], ns = dir_[j] * scale_[j];
            gg += gs * gs;
            nn += ns * ns;
        }
        double nnorm = std::sqrt(nn);
        lambda_ = 0;
        if (nnorm <= radius_) {
            s = dir_;
        } else {
            // Cauchy point along -D^-2 g: t = g^'g^ / (g^' B^ g^).
            std::vector<double> u((size_t)n, 0.0), bu((size_t)n);
            for (int j : free_) u[j] = -st.g[j] / (scale_[j] * scale_[j]);
            packedTimes(qn_.packed().data(), n, u.data(), bu.data());
            double ubu = dot(u.data(), bu.data(), n);
            if (!(ubu > 0)) return false;
            double tc = gg / ubu;
            double cnorm = tc * std::sqrt(gg);   // ||D (t u)||
            if (cnorm >= radius_) {
                double f = radius_ / std::sqrt(gg);
                for (int j : free_) s[j] = f * u[j];
                lambda_ = std::sqrt(gg) / radius_;
            } else {
                double gamma = gg * gg / (ubu * gHg_);   // (g'g)^2 / ((g'Bg)(g'B^-1 g)), scaled
                double eta = 0.2 + 0.8 * std::min(1.0, gamma);
                if (eta * nnorm <= radius_) {
                    for (int j : free_) s[j] = dir_[j] * radius_ / nnorm;
                } else {
                    // From the Cauchy point c towards eta N until ||D s|| = radius.
                    std::vector<double> c((size_t)n, 0.0), w((size_t)n, 0.0);
                    double cw = 0, ww = 0, cc = 0;
                    for (int j : free_) {
                        c[j] = tc * u[j];
                        w[j] = eta * dir_[j] - c[j];
                        double cs = c[j] * scale_[j], ws = w[j] * scale_[j];
                        cw += cs * ws;
                        ww += ws * ws;
                        cc += cs * cs;
                    }
                    double disc = cw * cw + ww * (radius_ * radius_ - cc);
                    double tau = ww > 0 ? (-cw + std::sqrt(std::max(disc, 0.0))) / ww : 0;
                    for (int j : free_) s[j] = c[j] + tau * w[j];
                }
            }
        }
        double t = d_.box().maxStep(st.x.data(), s.data());
        if (t < 1)
            for (double& v : s) v *= t;
        return true;
    }

    std::vector<double> scale_;
    double radius_ = 1;
    double lambda_ = 0;
};

}  // namespace

std::unique_ptr<Technique> makeQuasiNewton(Driver& d) { return std::make_unique<QuasiNewton>(d); }
std::unique_ptr<Technique> makeDogleg(Driver& d) { return std::make_unique<Dogleg>(d); }

}  // namespace nlob
