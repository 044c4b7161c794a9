// The nearest of a list of names to a misspelt one, for "did you mean ...?" hints.
//
// Nearness is the number of single-character edits (insert, delete, replace, or swap two
// neighbours) between the two, without regard to case. A candidate is near enough when it is at
// most 1 edit away from a word of up to 4 characters, 2 from one of up to 8, and 3 from a longer
// one; ties go to the earlier candidate.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zavh {

// The edits between a and b, case-blind (insert, delete, replace, swap of neighbours).
size_t editDistance(std::string_view a, std::string_view b);

// The candidate nearest to word, as the candidate is spelt; "" when none is near enough or word
// is itself a candidate.
std::string closestWord(std::string_view word, std::span<const std::string_view> candidates);
std::string closestWord(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace zavh
