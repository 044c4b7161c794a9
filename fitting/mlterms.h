// The per-observation pieces of the likelihood models that every evaluator forms alike: the
// cut-point term of a cumulative-link observation and the softmax of a generalized-logit one.
// The procedure's passes and the database's table function both use them, so that their sums
// agree term for term.
#pragma once

#include <cmath>
#include <cstdint>

#include "numeric/elementary.h"
#include "numeric/exp.h"
#include "numeric/linkderiv.h"

// Below this probability log p is replaced by its tangent at it, log 1e-10 - 1 + p 1e10.
constexpr double ZML_LOGP_GUARD = 1e-10;
constexpr double ZML_LOGP_TANGENT = -24.025850929940457;   // log 1e-10 - 1

// The link's term of an observation at level lev (0..h) of a target with h cut points c and
// slope part s: the link mode (ZLINK_LOWER, ZLINK_UPPER or ZLINK_INTERVAL), its arguments (the
// interval's midpoint and half-width) and the one cut point q of a tail term (-1: none, as
// without cut points).
struct ZMLCUT {
    int32_t mode;   // the link mode
    int32_t q;      // the cut point of a tail term, -1 for an interval or without cut points
    double in[2];   // the link's arguments
};

// The cut-point term of level lev.
inline ZMLCUT zmlcut(const double* c, int32_t h, int32_t lev, double s) {
    ZMLCUT t{0, -1, {s, 0.0}};
    if (h == 0) {
        t.mode = lev == 0 ? ZLINK_LOWER : ZLINK_UPPER;
    } else if (lev == 0) {
        t.in[0] = c[0] + s;
        t.mode = ZLINK_LOWER;
        t.q = 0;
    } else if (lev >= h) {
        t.in[0] = c[h - 1] + s;
        t.mode = ZLINK_UPPER;
        t.q = h - 1;
    } else {
        t.in[0] = 0.5 * (c[lev] + c[lev - 1]) + s;
        t.in[1] = 0.5 * (c[lev] - c[lev - 1]);
        t.mode = ZLINK_INTERVAL;
    }
    return t;
}

// -log F(x) or -log(1 - F(x)) (lower: the first) of the logistic F and its first two
// derivatives by x, given E = zexp(-|x|): the logit link's closed forms, one exponential a term.
inline void zmllogitterm(double x, double E, bool lower, double* v, double* d0, double* d1) {
    const double a = std::fabs(x);
    const double D = 1.0 + E;
    const double L = zlog1p(E);
    if (lower) {
        *v = x <= 0 ? L + a : L;
        *d0 = x < 0 ? -1.0 / D : -E / D;
    } else {
        *v = x > 0 ? L + a : L;
        *d0 = x >= 0 ? 1.0 / D : E / D;
    }
    *d1 = E / (D * D);
}

// Softmax of eta (k + 1 entries, eta_k = 0 the reference's) into p; the response of the largest
// predictor (the reference k wins ties with 0, the lowest response other ties). *logs = log of
// the sum of exp(eta - max), *top = the largest predictor.
inline int32_t zmlsoftmax(const double* eta, int32_t k, double* p, double* top, double* logs) {
    int32_t best = k;
    double M = 0.0;
    for (int32_t j = 0; j < k; ++j)
        if (eta[j] > M) {
            M = eta[j];
            best = j;
        }
    double S = 0.0;
    for (int32_t j = 0; j <= k; ++j) S += p[j] = zexp(eta[j] - M);
    const double inv = 1.0 / S;
    for (int32_t j = 0; j <= k; ++j) p[j] *= inv;
    *top = M;
    *logs = std::log(S);
    return best;
}

// The separation check's d_j of a generalized logit's row (predictors e, k + 1 entries, the
// reference's last): eta_j - log(sum over o != j of exp(eta_o)), formed with M, the largest
// predictor of the levels other than j, as a_j - log S_j with a_j = eta_j - M and S_j the sum of
// exp(eta_o - M). S_j lies between 1 and k, so d_j between a_j - log k and a_j: a caller that
// keeps extremes need not form it where those bounds cannot move them.
inline double zmlsepd(const double* e, int32_t k, int32_t j, double M) {
    double S = 0.0;
    for (int32_t o = 0; o <= k; ++o)
        if (o != j) S += zexp(e[o] - M);
    return e[j] - M - std::log(S);
}

// log p of the observed response y after zmlsoftmax (its predictor eta_y and probability p_y),
// guarded below ZML_LOGP_GUARD.
inline double zmlguardlogp(double etay, double py, double top, double logs) {
    return py >= ZML_LOGP_GUARD ? etay - top - logs : py * 1e10 + ZML_LOGP_TANGENT;
}
