#include "binning/morven_grammar.h"

#include <cstring>

#include "frame/support/modglobals.h"

// MORVEN option ...; with its six options, in the host parser's grammar-description language.
const char morven_grammar_text[] = R"GRAMMAR(
grammar MORVEN

# Terminals from number 20 on; 1 to 19 are the host's token classes.
terminals ( ) = ADJUSTFACTOR DATA MAXTIME MORVEN OUTPUT PARAM STATUS $$$

statement MORVEN proc slots 6
  DATA            slot 1 = data input lookup
  PARAM           slot 2 = data input
  OUTPUT          slot 3 = data output
  STATUS          slot 4 = data output
  MAXTIME         slot 5 = int range 0 2147483647
  ADJUSTFACTOR    slot 6 = num min 0
)GRAMMAR";

namespace {

const char morven_tag[9] = "ZAVGRM01";

// The record template: the header words of the MORVEN grammar.
const ZGRAMMAR morven_template = [] {
    ZGRAMMAR g{};
    g.one = 1;
    g.firstnt = 31;   // the first nonterminal: terminals are 1 to 30
    g.nterm = 30;     // the 19 token classes, ( ) =, seven keywords and $$$
    g.k127 = 127;
    g.k63 = 63;
    g.k19 = 19;
    return g;
}();

}  // namespace

ZGRAMMAR* morVen_Grammar() {
    auto* g = static_cast<ZGRAMMAR*>(xmalloc(zav_host->alloc, sizeof(ZGRAMMAR), 0x2004));
    if (!g) {
        xerrset(0);
        xsteprc(ZRC_NOMEM, 0);   // ends the step
        return nullptr;
    }
    std::memcpy(g, &morven_template, sizeof(ZGRAMMAR));
    g->tables[0] = morven_grammar_text;
    g->tables[1] = morven_tag;
    return g;
}
