// Checks of each variable's DATA= rows and PARAM= constraints before it is binned: rows that
// cannot be binned are refused with status ERROR, constraints that no binning can meet give
// INFEASIBLE with their reason, weights of evidence that disagree with the counts are warned.
#pragma once

#include <cstdint>

#include "binning/morven_ctx.h"

// Flags of a DATA= row's counts, set by the reader.
constexpr uint8_t MORVEN_COUNT_G_MISSING = 1;   // varG missing
constexpr uint8_t MORVEN_COUNT_B_MISSING = 2;   // varB missing
constexpr uint8_t MORVEN_COUNT_G_LARGE = 4;     // varG above the int32 range
constexpr uint8_t MORVEN_COUNT_B_LARGE = 8;     // varB above the int32 range

// A woe of DATA= agrees with its counts when it is this close to theirs (woe rounded to two
// decimals passes).
constexpr double MORVEN_WOE_TOLERANCE = 0.01;

// Find the first fault of every variable's rows (ctx->fault, ctx->faultrow): a name whose rows
// come back after another variable marks its later runs hidden and its first run split; then
// counts (flags per row), bounds, order and woe of each fine bin.
void morVen_FindFaults(morVenCtx* ctx, const uint8_t* countflags);

// For every variable with constraints whose rows have a fault: an ERROR that names the variable,
// the fine bin, the row and what is wrong with it; status ERROR.
void morVen_ReportFaults(morVenCtx* ctx);

// For every variable still to be binned, constraints that no binning can meet whatever the
// weights of evidence (more bins wanted than allowed or than fine bins, a least count above the
// variable's whole count, ...): a warning with the reason, status INFEASIBLE, constraints mark
// cleared.
void morVen_CheckBounds(morVenCtx* ctx);

// For every variable still to be binned: a warning when its woe disagrees with the weights of
// evidence of its counts (opposite sign, or a value beyond MORVEN_WOE_TOLERANCE), and, when the
// bins follow woetrend, when woetrend has missing values or runs against those weights.
void morVen_CheckWoe(morVenCtx* ctx);
