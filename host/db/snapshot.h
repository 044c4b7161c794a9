// One view of a TERADATA library's tables per step: every read of a step sees the tables as
// they were at the step's first read, whichever session reads them (the host's reads of a
// table, the push-down extensions' staging and queries), so that a table changed while the
// step runs cannot give statistics that match neither version.
//
// The first session of a step that joins (per connection string) makes a session of its own
// that holds a REPEATABLE READ transaction open and exports its snapshot; every session that
// joins begins a REPEATABLE READ transaction with that snapshot. The holder ends with the step.
#pragma once

#include <string>
#include <thread>

#include "host/db/session.h"

namespace zavh::db {

// Begin s's transaction on the step's snapshot of the server behind a connection string
// (outside a step: nothing is done). False with a message; s is then left as it was.
bool joinStepSnapshot(Session& s, const std::string& connectionString, std::string* error);

// End s's transaction on the step's snapshot (it only read: rolled back), so that what runs on the
// session after it (DBCONTERM= before the session closes) runs outside it and keeps its effect.
void leaveStepSnapshot(Session& s);

// Make the holder of the step's snapshot on a thread of its own (outside a step, or when the
// step has one: nothing), so that its connection is made while the caller makes its own; the
// caller joins the thread before it joins the snapshot. A failure is left for joinStepSnapshot,
// which tries again and reports it.
std::thread holdStepSnapshotAsync(const std::string& connectionString);

// Drop the snapshots of a step (the step-end handler calls it).
void endStepSnapshots(uint64_t step);

}  // namespace zavh::db
