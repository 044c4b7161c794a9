// The KORVA procedure main.
#include <cstring>

#include "frame/entry/korvamod_entry.h"
#include "frame/grammar/zgrammar.h"
#include "frame/support/modglobals.h"
#include "frame/support/procenv.h"

int zproc(void*, void*) {
    zprocenv();
    ZGRAMMAR* g = zgrammar();
    if (!g) return 0;
    zparsrun(g, nullptr);
    ZPROCENV* env = zcurenv();
    if (env->parsestat) xsteprc(env->parsestat, 0);
    return 0;
}
