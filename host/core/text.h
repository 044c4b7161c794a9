// Texts between the session encoding and 16-bit (UTF-16LE): the session transcoder and the
// national-language services. The session encoding is UTF-8 (id 20) unless the ENCODING
// option names LATIN1 (id 29).
#pragma once

#include "zav/toolkit.h"

namespace zavh {

VQSES* sessionTranscoder();
VQNLS* nlsServices();
int sessionEncoding();   // 20 UTF-8, 29 LATIN1

}  // namespace zavh
