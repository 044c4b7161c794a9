#include "frame/grammar/zgrammar.h"

#include <cstring>

#include "frame/support/modglobals.h"

const char zgrammar_tag[9] = "ZAVGRM01";

namespace {

// The descriptor template: the header words of the KORVA grammar; the table words are filled
// per step.
const ZGRAMMAR korva_template = [] {
    ZGRAMMAR g{};
    g.one = 1;
    g.firstnt = 396;    // the first nonterminal: terminals are 1 to 395
    g.nterm = 395;      // keywords and other terminals
    g.npacked = 5686;   // entries of the packed parse table
    g.k127 = 127;
    g.k63 = 63;
    g.nsymlist = 346;   // entries of the symbol-list table
    g.k19 = 19;
    return g;
}();

}  // namespace

ZGRAMMAR* zgrammar() {
    auto* g = static_cast<ZGRAMMAR*>(xmalloc(zav_host->alloc, sizeof(ZGRAMMAR), 0x2004));
    if (!g) {
        xsteprc(ZRC_NOMEM, 0);   // ends the step
        return nullptr;
    }
    std::memcpy(g, &korva_template, sizeof(ZGRAMMAR));
    // Table word 0 holds the description, word 1 its format tag; the parser builds its tables
    // from the description, so the other table words stay null.
    g->tables[0] = korva_grammar_text;
    g->tables[1] = zgrammar_tag;
    for (int i = 2; i < 15; ++i) g->tables[i] = nullptr;
    return g;
}
