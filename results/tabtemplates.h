// Result-table templates: the table objects of the procedure, made once at set-up with their
// columns bound to cells of the procedure state; the row writers then only set the cells and
// send rows between a template request ("Pelto.Korva." and the table name) and an output.
#pragma once

#include "results/tabstate.h"

// Column value types of the column requests.
constexpr int32_t ZTC_CHAR1 = 1;    // one character
constexpr int32_t ZTC_INT = 3;      // int32
constexpr int32_t ZTC_DOUBLE = 5;   // double
constexpr int32_t ZTC_CHARS = 6;    // characters of a width

// GlobalTest; the object goes to tabanova.
void ztabglobal(ZTABSTATE* st);

// Type3Analysis (kind 0), EffectToEnter (1) or EffectToRemove (2); the object (the caller
// stores it in tabtype3, tabenter or tabremove).
ZOUTOBJ* ztabtype3(ZTABSTATE* st, int kind);

// ParameterEstimates: fills the block (tabparms, parmtext, parmw, nclassval).
void ztabparms(ZTABSTATE* st, ZTABPE* pe);

// ParameterEstimates through ztabparms, then for LINK=LOGIT the OddsRatios table (tabodds,
// oddstext, oddsw, oddsnamew).
void ztabodds(ZTABSTATE* st, ZTABPE* pe);
