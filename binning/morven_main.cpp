#include "binning/morven_main.h"

#include "binning/morven_grammar.h"

#include "frame/support/modglobals.h"
#include "frame/support/procenv.h"

int morVen_Main(void*, void*) {
    zprocenv();
    ZGRAMMAR* g = morVen_Grammar();
    if (!g) return 0;
    zparsrun(g, nullptr);
    if (zcurenv()->parsestat) xsteprc(zcurenv()->parsestat, 0);
    return 0;
}
