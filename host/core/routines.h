// The routine sub-tables of the host core (core, memory, line writer).
#pragma once

namespace zavh {

void installCoreTables();

}  // namespace zavh
