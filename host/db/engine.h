// The TERADATA engine: the data sets of a TERADATA library are tables of its database server.
//
// Opening a data set counts the rows of its table and measures its longest texts; the rows are
// read into records when they are first needed (a step that sends its work to the database
// never reads them; the rows read must be those counted), so every host pass (get requests, BY
// groups, WHERE=, block reads) runs on it as on a local data set. A table is found by its name case-blind in the library's schema. Writing a data set replaces the table
// when the data set is committed, in one transaction: the table (lower-case names) holds numbers
// as double precision and texts as varchar(length) (trailing blanks dropped, a blank text NULL);
// a column comment keeps the variable's name as written, its format and label, and the table
// comment the data set's label and type, so that reading the table back gives the data set.
// Special missing values (.A-.Z, ._) are stored as NULL and read back as ".".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/data/dataset.h"

namespace zavh::db {

// The records of a table of a TERADATA library (read when first needed); null with a message.
std::shared_ptr<data::StoredData> readTeradataTable(const data::Library& lib, std::string_view member,
                                                    std::string* error);
// Write an output data set of a TERADATA library into its table (the data set's temporary file
// is removed either way); false with a message.
bool writeTeradataTable(data::Dataset& d, std::string* error);

}  // namespace zavh::db
