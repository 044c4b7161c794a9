// The closest word: which of a list of valid words a misspelled one most likely meant, for the
// "did you mean ...?" part of an error message (procedures, statements, options, variables,
// commands).
//
// Words compare case-blind by the Damerau-Levenshtein distance (insertions, deletions,
// substitutions and transpositions of neighbours each count 1). A candidate counts only when
// it is close enough for its length: at most 1 edit for words of up to 4 characters, 2 for up
// to 8, 3 beyond; an exact match (other case) is not a suggestion. Of two candidates at the same
// distance the earlier one wins.
#pragma once

#include <span>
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
    std::string word_;          // the misspelled word
    std::string best_;          // the suggestion so far
    int bestDistance_ = 0;      // its distance
    bool exact_ = false;        // a candidate matched exactly: no suggestion
};

// The closest of the candidates to word, as the candidate is spelt, or empty when none is close
// enough or word is itself a candidate.
std::string closestWord(std::string_view word, std::span<const std::string_view> candidates);
std::string closestWord(std::string_view word, const std::vector<std::string>& candidates);

// "; did you mean X?" for the closest suggestion, or empty: the tail of an error message.
std::string didYouMean(const ClosestWord& c);
// The same for a word and its candidates, as they are to be shown; a trailing "=" (an option that
// takes a value, "CATALOG=") is left out of the comparison.
std::string didYouMean(std::string_view word, const std::vector<std::string>& candidates);
// The end of a message that names a word it does not know: "; did you mean X?", or "." when no
// candidate is close enough.
std::string closestOrPeriod(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace zavh
