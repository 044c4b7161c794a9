// The host vector handed to every module, and the records it points to.
#pragma once

#include "zav/host.h"
#include "zav/toolkit.h"

namespace zavh {

ZAVHOST* hostVector();
VQTOOLKIT* toolkit();

// Install a routine sub-table (the data, format, parser and output services add theirs).
void installRoutineTable(int index, void* table);

// The step record and procedure hook live while a step runs.
void beginStepRecords();
void endStepRecords();

// The task record of the session and its handle.
ZAVTASK* sessionTask();

// Character tables of host words 6 and 8.
const uint8_t* upcaseTable();
const uint8_t* charClassTable();

}  // namespace zavh
