#include "binning/morven_main.h"

#include "frame/support/modglobals.h"
#include "frame/support/procenv.h"

int morVen_Main(void*, void*) {
    zprocenv();
    auto* g = static_cast<ZGRAMMAR*>(xmalloc(zav_host->alloc, sizeof(ZGRAMMAR), 0x3006));
    if (!g) {
        xerrset(0);
        xsteprc(ZRC_NOMEM, 0);
        return 0;
    }
    g->one = 1;
    zparsrun(g, nullptr);
    if (zcurenv()->parsestat) xsteprc(zcurenv()->parsestat, 0);
    return 0;
}
