/*
 * Sets up the procedure environment and runs the parser with it. zprocenv allocates the
 * environment, hangs it on the procedure hook, fills its line controls and derives two trace flags
 * from the DEBUG option. zparsrun fetches it through zcurenv and reads those flags, so zprocenv
 * must have succeeded first.
 */
#include "frame/support/procenv.h"

#include <cstring>

#include "frame/support/modglobals.h"
#include "frame/support/textutil.h"

ZPROCENV* zcurenv() { return static_cast<ZPROCENV*>(zprochook()->procenv); }

void zprocenv() {
    auto* env = static_cast<ZPROCENV*>(xmalloc(zav_host->alloc, sizeof(ZPROCENV), 0x3006));
    if (!env) {
        xsteprc(ZRC_NOMEM, 0);   // ends the step
        return;
    }
    zprochook()->procenv = env;

    // The execution context read as a task record: its first word is the handle.
    xprocbeg(*reinterpret_cast<void**>(zav_host->exec));
    xlcprint(ztaskhandle(), reinterpret_cast<ZLINECTL**>(&env->lcprint));
    env->lcaux = xlcaux(0);
    env->lclog = xlclog(0);
    env->lcpos = xlcpos(0);
    xlinesel(nullptr, -2);

    int len = 0;
    const char* dbg = xoptstr("DEBUG", &len);
    if (!dbg) return;
    len = (int)std::strlen(dbg);
    if (len == 0 || zuallchr(' ', dbg, len)) return;

    char local[200];
    char* buf = local;
    if (len > 200) {
        buf = static_cast<char*>(xmalloc(zav_host->alloc, (size_t)len, 0x3006));
        if (!buf) {
            xsteprc(ZRC_NOMEM, 0);
            return;
        }
    }
    // The upcasing below works in place, so it is done on a copy and the option's own text stays
    // unchanged.
    std::memcpy(buf, dbg, (size_t)len);
    if (zav_host->locale && zav_host->locale->casemap) {
        xupcase(buf, len);
    } else {
        for (int i = 0; i < len; ++i) buf[i] = (char)zav_host->upcase[(unsigned char)buf[i]];
    }
    // This is a plain substring search: "SYNSEM" sets both flags, and so does "sem,syn" after
    // upcasing.
    if (zuindex(buf, len, "SYN", 3) >= 0) env->trcsyn = 1;
    if (zuindex(buf, len, "SEM", 3) >= 0) env->trcsem = 1;
    if (buf != local) xmfree(zav_host->alloc, buf, -1, 4);
}

void zparsrun(ZGRAMMAR* g, void* callbacks) {
    ZPROCENV* env = zcurenv();
    void* task = ztaskhandle();
    // The readers and the symbol context are kept in the grammar, so a later run with the same
    // grammar reuses them.
    if (!g->reader1) {
        if (xmkcb(zrt_parse()->xpread1, &g->reader1, task, zav_module) != 0) {
            xmsgn(129, 54);
            xsteprc(ZRC_FAIL, 0);
        }
    }
    if (!g->reader2) {
        if (xmkcb(zrt_parse()->xpread2, &g->reader2, task, zav_module) != 0) {
            xmsgn(129, 54);
            xsteprc(ZRC_FAIL, 0);
        }
    }
    if (!g->symctx) g->symctx = xsymctx();
    int mode = (env->trcsem ? ZPARSE_TRACE_SEM : 0) + (env->trcsyn ? ZPARSE_TRACE_SYN : 0);
    xparse(g, env, mode, callbacks, nullptr, nullptr);
}
