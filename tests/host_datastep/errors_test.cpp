// Errors of the DATA step: each names its line and column, ends the step with its completion
// code, and leaves no output behind.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/datastep/compiler.h"
#include "host/datastep/parser.h"

#include "tests/host_datastep/datastep_fixture.h"

namespace {

// Feeds broken programs to the DATA step and compares the messages to the character. An ErrorCase
// carries a program, its first ERROR line and its completion code; one loop runs them through the
// fixture's run() and checks that data set o was not written. Further tests cover errors inside
// included files, a warning and a note that let the step finish, and names that only look like
// unsupported syntax. The test of damaged programs calls parseStep() and compileStep() directly,
// so no step is executed there and an error arrives as a StepError.
struct ErrorCase {
    const char* id;
    // A program in the table must write t.o, because the loop looks for o.zds to tell whether
    // output was left.
    std::string program;
    std::string error;   // the whole ERROR line
    // In the table 3000 stands on programs refused for their form, names, types or includes, 1012
    // on errors that depend on values met while the step runs, such as a subscript or a BY of 0,
    // and 1008 on a data set that does not exist.
    int code;
};

std::string rep(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

}  // namespace

// Names to be stored are compared without regard to case: x renamed to Y clashes with y, and x
// renamed to z clashes with Z. In renamecase a clash in t.o alone stops the step, though t.p has
// none. qmnorlen ends by setting its macro variable back to 32767, so the bad value does not last
// beyond that program.
TEST_F(DataStepTest, ErrorsNameLineAndColumn) {
    // The library starts empty, so this file is what t.in stands for: one numeric variable x with
    // one observation. settype depends on it, as x = 'a' must clash with a number.
    write("in.csv", "x\n1\n");
    // One level past the limit of 100; the expected column is that of level 101. After "  x = "
    // the parentheses start at column 7, so 7 + 100 = 107. Wider units scale up: "not " and "abs("
    // give 7 + 4 * 100 = 407, "do; " gives 3 + 4 * 100 = 403, and "if 1 then " gives 3 + 10 * 100
    // = 1003. In wheredepth the nested parentheses start at column 19, hence 119.
    const std::string deep = rep("(", 101) + "1" + rep(")", 101);
    // Where one token does not fit, the column is that token's: s at column 7 in y = s + 1, and
    // the second variable at column 9 in x = 1 y = 2, where ';' was due. Where the statement as a
    // whole is at fault, as with a DO that has no END, the column is that of its first word.
    std::vector<ErrorCase> cases = {
        {"unknownfn", "data t.o;\n  x = foo(1);\nrun;\n",
         "ERROR: line 2, column 7: foo is not a function of this host's DATA step (nor an array declared before this "
         "place).",
         3000},
        {"typemix", "data t.o;\n  s = 'a';\n  y = s + 1;\nrun;\n",
         "ERROR: line 3, column 7: An operand of arithmetic is a number, but this is a character value (the variable s "
         "is character).",
         3000},
        {"assignchar", "data t.o;\n  x = 1;\n  x = 'a';\nrun;\n",
         "ERROR: line 3, column 3: The variable x is numeric; the assignment gives it a character value.", 3000},
        {"charcondition", "data t.o;\n  s = 'a';\n  if s then x = 1;\nrun;\n",
         "ERROR: line 3, column 6: The condition of IF is a character value; compare it with a text (as x = 'a') to "
         "make a condition.",
         3000},
        {"concatnumber", "data t.o;\n  s = 'a' || 1;\nrun;\n",
         "ERROR: line 2, column 14: An operand of || is a text, but this is a numeric value; PUT(value, format) turns a "
         "number into a text.",
         3000},
        {"semicolon", "data t.o;\n  x = 1 y = 2;\nrun;\n",
         "ERROR: line 2, column 9: The assignment statement ends here with ';' (found \"y\").", 3000},
        {"nolabel", "data t.o;\n  goto nowhere;\nrun;\n",
         "ERROR: line 2, column 3: GOTO nowhere: the step has no label nowhere.", 3000},
        {"duplabel", "data t.o;\n  a: x = 1;\n  a: y = 1;\nrun;\n",
         "ERROR: line 3, column 3: The label a is defined twice.", 3000},
        {"nothen", "data t.o;\n  if 1 x = 2;\nrun;\n",
         "ERROR: line 2, column 8: THEN is expected after the condition of IF (found \"x\").", 3000},
        {"noend", "data t.o;\n  do i = 1 to 2;\n  x = i;\nrun;\n", "ERROR: line 2, column 3: The DO group has no END.",
         3000},
        {"orphanend", "data t.o;\n  end;\nrun;\n",
         "ERROR: line 2, column 3: END without a DO or SELECT statement to close.", 3000},
        {"unsupported", "data t.o;\n  put x;\nrun;\n",
         "ERROR: line 2, column 3: The PUT statement is not supported by this host's DATA step.", 3000},
        {"notastatement", "data t.o;\n  frobnicate x;\nrun;\n",
         "ERROR: line 2, column 3: \"frobnicate\" does not start a DATA-step statement: an assignment needs '=' after "
         "the variable, and FROBNICATE is no statement of this host's DATA step.",
         3000},
        {"numlength", "data t.o;\n  length x 4;\nrun;\n",
         "ERROR: line 2, column 12: Numbers take 8 bytes here; the length of a numeric variable is 8 (found \"4\").",
         3000},
        {"dateconst", "data t.o;\n  d = '01jan2020'd;\nrun;\n",
         "ERROR: line 2, column 7: Date, time and datetime constants are not supported in the DATA step.", 3000},
        {"badhex", "data t.o;\n  s = '4G'x;\nrun;\n",
         "ERROR: line 2, column 7: A hexadecimal text holds only the digits 0-9 and A-F.", 3000},
        {"badmacro", "data t.o;\n  %foo(x)\nrun;\n",
         "ERROR: line 2, column 3: The macro %FOO is not available in the DATA step (it knows %INCLUDE, %QMNORMCP and "
         "%QMNORMIP).",
         3000},
        {"badformat", "data t.o;\n  s = put(1, bogus5.);\nrun;\n",
         "ERROR: line 2, column 14: The format bogus is not known.", 3000},
        {"formattype", "data t.o;\n  s = put('a', 8.2);\nrun;\n",
         "ERROR: line 2, column 16: The format 8.2 is for numbers, but the value is a text.", 3000},
        {"formatvar", "data t.o;\n  x = 1;\n  format x $5.;\nrun;\n",
         "ERROR: line 3, column 10: The format $5. is for texts, but x is numeric.", 3000},
        {"arraynosub", "data t.o;\n  array a[2] _temporary_;\n  x = a;\nrun;\n",
         "ERROR: line 3, column 7: a is an array; an element is named with a subscript, as a[1].", 3000},
        {"arraydims", "data t.o;\n  array a[2,2] _temporary_;\n  x = a[1];\nrun;\n",
         "ERROR: line 3, column 7: The array a has 2 dimensions; 1 subscript is given.", 3000},
        {"arrayinits", "data t.o;\n  array a[2] _temporary_ (1 2 3);\nrun;\n",
         "ERROR: line 2, column 3: The array a has 2 elements, but 3 initial values are given.", 3000},
        {"argcount", "data t.o;\n  x = exp(1, 2);\nrun;\n",
         "ERROR: line 2, column 7: The function EXP takes 1 argument; 2 are given.", 3000},
        {"setmissing", "data t.o;\n  set t.nope;\nrun;\n",
         "ERROR: line 2, column 3: The data set T.NOPE does not exist.", 1008},
        {"settwice", "data t.o;\n  set t.in;\n  set t.in;\nrun;\n",
         "ERROR: line 3, column 3: This DATA step reads one data set with one SET statement; a second SET is not "
         "supported.",
         3000},
        {"settype", "data t.o;\n  x = 'a';\n  set t.in;\nrun;\n",
         "ERROR: line 3, column 3: The variable x is character in this step but numeric in T.IN.", 3000},
        {"setoption", "data t.o;\n  set t.in(label='x');\nrun;\n",
         "ERROR: line 2, column 12: LABEL= is not a data-set option of SET (KEEP=, DROP=, RENAME=, FIRSTOBS=, OBS=, "
         "WHERE=).",
         3000},
        {"qmnorlen", "%let qmnorlen = abc;\ndata t.o;\n  length n $ 3;\n  %QMNORMCP( s , n )\nrun;\n%let qmnorlen = 32767;\n",
         "ERROR: line 4, column 3: The macro variable QMNORLEN, which %QMNORMCP reads, must be a whole number from 1 "
         "to 32767 (it is \"abc\").",
         3000},
        {"normnumeric", "data t.o;\n  x = 1;\n  %QMNORMIP( x )\nrun;\n",
         "ERROR: line 3, column 14: %QMNORMIP normalises a character variable; x is numeric.", 3000},
        {"outputname", "data t.o;\n  'a b'n = 1;\nrun;\n",
         "ERROR: line 2, column 3: The variable 'a b'n cannot be stored in a data set: the names of stored variables "
         "are 1 to 32 letters, digits or underscores, not starting with a digit. Drop it, or rename it with RENAME=.",
         3000},
        {"renameclash", "data t.o(rename=(x=Y));\n  x = 1; y = 2;\nrun;\n",
         "ERROR: line 1, column 6: Two variables would be stored as y in t.o.", 3000},
        {"renamecase", "data t.o(rename=(x=z)) t.p;\n  x = 1; y = 2; Z = 3;\nrun;\n",
         "ERROR: line 1, column 6: Two variables would be stored as Z in t.o.", 3000},
        {"exprdepth", "data t.o;\n  x = " + deep + ";\nrun;\n",
         "ERROR: line 2, column 107: The expression nests more than 100 levels deep; this host's DATA step reads at "
         "most that many.",
         3000},
        {"signdepth", "data t.o;\n  x = " + rep("-", 101) + "1;\nrun;\n",
         "ERROR: line 2, column 107: The expression nests more than 100 levels deep; this host's DATA step reads at "
         "most that many.",
         3000},
        {"notdepth", "data t.o;\n  x = " + rep("not ", 101) + "1;\nrun;\n",
         "ERROR: line 2, column 407: The expression nests more than 100 levels deep; this host's DATA step reads at "
         "most that many.",
         3000},
        {"calldepth", "data t.o;\n  x = " + rep("abs(", 101) + "1" + rep(")", 101) + ";\nrun;\n",
         "ERROR: line 2, column 407: The expression nests more than 100 levels deep; this host's DATA step reads at "
         "most that many.",
         3000},
        {"dodepth", "data t.o;\n  " + rep("do; ", 101) + rep("end; ", 101) + "\nrun;\n",
         "ERROR: line 2, column 403: The statement nests more than 100 levels deep; this host's DATA step reads at most "
         "that many.",
         3000},
        {"ifdepth", "data t.o;\n  " + rep("if 1 then ", 101) + "x = 1;\nrun;\n",
         "ERROR: line 2, column 1003: The statement nests more than 100 levels deep; this host's DATA step reads at "
         "most that many.",
         3000},
        {"subscript", "data t.o;\n  array a[2] _temporary_;\n  i = 3;\n  a[i] = 1;\nrun;\n",
         "ERROR: line 4, column 3: Array subscript out of range: a[3] of an array of dimension [2], at observation 1.",
         1012},
        {"subscriptmissing", "data t.o;\n  array m[2,2] _temporary_;\n  x = m[1, .];\nrun;\n",
         "ERROR: line 3, column 7: Array subscript out of range: m[1,.] of an array of dimension [2,2], at observation "
         "1.",
         1012},
        {"nowhen", "data t.o;\n  x = 5;\n  select (x);\n    when (1) y = 1;\n  end;\nrun;\n",
         "ERROR: line 3, column 3: No WHEN of the SELECT group matched the value 5, and the group has no OTHERWISE "
         "(observation 1).",
         1012},
        {"byzero", "data t.o;\n  do i = 1 to 2 by 0; end;\nrun;\n",
         "ERROR: line 2, column 3: The BY value of the DO loop is 0, so the loop would never end.", 1012},
        {"includemissing", "data t.o;\n  %include '/nonexistent/dir/x.zav';\nrun;\n",
         "ERROR: line 2, column 12: %INCLUDE cannot read the file /nonexistent/dir/x.zav: No such file or directory.",
         3000},
        {"includefileref", "data t.o;\n  %include code;\nrun;\n",
         "ERROR: line 2, column 12: %INCLUDE code: no code was written to the fileref CODE in this run (a quoted path "
         "names a file).",
         3000},
        {"includenumber", "data t.o;\n  %include 12;\nrun;\n",
         "ERROR: line 2, column 12: %INCLUDE needs the path of a file in quotes or a catalog entry name (found \"12\").",
         3000},
        // Named "the character with code 195", the first byte of the character.
        {"nonascii", "data t.o;\n  x = \xC3\xA9;\nrun;\n", "ERROR: line 2, column 7: The character \"\xC3\xA9\" is not valid here.",
         3000},
        {"controlchar", "data t.o;\n  x = \x01;\nrun;\n", "ERROR: line 2, column 7: The character \"\\x01\" is not valid here.",
         3000},
        // Said "')' is expected after the arguments of nmiss".
        {"oflist", "data t.o;\n  set t.in;\n  n = nmiss(of x1-x9);\nrun;\n",
         "ERROR: line 3, column 13: OF lists of arguments are not supported by this host's DATA step; name each "
         "argument (nmiss(x1, x2, x3) for nmiss(of x1-x3)).",
         3000},
        // Said "THEN is expected" or ".xy... is not a missing value".
        {"firstdot", "data t.o;\n  set t.in;\n  if first.x then y = 1;\nrun;\n",
         "ERROR: line 3, column 6: FIRST. variables are not supported by this host's DATA step: it reads no BY groups.",
         3000},
        {"lastdot", "data t.o;\n  set t.in;\n  y = LAST.xy;\nrun;\n",
         "ERROR: line 3, column 7: LAST. variables are not supported by this host's DATA step: it reads no BY groups.",
         3000},
        // Ended the step with 1008, as a data set that cannot be read.
        {"wheredepth", "data t.o;\n  set t.in(where=(" + rep("(", 101) + "x=1" + rep(")", 101) + "));\nrun;\n",
         "ERROR: line 2, column 119: WHERE clause: the clause is nested more than 100 levels deep", 3000},
        {"includetwolevels", "data t.o;\n  %include t.code;\nrun;\n",
         "ERROR: line 2, column 12: %INCLUDE t.code: a catalog entry is named library.catalog.entry or "
         "library.catalog.entry.type.",
         3000},
    };
    for (const ErrorCase& c : cases) {
        // A file left by an earlier case would make the last check fail for this one; removing a
        // file that is not there is no error.
        std::filesystem::remove(path("o.zds"));
        int rc = run(c.program);
        EXPECT_EQ(rc, c.code) << c.id << "\n" << allLog();
        std::vector<std::string> e = errors();
        // Ends the test when no ERROR line was logged, since e[0] would then read from an empty
        // vector.
        ASSERT_FALSE(e.empty()) << c.id << "\n" << allLog();
        // Only the first ERROR line is compared; later ones are left out of account.
        EXPECT_EQ(e[0], c.error) << c.id;
        EXPECT_FALSE(exists("o")) << c.id;
    }
}

// An error in an included file names the file, its line and its column.
TEST_F(DataStepTest, ErrorsInIncludedFilesNameTheFile) {
    write("bad.zav", "x = 1;\n* it's a comment;\ny = ;\n");
    write("open.zav", "x = 1;\ns = 'never closed;\n");
    // The program enters this file once; the file's own line then asks for it again, and the error
    // is placed there, at the quoted path in column 10. Without such a check the inclusion would
    // never end.
    write("self.zav", "%include '" + path("self.zav") + "';\n");
    // The error lies two files down: the message must name bad.zav, where the text is wrong, not
    // outer.zav, which includes it.
    write("outer.zav", "a = 1;\n%include '" + path("bad.zav") + "';\n");
    struct {
        const char* file;
        std::string error;
    } cases[] = {
        {"bad.zav", "ERROR: " + path("bad.zav") + ", line 3, column 5: An expression is expected here (found \";\")."},
        {"open.zav", "ERROR: " + path("open.zav") + ", line 2, column 5: The quoted text is not terminated."},
        {"self.zav", "ERROR: " + path("self.zav") + ", line 1, column 10: The file " + path("self.zav") +
                         " includes itself."},
        {"outer.zav", "ERROR: " + path("bad.zav") + ", line 3, column 5: An expression is expected here (found \";\")."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run("data t.o;\n  %include '" + path(c.file) + "';\nrun;\n"), 3000) << c.file;
        std::vector<std::string> e = errors();
        ASSERT_FALSE(e.empty()) << c.file << allLog();
        EXPECT_EQ(e[0], c.error) << c.file;
    }
}

// Warnings of a step: a DROP of a variable the step does not have.
TEST_F(DataStepTest, WarningsGiveCompletionCodeFour) {
    // The statement starts at column 3 and the unknown name at column 8, which is the place
    // reported. Unlike an error, the warning does not stop the step, so the output exists.
    EXPECT_EQ(run("data t.o;\n  x = 1;\n  drop nothing;\nrun;\n"), 4);
    EXPECT_TRUE(logHas("WARNING: line 3, column 8: The variable nothing in the DROP list is not a variable of the "
                       "step."))
        << allLog();
    EXPECT_TRUE(exists("o"));
}

TEST_F(DataStepTest, UninitializedVariablesGetANote) {
    // A note, unlike a warning, leaves the code at 0. The place is where the variable is read,
    // column 7, not where the assignment starts.
    EXPECT_EQ(run("data t.o;\n  y = never + 1;\nrun;\n"), 0);
    EXPECT_TRUE(logHas("NOTE: line 2, column 7: The variable never is read but never given a value; it is missing."))
        << allLog();
}

// Every prefix of a scoring program, and the program with a character changed here and there,
// is either read or refused with an error at a place: never a crash or a hang.
TEST_F(DataStepTest, DamagedProgramsAreRefusedCleanly) {
    std::ifstream in(fixtureDir() + "/birthwt_code.zav", std::ios::binary);
    std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unreadable file would leave nothing to damage: no prefixes below, and a remainder by zero
    // where characters are replaced.
    ASSERT_GT(code.size(), 1000u);
    std::vector<std::string> programs;
    // The prefixes grow by 41 characters, starting from the empty text, so the cuts pay no heed to
    // where statements end.
    for (size_t n = 0; n < code.size(); n += 41) programs.push_back(code.substr(0, n));
    const char junk[] = {'(', ')', ';', '\'', '"', '*', '/', '%', '[', '.', 'x', '\n'};
    for (size_t k = 0; k < 120; ++k) {
        std::string c = code;
        // Positions advance by 131 and wrap round at the end of the program, and the 120 rounds
        // use each of the 12 junk characters 10 times. Nothing is random, so a failure comes back
        // on every run.
        c[(k * 131) % c.size()] = junk[k % sizeof junk];
        programs.push_back(c);
    }
    int refused = 0;
    for (const std::string& p : programs) {
        // Each text gets a fresh Program, so nothing of a refused one carries over to the next.
        zavh::datastep::Program prog;
        try {
            // The DATA line is put in front, so that even the empty prefix has a step to open.
            // Only StepError is caught: any other exception leaves the test body and fails the
            // test.
            prog.ast = zavh::datastep::parseStep("data _null_;\n" + p, 1, 1, &prog.sources);
            zavh::datastep::compileStep(&prog);
        } catch (const zavh::datastep::StepError& e) {
            ++refused;
            // Lines and columns count from 1, so a 0 would mean an error without a place.
            EXPECT_GT(e.at.line, 0);
            EXPECT_GT(e.at.column, 0);
            EXPECT_FALSE(e.message.empty());
        }
    }
    // Without this the test would also pass if every damaged program were accepted.
    EXPECT_GT(refused, 0);
}

// A variable named OF, or FIRST, is an ordinary variable where no OF list or FIRST.x stands.
TEST_F(DataStepTest, OfAndFirstAreNamesOtherwise) {
    // A comma or a plus follows of here, not a name, so it is read as the variable: sum(1, 2) is 3
    // and sum(1 + 2) is 3, together 6.
    ASSERT_EQ(run("data t.o;\n  of = 1;\n  first = 2;\n  n = sum(of, 2) + sum(of + first);\nrun;\n"), 0) << allLog();
    const Table t = table("o");
    // With no SET statement the step runs once and writes one observation.
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.at(0, "n").num, 6);
}
