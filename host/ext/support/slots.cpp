#include "host/ext/support/slots.h"

#include <memory>
#include <new>

namespace zavx {

namespace {

// Slot 6: free the array when the loader releases the extension.
int freeSlots(void** ext) {
    std::unique_ptr<void*[]> slots(ext);
    return 0;
}

}  // namespace

// A new slot array.
void** newSlots(int count) {
    void** slots = new (std::nothrow) void*[count]();
    if (slots) slots[kSlotDestroy] = reinterpret_cast<void*>(&freeSlots);
    return slots;
}

}  // namespace zavx
