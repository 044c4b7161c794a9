// The model description of a KORVA step, fed from the summary-database catalog: zmdvar
// describes one variable (statistics or levels from the catalog, never from the data), zmdeff
// one model effect as a term of the variables' entries.
#pragma once

#include <cstdint>

#include "indb/zmdesc.h"

struct ZQMARENA;
struct ZDESCTX;
struct ZMEFF;
struct ZVARDESC;

// The model-description context (filled by the statement parser on its stack).
struct ZMDCTX {
    VQPOOL* pool;             // the step's pool: statistics, level texts, member arrays
    uint8_t linear;           // the procedure state's linear flag
    ZQMARENA* catalog;        // the summary-database catalog
    ZVARDESC* target;         // the target variable's descriptor
    ZDESCTX* design;          // the design context (its record gives variables and effects)
    uint8_t flag;             // 1
    ZMDESC* desc;             // the description (zmdcreate)
};

// Describe one variable with a role (0 input, 1 target, 4 weight, 5 frequency): its entry, or
// null on any failure.
ZVARNODE* zmdvar(ZMDCTX* ctx, const ZVARDESC* var, int32_t role);
// Describe one model effect as a term: 0, or 1 on any failure.
int zmdeff(ZMDCTX* ctx, const ZMEFF* eff);
