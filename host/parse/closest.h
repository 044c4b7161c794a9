// The closest word: which of a list of valid words a misspelled one most likely meant, for the
// "did you mean ...?" part of an error message.
//
// Words compare case-blind by the Damerau-Levenshtein distance (insertions, deletions,
// substitutions and transpositions of neighbours each count 1). A candidate counts only when
// it is close enough for its length: at most 1 edit for words of up to 4 characters, 2 for up
// to 8, 3 beyond; an exact match (other case) is not a suggestion.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zavh {

// The case-blind Damerau-Levenshtein distance of a and b (restricted: a transposed pair is not
// edited again).
int editDistance(std::string_view a, std::string_view b);

// Collects candidates one by one and keeps the closest: the first of the smallest distance.
class ClosestWord {
public:
    explicit ClosestWord(std::string_view word) : word_(word) {}
    // Consider one valid word; shown is the text to suggest for it (the word itself when empty),
    // e.g. "MAXTIME=" for the option MAXTIME.
    void consider(std::string_view candidate, std::string_view shown = {});
    // The suggestion, or empty when no candidate was close enough.
    const std::string& best() const { return best_; }

private:
    std::string word_;
    std::string best_;
    int bestDistance_ = 0;
};

// The closest of the candidates to word, or empty when none is close enough.
std::string closestWord(std::string_view word, const std::vector<std::string>& candidates);

// "; did you mean X?" for the closest suggestion, or empty: the tail of an error message.
std::string didYouMean(const ClosestWord& c);

}  // namespace zavh
