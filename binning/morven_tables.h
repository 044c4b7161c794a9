// Reading the DATA= and PARAM= tables of MORVEN into the step's context.
#pragma once

#include "binning/morven_ctx.h"

// Read DATA= (fine bins; a run of rows with the same display_var is a variable). 0, 1 when
// memory ran out, or a negative host code (reported).
int morVen_ReadData(morVenCtx* ctx);

// Read PARAM= (constraints per variable) and apply the defaults. 0, 2 when a row names a
// variable that DATA= does not have, 1 when memory ran out, or a negative host code (reported).
int morVen_ReadParam(morVenCtx* ctx);

// A numeric value read into an int32 column: truncated toward zero, held to the int32 range;
// a missing value is 0 and sets *missing.
int32_t morVen_ToInt(double x, bool* missing);
