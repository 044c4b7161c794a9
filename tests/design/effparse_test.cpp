// The effect-list parser driven with the event sequences of the statement parser.
#include <gtest/gtest.h>

#include "design_host.h"

using namespace dtest;

namespace {

// The order matters, because position, numeric and character ranges select by it: x--y takes x, w
// and y. Variable c is numeric but named in the CLASS list by run, so it can show up in a numeric
// range without becoming continuous. The variables v1 to v17 serve the long-name test.
std::vector<Var> testVars() {
    std::vector<Var> v = {{"a", ZVT_CHAR, 4}, {"b", ZVT_CHAR, 4}, {"c", ZVT_NUM}, {"x", ZVT_NUM}, {"w", ZVT_NUM},
                          {"y", ZVT_NUM},     {"z", ZVT_NUM},     {"x1", ZVT_NUM}, {"x2", ZVT_NUM}, {"x3", ZVT_NUM},
                          {"s", ZVT_CHAR, 6}, {"pre_one", ZVT_NUM}, {"pre_two", ZVT_NUM},
                          {"firstvar_abc", ZVT_NUM}, {"secondvar_ab", ZVT_NUM}, {"thirdvar_abc", ZVT_NUM}};
    for (int i = 1; i <= 17; ++i) v.push_back({"v" + std::to_string(i), ZVT_NUM});
    return v;
}

// What one parse leaves behind, copied out while the step still runs. The effects are in the order
// of the effect list, and cont is the registry of continuous variables, which can hold names that
// ended up in no effect.
struct Result {
    int rc = 0;
    int parsestat = 0;
    std::vector<std::string> effects;
    std::vector<std::string> cont;
    std::string log;
};

// Parses the lists one after another in a single step, with a, b and c as CLASS variables. The
// loop does not stop at an error, so a test can check that later lists are ignored.
Result run(const std::vector<std::string>& lists, int namelen = 20, bool trace = false) {
    Result r;
    LogCapture log;
    setVars(testVars());
    r.rc = inStep(
        [&](ZSTMT* node) {
            setClass(node, {"a", "b", "c"});
            zcurenv()->trcsem = trace ? 1 : 0;
            for (auto& l : lists) parseEffects(l);
            r.parsestat = zcurenv()->parsestat;
            r.effects = effectNames(node);
            r.cont = registryNames(node, 1);
        },
        namelen);
    // The log is read after the step, so messages written at its end are included.
    r.log = log.all();
    return r;
}

using V = std::vector<std::string>;

// The expected effects and continuous variables must match in order as well as in content.
struct Case {
    const char* id;
    V lists;
    V effects;
    V cont;
};

}  // namespace

TEST(EffectParser, BuildsTheExpectedEffects) {
    // Bars add each new variable, then its products with what is already there: a|b|c gives a, b,
    // a*b, c, a*c, b*c, a*b*c, and @2 drops the last. In a(c)|c the product would have c both
    // crossed and nested, so it is left out. Three long names share the 20 characters less two
    // asterisks, 6 each.
    const Case cases[] = {
        {"main-effects", {"x a c"}, {"x", "a", "c"}, {"x"}},
        {"class-crossed-with-itself", {"a*a"}, {"a"}, {}},
        {"continuous-squared", {"x*x"}, {"x*x"}, {"x"}},
        {"crossing-in-registry-order", {"b*a a*b"}, {"a*b"}, {}},
        {"continuous-before-class", {"a*x"}, {"x*a"}, {"x"}},
        {"bars", {"a|b|c"}, {"a", "b", "a*b", "c", "a*c", "b*c", "a*b*c"}, {}},
        {"bars-at-2", {"a|b|c @2"}, {"a", "b", "a*b", "c", "a*c", "b*c"}, {}},
        {"nesting", {"x(a b)"}, {"x(a*b)"}, {"x"}},
        {"nested-and-crossed-discarded", {"a(c)|c"}, {"a(c)", "c"}, {}},
        {"numbered-range", {"x1-x3"}, {"x1", "x2", "x3"}, {"x1", "x2", "x3"}},
        {"position-range", {"x--y"}, {"x", "w", "y"}, {"x", "w", "y"}},
        {"numeric-range", {"b-NUMERIC-x"}, {"c", "x"}, {"x"}},
        {"character-range", {"a-CHARACTER-x"}, {"a", "b"}, {}},
        {"prefix-list", {"pre:"}, {"pre_one", "pre_two"}, {"pre_one", "pre_two"}},
        {"name-literal-prefix", {"'pre'n:"}, {"pre_one", "pre_two"}, {"pre_one", "pre_two"}},
        {"name-literal", {"'x'n*'y'N"}, {"x*y"}, {"x", "y"}},
        {"numeric-list", {"_NUMERIC_"}, {}, {}},
        {"character-list", {"_CHARACTER_"}, {"a", "b", "s"}, {}},
        {"three-long-names-shortened", {"firstvar_abc*secondvar_ab*thirdvar_abc"}, {"firstv*second*thirdv"},
         {"firstvar_abc", "secondvar_ab", "thirdvar_abc"}},
        {"repeat-across-items", {"a x", "x a*b a"}, {"a", "x", "a*b"}, {"x"}},
    };
    for (const Case& c : cases) {
        Result r = run(c.lists);
        // This row's expected lists are not compared, because the item ends in an error: the range
        // of character variables reaches s, which is not in the CLASS list.
        if (std::string(c.id) == "character-list") {
            // s is a character variable outside the CLASS list: it cannot be continuous.
            EXPECT_EQ(r.parsestat, 2000) << c.id;
            EXPECT_NE(r.log.find("ERROR: Variable s is a character variable"), std::string::npos) << c.id;
            continue;
        }
        if (std::string(c.id) == "numeric-list") {
            // Every numeric variable becomes a main effect, in data-set order.
            EXPECT_EQ(r.parsestat, 0) << c.id;
            // The size is asserted first because the next lines index the vector. Only the start
            // of the list is checked: c comes before x in the data set, although c is a CLASS
            // variable.
            ASSERT_GE(r.effects.size(), 4u) << c.id;
            EXPECT_EQ(r.effects[0], "c") << c.id;
            EXPECT_EQ(r.effects[1], "x") << c.id;
            continue;
        }
        EXPECT_EQ(r.parsestat, 0) << c.id << "\n" << r.log;
        EXPECT_EQ(r.effects, c.effects) << c.id;
        EXPECT_EQ(r.cont, c.cont) << c.id;
    }
}

// An error sets parsestat and stops the parsing, but what was built before it stays. The expected
// lists below therefore describe the state at the point of the error, not an empty one.
TEST(EffectParser, ErrorsStopTheParse) {
    struct ErrCase {
        const char* id;
        V lists;
        int parsestat;
        const char* message;
        V effects;
        V cont;
    };
    // In x1-x3|y the variables x1, x3 and y are registered but x2 is not, because the range is
    // refused before it is expanded. In "x nosuch y" the effect x remains and y is never reached.
    // The character variable s gets its effect but no place among the continuous variables.
    const ErrCase cases[] = {
        {"range-with-bar", {"x1-x3|y"}, 2000,
         "ERROR: An effect item may hold only one variable range or list, and not together with a bar.", {}, {"x1", "x3", "y"}},
        {"range-end-crossing", {"x1*x2-x3"}, 2000, "ERROR: The ends of a variable range must be single variables.", {}, {"x1", "x2", "x3"}},
        {"prefix-in-crossing", {"a*pre:"}, 2000,
         "ERROR: A name prefix list (name:) cannot be used in a crossing, a bar or a range.", {}, {}},
        {"prefix-in-bar", {"a|pre:"}, 2000,
         "ERROR: A name prefix list (name:) cannot be used in a crossing, a bar or a range.", {}, {}},
        {"unknown-variable", {"x nosuch y"}, 2000, "ERROR: Variable nosuch was not found.", {"x"}, {"x"}},
        {"nested-continuous", {"a(x)"}, 2000, "ERROR: A nested effect variable must be a CLASS variable.", {}, {"x"}},
        {"character-not-class", {"x", "y s"}, 2000,
         "ERROR: Variable s is a character variable: name it in the CLASS statement to use it in an effect.", {"x", "y", "s"}, {"x", "y"}},
        {"nothing-after-error", {"nosuch", "y"}, 2000, "ERROR: Variable nosuch was not found.", {}, {}},
    };
    for (const ErrCase& c : cases) {
        Result r = run(c.lists);
        EXPECT_EQ(r.parsestat, c.parsestat) << c.id;
        EXPECT_NE(r.log.find(c.message), std::string::npos) << c.id << "\n" << r.log;
        EXPECT_EQ(r.effects, c.effects) << c.id;
        EXPECT_EQ(r.cont, c.cont) << c.id;
    }
}

TEST(EffectParser, AtWithoutConnectorIsIgnoredWithAWarning) {
    // The crossing has two variables, more than the limit of 1, and is kept all the same.
    Result r = run({"a*b @1"});
    EXPECT_EQ(r.parsestat, 0);
    EXPECT_EQ(r.effects, V({"a*b"}));
    EXPECT_NE(r.log.find("WARNING: The @ limit applies only to an item with a bar or a range; it is ignored."), std::string::npos);
}

TEST(EffectParser, SeventeenVariablesGiveTheLongName) {
    std::string l = "v1";
    for (int i = 2; i <= 17; ++i) l += "*v" + std::to_string(i);
    // The joined name would take 58 characters, well within the 200 allowed here, so it is the
    // number of variables and not the length that leads to the substitute name.
    Result r = run({l}, 200);
    EXPECT_EQ(r.effects, V({"LONGNAME EFFECT"}));
    EXPECT_NE(r.log.find("WARNING: An effect name could not be formed"), std::string::npos);
}

// A name of NAMELEN= characters fits; one character more is shortened.
TEST(EffectParser, NamesFitNamelen) {
    // The first name has 12 + 1 + 2 = 15 characters and stays whole. The second would have 25, so
    // the 19 characters left beside the asterisk are split into 9 and 10.
    EXPECT_EQ(run({"firstvar_abc*x1"}, 20).effects, V({"firstvar_abc*x1"}));
    EXPECT_EQ(run({"firstvar_abc*secondvar_ab"}, 20).effects, V({"firstvar_*secondvar_"}));
}

// A range end that this item registered is dropped again, but an earlier registration stays:
// before, `x*y|z @1` then `x--w` cut the continuous list back to x's position, so the next
// registration took z's index and effect z came to name y.
TEST(EffectParser, RangeEndKeepsEarlierRegistrations) {
    setVars({{"x", ZVT_NUM}, {"w", ZVT_NUM}, {"y", ZVT_NUM}, {"z", ZVT_NUM}});
    std::string zname;
    V cont, effs;
    inStep([&](ZSTMT* node) {
        // With @1 only z becomes an effect of this item, but x, y and z are all registered, at
        // positions 0, 1 and 2.
        parseEffects("x*y|z @1");
        // The end x is already registered and must keep position 0; w is new and gets position 3.
        parseEffects("x--w");
        parseEffects("y");
        auto** e = static_cast<ZEFFECT**>(node->opts[5].ptr);
        cont = registryNames(node, 1);
        effs = effectNames(node);
        ASSERT_GE(node->opts[5].list.count, 1);
        // An effect stores registry positions, not names, so looking up its first position shows
        // whether the registry was disturbed after the effect was made.
        zname = cont.at((size_t)e[0]->cont.items[0]);
    });
    EXPECT_EQ(effs, V({"z", "x", "w", "y"}));
    EXPECT_EQ(zname, "z");
    EXPECT_EQ(cont, V({"x", "y", "z", "w"}));
}

TEST(EffectParser, SemanticTraceShowsTheEffects) {
    // The second item is the same crossing written the other way round, so the trace must show
    // both a new effect and a duplicate. The numbers after "Cross vars:" are the CLASS positions
    // of a and b.
    Result r = run({"a*b b*a"}, 20, true);
    EXPECT_NE(r.log.find("Effect a*b: "), std::string::npos) << r.log;
    EXPECT_NE(r.log.find(" Cross vars:    0    1"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("Duplicate"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("    New effect -- add it to the effect chain"), std::string::npos) << r.log;
    EXPECT_EQ(r.effects, V({"a*b"}));
}

TEST(EffectParser, ListOperations) {
    useHost();
    zavh::runStep("KORVA", [] {
        ZEFFECT* e = effalloc(zav_host->galloc, sizeof(ZEFFECT));
        // Variables are kept in ascending order in both lists. A repeated continuous variable
        // stays, since x*x is a square, whereas a repeated class variable is dropped, since a*a is
        // the same as a.
        for (int v : {5, 2, 9, 2}) effaddvar(v, e, ZEK_CONT);
        for (int v : {5, 2, 9, 2}) effaddvar(v, e, ZEK_CLASS);
        ASSERT_EQ(e->cont.count, 4);
        EXPECT_EQ(std::vector<int>(e->cont.items, e->cont.items + 4), std::vector<int>({2, 2, 5, 9}));
        ASSERT_EQ(e->cross.count, 3);
        EXPECT_EQ(std::vector<int>(e->cross.items, e->cross.items + 3), std::vector<int>({2, 5, 9}));
        // The capacity doubles when the list is full, so 25 entries need the third size, 40.
        for (int v = 0; v < 25; ++v) effaddvar(100 + v, e, ZEK_NEST);   // grows 10, 20, 40
        EXPECT_EQ(e->nest.count, 25);
        EXPECT_EQ(e->nest.capacity, 40);
        ZEFFECT* f = effalloc(zav_host->galloc, sizeof(ZEFFECT));
        // Compared with the empty effect f, the filled e sorts after it, and swapping the
        // arguments must turn the sign.
        EXPECT_EQ(effcmp(e, f), 1);
        EXPECT_EQ(effcmp(f, e), -1);
        EXPECT_EQ(effcmp(f, f), 0);
        effdel(e);
        effdel(f);
    });
}

// Long effect lists are read in one pass: 100,000 items, crossings of 10,000 and 100,000
// variables and 100,000 bars of one CLASS variable each end in a few effects.
TEST(EffectParser, LongListsAreReadInOnePass) {
    // Joins n copies of s with sep between them, without one at either end.
    auto rep = [](const std::string& s, int n, const std::string& sep) {
        std::string r;
        for (int i = 0; i < n; ++i) r += (i ? sep : "") + s;
        return r;
    };
    // Repeated class variables must collapse while the item is read; 100,000 bars expanded to all
    // their products would never finish. A repeated continuous variable is kept, so 10,000 crossed
    // x form one effect with too many variables for a name.
    struct {
        std::string id;
        std::string list;
        V effects;
        V cont;
    } cases[] = {
        {"items-30000", rep("x a c", 10000, " "), {"x", "a", "c"}, {"x"}},
        {"items-100000", rep("a", 100000, " "), {"a"}, {}},
        {"crossings-20000", rep("a*c x*a", 10000, " "), {"a*c", "x*a"}, {"x"}},
        {"class-crossed-10000", rep("a", 10000, "*"), {"a"}, {}},
        {"class-crossed-100000", rep("b", 100000, "*"), {"b"}, {}},
        {"continuous-crossed-10000", rep("x", 10000, "*"), {"LONGNAME EFFECT"}, {"x"}},
        {"class-bars-10000", rep("a", 10000, "|"), {"a"}, {}},
        {"class-bars-100000", rep("b", 100000, "|"), {"b"}, {}},
    };
    for (auto& c : cases) {
        Result r = run({c.list});
        EXPECT_EQ(r.parsestat, 0) << c.id;
        EXPECT_EQ(r.effects, c.effects) << c.id;
        EXPECT_EQ(r.cont, c.cont) << c.id;
    }
}
