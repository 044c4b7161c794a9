// Macro variable references in program text.
//
// "&name" and "&name." (the dot ends the name and goes with it) stand for the value of the macro
// variable name (case-blind), set by %LET or by the runner. They are replaced in unquoted text
// and inside double quotes; inside double quotes a double quote of the value is doubled, so the
// value stays within the quoted text. Text in single quotes, comments and "* ...;" comment
// statements is left alone, and so is an "&" not followed by a letter or underscore. A
// reference to a variable that is not defined stays as written, with a WARNING.
//
// A value is put in as it stands and is never resolved again: a definition cannot expand
// without end. A %LET resolves the references in its own value when it runs, so "%let a=&a.x;"
// appends. Values are at most kMacroValueLimit characters, and resolving a statement adds at
// most kResolvedGrowthLimit characters to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zavh {

constexpr size_t kMacroValueLimit = 65534;            // the longest value of a macro variable
constexpr size_t kResolvedGrowthLimit = size_t(16) << 20;   // what resolving may add to a statement

// A valid macro variable name: a letter or underscore, then letters, digits or underscores,
// 32 characters at most.
bool validMacroName(std::string_view name);

// Resolve the references in text, which starts at (line, column) of the program, into *out.
// Returns the completion code: 0; 4 when a reference stayed unresolved (a WARNING naming its
// place is written once per name); 3000 when it would add more than kResolvedGrowthLimit
// characters (an ERROR is written and *out is not usable).
int resolveMacros(std::string_view text, int line, int column, std::string* out);

}  // namespace zavh
