// peltopush's run: the zav_pelto query over the model's terms, its rows added up.
#pragma once

#include <cstdint>

#include "pushdown/peltopush/peltopush.h"

// The run slot: 0, or 1 with the reason in the instance's journal.
int peltopushrun(PELPUSHOBJ* o, const char* flags, int32_t* const* maps);
// The row callback of the run (peltopush.cpp).
int peltopushrow(void* ctx, int64_t row);
