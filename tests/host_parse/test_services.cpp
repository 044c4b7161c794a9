// The parser services the modules call: names, numbers, list growth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/core/commands.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/parse/lexer.h"
#include "host/parse/parser.h"
#include "zav/missing.h"

namespace {

// Lexes one statement into tokens and passes them to the function table from parserTable, checking
// token classes and values, names, numbers and list growth. lex expects the lexer to return
// exactly one statement, and the caller's keep holds the text for as long as the tokens are read.
// The tests that use the table call hostInit first. List growth needs no tokens: it works on an
// option slot inside a step run by runStep.
std::vector<ZPTOKEN> lex(const std::string& text, std::vector<std::string>* keep) {
    keep->push_back(text);
    zavh::parse::Lexer lx(keep->back(), 1, 1);
    std::vector<ZPTOKEN> out;
    zavh::parse::LexError err;
    EXPECT_EQ(lx.next(&out, &err), 1) << err.message;
    return out;
}

}  // namespace

TEST(ParserServices, TokenClasses) {
    std::vector<std::string> keep;
    auto t = lex("a work.b lib.cat.ent best12. $char8. dollar10.2 12 1.5e3 .5 . .A ._ 'q''s' \"d\"n '01jan1960'd "
                 "'12:30't '02jan1960:00:00:01'dt <= ;",
                 &keep);
    std::vector<int> want = {ZPT_NAMEX, ZPT_COMPOUND, ZPT_CATNAME, ZPT_FMT, ZPT_FMT, ZPT_FMT, ZPT_INT, ZPT_NBR,
                             ZPT_NBR, ZPT_MISSING, ZPT_MISSING, ZPT_MISSING, ZPT_QS, ZPT_VLITERAL, ZPT_DATE,
                             ZPT_TIME, ZPT_DATETIME, ZPT_OTHER, ZPT_ENDJB};
    // Stops the test on a differing count, since the loop below indexes want by the token's
    // position.
    ASSERT_EQ(t.size(), want.size());
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].cls, want[i]) << i;
    EXPECT_EQ(t[7].value, 1500);
    EXPECT_EQ(zavmiss::kind(t[10].value), 'A');
    EXPECT_EQ(zavh::parse::unquote(t[12]), "q's");
    EXPECT_EQ(t[14].value, 0);
    // Times are seconds since midnight: 12 * 3600 + 30 * 60 = 45000.
    EXPECT_EQ(t[15].value, 45000);
    // Datetimes count seconds from the start of 01jan1960, so one day and one second give 86400 +
    // 1.
    EXPECT_EQ(t[16].value, 86401);
    // The token's length bounds its text; no terminating NUL is assumed.
    EXPECT_EQ(std::string(t[17].text, (size_t)t[17].len), "<=");
}

TEST(ParserServices, NameNumberAndLookAhead) {
    zavh::hostInit();
    ZRTPARSE* p = zavh::parserTable();
    std::vector<std::string> keep;
    auto t = lex("abc 'a b'n aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 7 x;", &keep);
    char buf[33];
    EXPECT_EQ(p->xpname(&t[0], buf, 33, 102), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(p->xpname(&t[1], buf, 33, 102), 3);
    EXPECT_STREQ(buf, "a b");
    // Here -1 does not mean that no name was read: buf is still filled, its 32 characters and the
    // NUL taking all 33 bytes.
    EXPECT_EQ(p->xpname(&t[2], buf, 33, 102), -1);   // 32 characters
    EXPECT_EQ(std::strlen(buf), 32u);
    double v = 0;
    EXPECT_EQ(p->xpnum(&t[3], &v), 0);
    EXPECT_EQ(v, 7);
    // The token x is a name, so the call returns -1, where 0 meant success.
    EXPECT_EQ(p->xpnum(&t[4], &v), -1);
}

TEST(ParserServices, GrowListDoublesAndRefusesWhenFull) {
    zavh::hostInit();
    ZRTPARSE* p = zavh::parserTable();
    zavh::runStep("T", [&] {
        ZOPTSLOT s{};
        s.present = 3;
        s.subkind = ZPL_VARNUM;
        for (int i = 0; i < 25; ++i) {
            int k = p->xpgrow(&s, 4);
            ASSERT_EQ(k, i);
            // s.ptr is read afresh after each call, because growing the list may move its storage.
            static_cast<int32_t*>(s.ptr)[k] = i * 2;
        }
        // Doubling explains 40: a capacity of 20 cannot hold 25 entries, and the next step is 40.
        EXPECT_EQ(s.list.capacity, 40);
        EXPECT_EQ(static_cast<int32_t*>(s.ptr)[24], 48);
        EXPECT_EQ(static_cast<int32_t*>(s.ptr)[3], 6);
        EXPECT_EQ(p->xpgrow(&s, 0), -1);
        // At the largest 32-bit count one more entry cannot be counted, so refusal is tested
        // without building a huge list.
        s.list.count = 2147483647;
        EXPECT_EQ(p->xpgrow(&s, 4), -1);
    });
}
