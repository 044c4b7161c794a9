// The KORVA procedure main.
#include <cstring>

#include "frame/entry/korvamod_entry.h"
#include "frame/support/modglobals.h"
#include "frame/support/procenv.h"

int zproc(void*, void*) {
    zprocenv();
    // The grammar descriptor of this step: built from the module's grammar once the grammar
    // is in place; until then the header alone tells the parser whose statements these are.
    auto* g = static_cast<ZGRAMMAR*>(xmalloc(zav_host->alloc, sizeof(ZGRAMMAR), 0x3006));
    if (!g) {
        xsteprc(ZRC_NOMEM, 0);
        return 0;
    }
    g->one = 1;
    zparsrun(g, nullptr);
    ZPROCENV* env = zcurenv();
    if (env->parsestat) xsteprc(env->parsestat, 0);
    return 0;
}
