// The fit statistics of a likelihood model (binary, ordinal or nominal target) from the sums of
// a prediction pass: the training block and the validation and test blocks of ZFITSTAT, and
// the exact limits of a misclassification rate.
#pragma once

#include <cstdint>
#include <vector>

struct ZDEC;
struct ZFITSTAT;

// The sums of one prediction pass over a data set. Each observation with a target counts with
// its frequency f and weight w: N = sum f, W = sum f*w, L = sum f*w*ln p_y (p_y the probability
// of the observed level, ln taken through its tangent below 1e-10), S2 = sum f*w*sum_l r_l^2
// (r_l the residual of level l), MAX the largest |r_l|, NCOR the frequency of observations
// whose predicted level is the observed one.
// With decisions, per target level: PROF the frequency-weighted sum of the computed
// consequences c and CNT the frequency over the observations of that observed level whose c is
// not missing.
struct ZMLSUMS {
    double n = 0, w = 0, l = 0, s2 = 0, max = 0, ncor = 0;
    std::vector<double> prof, cnt;   // per level PROF and CNT; empty without decisions
    const double* priors = nullptr;  // the decision record's priors, or null
};

// Count one observation of observed level lev (frequency f, weight w) whose L probabilities are
// prob and whose predicted level is into.
void zmlsumadd(ZMLSUMS& s, const double* prob, int32_t L, int32_t lev, int32_t into, double f, double w);

// Add the sums of from into s: the counts and sums added, the larger MAX kept (no decisions).
void zmlsummerge(ZMLSUMS& s, const ZMLSUMS& from);

// Count the decision of the current observation (observed level lev, frequency f) into the
// per-level sums, once the decision record has computed it; nothing when its consequence is
// missing.
void zmldecadd(ZMLSUMS& s, const ZDEC* d, int32_t lev, double f);

// The total and average consequence of K levels' sums PROF and CNT. Without priors (pi null):
// the total is the sum of PROF, the average the total over the sum T of CNT, both missing when
// T is not positive. With priors pi: the average A = sum pi_l PROF_l / CNT_l over the levels
// with observations, the total A * T; a level without observations is passed over while its
// prior is not 0, and one whose prior is 0 leaves both missing.
void zdecrule(const double* prof, const double* cnt, int32_t K, const double* pi, double* total, double* average);

// ln p as the passes take it: below 1e-10 the tangent of ln at 1e-10, so that a probability of
// 0 still gives a finite error.
double zmllogp(double p);

// The training block of fs (with the cross-validation field) from a training pass over a
// target of K levels, a fit of p parameters and nw the parameter count of _NW_. Every field is
// missing when the pass counted nothing.
void zmltrainblock(ZFITSTAT* fs, const ZMLSUMS& s, int32_t K, double p, double nw);

// The test block (test true) or the validation block of fs from a pass over a target of K
// levels; every field is missing when the pass counted nothing.
void zmlsecblock(ZFITSTAT* fs, const ZMLSUMS& s, int32_t K, bool test);

// The misclassification rate (n - m)/n of m correct predictions among n and its exact
// (Clopper-Pearson) two-sided 95% limits.
void zbinomcl(double n, double m, double* rate, double* lower, double* upper);
