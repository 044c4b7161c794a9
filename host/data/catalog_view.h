// Entries of a catalog as tables, for zav contents and zav export.
//
// The summary catalog that PROC TIRN writes is shown as what it holds:
//   QM_CLASS.CLASSES  one row per level of every class variable (its number, formatted value,
//                     observations and frequency sum), one row per class variable for its
//                     missing values, and one row per interval variable (frequency sums of the
//                     values and of the missing values, mean, standard deviation, minimum,
//                     maximum, sum, uncorrected and corrected sums of squares, variance); the
//                     roles (input or target) come from QM_INFO, the level texts from QM_LEVEL.
//   QM_LEVEL.LEVELS   one row per level: its number, raw value, key and formatted text.
//   QM_INFO.INFO      one row per variable: its kind (class or interval) and role.
//   QM_INFO.TARGET    one row per target and variable the target map marks.
// Every entry is checked (its header and checksum) before a byte of it is read, and a layout
// that does not add up is refused with an ERROR naming the entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/data/dsfile.h"
#include "host/output/model.h"

namespace zavh::data {

// A catalog entry named LIB.CATALOG.ENTRY[.TYPE] (upper case; type empty when not given).
struct CatalogEntryName {
    std::string libref, catalog, entry, type;
};

// Split and check a three- or four-level name; false with an error text for anything else.
bool parseCatalogEntryName(const std::string& text, CatalogEntryName* n, std::string* error);

// The table of an entry: its columns and rows as a data set holds them (the CSV export writes
// them), and the parts zav contents shows.
struct CatalogView {
    std::string shown;                   // LIB.CATALOG.ENTRY.TYPE
    std::vector<std::pair<std::string, std::string>> facts;   // header lines (label, value)
    StoredLayout layout;                 // the columns
    std::vector<uint8_t> records;        // the rows, layout.reclen bytes each
    int64_t nrows = 0;
    // What zav contents shows: tables made of some columns and some rows of the view.
    struct Part {
        std::string title;
        std::string path;                // its template (the listing's number formats)
        std::vector<int> columns;        // indexes into layout.vars
        std::vector<int64_t> rows;       // row numbers
    };
    std::vector<Part> parts;
};

// The view of an entry (the type found when the name gives none and the entry has one type).
// False with an ERROR text when the entry is missing, damaged or not of a layout shown here.
bool catalogEntryView(const CatalogEntryName& name, CatalogView* view, std::string* error);

// A part of a view as an output table (for the listing renderer).
out::Table viewPartTable(const CatalogView& v, const CatalogView::Part& p);

}  // namespace zavh::data
