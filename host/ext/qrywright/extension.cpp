// qrywright: the exports through which the host's loader makes it (vqextent, the factory
// "qrywright", vqvercn1), and instances (slot 14, qwNew).
//
// Extension slots: 0-2 the loader's, 6 the destroy routine, 14 qwNew(ext, connection record).
#include <cstring>
#include <memory>
#include <new>

#include "host/core/format.h"
#include "host/ext/qrywright/objects.h"
#include "indb/zsqlconn.h"
#include "zav/image.h"

namespace qw {

namespace {

VQTOOLKIT* g_toolkit = nullptr;
constexpr int kSlots = 15;
constexpr int kScratch = 4096;   // characters of an instance's scratch buffer

// Slot 6: the loader releases the extension.
int destroyExtension(void** ext) {
    std::unique_ptr<void*[]> slots(ext);
    return 0;
}

// qwNew: an instance for a connection record; null without a record or memory.
QWINST* instNew(void**, ZSQLCONN* conn) {
    if (!conn || !g_toolkit) return nullptr;
    try {
        auto q = std::make_unique<Inst>();
        q->stmt = std::make_unique<Stmt>();
        q->stmt->inst = q.get();
        q->stmt->rec.ops = &kStmtOps;
        q->stmt->rec.byteorder = 0;   // until the session is open: then the server says (qwOpen)
        for (auto& j : q->stmt->rec.jnl) {
            j = vqJnlCreate(g_toolkit, 0);
            if (!j) {
                for (auto& k : q->stmt->rec.jnl)
                    if (k) jnlFree(k);
                return nullptr;
            }
        }
        q->scratch = std::make_unique<char16_t[]>(kScratch);
        if (conn->conn && conn->connlen > 0)
            q->connection = zavh::toUtf8(std::u16string_view(conn->conn, (size_t)conn->connlen));
        q->rec.ops = &kInstOps;
        q->rec.scratch = q->scratch.get();
        q->rec.scratchcap = kScratch;
        q->rec.quiet = 1;
        q->rec.stmt = &q->stmt->rec;
        q->rec.conn = conn;
        return &q.release()->rec;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

const ZVERCON kVercon = {"1.0.0", "main", "", 0, "zav", "qrywright", "zav", "", "", "version", "::", "",
                         "ZAV_VERSION_HOTFIX_NUMBER=                                       ",
                         "QRYWRIGHT SQL-text builder",
                         "VERCON_IMAGE_DESCRIPTION=                                        ",
                         "x86_64-linux-gnu", {}};

}  // namespace

VQTOOLKIT* toolkit() { return g_toolkit; }

// Keep the toolkit (called by the loader before the factory).
void keepToolkit(VQTOOLKIT* tk) { g_toolkit = tk; }

}  // namespace qw

extern "C" __attribute__((visibility("default"))) int vqextent(VQTOOLKIT* tk) {
    qw::keepToolkit(tk);
    return 0;
}

// The factory: a new slot array for each load.
extern "C" __attribute__((visibility("default"))) void** qrywright(void*, VQJOURNAL*) {
    std::unique_ptr<void*[]> slots;
    try {
        slots = std::make_unique<void*[]>(qw::kSlots);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    slots[6] = reinterpret_cast<void*>(&qw::destroyExtension);
    slots[QW_EXT_NEW] = reinterpret_cast<void*>(&qw::instNew);
    return slots.release();
}

extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    std::memcpy(record, &qw::kVercon, sizeof qw::kVercon);
}
