// The pieces of the PMML RegressionModel writer: the model's kind, the output fields and the target
// of each kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZSTATE;
struct ZCOD;
struct PW_WRITER;

// The kind of model a document describes and what follows from it.
struct PMMLKIND {
    bool categorical = false;           // a class target fitted by likelihood
    int32_t r = 1;                      // response functions (tables with slopes)
    int32_t rr = 1;                     // parameters per design column (r for a nominal target)
    int32_t norm = 334;                 // normalizationMethod
    int32_t schemaOptype = 8;           // optype of the target's MiningField and DataField
    int32_t targetOptype = 8;           // optype of the Target element
    double lastIntercept = 0.0;         // intercept of the last level's table (categorical)
    std::vector<std::string> levels;    // the target's level texts, trailing blanks trimmed
};

// The Output element of the model: the predicted value (and residual) of a linear model; the
// predicted level, its display value, the residuals and the probability of every level of a
// categorical one.
void zpmmloutput(ZSTATE* st, ZCOD* c, PW_WRITER* w, const PMMLKIND& k, const std::string& tname);
// The Targets element: the training mean of a linear model; the level values, display values and
// prior shares of a categorical one.
void zpmmltargets(ZSTATE* st, PW_WRITER* w, const PMMLKIND& k, const std::string& tname);
