/*
 * Turns a target and an optional level into variable names and labels. Names pass through
 * validName and are cut to leave the prefix room, and levelNames then settles clashes between
 * levels. Labels keep the original characters and are only cut to length.
 */
#include "host/ext/zavnnmsr/rules.h"

#include <cctype>

#include "zav/nnmsr.h"

namespace zavnm {

std::string validName(std::string_view text, size_t max) {
    std::string s;
    for (char c : text) {
        if (s.size() >= max) break;
        // The cast matters because isalnum is undefined for negative char values.
        unsigned char u = (unsigned char)c;
        s.push_back(std::isalnum(u) || c == '_' ? c : '_');
    }
    if (s.empty()) s = "_";
    if (std::isdigit((unsigned char)s[0])) {
        s.insert(s.begin(), '_');
        // The inserted underscore can exceed the limit, so the last character goes: "1234" with
        // max 4 becomes "_123".
        if (s.size() > max) s.resize(max);
    }
    return s;
}

std::string_view trimLevel(std::string_view level) {
    size_t b = level.find_first_not_of(' ');
    // An all-blank level comes back empty, which the callers treat as no level.
    if (b == std::string_view::npos) return {};
    size_t e = level.find_last_not_of(' ');
    return level.substr(b, e - b + 1);
}

std::string baseName(std::string_view target, std::string_view level) {
    std::string joined(target);
    std::string_view lev = trimLevel(level);
    if (!lev.empty()) joined += lev;
    // The prefix room is written over by the procedure; the name itself follows it.
    std::string name = validName(joined, ZNM_NAMEMAX - ZNM_PREFIXROOM);
    // The prefix room already keeps a digit from coming first, so validName's extra underscore is
    // dropped: "2x" gives "____2x".
    if (name[0] == '_' && !joined.empty() && std::isdigit((unsigned char)joined[0])) name.erase(0, 1);
    return std::string(ZNM_PREFIXROOM, '_') + name;
}

std::vector<std::string> levelNames(std::string_view target, const std::vector<std::string_view>& levels) {
    std::vector<std::string> out;
    auto taken = [&](const std::string& n) {
        for (const std::string& o : out)
            if (o == n) return true;
        return false;
    };
    for (std::string_view level : levels) {
        std::string name = baseName(target, level);
        for (int k = 2; taken(name); ++k) {
            const std::string digits = std::to_string(k);
            // Each try restarts from the plain base name, so numbers replace one another instead
            // of piling up.
            std::string base = baseName(target, level);
            // The number ends the name, written over its last characters when it is full.
            const size_t room = (size_t)ZNM_NAMEMAX - digits.size();
            // With the limit of 32, suffix 10 cuts a full name to 30 characters first.
            if (base.size() > room) base.resize(room);
            name = base + digits;
        }
        out.push_back(std::move(name));
    }
    return out;
}

std::string baseLabel(std::string_view target, std::string_view level) {
    std::string label(target);
    std::string_view lev = trimLevel(level);
    if (!lev.empty()) label += "=" + std::string(lev);
    if (label.size() > (size_t)ZNM_LABELMAX) label.resize(ZNM_LABELMAX);
    return label;
}

}  // namespace zavnm
