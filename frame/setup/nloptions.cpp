// The NLOPTIONS statement: the optimizer bridge reads it into the step's options record, which
// then replaces the bridge's own, and the bridge's iteration tables are named or cleared.
#include <algorithm>
#include <cstring>

#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"
#include "zav/nlobr.h"

void znloptions(ZSTATE* st, const ZSTMT* node) {
    auto* br = static_cast<ZOPTBR*>(st->optbr);
    if (st->linear || !br || !br->methods || !br->options || !st->nlopts) {
        xmsgn(675, 843);
        return;
    }
    br->methods->nlbParse(br, st->nlopts, node);
    std::memcpy(br->options, st->nlopts, sizeof(NLBOPTIONS));
    NLBOPTIONS* o = br->options;
    o->starthess = 1;
    o->statuslines = 0;
    if (o->verdict == 2) {
        xmsgn(675, 836);
        st->rc = std::max(st->rc, (int)ZRC_SYNTAX);
        xsteprc(ZRC_SYNTAX, 0);
        return;
    }
    NLBTABNAMES* tn = br->holder ? br->holder->names : nullptr;
    if (!tn) return;
    if (st->noprint || o->stamp == 0) {
        std::memset(tn->names, 0, sizeof tn->names);
        tn->count = 1;
        tn->tablesoff = 1;
        st->itprint = 0;
    }
}
