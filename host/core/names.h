// Valid variable names under the VALIDVARNAME system option (the core routine xmkname).
#pragma once

namespace zavh {

// Rewrite the name in the blank-padded field of width bytes as a valid name (see xmkname in
// zav/rt_core.h); the name's length.
int makeValidName(char* field, int width);

}  // namespace zavh
