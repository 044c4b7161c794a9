// Reading and running a program: global statements (LIBNAME, OPTIONS, %LET, %PUT), procedure
// steps (PROC name ...; statements; RUN;) and DATA steps (DATA name; statements; RUN;), with /* */ comments and "* ...;" comment statements.
// Each statement's macro variable references are resolved when it runs (host/core/macros.h); a
// %LET or %PUT inside a step runs where it stands, while the step is read.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zavh {

struct ProgramItem {
    bool isStep = false;       // a procedure or DATA step, else a global statement
    bool dataStep = false;     // a DATA step: text starts with its DATA statement
    std::string keyword;       // global: LIBNAME, OPTIONS, %LET; step: the procedure name
    std::string text;          // global: the statement without its ';'; step: from the
                               // procedure name through the last statement before RUN;
    int line = 1;              // where text starts in the program (1-based)
    int column = 1;
    std::vector<ProgramItem> inner;   // step: the %LET and %PUT statements inside it, in order
    size_t at = 0;             // inner statement: its offset in the step's text
    size_t length = 0;         // inner statement: its length there, through its ';'
};

// A program's text as the reader takes it: a leading UTF-8 byte-order mark dropped and every line
// end (CR LF, a CR alone, LF) made one LF, so that the places of messages count lines as an
// editor shows them.
std::string programLines(std::string text);

// Split a program into its items; false with an error naming the line when it cannot be read
// (an unterminated comment or quoted text).
bool readProgram(std::string_view program, std::vector<ProgramItem>* items, std::string* error);

// Global statements: a handler per keyword; false after it has written its own ERROR.
using GlobalHandler = std::function<bool(const ProgramItem&)>;
void registerGlobalStatement(std::string_view keyword, GlobalHandler fn);

// The DATA step: the routine that runs a step starting with a DATA statement (its text is the
// step source); installed by the host's DATA step.
void registerDataStep(std::function<void()> main);

struct RunResult {
    int highest = 0;           // the highest completion code of the run
    int steps = 0;             // steps run
};

// Run a program's items in order; each step's completion code is reported in the log.
RunResult runProgram(std::string_view program, const std::string& file);

// Queue a program text to run when the running step has ended (quiet: its completion codes do
// not count toward the run's).
void submitProgram(std::string text, bool quiet);

// The exit status of a run whose highest completion code is rc:
// 0 rc 0; 1 rc 1-4 (warnings); 2 rc 5-1007 (errors the step survived); 3 rc 1008-2999 (a step
// ended by a failure); 4 rc 3000 and above (statements rejected).
int exitStatus(int rc);

}  // namespace zavh
