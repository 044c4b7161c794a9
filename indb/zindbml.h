// The likelihood side of the push-down driver: the preparation of the korvapush object before
// a likelihood fit.
#pragma once

struct ZSTATE;
struct ZINDB;
struct ZINDBFIT;

// Prepare the korvapush object for the fit: the model kind, the status of each term of the
// model description (st->mdobj, built by the fit's caller: a term is in the model when its
// effect is), the fit's cells, the description and table, then the count and preparation slots.
// 0 ready (the parameter block's count is the object's), 1 failure (the journals are written to
// the log; the caller releases the context).
int zindbprepml(ZSTATE* st, ZINDB* c, const ZINDBFIT* fit);
