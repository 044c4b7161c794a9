// Values of a 16-bit connection text "KEY=value;KEY={va;lue};KEY='v''x'": a list of KEY=value
// pairs separated by ";" (the last ";" may be left out). Keys are compared case-blind and only
// where a pair begins, never inside a value. A value runs to the next ";" without the blanks
// around it, or is quoted with {...} ("}}" inside stands for "}"), "..." or '...' (a doubled
// quote stands for one).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct ZUWPAIR {
    std::u16string_view key;     // as written
    std::u16string_view value;   // the text between the quotes, or the plain value
    size_t begin = 0, end = 0;   // the value's place in the text, quotes included
};

// The pairs of a connection text.
std::vector<ZUWPAIR> zuwpairs(std::u16string_view text);
// The value of a key: 1 found (*value points into text), 0 absent.
int zuwattr(std::u16string_view text, std::u16string_view key, std::u16string_view* value);
// The text with every password value (keys PWD, PASSWORD, PW, PASS) replaced by ********.
std::u16string zuwmask(std::u16string_view text);
