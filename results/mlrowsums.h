// The sums of a likelihood fit's training statistics (OUTEST= and a selection's steps) from the
// rows the fit keeps in memory, where the training pass over the data set would only predict the
// same observations again.
#pragma once

struct ZMLFIT;
struct ZMLSUMS;
struct ZSTATE;

// Whether the sums of the training pass over trainsrc with the state's observation reader can
// come from fit's cached rows: they hold every observation that pass counts (none was left out
// with a usable target and frequency), the observations have no weight, and no decision record
// can change an observation's predicted level or add its consequence.
bool zmlrowsumsok(const ZSTATE* st, const ZMLFIT* fit);

// The sums of the training pass from fit's cached rows at its estimates, on fit->threads threads
// in chunks whose sums are added in row order (the same bits on any thread count): per row the
// probabilities of the prediction pass (the training shares of the levels where they are not
// finite), its into level, its target level and frequency; a cumulative fit's slope parts a block
// of rows at a time through BLAS. False when a row of the overflow store cannot be read (the step
// ends with completion code 1020) or a worker thread's BLAS buffer could not be had (1016).
bool zmlrowsums(const ZSTATE* st, const ZMLFIT* fit, ZMLSUMS* sums);
