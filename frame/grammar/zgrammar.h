// The KORVA statement grammar: its description and the descriptor handed to the host parser.
#pragma once

#include "zav/rt_parse.h"

// The grammar description (the host parser's description language).
extern const char korva_grammar_text[];
// The tag the host parser expects at table word 1, beside the description at word 0.
extern const char zgrammar_tag[9];

// Build the step's grammar descriptor from the template; ends the step with 1016 when the
// descriptor cannot be allocated.
ZGRAMMAR* zgrammar();
