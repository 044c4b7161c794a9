// The predicted probabilities of a likelihood fit at one observation's design row, as every
// prediction pass computes them: the levels of a cumulative fit from its cut points and slope
// part, those of a nominal fit by the softmax of its response functions, and the into level.
#pragma once

#include <cstdint>

struct ZMLFIT;

// The slope part of the linear predictor of a cumulative fit at the m active values x.
double zmlslopepart(const ZMLFIT* fit, const double* x);

// The probabilities of the L levels of a cumulative fit: F(c_l + s) - F(c_(l-1) + s) (a binary
// target without intercept: c_0 = 0). False when one is not finite.
bool zmllevelprobs(const ZMLFIT* fit, double s, int32_t L, double* prob);

// The probabilities of the L levels of a nominal target at its design row u (the intercept's 1
// when the fit has one, then the active values): the softmax of the response functions into p
// (nfun + 1 values), 0 for a level without training observations. False when one is not finite.
bool zmlnominalprobs(const ZMLFIT* fit, const double* u, int32_t L, double* p, double* prob);

// The into level of L probabilities: the largest, a later level only when it is larger by more
// than 1e-8, so near ties go to the first level in target order (the event level).
int32_t zmlintolevel(const double* prob, int32_t L);
