// Reading and running programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/modules.h"
#include "host/core/options.h"
#include "host/core/program.h"
#include "host/core/source.h"
#include "host/core/step.h"
#include "tests/support/checked_run.h"

namespace {

// Collects log lines for as long as it lives. The observer holds a pointer to this object, so the
// object must stay where it was built, and the destructor takes the observer off before the lines
// are gone.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        zavh::theLog().setObserver([this](const std::string& l) { lines.push_back(l); }, false);
    }
    ~LogCapture() { zavh::theLog().setObserver(nullptr, true); }
    // Matches any part of a line, so a test may give just the start of a long message.
    bool has(const std::string& s) const {
        for (auto& l : lines)
            if (l.find(s) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

// Semicolons inside a comment or a quoted text must not end a statement, and neither kind of
// comment may become an item. Seven lines of program therefore give three items: OPTIONS, the step
// and %LET.
TEST(Program, SplitsStepsAndGlobalStatements) {
    std::vector<zavh::ProgramItem> items;
    std::string err;
    const char* prog =
        "/* a comment; with a semicolon */\n"
        "options threads=no;\n"
        "* a comment statement;\n"
        "proc morven data=a\n"
        "   param='x;y';\n"
        "  var a; run;\n"
        "%let n = 3;\n";
    ASSERT_TRUE(zavh::readProgram(prog, &items, &err)) << err;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items[0].isStep);
    EXPECT_EQ(items[0].keyword, "OPTIONS");
    EXPECT_TRUE(items[1].isStep);
    EXPECT_EQ(items[1].keyword, "MORVEN");
    // The text begins at the procedure's name, without PROC, and stops before RUN. Its line ends
    // and indents are kept, so a place in the text can be traced back to the program.
    EXPECT_EQ(items[1].text, "morven data=a\n   param='x;y';\n  var a;");
    EXPECT_EQ(items[1].line, 4);
    // Line and column count from 1 and belong to the name: "proc " takes columns 1 to 5, so morven
    // starts at 6.
    EXPECT_EQ(items[1].column, 6);
    EXPECT_EQ(items[2].keyword, "%LET");
}

// The place reported is where the comment or quote opens, not the end of the text where the reader
// gives up. In the second row "proc x data=" fills 12 columns, so the quote is at 13.
TEST(Program, UnterminatedCommentOrQuoteNamesTheLine) {
    struct Case {
        const char* id;
        const char* prog;
        const char* error;
    } cases[] = {
        {"comment", "options a=b;\n  /* never ends", "line 2, column 3: the comment is not terminated."},
        {"quote", "proc x data='abc;\nrun;", "line 1, column 13: the quoted text is not terminated."},
    };
    for (const Case& c : cases) {
        std::vector<zavh::ProgramItem> items;
        std::string err;
        EXPECT_FALSE(zavh::readProgram(c.prog, &items, &err)) << c.id;
        EXPECT_EQ(err, c.error) << c.id;
    }
}

TEST(Program, UnknownProcedureIsAnErrorAndTheNextStepRuns) {
    zavh::hostInit();
    LogCapture log;
    int ran = 0;
    zavh::registerHostProcedure("ZTESTPROC", [&] {
        ++ran;
        EXPECT_EQ(zavh::stepSource().text, "ztestproc a=1;");
    });
    zavh::RunResult r = zavcheck::runProgram("proc nosuch; run; proc ztestproc a=1; run;", "t.zav");
    EXPECT_EQ(ran, 1);
    // The step whose procedure was not found is counted too, and its 3000 remains the highest code
    // although the next step ran well.
    EXPECT_EQ(r.steps, 2);
    EXPECT_EQ(r.highest, 3000);
    EXPECT_TRUE(log.has("ERROR: line 1, column 6: Procedure NOSUCH not found."));
}

// A step that wrote an ERROR and went on ended with the code its procedure set, 0 or a warning's
// 4, so the run's exit status said all went well. It now ends with at least 8 (exit status 2);
// a higher code stays, and a step without an ERROR keeps its own.
TEST(Program, AStepThatWroteAnErrorEndsWithAtLeastEight) {
    zavh::hostInit();
    LogCapture log;
    int code = 0;
    bool error = false;
    // The procedure reads both flags by reference, so one registration serves all the rows and
    // each row only changes the flags before its run.
    zavh::registerHostProcedure("ZTESTERR", [&] {
        if (error) zavh::theLog().write("%1zthe push-down was refused");
        if (code) zavh::raiseStepCode(code);
    });
    const struct {
        const char* id;
        bool error;
        int code, highest;
    } cases[] = {
        {"error", true, 0, 8},      {"error-and-warning-code", true, 4, 8}, {"error-and-higher-code", true, 112, 112},
        {"no-error", false, 0, 0},  {"warning-code-only", false, 4, 4},
    };
    for (const auto& c : cases) {
        error = c.error;
        code = c.code;
        const zavh::RunResult r = zavcheck::runProgram("proc ztesterr; run;", "t.zav");
        EXPECT_EQ(r.highest, c.highest) << c.id;
        // Only the row with neither an error nor a code may give exit status 0.
        EXPECT_EQ(zavh::exitStatus(r.highest) != 0, c.error || c.code) << c.id;
    }
    // The capture spans all the rows, so this line comes from a row whose own code, 0 or 4, was
    // raised to 8.
    EXPECT_TRUE(log.has("ERROR: PROCEDURE ZTESTERR ended with completion code 8 "));
}

TEST(Program, MisspeltProcedureGetsTheNearestName) {
    zavh::hostInit();
    LogCapture log;
    zavh::RunResult r = zavcheck::runProgram("proc morvn data=a; run;\nproc\n  korav; run;", "t.zav");
    EXPECT_EQ(r.highest, 3000);
    EXPECT_TRUE(log.has("ERROR: line 1, column 6: Procedure MORVN not found; did you mean MORVEN?"));
    EXPECT_TRUE(log.has("ERROR: line 3, column 3: Procedure KORAV not found; did you mean KORVA?"));
}

TEST(Program, OptionsStatementSetsAndRejects) {
    zavh::hostInit();
    LogCapture log;
    zavcheck::runProgram("options nothreads cpucount=3 validvarname=any;", "t.zav");
    // NOTHREADS is the short form of THREADS=NO, which reads as 0 when asked for as a number.
    EXPECT_EQ(*zavh::optionNumber("THREADS", 0), 0.0);
    EXPECT_EQ(*zavh::optionNumber("CPUCOUNT", 0), 3.0);
    EXPECT_EQ(*zavh::optionText("validvarname", 0), "ANY");
    // All three options are wrong, and each must get its own message: a refused option does not
    // stop the check of those after it.
    zavh::RunResult r = zavcheck::runProgram("options cpucount=0 linesize=300 nosuchoption=1;", "t.zav");
    EXPECT_EQ(r.highest, 3000);
    EXPECT_TRUE(log.has("ERROR: line 1: Option CPUCOUNT=0 is not valid: CPUCOUNT takes a whole number from 1 to 1024, or ACTUAL."));
    EXPECT_TRUE(log.has("ERROR: line 1: Option LINESIZE=300 is not valid: LINESIZE takes a whole number from 64 to 256."));
    EXPECT_TRUE(log.has("ERROR: line 1: Unknown system option nosuchoption."));
    zavh::resetOptions();
}

// Values in the OPTIONS statement lose their quotes (a doubled quote stands for one) and are
// then checked like any other.
TEST(Program, OptionsStatementValues) {
    struct Case {
        const char* id;
        const char* program;
        // The option read back after the run. For a row that names no valid option it is merely
        // one that must not have changed.
        const char* option;
        const char* value;     // kept value, or null when refused
        const char* message;   // the log line when refused
    } cases[] = {
        {"quoted", "options missing='?';", "MISSING", "?", nullptr},
        {"doubled-quote", "options missing='''';", "MISSING", "'", nullptr},
        {"double-quoted", "options jsondir=\"a b\";", "JSONDIR", "a b", nullptr},
        {"quoted-three", "options missing='abc';", "MISSING", nullptr,
         "ERROR: line 1: Option MISSING=abc is not valid: MISSING takes a single character (a letter, digit, blank or "
         "ASCII punctuation)."},
        {"linesize-nan", "options linesize=nan;", "LINESIZE", nullptr,
         "ERROR: line 1: Option LINESIZE=nan is not valid: LINESIZE takes a whole number from 64 to 256."},
        {"no-name", "options =5;", "LINESIZE", nullptr, "ERROR: line 1: An option name is expected before \"=\"."},
        {"near-name", "options pagesze=20;", "PAGESIZE", nullptr,
         "ERROR: line 1: Unknown system option pagesze; did you mean PAGESIZE?"},
    };
    zavh::hostInit();
    for (const Case& c : cases) {
        zavh::resetOptions();
        std::string before = *zavh::optionText(c.option, 0);
        // Made anew for each row, so a message from an earlier row cannot satisfy this one.
        LogCapture log;
        zavh::RunResult r = zavcheck::runProgram(c.program, "t.zav");
        if (c.value) {
            EXPECT_EQ(r.highest, 0) << c.id;
            // In the doubled-quote row the outer quotes go and the two inner ones become a single
            // quote, which then passes as the one character MISSING takes.
            EXPECT_EQ(*zavh::optionText(c.option, 0), c.value) << c.id;
        } else {
            EXPECT_EQ(r.highest, 3000) << c.id;
            EXPECT_EQ(*zavh::optionText(c.option, 0), before) << c.id;
            EXPECT_TRUE(log.has(c.message)) << c.id << (log.lines.empty() ? "" : ": " + log.lines[0]);
        }
    }
    zavh::resetOptions();
}

// The pair 1007 and 1008 marks the exact edge between status 2 and status 3. A code of 4 gives 1,
// and 3000, the code of a refused option or an unknown procedure, gives 4.
TEST(Program, ExitStatusClasses) {
    struct Case {
        int rc, status;
    } cases[] = {{0, 0}, {4, 1}, {112, 2}, {1007, 2}, {1008, 3}, {2000, 3}, {3000, 4}};
    for (const Case& c : cases) EXPECT_EQ(zavh::exitStatus(c.rc), c.status) << c.rc;
}
