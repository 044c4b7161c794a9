// System options and macro variables of a run.
//
// Options are set by "OPTIONS name=value ...;" in a program, by "--set name=value" on the
// command line, or keep their defaults. Each option has a name and, where modules read it by
// number, a number. Every value is checked against the option's kind before it is taken: a
// refused value leaves the option as it was. Macro variables are set by "%LET name = value;".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavh {

// What values an option takes.
enum class OptionKind : char {
    Text = 'T',        // any text
    YesNo = 'Y',       // YES or NO (also 1 or 0); read as 1/0
    Whole = 'I',       // a whole number from low to high
    CpuCount = 'C',    // a whole number from low to high, or ACTUAL (the processor count)
    Keyword = 'K',     // one of the words of values (case-blind; kept in upper case)
    Character = 'H',   // exactly one character
    Name = 'N',        // empty, or a name of letters, digits and underscores up to high characters,
                       // not starting with a digit
};

struct OptionDef {
    const char* name;      // upper-case name
    int number;            // option number, 0 when read by name only
    const char* deflt;     // default text
    OptionKind kind;       // what values it takes
    long long low, high;   // Whole, CpuCount: the range; Name: high is the longest name
    const char* values;    // Keyword: the allowed words, separated by blanks
    bool debug;            // meant for debugging the modules (listed apart from the others)
    const char* about;     // one line for the help
};

const std::vector<OptionDef>& optionDefs();

// The allowed values of an option, as its messages and the help give them ("YES or NO").
std::string optionAllowed(const OptionDef& d);

// Set an option by name (case-blind) to a value taken as it stands (an OPTIONS statement
// removes its quotes first); false with a message naming the option and its allowed values
// when the name or value is refused.
bool setOption(std::string_view name, std::string_view value, std::string* error);
// Reset every option and macro variable to its default.
void resetOptions();

// The text of an option by name or number (null when unknown).
const std::string* optionText(std::string_view name, int number);
// The numeric value of an option (YES/NO as 1/0, CPUCOUNT=ACTUAL as the processor count).
std::optional<double> optionNumber(std::string_view name, int number);

void setSymbol(std::string_view name, std::string_view value);
const std::string* symbolValue(std::string_view name);

int cpuCount();   // processors of this machine

}  // namespace zavh
