// The MORVEN statement grammar.
#pragma once

#include "zav/rt_parse.h"

// The grammar description (the host parser's description language).
extern const char morven_grammar_text[];

// Build the step's grammar record from the template; ends the step with 1016 when it cannot be
// allocated.
ZGRAMMAR* morVen_Grammar();
