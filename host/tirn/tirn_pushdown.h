// PROC TIRN on a table of a TERADATA library: the statistics computed in the database by the
// push-down extension tirnpush (the database's zav_tirn), whose per-unit rows are added up here
// into the same statistics as the pass over a local copy finds.
#pragma once

#include <string>
#include <vector>

#include "host/data/dataset.h"
#include "host/db/libname.h"
#include "host/tirn/tirn_stats.h"

namespace zavh::tirn {

enum class PushResult {
    Done,          // the statistics are filled
    Unavailable,   // tirnpush could not be loaded or could not make its object: summarize locally
    NotUsable,     // the database cannot run the summary (*error: why): summarize locally
    Failed,        // the run in the database failed (*error)
};

// Summarize the variables of d (a TERADATA table) in its database: the class and interval
// variables' statistics and the observation counts. freqcol is the FREQ column or -1. The
// table is named as the host's read of it found it on the server (its schema and relation),
// and its columns are read under the variables' names (a name the host made of a column's).
PushResult summarizeInDatabase(const data::Dataset& d, const db::Connection& conn, int freqcol,
                               std::vector<ClassVar>& cv, std::vector<IntervalVar>& iv, PassCounts* counts,
                               std::string* error);

}  // namespace zavh::tirn
