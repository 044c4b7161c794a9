// Places in DATA-step text.
#include "host/datastep/place.h"

#include <tuple>

namespace zavh::datastep {

// "line L, column C", with the file in front for an included file.
std::string placeText(const Place& at) {
    std::string s;
    if (at.file) s = *at.file + ", ";
    return s + "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

// Order of places: the program before included files (by path), then line and column.
bool placeBefore(const Place& a, const Place& b) {
    std::string fa = a.file ? *a.file : std::string(), fb = b.file ? *b.file : std::string();
    return std::tie(fa, a.line, a.column) < std::tie(fb, b.line, b.column);
}

}  // namespace zavh::datastep
