/*
 * Finds the valid word nearest to a misspelled one and turns it into the tail of an error message.
 * Each candidate goes through ClosestWord::consider, which rejects by length first and runs the
 * costlier editDistance only on what is left. The free functions feed it whole lists and read
 * best() at the end.
 */
#include "host/core/closest.h"

#include <algorithm>
#include <cctype>

namespace zavh {

namespace {

// The largest distance that still counts as a misspelling of a word of n characters.
int allowedEdits(size_t n) { return n <= 4 ? 1 : n <= 8 ? 2 : 3; }

// Words longer than this are not compared (the table would be large and no keyword is).
constexpr size_t kLongest = 64;

}  // namespace

int editDistance(std::string_view a, std::string_view b) {
    const size_t n = a.size(), m = b.size();
    // Three rows of the distance table: two back, one back and the current.
    std::vector<int> r0(m + 1), r1(m + 1), r2(m + 1);
    // Turning an empty prefix of a into j characters of b takes j insertions.
    for (size_t j = 0; j <= m; ++j) r1[j] = (int)j;
    auto up = [](char c) { return std::toupper((unsigned char)c); };
    for (size_t i = 1; i <= n; ++i) {
        r2[0] = (int)i;
        for (size_t j = 1; j <= m; ++j) {
            int cost = up(a[i - 1]) == up(b[j - 1]) ? 0 : 1;
            int d = std::min({r1[j] + 1, r2[j - 1] + 1, r1[j - 1] + cost});
            // Swapped neighbours cost one edit on top of the row two back: FORM against FROM gives
            // 1, where substitutions alone would give 2.
            if (i > 1 && j > 1 && up(a[i - 1]) == up(b[j - 2]) && up(a[i - 2]) == up(b[j - 1]))
                d = std::min(d, r0[j - 2] + 1);
            r2[j] = d;
        }
        // After both swaps r0 is the previous row, r1 the one just filled, and r2 the oldest, free
        // to be overwritten.
        std::swap(r0, r1);
        std::swap(r1, r2);
    }
    return r1[m];
}

void ClosestWord::consider(std::string_view candidate, std::string_view shown) {
    if (exact_ || word_.empty() || candidate.empty() || word_.size() > kLongest || candidate.size() > kLongest)
        return;
    size_t len = std::max(word_.size(), candidate.size());
    size_t diff = word_.size() > candidate.size() ? word_.size() - candidate.size() : candidate.size() - word_.size();
    // The shorter word sets the limit: PRNT against PRINT allows 1 edit. The distance is at least
    // the difference in length, so a larger difference needs no table.
    int limit = allowedEdits(std::min(word_.size(), candidate.size()));
    if ((int)diff > limit) return;
    int d = editDistance(word_, candidate);
    if (d == 0) {
        exact_ = true;
        best_.clear();
        return;
    }
    // The second test stops a word from being replaced entirely: A and B are 1 edit apart but
    // share nothing.
    if (d > limit || (size_t)d >= len) return;
    if (!best_.empty() && d >= bestDistance_) return;
    best_ = std::string(shown.empty() ? candidate : shown);
    bestDistance_ = d;
}

std::string closestWord(std::string_view word, std::span<const std::string_view> candidates) {
    ClosestWord c(word);
    for (std::string_view s : candidates) c.consider(s);
    return c.best();
}

std::string closestWord(std::string_view word, const std::vector<std::string>& candidates) {
    ClosestWord c(word);
    for (const std::string& s : candidates) c.consider(s);
    return c.best();
}

std::string didYouMean(const ClosestWord& c) { return c.best().empty() ? std::string() : "; did you mean " + c.best() + "?"; }

std::string didYouMean(std::string_view word, const std::vector<std::string>& candidates) {
    if (!word.empty() && word.back() == '=') word.remove_suffix(1);
    ClosestWord c(word);
    for (const std::string& s : candidates) {
        std::string_view name(s);
        if (!name.empty() && name.back() == '=') name.remove_suffix(1);   // an option: compared by its name
        c.consider(name, s);
    }
    return didYouMean(c);
}

std::string closestOrPeriod(std::string_view word, const std::vector<std::string>& candidates) {
    std::string s = didYouMean(word, candidates);
    return s.empty() ? "." : s;
}

}  // namespace zavh
