// Checked names: librefs, members and catalog entries become paths only after these checks.
#include <cctype>

#include "host/data/dataset_api.h"
#include "host/data/dsutil.h"

namespace zavh::data {

bool validName(std::string_view s, size_t maxlen) {
    if (s.empty() || s.size() > maxlen) return false;
    if (!(std::isalpha((unsigned char)s[0]) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum((unsigned char)c) || c == '_')) return false;
    return true;
}

bool validLibref(std::string_view ref) { return validName(ref, 8); }
bool validMember(std::string_view name) { return validName(name, 32); }

std::string upperName(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = (char)std::toupper((unsigned char)c);
    return u;
}

std::string lowerName(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = (char)std::tolower((unsigned char)c);
    return u;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && std::isspace((unsigned char)s.front())) s.remove_prefix(1);
    while (!s.empty() && std::isspace((unsigned char)s.back())) s.remove_suffix(1);
    return s;
}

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

bool sameName(std::string_view a, std::string_view b) {
    a = trimBlanks(a);
    b = trimBlanks(b);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper((unsigned char)a[i]) != std::toupper((unsigned char)b[i])) return false;
    return true;
}

}  // namespace zavh::data
