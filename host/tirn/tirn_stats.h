// PROC TIRN's statistics of its variables: what the pass over DATA= (or the database, for a
// TERADATA table) finds, from which the summary catalog and OUT= are written.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/data/formats.h"

namespace zavh::tirn {

// One level of a class variable.
struct Level {
    std::string key;        // normalised formatted text (w2 bytes)
    std::string display;    // the smallest of its formatted texts, left-justified (w3 bytes)
    std::string raw;        // its smallest raw value (w1 bytes)
    double firstnum = 0;    // numeric: that value
    int64_t count = 0;      // observations
    double wfreq = 0;       // frequency sum
};

struct ClassVar {
    int col = 0;            // 0-based column of DATA=
    bool target = false;
    data::FormatSpec fmt;   // the format its levels are formatted with
    int width = 0;          // formatted width (w2 = w3)
    std::unordered_map<std::string, int> index;   // key -> position in levels (before sorting)
    std::vector<Level> levels;
    std::vector<int> order; // sorted position -> levels index
    std::vector<int> rank;  // levels index -> level number
    int64_t nmiss = 0;      // observations without a value
};

struct IntervalVar {
    int col = 0;            // 0-based column of DATA=
    bool target = false;
    double n = 0, nmiss = 0, sum = 0, uss = 0, mean = 0, m2 = 0;   // frequency sums, sums, centred sum
    double min = 0, max = 0;
    double nhuge = 0;       // observations read here whose value's square overflows
    bool any = false;       // a value was seen
};

// The observations of a pass: read, and skipped for their frequency.
struct PassCounts {
    int64_t nread = 0;
    int64_t nskipped = 0;
    double dbseconds = 0;   // in the database: the time of its run (upload, query, rows)
};

// The normalised key and the display text of a formatted value.
void normalise(const std::string& formatted, int width, std::string* key, std::string* display);

// Add one observation's level (key and display) to a class variable; raw is its unformatted
// value (w1 bytes) and x its number (numeric variables). Returns the level.
Level& addLevel(ClassVar& c, const std::string& key, const std::string& display, std::string_view raw, double x,
                bool numeric);

}  // namespace zavh::tirn
