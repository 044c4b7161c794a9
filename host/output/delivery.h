// Delivery of finished output: the listing on stdout and, when the option JSONDIR names a
// directory, one JSON file per table (notes then go to the log as well).
//
// BY groups: while a step reads a BY group of its data (the data services say which), the
// first table or note delivered for the group is preceded in the listing by the group's BY line
// ("wool=A tension=L"), and every JSON table carries the group's values in "by".
#pragma once

#include <string>
#include <vector>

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

// One BY variable of the current group: its name, its value (a number or the text) and the
// value as the listing shows it (formatted).
struct ByValue {
    std::string name;
    Value value;
    std::string shown;
};

// A new BY group is current (its values in BY order); an empty list: no group is current.
void setByGroup(std::vector<ByValue> values);

// The BY line of the current group ("wool=A tension=L"), empty outside BY groups.
std::string currentByLine();

// The sequence number of the next JSON file (1 for the first file of a run) and its reset.
int nextTableSequence();
void resetTableSequence();

}  // namespace zavh::out
