// The MORVEN statement.
#include <gtest/gtest.h>

#include "tests/host_parse/parse_fixture.h"

using namespace parsetest;

TEST(MorvenGrammar, AllSixOptionsFillSlotsOneToSix) {
    // The callback inspects the parsed statement through env. A failed ASSERT inside it leaves
    // just the lambda, so the checks after parse still run.
    Result r = parse("MORVEN data=bins param=parms(keep=display_var) output=out1 status=st maxtime=30 adjustfactor=0.25;",
                     Which::Morven, [](ZPROCENV* env) {
                         // The statement name is padded with blanks to eight characters; the
                         // lookup uses the padded form.
                         ZSTMT* n = node(env, "MORVEN  ");
                         ASSERT_NE(n, nullptr);
                         EXPECT_EQ(n->nslots, 6);
                         EXPECT_EQ(n->next, nullptr);
                         const char* ds[] = {"WORK.BINS", "WORK.PARMS", "WORK.OUT1", "WORK.ST"};
                         // Slots are numbered from 1 while ds is indexed from 0, hence s - 1. The
                         // one-level names come back in upper case with WORK in front, so bins is
                         // expected as WORK.BINS.
                         for (int s = 1; s <= 4; ++s) {
                             SCOPED_TRACE(s);
                             ZOPTSLOT* o = zpslot(n, s);
                             ASSERT_TRUE(o->present);
                             EXPECT_EQ(o->holds, ZPS_DATASET);
                             EXPECT_NE(o->dataset, nullptr);
                             EXPECT_STREQ((char*)o->ptr, ds[s - 1]);
                         }
                         // The -1 passed here differs from both expected values, so getting it
                         // back fails the check.
                         EXPECT_EQ(zpnumber(n, 5, -1), 30);
                         EXPECT_EQ(zpnumber(n, 6, -1), 0.25);
                     });
    EXPECT_EQ(r.parsestat, 0) << (r.log.empty() ? "" : r.log.back());
    // PARAM= and OUTPUT= went to the data services as input and output.
    bool in = false, out = false;
    // Both flags start false, so a data set that was not opened fails the test. If a name was
    // opened more than once, the last opening decides. PARAM= must also carry its single KEEP=
    // variable.
    for (auto& d : link().opened) {
        if (d->name == "WORK.PARMS") in = !d->output && d->opts.keep.size() == 1;
        if (d->name == "WORK.OUT1") out = d->output;
    }
    EXPECT_TRUE(in);
    EXPECT_TRUE(out);
}

TEST(MorvenGrammar, MissingDataLeavesTheSlotAbsent) {
    // Leaving out DATA= is not a parse error: slot 1 is merely absent, and PARAM= stays in slot 2
    // instead of moving up. The lower-case keyword still yields the upper-case node name.
    Result r = parse("morven param=parms output=o status=s;", Which::Morven, [](ZPROCENV* env) {
        ZSTMT* n = node(env, "MORVEN  ");
        ASSERT_NE(n, nullptr);
        EXPECT_FALSE(zphas(n, 1));
        EXPECT_TRUE(zphas(n, 2));
        EXPECT_FALSE(zphas(n, 5));
        EXPECT_FALSE(zphas(n, 6));
    });
    EXPECT_EQ(r.parsestat, 0);
    EXPECT_TRUE(errors(r).empty());
}

TEST(MorvenGrammar, Errors) {
    // The column marks the token at fault: 2.5 is at 16, after "MORVEN maxtime=". With a missing
    // '=' it is the word found instead, bins at 13, and for an unclosed list it is the opening
    // parenthesis at 17, not the semicolon.
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"MORVEN maxtime=2.5;", "ERROR: line 1, column 16: MAXTIME= must be an integer (found 2.5)"},
        {"MORVEN selection=s;", "ERROR: line 1, column 8: selection is not an option of the MORVEN statement"},
        {"MORVEN data bins;", "ERROR: line 1, column 13: '=' is missing after DATA (found bins)"},
        {"MORVEN data=nosuch;", "ERROR: line 1, column 13: data set WORK.NOSUCH does not exist"},
        {"MORVEN; model y = a;", "ERROR: line 1, column 9: statement model is not valid in PROC MORVEN"},
        {"MORVEN data=bins(;", "ERROR: line 1, column 17: ')' is missing after the data-set options"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        Result r = parse(c.text, Which::Morven);
        EXPECT_EQ(r.parsestat, 3000);
        ASSERT_FALSE(errors(r).empty());
        EXPECT_EQ(errors(r)[0], c.error);
    }
}
