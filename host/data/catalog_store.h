// Host catalogs: directories "<library dir>/<catalog>.zcat" of entries "<entry>.<type>" (lower
// case on disk). Entries written by a step go to temporary files (mode 0600) and take their
// places together with the step's other outputs when the step ends cleanly (step_commit.h); a
// failed step leaves the catalog as it was.
//
// An entry file is a 32-byte header and the entry's contents (little-endian):
//     0  magic "ZAVCATEN"          8  u32 version (1)         12 u32 CRC-32C of the contents
//     16 u64 length of the contents                           24 u32 0 (reserved)
//     28 u32 CRC-32C of bytes 0-27
// A reader checks the header, the length against the file's size and the contents against
// their checksum before it hands out a byte; any changed, missing or added byte is an ERROR
// naming the entry. Entries written before entries had a header are refused with a message to
// make the catalog again: their contents cannot be told from a damaged header.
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

// Replace the whole catalog with the entries the running step writes: its other entries are
// removed in the same change (a summary catalog made again has no entry of the earlier one).
bool replaceWholeCatalog(std::string_view libref, std::string_view cat, std::string* error);

// Read a whole entry (tests and tools).
bool readCatalogEntry(std::string_view libref, std::string_view cat, std::string_view entry,
                      std::string_view type, std::vector<uint8_t>* bytes, std::string* error);

// The file image of an entry (header and contents), and the contents of an image; false with
// the reason ("its contents do not match their checksum") when the image is not valid.
std::vector<uint8_t> entryImage(const std::vector<uint8_t>& contents);
bool entryContents(const std::vector<uint8_t>& image, std::vector<uint8_t>* contents, std::string* why);

}  // namespace zavh::data
