/*
 * Works in the scaled variable y = D s, where the region becomes a plain ball and the eigenvectors
 * separate the problem into one term per eigenvalue. The length of y then depends on the
 * multiplier alone. The unconstrained minimizer is taken when it exists and fits, and otherwise a
 * bracketed Newton search finds the multiplier that puts the step on the boundary. Dividing by d
 * at the end returns to the caller's variables.
 */
#include "host/ext/zavnlobr/trsub.h"

#include <algorithm>
#include <cmath>

#include "host/ext/zavnlobr/linalg.h"

namespace nlob {

bool trustSubproblem(const std::vector<double>& a, const std::vector<double>& g, const std::vector<double>& d,
                     double radius, bool diagonal, std::vector<double>& s, double* lambda, std::vector<double>& q,
                     std::vector<double>& w) {
    const int m = (int)g.size();
    s.assign((size_t)m, 0.0);
    *lambda = 0;
    if (m == 0) return true;
    q.resize((size_t)m * m);
    std::vector<double> gamma((size_t)m, 0.0);
    for (int c = 0; c < m; ++c)
        for (int r = 0; r < m; ++r)
            q[(size_t)c * m + r] = (diagonal && r != c) ? 0.0 : a[(size_t)c * m + r] / (d[r] * d[c]);
    // symEigen replaces the scaled matrix in q. The code below needs ascending eigenvalues in w
    // and the unit eigenvector k in column k of q.
    if (!symEigen(q, m, w)) return false;
    double gnorm = 0;
    for (int k = 0; k < m; ++k) {
        double v = 0;
        for (int r = 0; r < m; ++r) v += q[(size_t)k * m + r] * g[r] / d[r];
        gamma[k] = v;
        gnorm += v * v;
    }
    gnorm = std::sqrt(gnorm);
    const double wmin = w[0];
    // ||s(l)||^2 and its derivative in l for s(l) = -sum gamma_k / (w_k + l) q_k.
    auto norm2at = [&](double l, double* deriv) {
        double s2 = 0, d2 = 0;
        for (int k = 0; k < m; ++k) {
            double den = w[k] + l;
            double c = gamma[k] / den;
            s2 += c * c;
            d2 += c * c / den;
        }
        if (deriv) *deriv = -2 * d2;
        return s2;
    };
    auto build = [&](double l) {
        std::vector<double> sh((size_t)m, 0.0);
        for (int k = 0; k < m; ++k) {
            double den = w[k] + l;
            if (den <= 0) continue;
            double c = -gamma[k] / den;
            for (int r = 0; r < m; ++r) sh[r] += c * q[(size_t)k * m + r];
        }
        return sh;
    };
    const double tiny = 1e-14 * std::max(1.0, std::fabs(w[m - 1]));
    double l = 0;
    if (wmin > tiny && norm2at(0, nullptr) <= radius * radius) {
        l = 0;
    } else {
        double lo = std::max(0.0, -wmin);
        // Hard case: the gradient has (almost) no part along the eigenvectors of the smallest
        // eigenvalue and the step at lo stays inside the region.
        double along = 0;
        // A repeated smallest eigenvalue spans several columns, so all within tiny of wmin are
        // summed.
        for (int k = 0; k < m && w[k] <= wmin + tiny; ++k) along += gamma[k] * gamma[k];
        if (along <= 1e-24 * std::max(gnorm * gnorm, 1e-300)) {
            std::vector<double> sh((size_t)m, 0.0);
            double s2 = 0;
            for (int k = 0; k < m; ++k) {
                if (w[k] <= wmin + tiny) continue;
                double c = -gamma[k] / (w[k] - wmin);
                s2 += c * c;
                for (int r = 0; r < m; ++r) sh[r] += c * q[(size_t)k * m + r];
            }
            if (s2 <= radius * radius) {
                // The added direction is orthogonal to sh, so squared lengths add: radius 2 and s2
                // = 3 give tau = 1.
                double tau = std::sqrt(radius * radius - s2);
                for (int r = 0; r < m; ++r) sh[r] += tau * q[r];   // the first eigenvector
                for (int r = 0; r < m; ++r) s[r] = sh[r] / d[r];
                *lambda = lo;
                return true;
            }
        }
        // Every w[k] + hi is at least hi - lo, so this bound should already give a step that fits.
        // With gnorm 6, radius 2 and lo 0, hi is 4 and the length at most 1.5.
        double hi = lo + gnorm / radius + 1.0;
        while (norm2at(hi, nullptr) > radius * radius) hi *= 2;
        l = std::max(lo + tiny, std::min(hi, lo + 1e-3 * (hi - lo)));
        for (int it = 0; it < 200; ++it) {
            double deriv;
            double s2 = norm2at(l, &deriv);
            double sn = std::sqrt(s2);
            if (std::fabs(sn - radius) <= 1e-10 * radius) break;
            // The length falls as l grows, so too long a step puts the root above l.
            if (sn > radius) lo = l;
            else hi = l;
            // Newton on 1/||s|| - 1/radius, kept inside the bracket.
            double next = l - (1 / sn - 1 / radius) / (-0.5 * deriv / (s2 * sn));
            // The reciprocal length is nearly linear in l: with w = 1, gamma = 6 and radius 2 it
            // is (1 + l) / 6, and one Newton step lands on l = 2. The negated test also sends a
            // NaN to bisection.
            if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
            if (hi - lo <= 1e-15 * std::max(1.0, hi)) break;
            l = next;
        }
    }
    std::vector<double> sh = build(l);
    for (int r = 0; r < m; ++r) s[r] = sh[r] / d[r];
    *lambda = l;
    return true;
}

}  // namespace nlob
