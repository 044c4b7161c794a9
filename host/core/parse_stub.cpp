// Until a statement parser is installed, xparse answers every step with a parse status that
// ends the step with a clear error.
#include "host/core/log.h"
#include "host/core/vector.h"
#include "zav/rt_parse.h"

namespace zavh {

namespace {

int p_parse(ZGRAMMAR*, ZPROCENV* env, int, void*, void*, void*) {
    theLog().write("%1zThis host has no statement parser: the step's statements cannot be read.");
    if (env) env->parsestat = ZRC_SYNTAX;
    return ZRC_SYNTAX;
}
int p_read1() { return 0; }
int p_read2() { return 0; }

ZRTPARSE g_parse = {p_parse, reinterpret_cast<void*>(&p_read1), reinterpret_cast<void*>(&p_read2)};

}  // namespace

void installParserStub() {
    installRoutineTable(ZRT_PARSE, &g_parse);
}

}  // namespace zavh
