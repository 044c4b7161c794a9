// The least-squares side of the push-down driver: the model description that lsqpush reads
// (every model effect of the design with its variables; a class variable's levels are the
// design's own, in its level order) and the preparation of the lsqpush object before a fit.
#pragma once

#include <cstdint>

struct ZSTATE;
struct ZINDB;
struct ZMDESC;
struct ZINDBFIT;
struct VQPOOL;

// The description of the model in the pool: null when an effect cannot be described (a
// constructed effect, a crossing with a class variable). With tlevels the target is a class
// variable whose levels are the ntlevels design levels tlevels names, in that order.
ZMDESC* zindbdesc(ZSTATE* st, VQPOOL* pool, const int32_t* tlevels = nullptr, int32_t ntlevels = 0);
// Prepare the lsqpush object: its matrix, description and table, then its levels slot. 0
// ready, 1 failure (the journals are written to the log; the caller releases the context).
int zindbprepls(ZSTATE* st, ZINDB* c, const ZINDBFIT* fit);
