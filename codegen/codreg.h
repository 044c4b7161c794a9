// The regression scoring code: the driver of one CODE statement, the program skeleton and the
// writers of its pieces (target, posteriors, dummy variables, effect terms).
#pragma once

#include <cstdint>
#include <string_view>

struct ZSTATE;
struct ZCOD;
struct ZDESREC;

// Write the scoring code of the final model for one CODE record: the first nonzero result of
// opening, else the greater of the writing and closing results.
int zcodeout(ZSTATE* st, ZCOD* c);
// Write the program: 0, or 1 when an effect cannot be written.
int zcodreg(ZSTATE* st, ZCOD* c);
// The code of class variable i's dummies (crossed or nested use).
void zcoddum(ZSTATE* st, ZCOD* c, int32_t i, bool nested);
// The terms of model effect e, added to the linear predictors _LP0.._LP<r-1>; slopes point past
// the intercepts. 0, or 1012 for an effect of more than five class variables.
int zcodeff(ZSTATE* st, ZCOD* c, const ZDESREC* d, int32_t e, const double* slopes, int32_t r);
// The target code: the warnings variable, the level arrays and the observed level _Y.
void zcodtgt(ZSTATE* st, ZCOD* c);
// Whether the target code made the array of the target's unformatted values (<prefix>KVU).
bool zcodtgtraw(const ZSTATE* st, const ZCOD* c);
// The posterior code of a categorical model after the linear predictors; K nonzero when the
// model has inputs; intercepts the first r estimates.
void zcodpost(ZSTATE* st, ZCOD* c, int32_t K, const double* intercepts);
// The name of continuous variable i of the design as bound to the training data.
std::string_view zcodcontname(const ZDESREC* d, int32_t i);
// The name of class variable i of the design as bound to the training data.
std::string_view zcodclassname(const ZDESREC* d, int32_t i);
