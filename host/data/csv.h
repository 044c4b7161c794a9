// CSV files as data sets: reading (header names, types inferred or declared, missing values,
// quoted fields, line ends, separators, encodings) and writing.
//
// Reading. The file is UTF-8 text (a UTF-8 byte-order mark is skipped); a UTF-16 file, a NUL
// byte or bytes that are not UTF-8 in a name or a character value are refused. Rows end with
// LF, CRLF or CR alone (the first line end of the file decides). Fields are separated by a
// comma, or by the separator given (CsvReadOptions::delimiter); with the comma, a header line
// without commas that holds semicolons, tabs or vertical bars is refused with a message naming
// that separator. The first line names the columns; a name that is not a valid variable name is
// repaired (characters other than letters, digits and underscores become underscores, a leading
// digit gets an underscore in front, at most 32 characters, duplicates numbered) with a note; a
// header text longer than 32767 bytes is refused with its column number.
// A column is numeric when every field of it is a number or a missing value and none is quoted.
// Missing values: the empty field and "." (the ordinary missing value), ".A"-".Z" and "._" (the
// special ones), and the markers other programs write for a missing number, in any case: NA,
// N/A, NaN, NULL, #N/A, <NA>. "inf", "-inf", "Infinity" are numbers. A number beyond the range
// of doubles reads as the nearest double (an infinity, or a zero of its sign) and is counted in
// a note. Other columns are character, as long as their longest field (at least 1), with every
// field kept as written (a marker too). A declared type overrides the inference (a declared
// numeric column with a field that is not a number is an error; declaring a column the header
// does not name is an error too). Fields may be quoted with double quotes ("" inside stands for
// one); quoted fields may hold separators and line ends. A one-column file reads each line as a
// value, an empty line as a missing value (the last one too); in wider files blank lines are
// skipped. A malformed file gives an error naming the file, the line and the column, and nothing
// of it is used.
//
// Writing. A header line of names, then one line per observation ending in "\n". Numbers are
// written in the shortest form that reads back to the same double; missing values as ".", ".A",
// "._"; texts without their trailing blanks, quoted when they hold the separator, a quote, a line
// end, a leading blank, are empty, or would read back as a number or a missing value.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/dsfile.h"

namespace zavh::data {

struct CsvReadOptions {
    std::map<std::string, int> types;   // declared types by column name (upper case): 1 or 2
    int threads = 0;                    // 0: the processors of the machine
    char delimiter = 0;                 // the separator; 0: a comma, other separators detected
    int64_t blockRows = 0;              // records a streamed read hands over at a time; 0: about 16 MB
};

// Why a CSV read failed.
enum class CsvFault {
    None,        // it did not
    Input,       // the file cannot be read, or is not a CSV file the reader takes
    Usage,       // the options do not fit the file (a declared type for a column it lacks)
    Memory,      // out of memory
    Sink,        // the sink of a streamed read refused its records (its error says why)
};

// Where a streamed read delivers: the layout once the types are known, then the records in
// blocks, in the file's order. A false return ends the read with the sink's *error.
// With restart set, the reader may first take every column for numeric and deliver that layout
// and records as it reads, before the rest of the file is seen; at the first row that is not all
// numbers it calls restart, which discards what the sink has received, and delivers the layout
// and the records again from the start, as a sink without restart gets them.
struct CsvSink {
    std::function<bool(const StoredLayout&, std::string*)> layout;
    std::function<bool(const uint8_t* records, int64_t n, std::string*)> records;
    std::function<bool(std::string*)> restart;
};

// Read a CSV file into a layout and its records. notes receives the notes (name repairs,
// numbers out of range). On failure *error says why and *fault (when given) what kind.
bool readCsv(const std::string& path, const CsvReadOptions& opt, StoredLayout* layout,
             RecordBytes* records, int64_t* nobs, std::vector<std::string>* notes,
             std::string* error, CsvFault* fault = nullptr);

// Read a CSV file as readCsv does, handing the records to the sink in blocks instead of holding
// them all: the file is read twice (types first; a file of numbers once, see CsvSink), each
// thread reading a piece at a time into a buffer of its own, so memory stays near two blocks (the
// sink has one while the next is built) whatever the file's size. The sink is called on the calling thread. Nothing reaches the
// sink's records before the whole file has been checked, except that a field that is not UTF-8
// text is found in the second pass, and that a sink with restart gets the records of a file of
// numbers in one pass (see CsvSink): the caller discards what it received on any failure.
bool streamCsv(const std::string& path, const CsvReadOptions& opt, const CsvSink& sink, int64_t* nobs,
               std::vector<std::string>* notes, std::string* error, CsvFault* fault = nullptr);

// The same for bytes in memory; name stands for the file in messages.
bool readCsvBytes(std::string_view bytes, const std::string& name, const CsvReadOptions& opt,
                  StoredLayout* layout, RecordBytes* records, int64_t* nobs,
                  std::vector<std::string>* notes, std::string* error, CsvFault* fault = nullptr);

// A separator as a user writes it: one character other than a quote, a letter, a digit or a line
// end, or "tab" / "\t"; 0 when the text is none of these.
char csvDelimiter(std::string_view text);

// Write rows of a layout as CSV to an open file descriptor: rows(fn) calls fn for each record.
bool writeCsv(int fd, const StoredLayout& layout,
              const std::function<bool(const std::function<bool(const uint8_t*)>&)>& rows,
              std::string* error, char delimiter = ',');

// The CSV text of one numeric value (as writeCsv writes it).
std::string csvNumber(double v);

}  // namespace zavh::data
