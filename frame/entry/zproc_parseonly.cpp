// The KORVA procedure main of a build without the fit and report services: the step reads its
// statements with the effect-list parser installed and ends with the parser's status. The build
// uses it only while fitting/fit.cpp is absent (see frame/CMakeLists.txt).
#include <cstring>

#include "design/effect.h"
#include "frame/entry/korvamod_entry.h"
#include "frame/grammar/zgrammar.h"
#include "frame/support/modglobals.h"
#include "frame/support/procenv.h"

namespace {

constexpr int kNamelenSlot = 52;   // NAMELEN= in the first statement's option block
constexpr int kNamelenDefault = 20;

// Called by the parser after every statement: the first time, the effect-parsing context is made
// with the step's NAMELEN=.
int znamelencb() {
    ZPROCENV* env = zcurenv();
    if (env->parsestat) xsteprc(ZRC_SYNTAX, 0);
    int* cell = env->namelencell;
    if (!cell || *cell) return 0;
    int len = kNamelenDefault;
    if (auto* first = static_cast<const ZSTMT*>(env->stmts)) {
        len = (int)zpnumber(first, kNamelenSlot, kNamelenDefault);
        *cell = len;
    }
    effctxnew(len, 1);
    return 0;
}

}  // namespace

int zproc(void*, void*) {
    zprocenv();
    ZPROCENV* env = zcurenv();
    int namelen = 0;
    env->namelencell = &namelen;
    ZPARSECB callbacks{};
    callbacks.stmtend = &znamelencb;
    effsetcb(env);
    ZGRAMMAR* g = zgrammar();
    if (!g) return 0;
    zparsrun(g, &callbacks);
    if (env->parsestat) xsteprc(env->parsestat, 0);
    return 0;
}
