// The messages a host journal holds, as text: for host code and tests that report what an
// extension left in a journal.
#pragma once

#include <string>

#include "zav/toolkit.h"

namespace zavh {

// The journal's messages in order, each ended by a line end ("" for a null journal).
std::string journalText(VQJOURNAL* j);

}  // namespace zavh
