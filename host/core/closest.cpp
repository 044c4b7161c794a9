#include "host/core/closest.h"

#include <algorithm>
#include <cctype>

namespace zavh {

// The edits between a and b (a table of the edits between their beginnings, row by row).
size_t editDistance(std::string_view a, std::string_view b) {
    auto up = [](char c) { return (char)std::toupper((unsigned char)c); };
    const size_t n = a.size(), m = b.size();
    // Three rows of the table: two back (for swaps), one back, and the one being filled.
    std::vector<size_t> back2(m + 1), back1(m + 1), row(m + 1);
    for (size_t j = 0; j <= m; ++j) back1[j] = j;
    for (size_t i = 1; i <= n; ++i) {
        row[0] = i;
        for (size_t j = 1; j <= m; ++j) {
            size_t cost = up(a[i - 1]) == up(b[j - 1]) ? 0 : 1;
            row[j] = std::min({back1[j] + 1, row[j - 1] + 1, back1[j - 1] + cost});
            if (i > 1 && j > 1 && up(a[i - 1]) == up(b[j - 2]) && up(a[i - 2]) == up(b[j - 1]))
                row[j] = std::min(row[j], back2[j - 2] + 1);
        }
        std::swap(back2, back1);
        std::swap(back1, row);
    }
    return back1[m];
}

// The nearest candidate within the allowance for the word's length.
std::string closestWord(std::string_view word, std::span<const std::string_view> candidates) {
    if (word.empty()) return "";
    const size_t allowed = word.size() <= 4 ? 1 : word.size() <= 8 ? 2 : 3;
    size_t best = allowed + 1;
    std::string_view found;
    for (std::string_view c : candidates) {
        // Lengths that differ by more than the allowance cannot be near enough.
        size_t gap = c.size() > word.size() ? c.size() - word.size() : word.size() - c.size();
        if (gap > allowed) continue;
        size_t d = editDistance(word, c);
        if (d == 0) return "";
        if (d < best) {
            best = d;
            found = c;
        }
    }
    return std::string(found);
}

// The same for a list of owned names.
std::string closestWord(std::string_view word, const std::vector<std::string>& candidates) {
    std::vector<std::string_view> views(candidates.begin(), candidates.end());
    return closestWord(word, std::span<const std::string_view>(views));
}

}  // namespace zavh
