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
#include <vector>

namespace zavnm {

// A valid variable name from text: letters, digits and underscores (anything else becomes an
// underscore), not beginning with a digit, at most max characters; "_" when empty.
std::string validName(std::string_view text, size_t max);

// The base name for the target, or for the target at one level (level empty: none).
std::string baseName(std::string_view target, std::string_view level = {});

// The base names of the target at each of its levels, unique among themselves: a name that an
// earlier level's already has (the target's name and the level cut to fit) ends in a number
// instead, the smallest from 2 that makes it unique.
std::vector<std::string> levelNames(std::string_view target, const std::vector<std::string_view>& levels);

// The base label for the target, or for the target at one level.
std::string baseLabel(std::string_view target, std::string_view level = {});

// A level text without its leading and trailing blanks.
std::string_view trimLevel(std::string_view level);

}  // namespace zavnm
