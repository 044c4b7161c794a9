// The version-confirmation record (vqvercn1) of the host's own extensions.
#pragma once

namespace zavx {

// Copy the 208-byte record of extension name (lower case) with its one-line description into
// record; the texts are static.
void writeVersionRecord(void* record, const char* name, const char* description);

}  // namespace zavx
