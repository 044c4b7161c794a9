// The step's CODE records and the writing of their code.
#include "codegen/codlist.h"

#include <algorithm>

#include "codegen/codreg.h"
#include "codegen/zcod.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"

namespace {

// A node of the list of CODE records.
struct ZCODNODE {
    ZCODNODE* next;        // next record, in statement order
    ZCOD cod;              // the record
};

}  // namespace

void zcodestmt(ZSTATE* st, const ZSTMT* stmt) {
    auto* node = static_cast<ZCODNODE*>(xmalloc(zav_host->alloc, sizeof(ZCODNODE), 0x3006));
    if (!node) {
        xsteprc(ZRC_NOMEM, 0);
        return;
    }
    const int rc = zcodini(&node->cod, stmt);
    if (rc != 0) {
        st->rc = std::max(st->rc, rc);
        if (rc >= 5) xsteprc(rc, 0);
        xmfree(zav_host->alloc, node, -1, 4);
        return;
    }
    if (auto* tail = static_cast<ZCODNODE*>(st->codetail)) tail->next = node;
    else st->codehead = node;
    st->codetail = node;
}

int zcodeall(ZSTATE* st) {
    int worst = 0;
    for (auto* n = static_cast<ZCODNODE*>(st->codehead); n; n = n->next) {
        int rc = zcodeout(st, &n->cod);
        // Code that could not be written fails the step (a warning of the open does not).
        if (rc != 0 && rc != ZCOD_WARNED) rc = std::max(rc, ZRC_FAIL);
        worst = std::max(worst, rc);
    }
    if (worst) st->rc = std::max(st->rc, worst);
    return worst;
}

void zcodefree(ZSTATE* st) {
    for (auto* n = static_cast<ZCODNODE*>(st->codehead); n; n = n->next) zcodfree(&n->cod);
}
