// The statements of a step of a procedure the host runs itself (PROC TIRN, PROC SORT), read
// before the host's statement parser runs them: the step's text is cut into statements at
// semicolons outside quotes, /* */ comments and "* ...;" comment statements are dropped, and
// every character keeps its place in the program for error texts.
#pragma once

#include <string>
#include <vector>

namespace zavh::data {

struct Place {
    int line = 1;
    int column = 1;
};

// "line L, column C: " of a place.
std::string placeText(const Place& p);

// One statement: its text without the semicolon (a comment kept as one blank) and the place of
// every character of it.
struct StepStatement {
    std::string text;
    std::vector<Place> at;
    std::string keyword;           // the leading word, upper case ("" when the text is blank)
    Place keywordAt;               // where it stands
    size_t rest = 0;               // the index of the text after the keyword
};

// Cut a step's text (from the procedure name on; its first character at line, column) into its
// statements; blank statements are left out. False with "line L, column C: ..." in *error for a
// comment or quoted text that is not closed.
bool splitStepStatements(const std::string& text, int line, int column, std::vector<StepStatement>* out,
                         std::string* error);

// One option of a procedure statement: NAME=value (the value up to the next blank) or a bare
// NAME (no value).
struct StepOption {
    std::string name;              // upper case
    Place nameAt;
    bool hasValue = false;
    std::string value;             // as written
    Place valueAt;
};

// Read the options after the keyword of s: NAME=value (a value holding "(" is refused: these
// procedures take no data-set options), or a NAME alone (hasValue false; the
// caller refuses a name it does not know or that needs a value: missingValueText). A name in
// bare takes no value. False with "line L, column C: ..." in *error; proc names the procedure
// in the texts ("PROC TIRN").
bool readStepOptions(const StepStatement& s, const std::vector<std::string>& bare, const std::string& proc,
                     std::vector<StepOption>* out, std::string* error);

// "line L, column C: the option NAME needs "=" and a value." for an option given alone.
std::string missingValueText(const StepOption& o);

}  // namespace zavh::data
