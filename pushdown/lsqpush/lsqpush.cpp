// lsqpush: the extension's exports.
#include "pushdown/lsqpush/lsqpush.h"

#include <cstring>

#include "pushdown/frame/pushframe.h"
#include "zav/image.h"

namespace {

const ZVERCON kVercon = {"1.0.0", "main", "", 0, "zav", "lsqpush", "zav", "", "", "version", "::", "",
                         "ZAV_VERSION_HOTFIX_NUMBER=                                       ",
                         "LSQPUSH least-squares crossproducts in the database",
                         "VERCON_IMAGE_DESCRIPTION=                                        ",
                         "x86_64-linux-gnu", {}};

}  // namespace

// The factory.
extern "C" __attribute__((visibility("default"))) void** lsqpush(void*, VQJOURNAL* sink) {
    return pushextnew(sink, 15, PUSHEXT_NEW, reinterpret_cast<void*>(&lsqpushnew), PUSH_NOQRYWRIGHT);
}

extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    std::memcpy(record, &kVercon, sizeof kVercon);
}
