// The slot array that an extension's factory hands to the host's loader.
#pragma once

namespace zavx {

constexpr int kSlotDestroy = 6;   // the routine the loader calls when it releases the extension

// A zero-filled array of count slots whose slot 6 frees it; null when out of memory.
void** newSlots(int count);

}  // namespace zavx
