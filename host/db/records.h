// The rows of a server result as the host's records: the one routine that turns what a TERADATA
// table or a pass-through query returns into a data set's layout and records.
//
// Numbers (the server's numeric and boolean types) become doubles, NULL the missing value; every
// other type becomes text of the longest value's length in bytes (at least the column's declared
// length; at most 32767, longer values are cut with a WARNING). A server name that is not a
// host name ("Column Name", "a;b") becomes one (letters, digits and underscores, 32 at most,
// made unique), with the server's name as its label.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/dsfile.h"
#include "host/db/pgbinary.h"
#include "host/db/session.h"

namespace zavh::db {

struct ColumnPlan {
    std::string name;          // the host variable's name
    bool numeric = true;       // double, else text
    int minLength = 1;         // text: at least this many bytes
    std::string label;         // the variable's label
    std::string format;        // its format text ("" none)
    Wire wire = Wire::Text;    // how its values travel in a binary copy (copyRecordsPart)
    std::string output;        // a type made in the database: its output function, qualified (textOf)
};

// A host variable name for a server name, unique (case-blind) among those already used.
std::string hostVariableName(std::string_view serverName, std::vector<std::string>* used);

// The plan of a query's result columns (names made host names, numbers by SQL type).
std::vector<ColumnPlan> planFromColumns(const std::vector<ResultColumn>& columns);

// The layout of records for a plan; longest[k] is the longest value of text column k in bytes
// (numbers and columns past the end of longest need none).
data::StoredLayout recordLayout(const std::vector<ColumnPlan>& plan, const std::vector<size_t>& longest);

// The records of one part of a binary copy, the count of its rows, and per column the values cut
// and the values that are not numbers.
struct CopyPart {
    data::RecordBytes recs;   // room for the limit's rows; the first rows of them filled
    int64_t rows = 0;
    std::vector<int64_t> cut, bad;
};

// Read the rows of a query (native SQL, its columns those of the plan and selected with
// wireSelect), copied from the server in its binary format and decoded as they arrive, into a
// part's records of a layout made by recordLayout (the same records as the rows' text would
// give); more than limit rows end the copy. False with a message (ending a sentence about the
// table).
bool copyRecordsPart(Session& s, const std::string& query, const std::vector<ColumnPlan>& plan,
                     const data::StoredLayout& layout, int64_t limit, CopyPart* part, std::string* error);

// Rows of TERADATA tables read into the host by copyRecordsPart since the process began (what a
// pass that runs in the database saves; tests and traces read it).
int64_t tableRowsRead();

// The parts' records one after another into out (the first part's block, the others' records
// copied behind its own), with the warnings of their cut values and values that are not
// numbers; false with a message when they do not hold n rows.
bool joinCopyParts(std::vector<CopyPart>& parts, const std::vector<ColumnPlan>& plan, const data::StoredLayout& layout,
                   int64_t n, data::RecordBytes* out, std::vector<std::string>* warnings, std::string* error);

// Read every row of the session's current result into records; warnings (cut values, values
// that are not numbers) go to *warnings. False with a message.
bool readRecords(Session& s, const std::vector<ColumnPlan>& plan, std::shared_ptr<data::StoredData>* out,
                 std::vector<std::string>* warnings, std::string* error);

}  // namespace zavh::db
