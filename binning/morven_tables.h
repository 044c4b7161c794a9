// Reading the DATA= and PARAM= tables of MORVEN into the step's context.
#pragma once

#include "binning/morven_ctx.h"

// Read DATA= (fine bins; a run of rows with the same display_var is a variable) and find what is
// wrong with each variable's rows. 0; 1 when memory ran out; 3 when the table cannot be used
// (no rows, display_var not text, blank or too long, a numeric column that is character: each
// reported); or a negative host code (reported).
int morVen_ReadData(morVenCtx* ctx);

// Read PARAM= (constraints per variable), apply the defaults, and judge every variable before it
// is binned: refused rows (status ERROR), constraints no binning can meet (INFEASIBLE), weights
// of evidence that disagree with the counts (a warning). 0; 2 when a row names a variable that
// DATA= does not have; 1 and 3 as for DATA=; or a negative host code (reported).
int morVen_ReadParam(morVenCtx* ctx);

// A numeric value read into an int32 column: truncated toward zero, held to the int32 range;
// a missing value is 0 and sets *missing.
int32_t morVen_ToInt(double x, bool* missing);
