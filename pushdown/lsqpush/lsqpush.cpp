// lsqpush: the extension's exports.
#include "pushdown/lsqpush/lsqpush.h"

#include <cstring>

#include "frame/support/vercon.h"
#include "pushdown/frame/pushframe.h"
#include "zav/image.h"

namespace {

}  // namespace

// The factory.
extern "C" __attribute__((visibility("default"))) void** lsqpush(void*, VQJOURNAL* sink) {
    // lsqpushnew is passed untyped, so a change to its parameters would not be caught by the
    // compiler here.
    return pushextnew(sink, 15, PUSHEXT_NEW, reinterpret_cast<void*>(&lsqpushnew), PUSH_NOQRYWRIGHT);
}

extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    const ZVERCON v = zmakevercon("lsqpush", "EXTENSION LSQPUSH least-squares crossproducts in the database");
    // Copies the whole ZVERCON, so the caller's record must be at least that large.
    std::memcpy(record, &v, sizeof v);
}
