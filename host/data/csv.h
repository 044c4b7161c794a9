// CSV files as data sets: reading (header names, types inferred or declared, missing values,
// quoted fields, CRLF, a UTF-8 byte-order mark) and writing.
//
// Reading. The first line names the columns; a name that is not a valid variable name is
// repaired (characters other than letters, digits and underscores become underscores, a leading
// digit gets an underscore in front, at most 32 characters, duplicates numbered) with a note.
// A column is numeric when every field of it is a number or a missing value and none is quoted:
// an empty field and "." are the ordinary missing value, ".A"-".Z" and "._" the special ones.
// Other columns are character, as long as their longest field (at least 1). A declared type
// overrides the inference (a declared numeric column with a field that is not a number is an
// error). Fields may be quoted with double quotes ("" inside stands for one); quoted fields may
// hold commas and line ends. A malformed file gives an error naming the file, the line and the
// column, and nothing of it is used.
//
// Writing. A header line of names, then one line per observation ending in "\n". Numbers are
// written in the shortest form that reads back to the same double; missing values as ".", ".A",
// "._"; texts without their trailing blanks, quoted when they hold a comma, a quote, a line end,
// a leading blank, are empty, or would read back as a number or a missing value.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/data/dsfile.h"

namespace zavh::data {

struct CsvReadOptions {
    std::map<std::string, int> types;   // declared types by column name (upper case): 1 or 2
    int threads = 0;                    // 0: the processors of the machine
};

// Read a CSV file into a layout and its records. notes receives the notes (name repairs).
bool readCsv(const std::string& path, const CsvReadOptions& opt, StoredLayout* layout,
             std::vector<uint8_t>* records, int64_t* nobs, std::vector<std::string>* notes,
             std::string* error);

// Write rows of a layout as CSV to an open file descriptor: rows(fn) calls fn for each record.
bool writeCsv(int fd, const StoredLayout& layout,
              const std::function<bool(const std::function<bool(const uint8_t*)>&)>& rows,
              std::string* error);

// The CSV text of one numeric value (as writeCsv writes it).
std::string csvNumber(double v);

}  // namespace zavh::data
