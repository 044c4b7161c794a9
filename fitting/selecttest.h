// The tests of effect selection: the entry test of a candidate that is out of the model and the
// removal test of an effect in it, by model kind. The least-squares tests read the swept
// crossproducts of the current fit; the likelihood tests (score chi-square at the current
// estimates for entry, Wald chi-square for removal) plug in behind the same calls.
#pragma once

#include <cstdint>

struct ZSTATE;

// One candidate's test. stat is the F value (least squares) or the chi-square; logp the natural
// log of its p-value (the step compares candidates on it); df the pivots the test swept, 0 when
// the candidate cannot be tested.
struct ZSELTEST {
    double stat;           // F value or chi-square; missing when not testable
    double prob;           // p-value; missing when not testable
    double logp;           // log of the p-value, ln(DBL_MIN) for an exact fit
    double df;             // degrees of freedom of the test (pivots swept)
    double tol;            // least squares, one column: its swept over its unswept diagonal
    double rsq;            // least squares: R-square of the model after the step
    int32_t compete;       // the candidate may be chosen (testable and error DF left)
    int32_t pad_;
};

// Ready the entry tests of a step at the current fit. 0; 2 when no entry can be tested (the
// least-squares model leaves no error DF or no error variation: the caller notes it).
int32_t zentryprep(ZSTATE* st);

// The entry test of the parameters marked in mask (one byte per parameter position: the
// intercepts, then the design columns), which are out of the current model.
void zentrytest(ZSTATE* st, const uint8_t* mask, ZSELTEST* out);

// Ready the removal tests of a step at the current fit; 0, or 1 when none can be made (as
// zentryprep).
int32_t zremovalprep(ZSTATE* st);

// The removal test of model effect e alone (from the effect tests of the current fit).
void zremovaltest(ZSTATE* st, int32_t e, ZSELTEST* out);

// The joint removal test of the in-model parameters marked in mask.
void zremovalgroup(ZSTATE* st, const uint8_t* mask, ZSELTEST* out);
