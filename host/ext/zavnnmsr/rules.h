// The naming rules of the naming bridge.
//
// A base name is the variable name of the target (or of the target and one of its levels) made
// valid as a variable name, behind ZNM_PREFIXROOM characters of room for the prefix that the
// procedure writes over them ("____BWT": P_ over its last two gives P_BWT, RDS_ over all four
// RDS_BWT); at most 32 characters. A base label is the target's name, with "=level" for a level;
// at most 256 characters.
#pragma once

#include <string>
#include <string_view>

namespace zavnm {

// A valid variable name from text: letters, digits and underscores (anything else becomes an
// underscore), not beginning with a digit, at most max characters; "_" when empty.
std::string validName(std::string_view text, size_t max);

// The base name for the target, or for the target at one level (level empty: none).
std::string baseName(std::string_view target, std::string_view level = {});

// The base label for the target, or for the target at one level.
std::string baseLabel(std::string_view target, std::string_view level = {});

// A level text without its leading and trailing blanks.
std::string_view trimLevel(std::string_view level);

}  // namespace zavnm
