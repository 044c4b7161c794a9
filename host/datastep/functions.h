// The functions of the DATA step: their table (names, arguments, result) and the computations
// that need nothing of a running step. The machine (machine.cpp) evaluates the arguments and
// calls these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zavh::datastep {

enum class Fn {
    Abs, Ceil, Exp, Floor, Int, Log, Log10, Sqrt, Round, Probnorm, Mod,   // numeric of numbers
    Max, Min, Sum, Mean, N, Nmiss,                                         // numeric of lists
    Missing,                                                               // either type
    Upcase, Lowcase, Left, Right, Trim, Strip, Dequote,                    // text of a text
    Substr, Ksubstr,                                                       // text, position, length
    Length,                                                                // number of a text
    Put,                                                                   // a value and a format
    Dim,                                                                   // an array
};

struct Function {
    const char* name;     // upper case
    Fn id;
    int minArgs;
    int maxArgs;          // -1: any number
    char args;            // 'N' numbers, 'C' one text, 'S' text then numbers, 'A' either type,
                          // 'P' a value and a format, 'R' an array
    bool charResult;      // the result is a text
};

// The function of a name (case-blind), or null.
const Function* findFunction(std::string_view name);
// The names of the functions (for the closest name to a misspelt one).
std::vector<std::string> functionNames();

// Why a numeric function gave a missing value.
enum class MathStatus {
    Ok,           // a value (or a missing value the function means, as MAX of nothing)
    MissingArg,   // an argument was missing
    Invalid,      // an argument outside the function's domain (LOG of 0, SQRT of -1, MOD by 0)
    Overflow,     // the result is too large for a double (EXP of 710)
};

// A function of numbers (Abs to Nmiss) of n arguments (missing values are host missing values).
double applyNumeric(Fn id, const double* a, int n, MathStatus* st);

// Texts. UPCASE uses the host's upper-case table (the one that normalises class levels).
std::string upcaseText(std::string_view s);
std::string lowcaseText(std::string_view s);
std::string leftText(std::string_view s);      // leading blanks moved to the end
std::string rightText(std::string_view s);     // trailing blanks moved to the front
std::string trimText(std::string_view s);      // without trailing blanks; one blank for a blank text
std::string stripText(std::string_view s);     // without leading and trailing blanks ("" for blank)
std::string dequoteText(std::string_view s);   // the text inside a leading quote, doubled quotes undoubled
int lengthOf(std::string_view s);               // position of the last non-blank; 1 for a blank text
// SUBSTR (bytes) and KSUBSTR (UTF-8 characters) of s from position p (1-based) for n characters
// (without a length: to the end); false when p or n lies outside s (the result is then what lies
// inside, or nothing).
bool substrText(std::string_view s, double p, bool hasLength, double n, bool chars, std::string* out);

}  // namespace zavh::datastep
