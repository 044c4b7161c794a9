// Column elimination of the Type 3 hypotheses: pivot elimination (operation 0) and
// orthogonalisation (operation 3) of the working matrix an elimination record describes.
#pragma once

#include <cstdint>

struct ZELIMCB;

// Operation 0 or 3 on the record's rows for tested effect e; other operations do nothing.
// Runs on the calling thread.
void zcolelim(int32_t op, ZELIMCB* rec, int32_t e);
