// The key of a class level: the level's formatted value left-justified (leading blanks dropped)
// with its ASCII letters in upper case. PROC TIRN stores its levels under these keys, and the
// database's zav_qmnorm makes the same key from a value formatted there, so that a level found
// in the database compares equal to the level of the summary catalog.
#pragma once

#include <string>
#include <string_view>

namespace zavh::data {

// The key of a formatted value.
inline std::string levelKey(std::string_view formatted) {
    while (!formatted.empty() && formatted.front() == ' ') formatted.remove_prefix(1);
    std::string k(formatted);
    for (char& c : k)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return k;
}

}  // namespace zavh::data
