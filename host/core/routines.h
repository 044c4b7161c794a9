// The routine sub-tables of the host core (core, memory, line writer).
#pragma once

namespace zavh {

void installCoreTables();
void installParserStub();   // a parser that refuses every step, until a real one is installed

}  // namespace zavh
