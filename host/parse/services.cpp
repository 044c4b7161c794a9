// The parser's routine table: xparse and the services the modules call while a parse runs.
#include <string>

#include "host/core/log.h"
#include "host/core/source.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/parse/datalink.h"
#include "host/parse/engine.h"
#include "host/parse/parser.h"

namespace zavh {

namespace parse {
std::string& pendingLast();
}

namespace {

// Parse the running step's statements (the step's source) with the module's grammar.
int p_parse(ZGRAMMAR* g, ZPROCENV* env, int mode, void* callbacks, void*, void*) {
    if (!env) return ZRC_SYNTAX;
    std::string error;
    auto grammar = parse::grammarOf(g, &error);
    if (!grammar) {
        theLog().write("%1zInternal error: " + error);
        if (!env->parsestat) env->parsestat = ZRC_SYNTAX;
        return env->parsestat;
    }
    const StepSource& src = stepSource();
    return parse::parseText(*grammar, g, env, mode, static_cast<ZPARSECB*>(callbacks), src.text, src.line,
                            src.column);
}

ZRTPARSE g_parse = {
    p_parse,
    reinterpret_cast<void*>(&parse::readStatement),
    reinterpret_cast<void*>(&parse::readToken),
    parse::nextItem,
    parse::itemFree,
    parse::tokenNameCopy,
    parse::tokenNumber,
    parse::growList,
};

}  // namespace

ZRTPARSE* parserTable() { return &g_parse; }

void installParser() {
    installRoutineTable(ZRT_PARSE, &g_parse);
    static bool once = [] {
        // The last output data set the statements of a step opened becomes the default input
        // data set of later steps, when the step ends well.
        addStepEndHandler([](uint64_t, bool ok) {
            std::string& p = parse::pendingLast();
            if (ok && !p.empty()) parse::setLastDataSet(p);
            p.clear();
        });
        return true;
    }();
    (void)once;
}

}  // namespace zavh
