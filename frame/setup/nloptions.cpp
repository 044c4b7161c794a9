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
    if (tn) {
        if (st->noprint || o->stamp == 0) {
            std::memset(tn->names, 0, sizeof tn->names);
            tn->count = 1;
            tn->tablesoff = 1;
            st->itprint = 0;
        } else if (o->stamp == NLB_VERSION) {
            // The full trace: the bridge's start, problem, history, stop and status tables.
            tn->names[NLB_TAB_ITERSTART] = "IterStart";
            tn->names[NLB_TAB_PROBLEM] = "ProblemDescription";
            tn->names[NLB_TAB_ITERHIST] = "IterHist";
            tn->names[NLB_TAB_ITERSTOP] = "IterStop";
            tn->names[NLB_TAB_CONVSTATUS] = "ConvergenceStatus";
            tn->names[NLB_TAB_PARMSTART] = nullptr;
            tn->tablesoff = 0;
            tn->count = 8;
            st->itprint = 1;
        }
    }
    zoptlines(st);
}
