// Expressions of the DATA step: operators, precedence, missing values, texts and functions.
#include <cmath>

#include "tests/host_datastep/datastep_fixture.h"
#include "zav/missing.h"

namespace {

// The id names the output variable and appears in failure messages, while expr is pasted into the
// program as it stands. A non-missing expected number must match to the last bit, because the test
// compares it without a tolerance.
struct NumCase {
    const char* id;
    const char* expr;
    double expected;    // a host missing value: compared by its kind
};

struct TextCase {
    const char* id;
    const char* expr;
    const char* expected;   // the value at the new variable's full length
};

// The program that assigns each case to a variable c_<id>.
template <class C>
std::string program(const std::vector<C>& cases, const std::string& pre = "") {
    // The text in pre lands inside the step and ahead of the assignments, so arrays it declares
    // are known before a case refers to them.
    std::string p = "data t.e;\n" + pre;
    // The entry prec becomes the statement c_prec = 1 + 2 * 3; on a line of its own. Ids must
    // differ within a table, or a later case would overwrite the variable of an earlier one.
    for (const C& c : cases) p += "  c_" + std::string(c.id) + " = " + c.expr + ";\n";
    return p + "run;\n";
}

}  // namespace

TEST_F(DataStepTest, NumericOperatorsAndFunctions) {
    const double M = zavmiss::value('.');
    // Powers bind tighter than a sign and group from the right: -2 ** 2 is -(2 ** 2) = -4, and 2
    // ** 3 ** 2 is 2 ** 9 = 512. In the list (1 -2 3) the blank separates elements, so -2 is a
    // member and not part of a subtraction. Missing values sort as ._ < . < .A < .Z, below any
    // number, yet . and .A are not equal. Arithmetic turns .A into the ordinary missing value,
    // while a sign keeps it.
    std::vector<NumCase> cases = {
        {"prec", "1 + 2 * 3", 7},
        {"powprec", "2 * 3 ** 2", 18},
        {"powright", "2 ** 3 ** 2", 512},
        {"negpow", "-2 ** 2", -4},
        {"powneg", "2 ** -1", 0.5},
        {"div", "7 / 2", 3.5},
        {"subchain", "10 - 3 - 2", 5},
        {"divchain", "100 / 10 / 5", 2},
        {"parens", "(1 + 2) * 3", 9},
        {"ieee", "0.1 + 0.2", 0.1 + 0.2},
        {"cmpchain", "1 < 2 < 3", 1},
        {"cmpchainf", "3 > 2 > 2", 0},
        {"mnemonic", "2 ge 2 and 1 ne 2 and 1 lt 2 and 3 gt 2 and 2 le 2 and 2 eq 2", 1},
        {"andor", "1 and 0 or 1", 1},
        {"andorsym", "0 & 1 | 0", 0},
        {"notcmp", "not 1 = 2", 1},
        {"notmiss", "not .", 1},
        {"in", "3 in (1, 2, 3)", 1},
        {"inblank", "-2 in (1 -2 3)", 1},
        {"notin", "4 not in (1, 2, 3)", 1},
        {"inmiss", ".A in (., .A)", 1},
        {"missorder1", "._ < .", 1},
        {"missorder2", ". < .A", 1},
        {"missorder3", ".A < .Z", 1},
        {"missbelow", ".Z < -1e300", 1},
        {"misseq", ". = .A", 0},
        {"misseq2", ".B = .B", 1},
        {"missarith", ".A + 1", M},
        {"missmul", "2 * .", M},
        {"negspecial", "-.A", zavmiss::value('A')},
        {"divzero", "1 / 0", M},
        {"textlt", "'a' < 'b'", 1},
        {"textpad", "'ab' = 'ab   '", 1},
        {"textpadlt", "'ab' < 'ab '", 0},
        {"textshorter", "'a' < 'ab'", 1},
        {"textbytes", "'Z' < 'a'", 1},
        {"textin", "'b' not in ('a' 'c')", 1},
        {"abs", "abs(-2.5)", 2.5},
        {"int", "int(-2.7)", -2},
        {"floor", "floor(-2.5)", -3},
        {"ceil", "ceil(2.1)", 3},
        {"roundhalf", "round(2.5)", 3},
        {"roundneg", "round(-2.5)", -3},
        {"roundunit", "round(1.2345, 0.01)", 1.23},
        {"roundunit2", "round(17, 5)", 15},
        {"mod", "mod(7, 3)", 1},
        {"modneg", "mod(-7, 3)", -1},
        {"max", "max(1, ., 3)", 3},
        {"maxallmiss", "max(., .A)", M},
        {"min", "min(., 2, -1)", -1},
        {"sum", "sum(1, ., 2)", 3},
        {"mean", "mean(1, ., 2)", 1.5},
        {"n", "n(1, ., 2)", 2},
        {"nmiss", "nmiss(1, ., .A)", 2},
        {"missingnum", "missing(.B)", 1},
        {"missingzero", "missing(0)", 0},
        {"missingtext", "missing('  ')", 1},
        {"length", "length('ab  ')", 2},
        {"lengthblank", "length('   ')", 1},
        {"sqrt", "sqrt(16)", 4},
        {"log", "log(1)", 0},
        {"exp", "exp(0)", 1},
        {"log10", "log10(1000)", 3},
        {"logzero", "log(0)", M},
        {"expbig", "exp(710)", M},
        {"sqrtneg", "sqrt(-1)", M},
        {"probnorm0", "probnorm(0)", 0.5},
        {"dim", "dim(arr)", 4},
        {"dim2", "dim(mat)", 2},
        {"elem2", "mat[2, 3]", 6},
        {"elemparen", "arr(2)", 20},
        {"elembrace", "arr{4}", .5},
    };
    // The array cases at the end of the table depend on these values. mat fills row by row, so
    // mat[2, 3] is element (2 - 1) * 3 + 3 = 6 and holds 6, and dim(mat) gives the size of the
    // first dimension, 2.
    std::string pre =
        "  array arr[4] _temporary_ (10 20 -3 .5);\n"
        "  array mat[2, 3] _temporary_ (1 2 3 4 5 6);\n";
    ASSERT_EQ(run(program(cases, pre)), 0) << allLog();
    Table t = table("E");
    // The step reads no data set, so it runs once and writes a single row holding all the cases.
    ASSERT_EQ(t.rows.size(), 1u);
    for (const NumCase& c : cases) {
        const Cell& v = t.at(0, std::string("c_") + c.id);
        ASSERT_FALSE(v.isChar) << c.id;
        // Missing values are NaNs, which compare unequal even to themselves, so equality cannot
        // check them. The kind separates the ordinary missing value, expected of .A + 1, from the
        // .A expected of -.A.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(v.num)) << c.id << ": " << v.num;
            EXPECT_EQ(zavmiss::kind(v.num), zavmiss::kind(c.expected)) << c.id;
        } else {
            EXPECT_EQ(v.num, c.expected) << c.id;
        }
    }
}

TEST_F(DataStepTest, TextOperatorsAndFunctions) {
    // The new variable takes the longest length its expression can give, which explains the
    // padding: trim('ab  ') || 'x' yields abx in a variable of 4 + 1 = 5 bytes. Trimming an
    // all-blank text leaves one blank, hence the leading blank in trimblank. Lengths count bytes,
    // so ksubstr returns one two-byte character and two blanks. The C++ literal is split before b
    // because a hex escape would otherwise take that letter as another digit.
    std::vector<TextCase> cases = {
        {"literal", "'it''s'", "it's"},
        {"dquote", "\"say \"\"hi\"\"\"", "say \"hi\""},
        {"hex", "'41 42c3a9'x", "AB\xc3\xa9"},
        {"concat", "'a' || 'b' !! 'c'", "abc"},
        {"upcase", "upcase('aBc1')", "ABC1"},
        {"lowcase", "lowcase('AbC1')", "abc1"},
        {"left", "left('  ab')", "ab  "},
        {"right", "right('ab  ')", "  ab"},
        {"trim", "trim('ab  ') || 'x'", "abx  "},
        {"trimblank", "trim('   ') || 'x'", " x  "},
        {"strip", "strip('  ab  ') || 'x'", "abx    "},
        {"substr", "substr('abcdef', 2, 3)", "bcd   "},
        {"substrrest", "substr('abcdef', 4)", "def   "},
        {"ksubstr", "ksubstr('a\xc3\xb1" "b', 2, 1)", "\xc3\xb1  "},
        {"dequote", "dequote('''it''''s'' rest')", "it's        "},
        {"dequoteplain", "dequote('plain')", "plain"},
        {"putnum", "put(3.14159, 8.3)", "   3.142"},
        {"putbest", "put(1/3, best12.)", ".33333333333"},
        {"putbestint", "put(42, BEST12.)", "          42"},
        {"putcomma", "put(1234567, comma12.)", "   1,234,567"},
        {"putmiss", "put(., best5.)", "    ."},
        {"putspecial", "put(.A, 5.1)", "    A"},
        {"putchar", "put('ab', $5.)", "ab   "},
        {"putcharcut", "put('abcdef', $char3.)", "abc"},
        {"elem", "names[2]", "bb  "},
    };
    // Elements are 4 bytes wide, so names[2] comes back as bb with two blanks, and the six-letter
    // third value does not fit whole.
    std::string pre = "  array names[3] $ 4 _temporary_ ('a' 'bb' 'cccccc');\n";
    ASSERT_EQ(run(program(cases, pre)), 0) << allLog();
    Table t = table("E");
    ASSERT_EQ(t.rows.size(), 1u);
    for (const TextCase& c : cases) {
        const Cell& v = t.at(0, std::string("c_") + c.id);
        ASSERT_TRUE(v.isChar) << c.id;
        EXPECT_EQ(v.str, c.expected) << c.id;
    }
}

// Lengths of new character variables: from LENGTH, else from the first value they are given.
TEST_F(DataStepTest, CharacterLengthsAndPadding) {
    // The first assignment fixes t at 3 bytes, so 'longer' is cut to lon. u gets 5 + 1 = 6 bytes
    // because s counts with its padding. Assigning through substr replaces bytes in place without
    // changing the length: x takes QR from 'QRS', and y takes XY in its bytes 7 and 8.
    ASSERT_EQ(run("data t.c;\n"
                  "  length s $ 5;\n"
                  "  s = 'ab';\n"
                  "  t = 'xyz';\n"
                  "  t = 'longer';\n"
                  "  u = s || '|';\n"
                  "  v = put(12, 5.);\n"
                  "  w = upcase(s);\n"
                  "  x = s;\n"
                  "  substr(x, 2, 2) = 'QRS';\n"
                  "  y = 'abcdefgh';\n"
                  "  substr(y, 7) = 'XYZ';\n"
                  "  z = 'abc';\n"
                  "  substr(z, 3, 2) = 'QQ';\n"
                  "  eq = (s = 'ab');\n"
                  "run;\n"),
              0)
        << allLog();
    Table t = table("C");
    struct {
        const char* var;
        int length;
        const char* value;
    } want[] = {{"s", 5, "ab   "},  {"t", 3, "lon"},   {"u", 6, "ab   |"},     {"v", 5, "   12"},
                {"w", 5, "AB   "},  {"x", 5, "aQR  "}, {"y", 8, "abcdefXY"}, {"z", 3, "abQ"}};
    for (const auto& w : want) {
        // A negative index means that the step created no such variable; the assertion stops the
        // test before the index is used.
        int c = t.col(w.var);
        ASSERT_GE(c, 0) << w.var;
        EXPECT_EQ(t.lengths[(size_t)c], w.length) << w.var;
        EXPECT_EQ(t.rows[0][(size_t)c].str, w.value) << w.var;
    }
    // s holds ab padded to 5 bytes, and the comparison with 'ab' still holds because trailing
    // blanks do not count.
    EXPECT_EQ(t.at(0, "eq").num, 1);
    // The note belongs to substr(z, 3, 2): z has 3 bytes, so a length of 2 from byte 3 runs past
    // the end, and just the third byte is replaced. The line number counts from the data
    // statement, so adding a line above that statement changes the expected text.
    EXPECT_TRUE(logHas("NOTE: line 14, column 3: Invalid argument to function SUBSTR; the result was set to missing (1 "
                       "time)."))
        << allLog();
}

// Operations on missing values give missing values and a note per place with its count.
TEST_F(DataStepTest, MissingValueNotesCountPlaces) {
    // The first row triggers the division, EXP and LOG notes, and the two missing rows give the
    // counts of 2.
    write("in.csv", "x\n1\n.\n.A\n");
    ASSERT_EQ(run("data t.m;\n"
                  "  set t.in;\n"
                  "  y = x + 1;\n"
                  "  z = x / 0;\n"
                  "  e = exp(1000 * x);\n"
                  "  l = log(x - 1);\n"
                  "  n = -x;\n"
                  "run;\n"),
              0)
        << allLog();
    Table t = table("M");
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.at(0, "y").num, 2);
    EXPECT_EQ(zavmiss::kind(t.at(2, "y").num), 0);        // .A + 1 is the ordinary missing value
    EXPECT_EQ(zavmiss::kind(t.at(2, "n").num), 'A');      // a sign keeps the value
    const char* notes[] = {
        "NOTE: line 3, column 9: Missing values were generated as a result of performing an operation on missing "
        "values (2 times).",
        "NOTE: line 4, column 9: Division by zero; the result was set to missing (1 time).",
        "NOTE: line 4, column 9: Missing values were generated as a result of performing an operation on missing "
        "values (2 times).",
        "NOTE: line 5, column 7: The result of function EXP is too large for a number; it was set to missing (1 time).",
        "NOTE: line 6, column 7: Invalid argument to function LOG; the result was set to missing (1 time).",
        "NOTE: line 7, column 7: Missing values were generated as a result of performing an operation on missing "
        "values (2 times).",
        "NOTE: line 5, column 7: Missing values were generated as a result of performing an operation on missing "
        "values (2 times).",
        "NOTE: 3 observations were read from the data set T.IN.",
    };
    // Each note is looked up separately, so their order in the log does not matter.
    for (const char* n : notes) EXPECT_TRUE(logHas(n)) << n << "\n" << allLog();
}
