// Small helpers shared by the data services of the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zavh::data {

bool validName(std::string_view s, size_t maxlen);       // [A-Za-z_][A-Za-z0-9_]{0,maxlen-1}
std::string upperName(std::string_view s);
std::string lowerName(std::string_view s);
std::string_view trimBlanks(std::string_view s);          // blanks, tabs, line ends at both ends
bool sameName(std::string_view a, std::string_view b);    // case-blind, surrounding blanks ignored
std::string nameKey(std::string_view s);                  // equal for two names exactly when sameName holds
int64_t availableMemoryBytes();                           // the system's available memory (1 GiB when unknown)

}  // namespace zavh::data
