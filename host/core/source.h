// The text of the running step, as the statement parser reads it.
#pragma once

#include <string>

namespace zavh {

struct StepSource {
    std::string text;      // the step's statements from the procedure name to before RUN;
    std::string file;      // the program file
    int line = 1;          // line of the first character of text in the program (1-based)
    int column = 1;        // its column (1-based)
};

void setStepSource(StepSource s);
const StepSource& stepSource();

}  // namespace zavh
