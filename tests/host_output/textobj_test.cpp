// Text objects: literals, catalog messages with and without arguments, format texts.
#include <gtest/gtest.h>

#include <cstring>

#include "host/output/textobj.h"
#include "out_host.h"

namespace {

// xttext answers the full length of the text even when it cut it to fit, so the count is limited
// to the buffer before the string is built from it.
std::string text(const ZTEXTOBJ* t) {
    char buf[512];
    int n = xttext(t, buf, sizeof buf, 0);
    return std::string(buf, (size_t)std::min(n, (int)sizeof buf));
}

// An object that findText does not know gives -1, which no case expects, so it fails the
// comparison.
int level(const ZTEXTOBJ* t) {
    const zavh::out::TextObject* x = zavh::out::findText(t);
    return x ? x->level : -1;
}

}  // namespace

TEST(TextObjects, MadeByEveryRoutine) {
    struct Case {
        const char* id;
        ZTEXTOBJ* (*make)();
        const char* want;
        int level;
    };
    useOutputHost();
    // A length of -1 takes the literal up to its terminator, while 3 takes "abc" from "abcdef". In
    // the last case "%3z" adds no text and sets the level to 3, and "%*s" uses the argument 3 as
    // its width and shows "abc".
    const Case cases[] = {
        {"literal", [] { return xtlit("Intercept", -1); }, "Intercept", 0},
        {"counted-literal", [] { return xtlit("abcdef", 3); }, "abc", 0},
        {"null-literal", [] { return xtlit(nullptr, 4); }, "", 0},
        {"literal-keeps-a-code", [] { return xtlit("%1zx", -1); }, "%1zx", 0},
        {"label", [] { return xtmsg(0, 55); }, "Parameter Estimates", 0},
        {"message-level", [] { return xtmsg(675, 50); }, "The target variable has no level with usable observations.", 1},
        {"with-argument", [] { return xtmsga(675, 23, 3); }, "Step 3", 0},
        {"argument-text-shown-raw", [] { return xtmsg(675, 23); }, "Step %i", 0},
        {"missing-number", [] { return xtmsg(675, 99999); },
         "Message 99999 of message set 675 has no text in the host's catalog.", 2},
        {"missing-number-with-arguments", [] { return xtmsga(675, 99998, 1, 2.5); },
         "Message 99998 of message set 675 has no text in the host's catalog.", 2},
        {"missing-set", [] { return xtmsg(4242, 1); }, "Message 1 of message set 4242 has no text in the host's catalog.", 2},
        {"format", [] { return xtfmt("ClassVal%i", 2); }, "ClassVal2", 0},
        {"format-with-level", [] { return xtfmt("%3z%*s done", 3, "abcdef"); }, "abc done", 3},
    };
    for (const Case& c : cases) {
        ZTEXTOBJ* t = c.make();
        // A null object ends the whole test, while a wrong text or level is reported and the loop
        // goes on.
        ASSERT_NE(t, nullptr) << c.id;
        EXPECT_EQ(text(t), c.want) << c.id;
        EXPECT_EQ(level(t), c.level) << c.id;
    }
}

TEST(TextObjects, TextIntoAField) {
    useOutputHost();
    ZTEXTOBJ* t = xtlit("Other", -1);
    char f[8];
    // The x fill makes bytes that xttext leaves alone visible in the comparisons below.
    std::memset(f, 'x', sizeof f);
    EXPECT_EQ(xttext(t, f, 8, 1), 5);
    EXPECT_EQ(std::string(f, 8), "Other   ");
    std::memset(f, 'x', sizeof f);
    EXPECT_EQ(xttext(t, f, 3, 1), 5);   // cut, full length answered
    // The fourth byte is still x, so nothing was written past the field of 3.
    EXPECT_EQ(std::string(f, 4), "Othx");
    std::memset(f, 'x', sizeof f);
    // A null object has length 0, yet its field of 4 is still blanked.
    EXPECT_EQ(xttext(nullptr, f, 4, 1), 0);
    EXPECT_EQ(std::string(f, 5), "    x");
}

TEST(TextObjects, WhichFormatsTakeArguments) {
    struct Case {
        const char* fmt;
        bool takes;
    };
    // A width written as digits needs no argument, but a star does: "%3z" is false and "%*z" is
    // true. "%%" and a lone percent sign at the end take none either.
    const Case cases[] = {{"plain", false}, {"100%% sure", false}, {"%3zNote", false}, {"a%nb", false},
                          {"%-2nx", false}, {"%w", false},         {"%+2tx", false},  {"%m", false},
                          {"%i", true},     {"%*s", true},         {"%*z", true},     {"%.*S", true},
                          {"%-8.3f", true}, {"%ld", true},         {"%*v", true},     {"end%", false}};
    for (const Case& c : cases) EXPECT_EQ(zavh::out::formatTakesArguments(c.fmt), c.takes) << c.fmt;
}
