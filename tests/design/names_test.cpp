// Design-column names and labels under VALIDVARNAME=V7, ANY and V6, and the host's xmkname.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "design/desctx.h"
#include "design/zlev.h"
#include "design_host.h"

using namespace dtest;

namespace {

// One class variable with its level texts in level order. The entries are paired with the design's
// classv by position, so a test must list them in CLASS order.
struct Cls {
    std::string name;
    std::vector<std::string> levels;
    int32_t paramcode = ZPC_EFFECT;
};

// Names and labels by design column, the intercept first. Both stay empty when the design could
// not be built, so the comparison in the test fails too.
struct Names {
    std::vector<std::string> names, labels;
    int rc = 0;
};

// Build the design of an effect list with the given class variables and levels (full-rank
// coding, reference the last level), run the levelization driver's catalog path, and return
// the column names and labels.
Names design(const std::vector<Var>& vars, const std::vector<Cls>& cls, const std::string& effects,
             const char* validvarname = "V7") {
    Names out;
    setVars(vars);
    // The option is set before the step and reset after it, so that the setting does not carry
    // over into the next test. An ASSERT failing in the lambda leaves only the lambda, so the
    // reset is still reached.
    zavh::setOption("VALIDVARNAME", validvarname, nullptr);
    out.rc = inStep([&](ZSTMT* node) {
        std::vector<std::string> cn;
        for (auto& c : cls) cn.push_back(c.name);
        setClass(node, cn);
        parseEffects(effects);
        ASSERT_EQ(zcurenv()->parsestat, 0);
        auto* d = static_cast<ZDESREC*>(xmalloc(zav_host->galloc, sizeof(ZDESREC), 0x3006));
        zdesbuild(d, &fx().ds, 1, 2, node, 5, 0, 0);
        d->desflags |= ZDF_REDUCED;
        for (int i = 0; i < d->nclass; ++i) {
            ZDESVAR& v = d->classv[i];
            const Cls& c = cls[(size_t)i];
            v.nlev = (int)c.levels.size();
            v.paramcode = c.paramcode;
            // In reduced coding the last level is the reference and has no column, so its text
            // does not turn up in the expected names.
            v.ref = v.nlev - 1;
            v.levtext = static_cast<char**>(xmalloc(zav_host->galloc, sizeof(char*) * (size_t)v.nlev, 0x3006));
            for (int l = 0; l < v.nlev; ++l) {
                // A level text is a 16-byte field padded with blanks and without a terminator, so
                // the texts given by the tests must not exceed 16 characters.
                v.levtext[l] = static_cast<char*>(xmalloc(zav_host->galloc, 16, 0x3006));
                std::memset(v.levtext[l], ' ', 16);
                std::memcpy(v.levtext[l], c.levels[(size_t)l].data(), c.levels[(size_t)l].size());
            }
        }
        ZDESCTX x{};
        x.design = d;
        // The levels, codings and flag must all be in place before this call, which fills colname
        // and collabel.
        ASSERT_EQ(zlev(&x), 0);
        for (int c = 0; c < d->ncols; ++c) {
            out.names.push_back(d->colname[c]);
            out.labels.push_back(d->collabel[c]);
        }
    });
    zavh::resetOptions();
    return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(DesignNames, ComposedNamesAndLabels) {
    // In a column name the class part comes before the continuous one, so x*cyl gives cyl4x.
    // Labels use the variable's label where there is one, here Cylinders, and its name otherwise;
    // the main effect x, which has no label, gets an empty one.
    Names n = design({{"x"}, {"cyl", ZVT_NUM, 8, "Cylinders"}, {"x1"}, {"x2"}}, {{"cyl", {"4", "6", "8"}}},
                     "x cyl x*cyl x1*x2");
    EXPECT_EQ(n.rc, 0);
    EXPECT_EQ(n.names, V({"Intercept", "x", "cyl4", "cyl6", "cyl4x", "cyl6x", "x1x2"}));
    EXPECT_EQ(n.labels, V({"Intercept", "", "Cylinders 4", "Cylinders 6", "Cylinders 4 * x", "Cylinders 6 * x", "x1 * x2"}));
}

TEST(DesignNames, CrossedLabelsJoinTheVariables) {
    // Two levels each in reduced coding leave (2 - 1) * (2 - 1) = 1 column, for the first level of
    // both variables.
    Names n = design({{"a", ZVT_CHAR, 4}, {"b", ZVT_CHAR, 4, "Bee"}}, {{"a", {"p", "q"}}, {"b", {"u", "v"}}}, "a*b");
    EXPECT_EQ(n.names, V({"Intercept", "apbu"}));
    EXPECT_EQ(n.labels, V({"Intercept", "a p * Bee u"}));
}

TEST(DesignNames, OrthogonalCodingNamesItsColumns) {
    // A column of this coding stands for no single level, so it is named by the coding and a
    // number instead of a level text.
    Names n = design({{"cyl"}}, {{"cyl", {"4", "6", "8"}, ZPC_ORTHEFFECT}}, "cyl");
    EXPECT_EQ(n.names, V({"Intercept", "cylOEFF1", "cylOEFF2"}));
    EXPECT_EQ(n.labels, V({"Intercept", "cyl OEFF 1", "cyl OEFF 2"}));
}

// Level values that are not valid name pieces come out valid under every setting.
TEST(DesignNames, LevelValuesBecomeValidNames) {
    struct Case {
        const char* id;
        const char* vvn;
        std::vector<std::string> levels;
        V names;
    };
    // The third level is the reference and yields no name. Under V7 a number keeps its meaning,
    // with N for the minus sign and D for the point, so -1.5 gives N1D5, while other invalid
    // characters become underscores. Under ANY the text is kept.
    const Case cases[] = {
        {"number-like-v7", "V7", {"-1.5", "E5", "2"}, {"Intercept", "dN1D5", "dE5"}},
        {"number-like-any", "ANY", {"-1.5", "E5", "2"}, {"Intercept", "d-1.5", "dE5"}},
        {"blank-inside-v7", "V7", {"big car", "small", "x"}, {"Intercept", "dbig_car", "dsmall"}},
        {"blank-inside-any", "ANY", {"big car", "small", "x"}, {"Intercept", "dbig car", "dsmall"}},
        {"symbols-v7", "V7", {"a/b%", "50%", "x"}, {"Intercept", "da_b_", "d50_"}},
    };
    for (const Case& c : cases) {
        Names n = design({{"d", ZVT_CHAR, 8}}, {{"d", c.levels}}, "d", c.vvn);
        EXPECT_EQ(n.names, c.names) << c.id;
    }
}

// Under the short-name setting a class variable keeps at most 8 - 2 characters of its name.
TEST(DesignNames, ShortNameSetting) {
    // The name gearbox has 7 characters, so it is cut to gearbo before the level is added; under
    // V7 it stays whole.
    Names n = design({{"gearbox"}}, {{"gearbox", {"3", "4", "5"}}}, "gearbox", "V6");
    EXPECT_EQ(n.names, V({"Intercept", "gearbo3", "gearbo4"}));
    Names m = design({{"gearbox"}}, {{"gearbox", {"3", "4", "5"}}}, "gearbox", "V7");
    EXPECT_EQ(m.names, V({"Intercept", "gearbox3", "gearbox4"}));
}

TEST(DesignNames, RepeatedNamesAreNumbered) {
    // Variable a with level b1 and variable ab with level 1 both compose to ab1, so the later
    // column gets the number 2 appended.
    Names n = design({{"a", ZVT_CHAR, 4}, {"ab", ZVT_CHAR, 4}}, {{"a", {"b1", "z"}}, {"ab", {"1", "z"}}}, "a ab");
    EXPECT_EQ(n.names, V({"Intercept", "ab1", "ab12"}));
}

// Run the unique-name step over the given column names.
std::vector<std::string> uniqueNames(const std::vector<std::string>& in) {
    std::vector<std::string> out;
    useHost();
    // The names are copied into host blocks and the results back into strings within the step, so
    // nothing of the host's memory is used after it.
    zavh::runStep("KORVA", [&] {
        ZDESREC d{};
        d.ncols = (int32_t)in.size();
        std::vector<char*> names;
        for (const std::string& n : in) {
            auto* b = static_cast<char*>(xmalloc(zav_host->galloc, n.size() + 1, 0x3004));
            std::memcpy(b, n.c_str(), n.size() + 1);
            names.push_back(b);
        }
        d.colname = names.data();
        zuniqnames(&d, zav_host->galloc);
        for (int c = 0; c < d.ncols; ++c) out.push_back(d.colname[c]);
    });
    return out;
}

// A numbered name that collides again is numbered on from the counter of the name it collides
// with: X, X, X2 give X, X2, X23 (a new name's counter was started at 1, giving X22); the field
// is that of the longest name and the column count's digits (here 1 + 2 characters).
TEST(DesignNames, CollidingNumberedNamesGoOnFromTheirCounter) {
    struct Case {
        const char* id;
        std::vector<std::string> in, out;
    };
    // In the last case the second X is still free, as only X2 is taken. The third X would become
    // X2, which is in use, and so goes on to X3.
    const Case cases[] = {
        {"x-x-x2", {"X", "X", "X2"}, {"X", "X2", "X23"}},
        {"x-x-x", {"X", "X", "X"}, {"X", "X2", "X3"}},
        {"x2-x-x", {"X2", "X", "X"}, {"X2", "X", "X3"}},
    };
    for (const Case& c : cases) EXPECT_EQ(uniqueNames(c.in), c.out) << c.id;
}

// Names that fill the 32-character field are numbered over their last characters; the field
// never receives a 33rd byte.
TEST(DesignNames, UniqueNamesStayWithin32Characters) {
    useHost();
    zavh::runStep("KORVA", [] {
        ZDESREC d{};
        d.ncols = 3;
        std::string a(32, 'A');
        // Each block has 34 bytes: 32 for the name, one for the terminator and a last one that
        // must remain '#'.
        std::vector<std::vector<char>> blocks(3, std::vector<char>(34, '#'));
        char* names[3];
        for (int i = 0; i < 3; ++i) {
            std::memcpy(blocks[(size_t)i].data(), a.c_str(), 33);
            names[i] = blocks[(size_t)i].data();
        }
        d.colname = names;
        zuniqnames(&d, zav_host->galloc);
        EXPECT_EQ(std::string(d.colname[0]), a);
        // With the field full, the number replaces the last character instead of being appended:
        // 31 letters and a digit.
        EXPECT_EQ(std::string(d.colname[1]), std::string(31, 'A') + "2");
        EXPECT_EQ(std::string(d.colname[2]), std::string(31, 'A') + "3");
        for (auto& b : blocks) EXPECT_EQ(b[33], '#');
        EXPECT_TRUE(d.desflags & ZDF_UNIQUE);
    });
}

TEST(HostNames, XmknameUnderEverySetting) {
    struct Case {
        const char* id;
        const char* vvn;
        std::string in;
        int width;
        std::string out;
    };
    // A leading digit gets an underscore in front, which pushes the last character out when the
    // field is full: 12345678 becomes _1234567. In the last case the two-byte character would
    // start at the 32nd byte, so it is dropped whole and not cut in half.
    const Case cases[] = {
        {"v7-plain", "V7", "Income", 32, "Income"},
        {"v7-digit-first", "V7", "1st level", 32, "_1st_level"},
        {"v7-symbols", "V7", "a-b.c", 32, "a_b_c"},
        {"v7-empty", "V7", "", 8, "_"},
        {"v7-cut", "V7", std::string(40, 'x'), 32, std::string(32, 'x')},
        {"v7-digit-first-full", "V7", "12345678", 8, "_1234567"},
        {"v6-short", "V6", "LongerName", 32, "LongerNa"},
        {"any-keeps", "ANY", "big car%", 32, "big car%"},
        {"any-leading-blank", "ANY", "  x y", 32, "x y"},
        {"any-control", "ANY", "a\tb", 32, "a_b"},
        {"any-utf8-cut", "ANY", std::string(31, 'a') + "\xC3\xA9", 32, std::string(31, 'a')},
    };
    useHost();
    for (const Case& c : cases) {
        zavh::setOption("VALIDVARNAME", c.vvn, nullptr);
        // The field is padded with blanks and has no terminator; the extra byte behind it shows a
        // write past the width. Inputs longer than the field are already cut here, so the call
        // sees at most width bytes.
        std::vector<char> buf((size_t)c.width + 1, '#');
        std::memset(buf.data(), ' ', (size_t)c.width);
        std::memcpy(buf.data(), c.in.data(), std::min(c.in.size(), (size_t)c.width));
        int n = 0;
        zavh::runStep("KORVA", [&] { n = xmkname(buf.data(), c.width); });
        // Only the returned length is compared, since the field itself carries no end mark.
        EXPECT_EQ(std::string(buf.data(), (size_t)n), c.out) << c.id;
        EXPECT_EQ(buf[(size_t)c.width], '#') << c.id << ": a byte past the field was written";
    }
    zavh::resetOptions();
}
