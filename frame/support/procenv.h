// The procedure environment of a step and the run of the host's statement parser.
#pragma once

#include "zav/rt_parse.h"

// Create the step's procedure environment, take the output records and read the DEBUG option's
// parser traces. Ends the step with 1016 when the environment cannot be had.
void zprocenv();
// Run the host parser over the step's statements with the grammar and the callback block.
void zparsrun(ZGRAMMAR* g, void* callbacks);
// The procedure environment of the running step.
ZPROCENV* zcurenv();
