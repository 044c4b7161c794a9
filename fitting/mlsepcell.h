// Quasi-complete separation within a part of the training data. The check of the whole data
// (fitting/mlfit.cpp) compares the linear predictor of the levels over every observation and so
// finds only a separation of all of them; a level of a class input whose observations all avoid
// some target level, or a parameter whose information vanishes at the estimates, separates a
// part of the data while the rest overlaps, and the likelihood has no maximum either.
#pragma once

#include <cstdint>

struct ZMLFIT;
struct ZSTATE;

// A level of a class input that is a main effect of the model (in a model with intercepts, with a
// column in the fit) at which no training observation has some target level that the group has:
// for a binary or ordinal target, every observation of the level is at the lowest or every one at
// the highest target level; for a nominal target, any target level is absent from it. One
// WARNING per such level naming the input, the level and the target level. The number of levels
// found; sep (one byte per model effect) gets 1 for each effect named.
int32_t zmlsepcells(ZSTATE* st, const ZMLFIT* fit, uint8_t* sep);

// A slope of the fit whose column is independent in the crossproducts but whose pivot the
// covariance sweep could not take: the observed information about it has vanished at the
// estimates, as it does when the observations that carry the column are fitted with
// probability 1. One WARNING per effect not in sep (set to 1 for the effects named); their number.
int32_t zmlsepinfo(ZSTATE* st, const ZMLFIT* fit, uint8_t* sep);
