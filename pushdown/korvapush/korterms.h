// What korvapush reads of a model description: the parameter count of the fit, the tail of
// the KORWEIGHTS blob (one entry per term, then the target's level count) and the blob itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pushdown/korvapush/korpush.h"

struct ZMDESC;
struct ZMDTERM;
struct ZVARNODE;

// Tail entries of an interval term in and out of the model.
constexpr int32_t KORPUSH_INTERVAL_IN = 2147483647, KORPUSH_INTERVAL_OUT = -2147483647 - 1;

// The class variable whose levels a term codes: the member of a kind-7 term, or of a kind-8
// term of one member (which is the same term); null for any other term.
const ZVARNODE* korvaclassvar(const ZMDTERM* t);
// The class target of the description: its single class target, or null (none or several).
const ZVARNODE* korvatarget(const ZMDESC* d);
// Whether term i is in the current model (status character below '2'; no status: all are).
bool korvainmodel(const char* status, int32_t i);

// The response functions *r and the parameters *p of a fit of model kind (KORPUSH_GLOGIT or
// KORPUSH_CUMULATIVE) of the description's terms in the model by status. 0, or 1 (a class term
// or target without statistics, another model kind, more parameters than a blob holds).
int korvacount(const ZMDESC* d, int32_t modelkind, const char* status, int32_t* r, int32_t* p);

// The tail entries of the description's terms and the target's level count into out (room
// for cap entries): their number, or -1 (no single class target, too many terms).
int32_t korvapushtail(const ZMDESC* d, const char* status, int32_t* out, int32_t cap);

// The KORWEIGHTS blob of an evaluation in mode into the object's blob buffer: the header, the
// parameters of the parameter block and the tail entries (already written by the preparation
// at the fixed size). 0, or 1 when it does not fit in the buffer.
int korvapushblob(KORPUSHOBJ* obj, int32_t mode);
