#include "binning/morven_main.h"

#include "binning/morven_grammar.h"
#include "binning/morven_run.h"
#include "frame/support/modglobals.h"
#include "frame/support/procenv.h"

namespace {

// The options of the parsed MORVEN statement (slots 1 to 6).
morVenOptions readOptions(const ZSTMT* st) {
    morVenOptions o{};
    const ZOPTSLOT* s = st->opts;
    auto table = [&](int slot) { return s[slot].present ? static_cast<ZDATASET*>(s[slot].dataset) : nullptr; };
    o.data = table(1);
    o.param = table(2);
    o.output = table(3);
    o.status = table(4);
    o.hasMaxtime = s[5].present != 0;
    o.maxtime = o.hasMaxtime ? s[5].number : 0;
    o.hasAdjust = s[6].present != 0;
    o.adjust = o.hasAdjust ? s[6].number : 0;
    return o;
}

}  // namespace

int morVen_Main(void*, void*) {
    zprocenv();
    ZGRAMMAR* g = morVen_Grammar();
    if (!g) return 0;   // the step has ended with 1016
    zparsrun(g, nullptr);
    ZPROCENV* env = zcurenv();
    // A statement the parser rejected ends the step with the parse's code.
    if (env->parsestat) {
        xsteprc(env->parsestat, 0);
        return 0;
    }
    const auto* st = static_cast<const ZSTMT*>(env->stmts);
    if (!st || !st->opts) {
        xsteprc(ZRC_FAIL, 0);
        return 0;
    }
    morVen_Run(readOptions(st));
    return 0;
}
