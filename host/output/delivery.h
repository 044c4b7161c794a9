// Delivery of finished output: the listing on stdout and, when the option JSONDIR names a
// directory, one JSON file per table (notes then go to the log as well).
#pragma once

#include <string>

#include "host/output/model.h"

namespace zavh::out {

// Write a table: the lead text (headings not yet shown), the table's listing, and its JSON file.
// 0, or ZST_OUTWRITE when the JSON file could not be written (the listing is written anyway
// and the log says which file failed).
int deliverTable(const Table& t, const std::string& lead = std::string());

// Write a note to the listing after the lead text; with JSONDIR also as a log line.
void deliverNote(const Note& n, const std::string& lead = std::string());

// Write text to the listing as it stands.
void deliverText(const std::string& text);

// The sequence number of the next JSON file (1 for the first file of a run) and its reset.
int nextTableSequence();
void resetTableSequence();

}  // namespace zavh::out
