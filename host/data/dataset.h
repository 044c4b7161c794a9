// The host's open data set: the object behind a ZDATASET record.
//
// Input: an image of the stored records (a mapped .zds file or a CSV file read into memory),
// the variables the program sees (after KEEP=, DROP=, RENAME=), the range FIRSTOBS=/OBS=, the
// WHERE= clause, the BY groups and the read cursor.
// Output: the declared columns, the pending row and a writer of the rows to a temporary file,
// which becomes the member when the step ends cleanly.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/data/dataset_api.h"
#include "host/data/dsfile.h"
#include "host/data/formats.h"
#include "host/data/name_table.h"
#include "host/data/library.h"
#include "host/data/where.h"
#include "host/output/delivery.h"

namespace zavh::data {

struct GetRequest;
struct PutRequest;

// A host descriptor with the label text it points at (heap-held, so its address is stable).
struct DescHolder {
    ZVARDESC d{};
    std::string label;
};

// A variable as the program sees it.
struct Column {
    std::string name;        // as the program sees it (RENAME= applied)
    uint8_t type = 1;        // 1 numeric, 2 character
    int32_t length = 8;      // bytes
    int32_t offset = 0;      // offset in the stored record
    std::string label;
    FormatSpec format;       // kind None: no format
    std::string informat;
    int stored = -1;         // input: index of the stored variable
};

class Dataset {
public:
    Dataset();
    ~Dataset();

    ZDATASET rec{};                     // the record modules see (rec.host == this)
    DataSetName name;
    Library lib;
    OpenMode mode = OpenMode::Input;
    uint64_t step = 0;                  // the step that opened it (0: outside steps)
    std::vector<Column> cols;
    // The host descriptor of column i at index i, made at the first request (descriptor): a
    // data set of many variables makes none that nobody asks for. Null until then.
    std::vector<std::unique_ptr<DescHolder>> descs;

    // Input.
    std::shared_ptr<StoredData> data;
    int64_t first = 0, last = 0;        // records [first, last) after FIRSTOBS=/OBS=
    std::unique_ptr<WhereClause> where;
    int64_t pos = 0;                    // next record to look at
    int64_t gbeg = 0, gend = 0;         // the current BY group's records
    std::vector<int> by;                // BY columns (indexes into cols)
    std::vector<bool> bydesc;
    bool notsorted = false;
    int bystate = 0;                    // 0 no group yet, 1 in a group, 2 after the last group
    const uint8_t* prevkey = nullptr;   // first record of the previous group
    int64_t checkedLo = 0, checkedHi = 0;   // records of the block last checked against its checksum
    bool damaged = false;               // a block failed its checksum: reading has stopped
    bool inOrder = false;               // records are read in order (readInOrder): blocks through window
    bool windowed = false;              // window holds the records [checkedLo, checkedHi)
    std::vector<uint8_t> window;        // the last block read from the file, checked

    // Output.
    StoredLayout layout;
    std::unique_ptr<RecordWriter> writer;
    std::vector<uint8_t> row;           // the pending row
    std::vector<uint8_t> blankRow;      // a row of the current layout: missing values and blanks
    std::vector<std::unique_ptr<PutRequest>> puts;
    std::vector<std::unique_ptr<GetRequest>> gets;
    bool failed = false;                // a write failed: the output is discarded
    bool csvFile = false;               // input: read from a CSV file; output: written as one
                                        // whatever the library's engine (PROC SORT in place)
    std::vector<std::shared_ptr<void>> owned;   // objects released with the data set (block reads)
    ZDBIXOE* dbAccess = nullptr;        // TERADATA: the access engine's option block (in owned)
    // findColumn's table of the columns by name, for data sets of many columns: it holds
    // cols[0, colIndexed) and each lookup first adds the columns appended since (the first
    // column of a name is the one found), so that a name it does not hold is absent. The host
    // appends columns, or replaces them as a whole (forgetColumnTable then). Other changes are
    // found at the next lookup where they show: fewer columns, another first or last column of
    // the table, or a column of the name's hash that has another name make the table anew.
    std::mutex descMu;                  // descriptor's making of a descriptor
    mutable NameTable colIndex;
    mutable size_t colIndexed = 0;      // columns held in colIndex
    mutable std::string colIndexEnds[2];   // the names of the first and the last column held
    mutable uint64_t colScans = 0;      // lookups in a data set of many columns that had to scan them
    void forgetColumnTable() const;     // after cols was replaced
    std::vector<std::string> outkeep, outdrop;                       // output KEEP=/DROP=
    std::vector<std::pair<std::string, std::string>> outrename;      // output RENAME=

    // Columns.
    int findColumn(std::string_view n) const;          // 1-based, 0 when absent (the first of the name)
    // The end of a message on a name that is no column: "; did you mean X?" for the closest
    // column, or ".".
    std::string nearColumn(std::string_view n) const;
    void rebuildDescriptors();                         // descs from cols (those made so far)
    void describeColumn(size_t i);                     // descs[i] from cols[i] (made when null)
    // The host descriptor of column i (0-based; null past the columns), made when first asked
    // for. Its address stays while the column does; module threads may ask at once.
    ZVARDESC* descriptor(size_t i);
    const uint8_t* current() const { return (const uint8_t*)rec.curobs; }

    // Reading. Every record is read through recordAt, which checks its block's checksum first.
    // After readInOrder the bytes it gives are valid until recordAt reaches another block.
    const uint8_t* recordAt(int64_t i) {
        if (i < checkedLo || i >= checkedHi) checkBlockOf(i);
        if (windowed && i >= checkedLo && i < checkedHi) return window.data() + (i - checkedLo) * (int64_t)data->layout().reclen;
        return data->record(i);
    }
    // A reader that takes the records in order and keeps no record's bytes past the next read
    // (the DATA step's SET): each block is then read from the file into window and checked there
    // (a .zds file with block checksums; otherwise the image is read as before).
    void readInOrder() { inOrder = data && data->blocksReadable() && by.empty(); }
    void checkBlockOf(int64_t i);                      // check record i's block; a damaged one ends the step
    void damagedBlock(int64_t block);                  // ERROR naming the block, code 1008, reading stops
    bool nextRecord(int64_t* index);                   // next record of the group matching WHERE
    void rewind();                                     // to the start of the current group
    int nextGroup();                                   // xobygrp
    int64_t countObs() const;                          // observations delivered (-1 unknown)
    // A TERADATA table read as input: the select list that reads its columns under the
    // variables' names ("column" AS "name", ..., each quoted), empty when every variable has
    // its column's name (and for any other data set).
    std::string databaseSelectList() const;
    std::vector<out::ByValue> byValues(const uint8_t* r) const;   // the BY values of record r

    // Writing.
    int addColumn(const Column& c, std::string* error);   // 1-based number, 0 on failure
    bool appendColumn(const Column& c);                   // addColumn's quick way for a new column
    // Room for n more columns, so that declaring many one by one moves none (a hint: n is
    // bounded, and more columns may come); the number reserved.
    size_t reserveColumns(int64_t n);
    void layoutChanged();                                 // blankRow and rec.reclen of a new layout
    bool addRow(std::string* error);
    // Take a whole layout and its records at once (an output without columns yet).
    bool importRecords(const StoredLayout& l, const uint8_t* recs, int64_t n, std::string* error);
    // The same in steps: the layout first, then the records in blocks as they come.
    bool importLayout(const StoredLayout& l, std::string* error);
    // threads: those the write may use (0: as the THREADS and CPUCOUNT options allow).
    bool appendImported(const uint8_t* recs, int64_t n, std::string* error, int threads = 0);
    // An output is written once it has a variable or a row; 0 rows with variables is a result
    // (an empty table) and takes the member's place, while an output with neither was never
    // touched by the step and leaves the member as it was.
    bool written() const { return !cols.empty() || (writer && writer->rows() > 0); }
    // Finish the output into its temporary file and stage it to take the member's place with
    // the step's other outputs (at once outside a step).
    bool commit(std::string* error);
    void discard();
};

// The object of a record (null for a record the host did not make).
Dataset* datasetOf(const ZDATASET* ds);

// Register a data set opened during a step, so that the step's end closes it.
void trackDataset(std::unique_ptr<Dataset> d);

// Install the step-end handler that closes (commits or discards) a step's data sets.
void installDatasetLifecycle();

// Log a status as an ERROR and remember it on the data set (ZDS_ERROR).
void reportDataError(Dataset* d, const std::string& text);

}  // namespace zavh::data
