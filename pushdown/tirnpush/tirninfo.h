// tirnpush's variable-information blob (TIRNINFO): built from the object's model description
// and uploaded into the volatile table zav_tblob, then read by zav_buildvars.
#pragma once

#include <cstdint>

#include "pushdown/tirnpush/tirnpush.h"

// Build the blob and upload it: 0, or 1 with the reason in the instance's journal (no blob,
// an unknown session locale or encoding, a name that cannot be converted, a failed statement).
int tirnpushinfo(TIRNPUSHOBJ* o);

// The limit as the blob sends it: 128 when it lies outside 2 to 128, else truncated.
inline int32_t tirnlimit(double limit) { return limit >= 2 && limit <= 128 ? (int32_t)limit : 128; }
