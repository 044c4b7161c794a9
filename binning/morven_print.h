// The listing of a MORVEN step: the OUTPUT= and STATUS= tables it wrote, delivered as result
// tables through the host's output delivery (so that --json writes them too).
#pragma once

#include "binning/morven_ctx.h"

// Deliver the bins ("Bins", template "Pelto.Morven.Bins") and the statuses ("Status", template
// "Pelto.Morven.Status") with the rows the step wrote to OUTPUT= and STATUS=. A request that
// output delivery refuses is reported (completion code 120) and the step goes on.
void morVen_Print(morVenCtx* ctx);
