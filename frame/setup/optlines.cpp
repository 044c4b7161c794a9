// The optimizer bridge's two text callbacks: the heading of its output and the status line of an
// iteration ("Iteration 7", or within a selection "Step  2 :  Iteration  7   SBC = ..."), both
// written into the procedure's line buffer, which the bridge's print record points at.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"
#include "zav/nlobr.h"

namespace {

// The procedure state of a run: the callback context of the problem's values record.
ZSTATE* stateOf(ZOPTBR* br) {
    if (!br || !br->problem || !br->problem->values) return nullptr;
    return static_cast<ZSTATE*>(br->problem->values->ctx);
}

// The line buffer the bridge reads: the procedure's own when the print record took it.
NLBLINE* lineOf(ZOPTBR* br) { return br && br->print ? br->print->line : nullptr; }

// The label of the CHOOSE= criterion in the status line; null for none.
const char* critLabel(int32_t choose) {
    switch (choose) {
    case 1: return "AIC =";
    case 2: return "SBC =";
    case 5: return "VERROR =";
    case 6: return "VMISC =";
    case 7: return "XERROR =";
    case 8: return "XMISC =";
    case 9: return "TDECDATA =";
    case 10: return "VDECDATA =";
    case 11: return "XDECDATA =";
    default: return nullptr;
    }
}

}  // namespace

int zoptmsgcb(ZOPTBR* br) {
    NLBLINE* line = lineOf(br);
    if (!line) return 0;
    const int len = xttext(xtmsg(675, 130), line->text, (int)sizeof line->text, 0);
    line->len = (uint16_t)std::max(0, std::min(len, (int)sizeof line->text));
    return 0;
}

int zoptprtcb(ZOPTBR* br) {
    NLBLINE* line = lineOf(br);
    ZSTATE* st = stateOf(br);
    if (!line || !st || !br->problem->iter) return 0;
    char count[12], step[12];
    const int cn = zuitoa((int32_t)br->problem->iter->iteration, count);
    char* out = line->text;
    const int32_t w = (int32_t)sizeof line->text;
    int32_t n;
    if (!st->anysel || st->choose == 0) {
        n = zucatx(out, w, -1, 2, "Iteration ", 10, count, cn);
    } else {
        const int sn = zuitoa(st->stepno - 1, step);
        const ZSTEPREC* last = st->steptail;
        const char* label = critLabel(st->choose);
        if (!label || !last || !std::isfinite(last->crit)) {
            n = zucatx(out, w, ' ', 5, "Step ", 5, step, sn, ": ", 2, "Iteration ", 10, count, cn);
        } else {
            char value[24];
            xsfmt(value, (int)sizeof value, "%20.10g", last->crit);
            n = zucatx(out, w, ' ', 8, "Step ", 5, step, sn, ": ", 2, "Iteration ", 10, count, cn, " ", 1, label,
                       (int)std::strlen(label), value, 20);
        }
    }
    line->len = (uint16_t)zulentrim(out, std::min(n, w));
    return 0;
}

void zoptlines(ZSTATE* st) {
    auto* br = static_cast<ZOPTBR*>(st->optbr);
    if (!br || !br->methods) return;
    br->linecb = zoptprtcb;
    br->msgcb = zoptmsgcb;
    if (br->print && br->printline == 1) {
        auto* line = reinterpret_cast<NLBLINE*>(&st->optline);
        br->print->line = line;
        if (br->print->sub) br->print->sub->line = line;
    }
}

void zremote(ZSTATE* st, const ZSTMT* node) {
    auto* br = static_cast<ZOPTBR*>(st->optbr);
    if (br && br->print) br->print->remote = node;
}
