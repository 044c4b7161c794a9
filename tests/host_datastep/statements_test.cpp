// Statements of the DATA step: control flow, arrays, retained values, input and output.
#include <cmath>

#include "host/core/program.h"
#include "tests/host_datastep/datastep_fixture.h"
#include "zav/missing.h"

// Shows the path the fixture tests take: write() supplies a CSV text, run() executes a program
// against it and returns the completion code, and table() reads the result back. The program sees
// in.csv as T.IN, and T.OUT comes back under the member name OUT.
TEST_F(DataStepTest, ReadsTransformsAndWritesEveryObservation) {
    write("in.csv", "x,name\n1,ann\n2,bob\n3,cy\n");
    ASSERT_EQ(run("data t.out;\n  set t.in;\n  y = x * 2;\n  big = x > 1;\nrun;\n"), 0) << allLog();
    Table t = table("OUT");
    ASSERT_EQ(t.rows.size(), 3u);
    // Variables stand in the order in which the step first meets them: those of the SET data set,
    // then y and big as they are assigned.
    EXPECT_EQ(t.names, (std::vector<std::string>{"x", "name", "y", "big"}));
    // Rows count from 0 in at(), so row 2 is the observation with x = 3, and y = 3 * 2 = 6.
    EXPECT_EQ(t.at(2, "y").num, 6);
    // A comparison gives a number, 1 for true and 0 for false; in row 0, x is 1 and 1 > 1 is
    // false.
    EXPECT_EQ(t.at(0, "big").num, 0);
    EXPECT_EQ(t.at(1, "name").str, "bob");
    EXPECT_TRUE(logHas("NOTE: The data set T.OUT has 3 observations and 4 variables.")) << allLog();
    EXPECT_TRUE(logHas("NOTE: DATA step ended with completion code 0")) << allLog();
}

TEST_F(DataStepTest, IfElseChainsSubsettingAndDelete) {
    write("in.csv", "x\n1\n2\n3\n4\n5\n");
    // The first assignment to k fixes its length at 5, because the literal 'one  ' has five
    // characters with its blanks. Two different statements drop observations: DELETE takes out x =
    // 4, and the subsetting IF without THEN takes out x = 5.
    ASSERT_EQ(run("data t.out;\n"
                  "  set t.in;\n"
                  "  if x = 1 then k = 'one  ';\n"
                  "  else if x = 2 then k = 'two';\n"
                  "  else if x = 3 then do; k = 'three'; end;\n"
                  "  else k = 'many';\n"
                  "  if x = 4 then delete;\n"
                  "  if x < 5;\n"
                  "run;\n"),
              0)
        << allLog();
    Table t = table("OUT");
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.at(0, "k").str, "one  ");
    // The value 'two' is padded to the 5 characters of k; had the literals not set the length in
    // program order, the blanks would differ.
    EXPECT_EQ(t.at(1, "k").str, "two  ");
    EXPECT_EQ(t.at(2, "k").str, "three");
}

// No SET statement is present, so the step runs once and writes a single observation at its end,
// holding the last value of each loop variable. The lines cover TO with and without BY, WHILE,
// UNTIL, nested loops, TO combined with WHILE, and a range that is empty from the start.
TEST_F(DataStepTest, DoLoopsOfEveryKind) {
    ASSERT_EQ(run("data t.out;\n"
                  "  s = 0; do i = 1 to 10; s = s + i; end;\n"
                  "  d = 0; do j = 10 to 1 by -3; d = d * 100 + j; end;\n"
                  "  w = 1; do while (w < 100); w = w * 3; end;\n"
                  "  u = 1; do until (u > 100); u = u * 5; end;\n"
                  "  u0 = 7; do until (1); u0 = u0 + 1; end;\n"
                  "  n = 0; do a = 1 to 3; do b = a to 3; n = n + 1; end; end;\n"
                  "  c = 0; do k = 1 to 100 while (c < 5); c = c + 1; end;\n"
                  "  e = 0; do m = 1 to 0; e = 1; end;\n"
                  "run;\n"),
              0)
        << allLog();
    Table t = table("OUT");
    EXPECT_EQ(t.at(0, "s").num, 55);
    // The loop variable is stepped before the limit is tested, so after 1 to 10 it holds the first
    // value beyond the limit, 11.
    EXPECT_EQ(t.at(0, "i").num, 11);
    // Each pass shifts d by two digits, which records the order of the values: j = 10, 7, 4, 1
    // gives 10, 1007, 100704, 10070401. The next step takes j to -2, below the limit of 1.
    EXPECT_EQ(t.at(0, "d").num, 10070401);
    EXPECT_EQ(t.at(0, "j").num, -2);
    // WHILE tests before the body: w goes 1, 3, 9, 27, 81, 243 and stops once it is no longer
    // below 100.
    EXPECT_EQ(t.at(0, "w").num, 243);
    EXPECT_EQ(t.at(0, "u").num, 125);
    // UNTIL tests after the body, so even a condition that is true from the start lets u0 go once
    // from 7 to 8.
    EXPECT_EQ(t.at(0, "u0").num, 8);
    // The inner loop starts at the current a, giving 3 + 2 + 1 = 6 passes.
    EXPECT_EQ(t.at(0, "n").num, 6);
    EXPECT_EQ(t.at(0, "c").num, 5);
    // The WHILE part is tested after k has been stepped: five passes bring c to 5, k becomes 6,
    // and only then does the loop end.
    EXPECT_EQ(t.at(0, "k").num, 6);
    EXPECT_EQ(t.at(0, "e").num, 0);
    // With 1 to 0 the body is skipped, yet m has already received its start value.
    EXPECT_EQ(t.at(0, "m").num, 1);
}

TEST_F(DataStepTest, SelectWithAndWithoutAValue) {
    write("in.csv", "x,s\n1,a\n2,b;c\n3,zz\n");
    // Three forms of SELECT: comparing a number, comparing a text, and testing conditions when no
    // value is given. The first has no OTHERWISE, which works here because 1, 2 and 3 all have a
    // WHEN. The semicolon in 'b;c' belongs to the text and must not end the WHEN statement.
    ASSERT_EQ(run("data t.out;\n"
                  "  set t.in;\n"
                  "  select (x);\n"
                  "    when (1) n = 10;\n"
                  "    when (2, 3) do; n = 20; end;\n"
                  "  end;\n"
                  "  select( s );\n"
                  "    when('a') k = 1;\n"
                  "    when('b;c' || '') k = 2;\n"
                  "    otherwise k = 0;\n"
                  "  end;\n"
                  "  select;\n"
                  "    when (x > 2) big = 1;\n"
                  "    otherwise;\n"
                  "  end;\n"
                  "run;\n"),
              0)
        << allLog();
    Table t = table("OUT");
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.at(0, "n").num, 10);
    EXPECT_EQ(t.at(2, "n").num, 20);
    EXPECT_EQ(t.at(1, "k").num, 2);
    EXPECT_EQ(t.at(2, "k").num, 0);
    // For x = 2 the condition x > 2 fails and the empty OTHERWISE does nothing, so big is never
    // assigned and stays missing.
    EXPECT_TRUE(std::isnan(t.at(1, "big").num));
    EXPECT_EQ(t.at(2, "big").num, 1);
}

TEST_F(DataStepTest, ArraysTemporaryTwoDimensionalAndOverVariables) {
    // Initial values fill m row by row, so m[2,1] to m[2,3] are 4, 5 and 6, and the comment
    // between the values is skipped. Subscripts may stand in brackets or braces, and [*] takes the
    // size of z from its list of variables.
    ASSERT_EQ(run("data t.out;\n"
                  "  array m[2,3] _temporary_ (1 2 3\n /* row 2 */ 4 5 6);\n"
                  "  array v[3] x1-x3;\n"
                  "  array txt[2] $ 3 _temporary_ ('abcd' 'e');\n"
                  "  array z[*] a b;\n"
                  "  array cnt[1] _temporary_;\n"
                  "  do i = 1 to dim(v); v[i] = m[2, i] * 10; end;\n"
                  "  t2 = txt[1] || txt[2];\n"
                  "  z[1] = 1; z{2} = 2;\n"
                  "  cnt[1] = sum(cnt[1], 1);\n"
                  "  c = cnt[1];\n"
                  "  drop i;\n"
                  "run;\n"),
              0)
        << allLog();
    Table t = table("OUT");
    // Elements of the temporary arrays are not variables of the output. The variables named by v
    // and z come first, since the ARRAY statements precede the assignments, and i is removed by
    // DROP.
    EXPECT_EQ(t.names, (std::vector<std::string>{"x1", "x2", "x3", "a", "b", "t2", "c"}));
    EXPECT_EQ(t.at(0, "x1").num, 40);
    EXPECT_EQ(t.at(0, "x3").num, 60);
    // Elements of txt are 3 characters long: 'abcd' is cut to 'abc' and 'e' is padded to 'e  ',
    // which together make the six characters of t2.
    EXPECT_EQ(t.at(0, "t2").str, "abce  ");
    EXPECT_EQ(t.at(0, "b").num, 2);
    // cnt has no initial values and starts missing; SUM ignores a missing argument, so the result
    // is 1, where a plain + would have given missing.
    EXPECT_EQ(t.at(0, "c").num, 1);
}

// Temporary arrays and retained variables keep their values from one observation to the next;
// other new variables start each observation missing.
TEST_F(DataStepTest, RetainSumStatementAndReset) {
    write("in.csv", "x\n1\n.\n3\n");
    // The order of the statements matters here: prev copies fresh before fresh is assigned, which
    // reveals whether fresh was reset, and OUTPUT comes before the change to last, so that change
    // can be seen only in the next observation.
    ASSERT_EQ(run("data t.out;\n"
                  "  array seen[1] _temporary_ (0);\n"
                  "  retain last 'none' first_x;\n"
                  "  set t.in;\n"
                  "  total + x;\n"
                  "  count + 1;\n"
                  "  seen[1] = seen[1] + 1;\n"
                  "  s = seen[1];\n"
                  "  if _n_ = 1 then first_x = x;\n"
                  "  prev = fresh;\n"
                  "  fresh = x;\n"
                  "  output;\n"
                  "  last = 'x';\n"
                  "run;\n"),
              0)
        << allLog();
    Table t = table("OUT");
    ASSERT_EQ(t.rows.size(), 3u);
    // The sum statement starts from 0, keeps its total and passes over missing values: x = 1, ., 3
    // gives 1, 1, 4.
    EXPECT_EQ(t.at(2, "total").num, 4);
    EXPECT_EQ(t.at(1, "total").num, 1);
    EXPECT_EQ(t.at(2, "count").num, 3);
    EXPECT_EQ(t.at(2, "s").num, 3);
    EXPECT_EQ(t.at(2, "first_x").num, 1);
    // The variable fresh is not retained, so the 1 assigned in the first observation is gone when
    // the second one copies it.
    EXPECT_TRUE(std::isnan(t.at(1, "prev").num));
    EXPECT_EQ(t.at(0, "last").str, "none");
    // The 'x' set after the first OUTPUT has survived into the second observation, padded to
    // length 4, which the initial value 'none' gave to last.
    EXPECT_EQ(t.at(1, "last").str, "x   ");
}

TEST_F(DataStepTest, GotoLabelsReturnOutputAndStop) {
    write("in.csv", "x\n1\n2\n3\n4\n");
    // The backward GOTO forms a loop that counts n up to x, and the forward one jumps over both
    // assignments to tag. RETURN ends the current observation but still writes it, while STOP ends
    // the whole step without writing the observation in hand.
    ASSERT_EQ(run("data t.out;\n"
                  "  set t.in;\n"
                  "  n = 0;\n"
                  "again:\n"
                  "  n = n + 1;\n"
                  "  if n < x then goto again;\n"
                  "  if x = 2 then go to skip;\n"
                  "  tag = 'plain';\n"
                  "  if x = 3 then return;\n"
                  "  tag = 'late';\n"
                  "skip:;\n"
                  "  if x = 4 then stop;\n"
                  "run;\n"),
              0)
        << allLog();
    Table t = table("OUT");
    // The observation with x = 4 reaches STOP before the implicit output at the end of the step,
    // so three rows remain.
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.at(1, "n").num, 2);
    // For x = 2 the jump to skip leaves tag unassigned, and it is written as five blanks, its
    // length coming from 'plain'.
    EXPECT_EQ(t.at(1, "tag").str, "     ");
    EXPECT_EQ(t.at(2, "tag").str, "plain");
    EXPECT_EQ(t.at(0, "tag").str, "late ");
}

TEST_F(DataStepTest, ExplicitOutputWritesSeveralObservationsToSeveralDataSets) {
    // An OUTPUT without a name writes to both data sets. KEEP= refers to the name i inside the
    // step and RENAME= then turns it into k, so keep=k would name no variable of the step.
    ASSERT_EQ(run("data t.a t.b(keep=i rename=(i=k) label='made twice');\n"
                  "  do i = 1 to 3; sq = i * i; output; end;\n"
                  "run;\n"),
              0)
        << allLog();
    Table a = table("A"), b = table("B");
    ASSERT_EQ(a.rows.size(), 3u);
    EXPECT_EQ(a.at(2, "sq").num, 9);
    EXPECT_EQ(b.names, (std::vector<std::string>{"k"}));
    EXPECT_EQ(b.at(1, "k").num, 2);
}

TEST_F(DataStepTest, DropKeepLabelsAndFormatsReachTheOutput) {
    write("in.csv", "a,b,c1,c2,c3\n1,2,3,4,5\n");
    // On SET, KEEP= lists the names as stored (a) while the statements use the renamed aa. On the
    // output, drop=c: removes the variables whose names begin with c, here c1, c2 and c3.
    ASSERT_EQ(run("data t.out(drop=c:);\n"
                  "  set t.in(rename=(a=aa) keep=a b c1-c3);\n"
                  "  label aa = 'The A; with */ and '' inside' b = \"B\";\n"
                  "  format aa comma10.2 s $8.;\n"
                  "  s = 'x';\n"
                  "  tmp = 1;\n"
                  "  drop tmp;\n"
                  "run;\n"
                  "data t.kept;\n  set t.in;\n  keep b c2;\nrun;\n"),
              0)
        << allLog();
    Table t = table("OUT");
    EXPECT_EQ(t.names, (std::vector<std::string>{"aa", "b", "s"}));
    EXPECT_EQ(t.labels[0], "The A; with */ and ' inside");
    EXPECT_EQ(t.labels[1], "B");
    EXPECT_EQ(t.formats[0], "COMMA10.2");
    EXPECT_EQ(t.formats[2], "$8.");
    // The length of s comes from the literal 'x', not from the width of its format $8., although
    // the FORMAT statement stands earlier.
    EXPECT_EQ(t.lengths[2], 1);
    Table k = table("KEPT");
    EXPECT_EQ(k.names, (std::vector<std::string>{"b", "c2"}));
}

TEST_F(DataStepTest, SetOptionsSelectObservations) {
    write("in.csv", "x,g\n1,a\n2,b\n3,a\n4,a\n5,b\n");
    // FIRSTOBS= and OBS= are row numbers of the input, with OBS= naming the last row. WHERE=
    // filters within that range: rows 2 to 5 leave x = 3 and 4. Were the filtered rows counted
    // instead, firstobs=2 would leave only x = 4.
    ASSERT_EQ(run("data t.out;\n  set t.in(where=(g = 'a' and x > 1) firstobs=2 obs=5);\nrun;\n"
                  "data t.first; set t.in(obs=2 drop=g); run;\n"),
              0)
        << allLog();
    Table t = table("OUT");
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.at(0, "x").num, 3);
    EXPECT_EQ(t.at(1, "x").num, 4);
    Table f = table("FIRST");
    EXPECT_EQ(f.names, (std::vector<std::string>{"x"}));
    EXPECT_EQ(f.rows.size(), 2u);
}

TEST_F(DataStepTest, NameLiteralsNameVariables) {
    // A name literal is matched without regard to case, so 'X'n reads the variable made as 'x'n,
    // and the output keeps the spelling x. A literal may also hold a blank, as 'tmp var'n does in
    // both the assignment and DROP.
    ASSERT_EQ(run("data t.out;\n  'x'n = 1;\n  y = 'X'n + 1;\n  'tmp var'n = 2;\n  drop 'tmp var'n;\nrun;\n"), 0)
        << allLog();
    Table t = table("OUT");
    EXPECT_EQ(t.names, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(t.at(0, "y").num, 2);
}

// Texts with quotes, semicolons and comment marks are data, inline and in an included file.
TEST_F(DataStepTest, QuotesSemicolonsAndCommentMarksInTexts) {
    // The same statements serve both steps. The comment statement ends at its semicolon, and the
    // single apostrophe in O'Brien must not open a text that swallows the lines below.
    std::string code =
        "*** level text O'Brien;\n"
        "label v = 'Level: it''s; /* not */ a comment */';\n"
        "length n $ 12;\n"
        "%QMNORMCP( s , n )\n"
        "select( n );\n"
        "   when ('O''BRIEN;*/') v = 1;\n"
        "   when ('A;B') v = 2;\n"
        "   otherwise v = 0;\n"
        "end;\n";
    write("code.zav", "\xEF\xBB\xBF" + code);   // with a byte-order mark, as some editors write
    write("in.csv", "s\n\"o'brien;*/\"\na;b\nother\n");
    ASSERT_EQ(run("data t.inline;\n  set t.in;\n" + code + "run;\n"
                  "data t.included;\n  set t.in;\n  %include '" + path("code.zav") + "';\nrun;\n"),
              0)
        << allLog();
    for (const char* m : {"INLINE", "INCLUDED"}) {
        Table t = table(m);
        ASSERT_EQ(t.rows.size(), 3u) << m;
        EXPECT_EQ(t.at(0, "v").num, 1) << m;
        EXPECT_EQ(t.at(1, "v").num, 2) << m;
        EXPECT_EQ(t.at(2, "v").num, 0) << m;
        EXPECT_EQ(t.labels[(size_t)t.col("v")], "Level: it's; /* not */ a comment */") << m;
    }
}

// %QMNORMCP and %QMNORMIP: left-justified, upper case, at most QMNORLEN characters.
TEST_F(DataStepTest, NormalisationMacros) {
    write("in.csv", "s,x\n\"  aBc d\",1.5\n\" \",.\n");
    // PUT with BEST12. right-justifies the number, so m needs the macro to move 1.5 to the left.
    // The last call is written in lower case, as macro names are not case-sensitive.
    ASSERT_EQ(run("data t.out;\n"
                  "  set t.in;\n"
                  "  length n $ 6 m $ 12 p $ 6;\n"
                  "  %QMNORMCP( s , n )\n"
                  "  m = put( x , BEST12. ); %QMNORMIP( m )\n"
                  "  p = s;\n"
                  "  %qmnormip(p)\n"
                  "run;\n"
                  "%let qmnorlen = 2;\n"
                  "data t.short;\n  set t.in;\n  length n $ 6;\n  %QMNORMCP( s , n )\nrun;\n"
                  "%put qmnorlen=&qmnorlen;\n"),
              0)
        << allLog();
    Table t = table("OUT");
    EXPECT_EQ(t.at(0, "n").str, "ABC D ");
    EXPECT_EQ(t.at(0, "m").str, "1.5         ");
    EXPECT_EQ(t.at(1, "m").str, ".           ");
    EXPECT_EQ(t.at(0, "p").str, "ABC   ");   // p holds "  aBc " of s: its length is 6
    EXPECT_EQ(t.at(1, "n").str, "      ");
    Table s = table("SHORT");
    // With QMNORLEN at 2, 'ABC D' is cut to 'AB' and then padded to the length 6 of n.
    EXPECT_EQ(s.at(0, "n").str, "AB    ");
    // Puts the limit back, so that the 2 set above does not cut texts in a later program.
    run("%let qmnorlen = 32767;\n");
}

// A step that fails leaves the earlier version of its output as it was.
TEST_F(DataStepTest, FailedStepLeavesTheOutputAsItWas) {
    ASSERT_EQ(run("data t.out; x = 1; run;\n"), 0) << allLog();
    write("in.csv", "x\n1\n2\n3\n");
    // ABORT comes at the third observation, after two have already passed through the step, so the
    // test shows that rows gathered before the failure do not reach T.OUT either.
    EXPECT_EQ(run("data t.out;\n  set t.in;\n  if x = 3 then abort;\nrun;\n"), 1012);
    EXPECT_TRUE(logHas("ERROR: line 3, column 17: The ABORT statement ended the DATA step at observation 3."))
        << allLog();
    EXPECT_TRUE(logHas("WARNING: The data set T.OUT was not replaced, because the step did not end cleanly."))
        << allLog();
    Table t = table("OUT");
    // One row means the first version is still there; the failed step would have left two.
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.names, (std::vector<std::string>{"x"}));
    // An output that did not exist before is not made; the log said it "was not replaced".
    EXPECT_EQ(run("data t.fresh;\n  set t.in;\n  if x = 3 then abort;\nrun;\n"), 1012);
    EXPECT_TRUE(logHas("WARNING: The data set T.FRESH was not made, because the step did not end cleanly."))
        << allLog();
    EXPECT_FALSE(logHas("T.FRESH was not replaced")) << allLog();
    EXPECT_FALSE(exists("fresh"));
}

// DATA _NULL_ writes nothing; DATA; names a new WORK data set that later steps read by default.
TEST_F(DataStepTest, NullAndUnnamedOutputs) {
    EXPECT_EQ(run("data _null_; x = 1; run;\n"), 0) << allLog();
    // This check must come before the next run, which logs a data set note of its own.
    EXPECT_FALSE(logHas("observations and"));
    EXPECT_EQ(run("data; x = 1; run;\n"), 0) << allLog();
    // Only the beginning of the name is compared, which leaves the rest of the generated name
    // open.
    EXPECT_TRUE(logHas("NOTE: The data set WORK.DATA")) << allLog();
}

// Deep structures that are long rather than nested run without recursion.
TEST_F(DataStepTest, LongChainsRunFlat) {
    // The sum has 100001 terms and the chain 20000 conditions, long enough to exhaust a stack if
    // each link took a recursive call. The parentheses are truly nested, so their depth stays at
    // 100.
    std::string sum = "  s = 0";
    for (int i = 0; i < 100000; ++i) sum += " + 1";
    std::string chain = "  if x = 0 then k = 0;\n";
    for (int i = 1; i < 20000; ++i) chain += "  else if x = " + std::to_string(i) + " then k = " + std::to_string(i) + ";\n";
    chain += "  else k = -1;\n";
    std::string nest;
    for (int i = 0; i < 100; ++i) nest += "(";
    nest += "1";
    for (int i = 0; i < 100; ++i) nest += ")";
    // With x = 19999 the match is the last ELSE IF, so the whole chain of conditions is walked
    // before k is set.
    ASSERT_EQ(run("data t.out;\n  x = 19999;\n" + sum + ";\n" + chain + "  p = " + nest + ";\nrun;\n"), 0) << allLog();
    Table t = table("OUT");
    EXPECT_EQ(t.at(0, "s").num, 100000);
    EXPECT_EQ(t.at(0, "k").num, 19999);
    EXPECT_EQ(t.at(0, "p").num, 1);
}

// A macro call stands as a statement without a ';' and ends at its parenthesis: a RUN right after
// it ends the step, so the %LET after the step runs after it (before, it ran while the step was
// read, and the first step already saw the new value).
TEST_F(DataStepTest, MacroCallStatementEndsAtItsParenthesis) {
    ASSERT_EQ(run("data t.one;\n  length s $ 4;\n  s = ' ab';\n  %QMNORMIP( s )\nrun;\n"
                  "%let qmnorlen = 1;\n"
                  "data t.two;\n  length s $ 4;\n  s = 'ab';\n  %QMNORMIP( s ) run;\n"
                  "%let qmnorlen = 32767;\n"),
              0)
        << allLog();
    // Had the %LET run while the first step was still being read, the limit of 1 would have cut
    // this value to 'A'.
    EXPECT_EQ(table("ONE").at(0, "s").str, "AB  ");
    EXPECT_EQ(table("TWO").at(0, "s").str, "A   ");
}

// The program reader: a DATA statement starts a step whose text begins with it; a macro call
// statement ends at its parenthesis.
TEST(DataStepProgram, ReaderSplitsDataSteps) {
    std::vector<zavh::ProgramItem> items;
    std::string err;
    const char* prog =
        "options threads=no;\n"
        "data t.a;\n"
        "  set t.b;\n"
        "  %QMNORMIP( s ) run;\n"
        "proc tirn data=t.a; run;\n"
        "data t.c; x = 'a;b'; run;\n";
    ASSERT_TRUE(zavh::readProgram(prog, &items, &err)) << err;
    // The four items are the OPTIONS statement, the first DATA step, the PROC step and the second
    // DATA step.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_TRUE(items[1].isStep && items[1].dataStep);
    EXPECT_EQ(items[1].keyword, "DATA");
    // The RUN statement is left out of the text, and the macro call receives the semicolon that
    // the program did not write.
    EXPECT_EQ(items[1].text, "data t.a;\n  set t.b;\n  %QMNORMIP( s );");
    EXPECT_EQ(items[1].line, 2);
    EXPECT_EQ(items[1].column, 1);
    EXPECT_FALSE(items[2].dataStep);
    // For a PROC step the keyword is the name of the procedure, in upper case, and not PROC.
    EXPECT_EQ(items[2].keyword, "TIRN");
    EXPECT_EQ(items[3].text, "data t.c; x = 'a;b';");
}

// RENAME= may swap two names, on SET (WHERE= then sees the new names) and on the output; the
// values follow their variables.
TEST_F(DataStepTest, RenamesSwapNamesOnInputAndOutput) {
    write("in.csv", "a,b,c\n1,10,x\n2,20,y\n3,30,z\n");
    // WHERE= shows which names it sees: the new b holds 1, 2, 3, so two rows pass, while the
    // stored b holds 10, 20, 30 and would let all three through. On the output, c becomes D just
    // as d becomes c, so the renames must act together and not one after the other.
    ASSERT_EQ(run("data t.out(rename=(c=D d=c));\n"
                  "  set t.in(rename=(a=b b=a) where=(b >= 2));\n"
                  "  d = 'w';\n"
                  "run;\n"),
              0)
        << allLog();
    Table t = table("OUT");
    EXPECT_EQ(t.names, (std::vector<std::string>{"b", "a", "D", "c"}));
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.at(0, "b").num, 2);
    EXPECT_EQ(t.at(0, "a").num, 20);
    EXPECT_EQ(t.at(1, "D").str, "z");
    EXPECT_EQ(t.at(1, "c").str, "w");
}
