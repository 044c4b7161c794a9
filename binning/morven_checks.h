// Checks of each variable's DATA= rows and PARAM= constraints before it is binned: rows that
// cannot be binned are refused with status ERROR, constraints that no binning can meet give
// INFEASIBLE with their reason, weights of evidence that disagree with the counts are warned.
#pragma once

#include <cstdint>

#include "binning/morven_ctx.h"

// A woe of DATA= agrees with its counts when it is this close to theirs (woe rounded to two
// decimals passes).
constexpr double MORVEN_WOE_TOLERANCE = 0.01;

// Find the first fault of every variable's rows (ctx->fault, ctx->faultrow): a name whose rows
// come back after another variable marks its later runs hidden and its first run split; then
// counts (rawG and rawB per row, as DATA= holds them: missing, negative, or adding up to more
// than MORVEN_COUNT_MAX), bounds, order and woe of each fine bin. Each variable's first count
// that is not a whole number goes to ctx->fraction.
void morVen_FindFaults(morVenCtx* ctx, const double* rawG, const double* rawB);

// For every variable with constraints whose rows have a fault: an ERROR that names the variable,
// the fine bin, the row and what is wrong with it; status ERROR.
void morVen_ReportFaults(morVenCtx* ctx);

// For every variable still to be binned whose counts had fractions: a note, once per variable,
// that they were cut to whole numbers.
void morVen_NoteFractions(morVenCtx* ctx);

// For every variable still to be binned without goods or without bads (its weights of evidence
// cannot be computed, whatever its constraints): an ERROR and status ERROR.
void morVen_CheckCounts(morVenCtx* ctx);

// The ERROR of a variable without goods or without bads.
void morVen_NoGoodsOrBads(const morVenCtx* ctx, int v);

// For every variable still to be binned, constraints that no binning can meet whatever the
// weights of evidence (more bins wanted than allowed or than fine bins, a least count above the
// variable's whole count, ...): a warning with the reason, status INFEASIBLE, constraints mark
// cleared.
void morVen_CheckBounds(morVenCtx* ctx);

// For every variable still to be binned: a warning when its woe disagrees with the weights of
// evidence of its counts (opposite sign, or a value beyond MORVEN_WOE_TOLERANCE), and, when the
// bins follow woetrend, when woetrend has missing values or runs against those weights.
void morVen_CheckWoe(morVenCtx* ctx);
