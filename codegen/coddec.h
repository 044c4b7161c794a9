// The decision code of the scoring program.
#pragma once

#include <cstdint>
#include <string>

struct ZSTATE;
struct ZDEC;
struct ZCOD;

// Append the decision code after the posterior probabilities: 0 (nothing is written for PMML,
// for a record without levels or for an interval target).
int zcoddec(ZSTATE* st, ZDEC* d, ZCOD* c);
// The adjustment of the posteriors _P<i> to the priors into _DP<i>, when the record has priors.
void zcoddecprior(const ZDEC* d, ZCOD* c);
// The name of the posterior of level i that decisions use: _DP<i> with priors, else _P<i>.
std::string zcoddecpost(const ZDEC* d, int32_t i);
