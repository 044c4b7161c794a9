// The grammar-description language and the compiled KORVA and MORVEN grammars.
#include <gtest/gtest.h>

#include "binning/morven_grammar.h"
#include "frame/grammar/zgrammar.h"
#include "host/parse/grammar.h"

using namespace zavh::parse;

TEST(GrammarDescription, KorvaTerminalsAreNumberedAsTheTokenList) {
    std::string err;
    auto g = compileGrammar(korva_grammar_text, &err);
    ASSERT_TRUE(g) << err;
    EXPECT_EQ(g->name, "KORVA");
    // Terminal numbers start at 20, so 19 plus the count is the number of the last terminal, $$$:
    // 376 terminals end at 395.
    EXPECT_EQ(19 + g->terminals.size(), 395u);
    struct {
        const char* word;
        int number;
    } cases[] = {{"(", 20}, {"@", 27}, {"A", 28}, {"ABSFTOL", 31}, {"KORVA", 113}, {"MODEL", 214}, {"NOINT", 238},
                 {"PERFORMANCE", 284}, {"SHORT", 326}, {"XVALIDATE", 388}, {"YES", 389}, {"_ALL_", 390},
                 {"_NUMERIC_", 393}, {"|", 394}, {"$$$", 395}, {"nOiNt", 238}};
    // The last row looks up nOiNt and gets the number of NOINT, so the lookup ignores case.
    for (auto& c : cases) EXPECT_EQ(g->terminalNumber(c.word), c.number) << c.word;
    EXPECT_EQ(g->statements.size(), 11u);
    // Slot 54 is the one that OUTTERM= fills in the table tests of the KORVA statement.
    EXPECT_EQ(g->statements[0].slots, 54);
}

TEST(GrammarDescription, MorvenHasThirtyTerminals) {
    std::string err;
    auto g = compileGrammar(morven_grammar_text, &err);
    ASSERT_TRUE(g) << err;
    // Eleven terminals give 19 + 11 = 30, again the number of $$$.
    EXPECT_EQ(19 + g->terminals.size(), 30u);
    EXPECT_EQ(g->terminalNumber("ADJUSTFACTOR"), 23);
    EXPECT_EQ(g->terminalNumber("STATUS"), 29);
    EXPECT_EQ(g->terminalNumber("$$$"), 30);
}

TEST(GrammarDescription, ErrorsNameTheLine) {
    struct {
        const char* id;
        const char* text;
        const char* error;
    } cases[] = {
        {"no-terminals", "grammar X\nstatement X proc slots 1\n", "the grammar description has no grammar line, terminals or statements"},
        {"unknown-kind", "grammar X\nterminals X A $$$\nstatement X proc slots 1\n  A slot 1 = widget\n",
         "grammar description line 4: unknown value kind 'widget'"},
        {"not-terminal", "grammar X\nterminals X A $$$\nstatement X proc slots 1\n  B flag 1\n",
         "grammar description line 4: keyword B is not a terminal"},
        {"slot-beyond", "grammar X\nterminals X A $$$\nstatement X proc slots 1\n  A slot 2 = int\n",
         "grammar description line 4: slot beyond the statement's slots"},
        {"flag-range", "grammar X\nterminals X A $$$\nstatement X proc slots 1\n  A flag 24\n",
         "grammar description line 4: flags are 0 to 23"},
        {"proc-first", "grammar X\nterminals X A $$$\nstatement X own slots 1\n",
         "the first statement of a grammar must be its procedure statement"},
        {"bracket", "grammar X\nterminals X A $$$\nstatement X proc slots 1\n  A slot 1 [= int\n",
         "grammar description line 4: ']' is missing"},
        {"terminals-end", "grammar X\nterminals X A\nstatement X proc slots 1\n", "grammar description line 3: terminals must end with $$$"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::string err;
        EXPECT_FALSE(compileGrammar(c.text, &err));
        EXPECT_EQ(err, c.error);
    }
}

TEST(GrammarDescription, DescriptorWithoutDescriptionIsRefused) {
    // Value initialization zeroes the descriptor and only the member named one is set afterwards,
    // so it leads to no description. grammarOf must return a false result with a message and must
    // not follow the empty pointer.
    ZGRAMMAR g{};
    g.one = 1;
    std::string err;
    EXPECT_FALSE(grammarOf(&g, &err));
    EXPECT_EQ(err, "the grammar descriptor does not point at a grammar description");
}
