// System options and macro variables of a run.
//
// Options are set by "OPTIONS name=value ...;" in a program, by "--set name=value" on the
// command line, or keep their defaults. Each option has a name and, where modules read it by
// number, a number. Macro variables are set by "%LET name = value;".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavh {

struct OptionDef {
    const char* name;      // upper-case name
    int number;            // option number, 0 when read by name only
    const char* deflt;     // default text
    char kind;             // 'T' text, 'N' number, 'Y' YES/NO (read as 1/0), 'C' CPUCOUNT
    const char* about;     // one line for --help
};

const std::vector<OptionDef>& optionDefs();

// Set an option by name (case-blind); false with a message when the name or value is refused.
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
