// Macro variables: %LET, references in later statements, %PUT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/macros.h"
#include "host/core/modules.h"
#include "host/core/options.h"
#include "host/core/program.h"
#include "host/core/source.h"
#include "tests/support/checked_run.h"

namespace {

struct MacroRun {
    std::vector<std::string> steps;   // the text each step of the test procedure saw
    std::vector<std::string> log;     // the log lines
    int highest = 0;
};

// Run a program whose steps are PROC ZTESTMAC; fresh macro variables each time.
MacroRun runMacros(const std::string& program) {
    zavh::hostInit();
    zavh::resetOptions();
    MacroRun r;
    zavh::registerHostProcedure("ZTESTMAC", [&r] { r.steps.push_back(zavh::stepSource().text); });
    zavh::theLog().setObserver([&r](const std::string& l) { r.log.push_back(l); }, false);
    r.highest = zavcheck::runProgram(program, "m.zav").highest;
    zavh::theLog().setObserver(nullptr, true);
    zavh::resetOptions();
    return r;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += x + "\n";
    return s;
}

}  // namespace

// "&lib" reached the library path unchanged: references were never replaced.
TEST(Macros, ReferencesAreReplacedWhereTheConventionSays) {
    struct Case {
        const char* id;
        const char* program;
        const char* step;   // the step's text as the procedure sees it
    } cases[] = {
        {"unquoted", "%let lib = mylib;\nproc ztestmac data=&lib..fine; run;", "ztestmac data=mylib.fine;"},
        {"no-dot", "%let lib = mylib;\nproc ztestmac data=&lib; run;", "ztestmac data=mylib;"},
        {"dot-ends-name", "%let a = x;\nproc ztestmac v=&a.y; run;", "ztestmac v=xy;"},
        {"case-blind", "%LET Lib = m;\nproc ztestmac d=&LIB; run;", "ztestmac d=m;"},
        {"double-quotes", "%let d = /tmp/x;\nproc ztestmac f=\"&d/y\"; run;", "ztestmac f=\"/tmp/x/y\";"},
        {"single-quotes-alone", "%let d = /tmp/x;\nproc ztestmac f='&d/y'; run;", "ztestmac f='&d/y';"},
        {"quote-in-value-doubled", "%let q = 'a\"b';\nproc ztestmac t=\"&q\"; run;", "ztestmac t=\"'a\"\"b'\";"},
        {"not-a-name", "proc ztestmac w=(a & b) x=&1; run;", "ztestmac w=(a & b) x=&1;"},
        {"comment-alone", "proc ztestmac /* &nope */ a=1; run;", "ztestmac /* &nope */ a=1;"},
        {"outer-blanks-dropped", "%let v =   two words  ;\nproc ztestmac t=&v!; run;", "ztestmac t=two words!;"},
        {"empty-value", "%let e = ;\nproc ztestmac a=[&e]; run;", "ztestmac a=[];"},
        {"name-by-reference", "%let p = ztestmac;\nproc &p a=1; run;", "ztestmac a=1;"},
        {"let-appends", "%let a = x;\n%let a = &a.y;\nproc ztestmac v=&a; run;", "ztestmac v=xy;"},
        // A %LET inside a step runs where it stands: the statements before it saw the old value.
        {"let-inside-step", "%let n = 1;\nproc ztestmac a=&n;\n%let n = 2;\nb=&n; run;",
         "ztestmac a=1;\n           \nb=2;"},
    };
    for (const Case& c : cases) {
        MacroRun r = runMacros(c.program);
        ASSERT_EQ(r.steps.size(), 1u) << c.id << "\n" << joined(r.log);
        EXPECT_EQ(r.steps[0], c.step) << c.id;
        EXPECT_EQ(r.highest, 0) << c.id << "\n" << joined(r.log);
    }
}

TEST(Macros, PutWritesTheResolvedTextToTheLog) {
    MacroRun r = runMacros("%let who = world;\n%put Hello, &who!;\n%put %1z not a level;");
    EXPECT_EQ(joined(r.log), "Hello, world!\n%1z not a level\n");
    EXPECT_EQ(r.highest, 0);
}

TEST(Macros, MessagesAndLimits) {
    struct Case {
        const char* id;
        std::string program;
        std::string message;   // a log line
        int highest;
    } cases[] = {
        {"undefined", "%put a &nosuch.b;",
         "WARNING: line 1, column 8: The macro variable NOSUCH is not defined; the reference is left as written.", 4},
        {"undefined-put-as-written", "%put a &nosuch.b;", "a &nosuch.b", 4},
        {"undefined-in-step", "proc ztestmac\n  a=&x;\nrun;",
         "WARNING: line 2, column 5: The macro variable X is not defined; the reference is left as written.", 4},
        {"bad-name", "%let 1a = 3;",
         "ERROR: line 1: %LET needs a macro variable name (a letter or underscore, then letters, digits or "
         "underscores, 32 characters at most) before \"=\"; \"1a\" is not one.",
         3000},
        {"no-equals", "%let a;", "ERROR: line 1: %LET needs a name, an equals sign and a value.", 3000},
        // A value that refers to itself is put in as it stands, never resolved again: no loop.
        {"self-reference", "%let a = &a;\n%let b = &a&a;\n%put [&b];", "[&a&a]", 4},
    };
    for (const Case& c : cases) {
        MacroRun r = runMacros(c.program);
        std::string all = joined(r.log);
        EXPECT_NE(all.find(c.message + "\n"), std::string::npos) << c.id << "\n" << all;
        EXPECT_EQ(r.highest, c.highest) << c.id;
    }
}

// Doubling a value again and again stops at the longest value; the variable keeps its value.
TEST(Macros, DoublingStopsAtTheLongestValue) {
    std::string program = "%let a = " + std::string(1000, 'x') + ";\n";
    for (int i = 0; i < 40; ++i) program += "%let a = &a&a;\n";
    program += "%let n = &a;\n";
    MacroRun r = runMacros(program);
    std::string all = joined(r.log);
    EXPECT_NE(all.find("ERROR: line 8: The value of macro variable A would be longer than 65534 characters; the "
                       "variable keeps its value."),
              std::string::npos)
        << all.substr(0, 2000);
    EXPECT_EQ(r.highest, 3000);
}

// A statement may grow by at most 16 MiB when its references are resolved: past that it is
// refused (a step does not run) instead of filling the memory.
TEST(Macros, AStatementThatGrowsPastTheLimitIsRefused) {
    std::string refs;
    for (int i = 0; i < 300; ++i) refs += " &a";
    MacroRun r = runMacros("%let a = " + std::string(60000, 'y') + ";\nproc ztestmac" + refs + "; run;\n%put" + refs + ";");
    std::string all = joined(r.log);
    EXPECT_TRUE(r.steps.empty());
    size_t first = all.find("ERROR: line 2, column ");
    ASSERT_NE(first, std::string::npos) << all.substr(0, 500);
    EXPECT_NE(all.find("The statement would grow by more than 16777216 characters when its macro variables are resolved.",
                       first),
              std::string::npos);
    EXPECT_NE(all.find("ERROR: line 3, column "), std::string::npos);
    EXPECT_EQ(r.highest, 3000);
}

TEST(Macros, ValidNames) {
    for (const char* n : {"a", "_", "A_1", "abcdefghijklmnopqrstuvwxyz012345"}) EXPECT_TRUE(zavh::validMacroName(n)) << n;
    for (const char* n : {"", "1a", "a-b", "a b", "abcdefghijklmnopqrstuvwxyz0123456"})
        EXPECT_FALSE(zavh::validMacroName(n)) << n;
}
