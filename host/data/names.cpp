// Checked names: librefs, members and catalog entries become paths only after these checks.
#include <cctype>

#include "host/core/strings.h"
#include "host/data/dataset_api.h"
#include "host/data/dsutil.h"

namespace zavh::data {

// A name that may become part of a path: [A-Za-z_][A-Za-z0-9_]{0,maxlen-1}.
bool validName(std::string_view s, size_t maxlen) {
    if (s.empty() || s.size() > maxlen) return false;
    if (!(std::isalpha((unsigned char)s[0]) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum((unsigned char)c) || c == '_')) return false;
    return true;
}

// A libref: 1 to 8 name characters.
bool validLibref(std::string_view ref) { return validName(ref, 8); }
// A member or variable name: 1 to 32 name characters.
bool validMember(std::string_view name) { return validName(name, 32); }

// The name in upper case.
std::string upperName(std::string_view s) { return upperCase(s); }

// The name in lower case (file names).
std::string lowerName(std::string_view s) { return lowerCase(s); }

// The text without blanks, tabs and line ends at either end.
std::string_view trimBlanks(std::string_view s) { return trim(s); }

// The key two names share exactly when sameName holds: trimmed, in upper case.
std::string nameKey(std::string_view s) { return upperCase(trimBlanks(s)); }

// Split and check a data-set name.
bool parseDataSetName(std::string_view text, DataSetName* out, std::string* error) {
    std::string_view t = trimBlanks(text);
    size_t dot = t.find('.');
    std::string_view lib = "WORK", mem = t;
    if (dot != std::string_view::npos) {
        lib = trimBlanks(t.substr(0, dot));
        mem = trimBlanks(t.substr(dot + 1));
    }
    if (dot != std::string_view::npos && !validLibref(lib)) {
        *error = "The libref \"" + std::string(lib) +
                 "\" is not valid: a libref is 1 to 8 letters, digits or underscores, not starting with a digit.";
        return false;
    }
    if (!validMember(mem)) {
        *error = "The data-set name \"" + std::string(t) +
                 "\" is not valid: a member name is 1 to 32 letters, digits or underscores, not starting with a digit.";
        return false;
    }
    out->libref = upperName(lib);
    out->member = upperName(mem);
    return true;
}

// Names equal without regard to case and surrounding blanks.
bool sameName(std::string_view a, std::string_view b) {
    return sameNoCase(trimBlanks(a), trimBlanks(b));
}

}  // namespace zavh::data
