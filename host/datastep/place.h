// Places in DATA-step text and the error that names one.
//
// A place is a line and column of the program, or of a file that %INCLUDE brought in; messages
// name it as "line 12, column 7" or "/path/score.zav, line 12, column 7".
#pragma once

#include <string>

namespace zavh::datastep {

struct Place {
    const std::string* file = nullptr;   // the included file's path; null: the program itself
    int line = 0;                        // 1-based
    int column = 0;                      // 1-based
};

// "line L, column C", with the file in front for an included file.
std::string placeText(const Place& at);

// Order of places (file, then line, then column), for the notes at the end of a step.
bool placeBefore(const Place& a, const Place& b);

// An error that ends the reading (or the run) of a DATA step: its place, its text and the
// completion code it gives the step (3000 a statement is rejected; 1008 a data set cannot be
// read; 1012 the step failed while it ran).
struct StepError {
    Place at;
    std::string message;
    int code = 3000;
};

}  // namespace zavh::datastep
