// The effect-statement callback receives the effect-list events in their order.
#include <gtest/gtest.h>

#include "tests/host_parse/parse_fixture.h"

using namespace parsetest;

namespace {

// Renders events as code(operand):token for failure messages. The fourth field of an event, the
// token after a variable, is compared by the first test but not printed.
std::string show(const std::vector<Event>& ev) {
    std::string s;
    for (const Event& e : ev) s += std::to_string(e.code) + "(" + std::to_string(e.operand) + "):" + e.token + " ";
    return s;
}

}  // namespace

TEST(EffectEvents, BarsRangesPrefixesAndNestingInOneList) {
    // As the table below shows, an item opens with events 8 and 7 and closes with 6, whose token
    // is already the one after the item. Event 0 comes before the first variable of a term, 1
    // after a variable, and 5 ends the term. Event 10 reports the connector, with an operand that
    // tells | (0) from - (1) and the lone colon (5). The number after @ comes as event 12, a
    // nested variable as event 2. A star has no event of its own: d*e is just event 1 twice.
    Result r = parse("KORVA data=train; model y = a|b|c @2 x1-x3 pre: d*e(f g);", Which::Korva, [](ZPROCENV* env) {
        EXPECT_EQ(env->curslot, 5);
        ZOPTSLOT* s = zpslot(node(env, "KORVA   "), 5);
        EXPECT_EQ(s->present, ZPK_VARS);
        EXPECT_EQ(s->subkind, ZPL_EFFECT);
    });
    EXPECT_EQ(r.parsestat, 0) << (r.log.empty() ? "" : r.log.back());
    // code, operand, current token, the token after a variable (events 1 and 2).
    const std::vector<Event> want = {
        // a|b|c @2
        {8, 0, "a", ""}, {7, 0, "a", ""}, {0, 0, "a", ""}, {1, 0, "a", "|"}, {5, 0, "|", ""}, {10, 0, "|", ""},
        {0, 0, "b", ""}, {1, 0, "b", "|"}, {5, 0, "|", ""}, {10, 0, "|", ""},
        {0, 0, "c", ""}, {1, 0, "c", "@"}, {5, 0, "@", ""}, {12, 0, "2", ""}, {6, 0, "x1", ""},
        // x1-x3
        {8, 0, "x1", ""}, {7, 0, "x1", ""}, {0, 0, "x1", ""}, {1, 0, "x1", "-"}, {5, 0, "-", ""}, {10, 1, "-", ""},
        {0, 0, "x3", ""}, {1, 0, "x3", "pre"}, {5, 0, "pre", ""}, {6, 0, "pre", ""},
        // pre: is an item 'pre' and a separate colon item
        {8, 0, "pre", ""}, {7, 0, "pre", ""}, {0, 0, "pre", ""}, {1, 0, "pre", ":"}, {5, 0, ":", ""}, {6, 0, ":", ""},
        {8, 0, ":", ""}, {7, 0, ":", ""}, {10, 5, ":", ""}, {6, 0, "d", ""},
        // d*e(f g)
        {8, 0, "d", ""}, {7, 0, "d", ""}, {0, 0, "d", ""}, {1, 0, "d", "*"}, {1, 0, "e", "("}, {2, 0, "f", "g"},
        {2, 0, "g", ")"}, {5, 0, ";", ""}, {6, 0, ";", ""},
    };
    EXPECT_EQ(r.events, want) << show(r.events);
}

TEST(EffectEvents, ConnectorsAndSpecialLists) {
    // These cases check codes and operands only. The operand of event 10 names the connector or
    // special list: 2 for --, 3 and 4 for the numeric and character ranges, 5 for a lone colon, 6
    // for _numeric_, and 7 for both _character_ and _char_.
    struct {
        const char* id;
        const char* effects;
        std::vector<std::pair<int, int>> want;   // code, operand
    } cases[] = {
        {"dashdash", "a--c", {{8, 0}, {7, 0}, {0, 0}, {1, 0}, {5, 0}, {10, 2}, {0, 0}, {1, 0}, {5, 0}, {6, 0}}},
        {"numrange", "a-numeric-c", {{8, 0}, {7, 0}, {0, 0}, {1, 0}, {5, 0}, {10, 3}, {0, 0}, {1, 0}, {5, 0}, {6, 0}}},
        {"charrange", "name-CHARACTER-city", {{8, 0}, {7, 0}, {0, 0}, {1, 0}, {5, 0}, {10, 4}, {0, 0}, {1, 0}, {5, 0}, {6, 0}}},
        {"numeric", "_numeric_", {{8, 0}, {7, 0}, {10, 6}, {6, 0}}},
        {"character", "_CHARACTER_", {{8, 0}, {7, 0}, {10, 7}, {6, 0}}},
        {"char", "_char_", {{8, 0}, {7, 0}, {10, 7}, {6, 0}}},
        {"colon-alone", ":", {{8, 0}, {7, 0}, {10, 5}, {6, 0}}},
        {"nest-star", "a(b*c)", {{8, 0}, {7, 0}, {0, 0}, {1, 0}, {2, 0}, {2, 0}, {5, 0}, {6, 0}}},
        {"two-items", "a b", {{8, 0}, {7, 0}, {0, 0}, {1, 0}, {5, 0}, {6, 0}, {8, 0}, {7, 0}, {0, 0}, {1, 0}, {5, 0}, {6, 0}}},
        {"name-literal", "'a'n*b", {{8, 0}, {7, 0}, {0, 0}, {1, 0}, {1, 0}, {5, 0}, {6, 0}}},
        {"empty", "", {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        // '/ noint' follows the list, so it ends at a slash here and not at the semicolon of the
        // first test. With the empty list no event may come at all.
        Result r = parse(std::string("KORVA data=train; model y = ") + c.effects + " / noint;");
        EXPECT_EQ(r.parsestat, 0) << (r.log.empty() ? "" : r.log.back());
        std::vector<std::pair<int, int>> got;
        for (auto& e : r.events) got.push_back({e.code, e.operand});
        EXPECT_EQ(got, c.want) << show(r.events);
    }
}

TEST(EffectEvents, MalformedEffectListsAreErrors) {
    struct {
        const char* effects;
        const char* error;
    } cases[] = {
        {"a*", "ERROR: line 1, column 31: ; is not a variable name"},
        {"a(b", "ERROR: line 1, column 30: ')' is missing after the nested variables"},
        {"a()", "ERROR: line 1, column 30: the parentheses name no nested variable"},
        {"a|", "ERROR: line 1, column 31: a variable name is missing after |"},
        {"a @", "ERROR: line 1, column 32: '@' must be followed by a number (found ;)"},
        {"a = b", "ERROR: line 1, column 31: = is not valid in an effect list"},
        {"_all_", "ERROR: line 1, column 29: _all_ is not valid in an effect list"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.effects);
        // The prefix is 28 characters long, so the first effect stands at column 29. In 'a*' the
        // star is at 30 and the unexpected semicolon at 31, while the errors about parentheses
        // point back to the opening one at 30.
        Result r = parse(std::string("KORVA data=train; model y = ") + c.effects + ";");
        EXPECT_EQ(r.parsestat, 3000);
        ASSERT_FALSE(errors(r).empty());
        EXPECT_EQ(errors(r)[0], c.error);
    }
}

TEST(EffectEvents, NoCallbackStillParses) {
    // The last argument turns the effect callback off. SELECTION=F must still give code 1 in slot
    // 25, which shows that parsing went past the effect list.
    Result r = parse("KORVA data=train; model y = a|b / selection=f;", Which::Korva,
                     [](ZPROCENV* env) { EXPECT_EQ(zpnumber(node(env, "KORVA   "), 25, -1), 1); }, 0, false);
    EXPECT_EQ(r.parsestat, 0);
    EXPECT_TRUE(r.events.empty());
}

TEST(EffectEvents, TracesOfSynAndSem) {
    Result r = parse("KORVA data=train; model y = a / noint;", Which::Korva, nullptr, ZPARSE_TRACE_SYN | ZPARSE_TRACE_SEM);
    auto has = [&](const std::string& s) {
        for (auto& l : r.log)
            if (l == s) return true;
        return false;
    };
    EXPECT_TRUE(has("SYN: line 1, column 19: NAMEX model"));
    EXPECT_TRUE(has("SYN: line 1, column 27: terminal 26 ="));
    EXPECT_TRUE(has("SEM: option NOINT (terminal 238)"));
    EXPECT_TRUE(has("SEM: flag 14 (NOINT)"));
    EXPECT_TRUE(has("SEM: effect event 1 (0) at a"));
    EXPECT_TRUE(has("SEM: slot 6 = data set WORK.TRAIN (input, look-up)"));
    Result quiet = parse("KORVA data=train; model y = a / noint;");
    // rfind with start 0 finds the text only at the front of the line, so this says that no line
    // starts with SEM: when no trace is asked for.
    for (auto& l : quiet.log) EXPECT_NE(l.rfind("SEM:", 0), 0u) << l;
}
