// The listing form of tables and notes: plain text for stdout.
//
// A data or matrix table: its title, header spans, column headers (wrapped at blanks to the
// column width; numbers right-aligned, texts left-aligned), a rule, the rows and a blank line.
// A control column is not shown: '1' puts a blank line before its row (a new group), '-' a
// rule (a summary row). A table wider than the line size is shown in panels that repeat its
// leading character columns. A factoid table is shown as "label  value" lines.
#pragma once

#include <functional>
#include <string>

#include "host/output/model.h"
#include "host/output/templates.h"

namespace zavh::out {

struct ListingOptions {
    int lineSize = 132;     // characters per line
    char missing = '.';     // how an ordinary missing value shows
};

std::string renderTable(const Table& t, const ListingOptions& o);
// The same text handed to put in parts as it is made (a panel at a time), so that a table of
// millions of cells is never held whole as text.
void renderTable(const Table& t, const ListingOptions& o, const std::function<void(const std::string&)>& put);
std::string renderNote(const Note& n, const ListingOptions& o);

// The options of the running session (LINESIZE and MISSING).
ListingOptions sessionListingOptions();

}  // namespace zavh::out
