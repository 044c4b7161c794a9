// Host catalogs: directories "<library dir>/<catalog>.zcat" of entries "<entry>.<type>" (lower
// case on disk). Entries written by a step go to temporary files (mode 0600) and take their
// places when the step ends cleanly; a failed step leaves the catalog as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zavh::data {

// The directory of catalog lib.cat (a blank or empty libref: the USER option's library, else
// WORK); false with an error text when a name is not valid or the library is not assigned.
bool catalogDir(std::string_view libref, std::string_view cat, std::string* dir, std::string* error);

// Write an entry of a catalog (made when missing) as part of the running step.
bool writeCatalogEntry(std::string_view libref, std::string_view cat, std::string_view entry,
                       std::string_view type, const std::vector<uint8_t>& bytes, std::string* error);

// Read a whole entry (tests and tools).
bool readCatalogEntry(std::string_view libref, std::string_view cat, std::string_view entry,
                      std::string_view type, std::vector<uint8_t>* bytes, std::string* error);

}  // namespace zavh::data
