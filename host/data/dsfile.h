// The host's binary data-set file (.zds) and the stored-record image every reader works on.
//
// File layout (little-endian):
//   preamble, 64 bytes:
//     0  magic "ZAVDSET\x01"       8  u32 version (1)        12 u32 preamble size (64)
//     16 u64 offset of the records 24 u64 observations       32 u32 record length
//     36 u32 variables             40 u64 offset of the descriptor block
//     48 u64 length of the descriptor block                  56 u64 FNV-1a hash of that block
//   records: observations x record length bytes; a numeric value is an 8-byte double (missing
//     values as their NaN patterns), a character value its length in bytes, blank-padded;
//   descriptor block (behind the records, so rows can be appended before the variables are
//     final): u32 length + data-set label, u32 length + TYPE attribute, then per variable
//     u16 name length + name, u8 type, u32 length, u32 offset, u16 label length + label,
//     u8 format length + format text, u8 informat length + informat text.
// A reader checks every count and offset against the file's size before it trusts it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zavh::data {

struct StoredVar {
    std::string name;       // as stored (case kept)
    uint8_t type = 1;       // 1 numeric, 2 character
    int32_t length = 8;     // bytes
    int32_t offset = 0;     // in the record
    std::string label;
    std::string format;     // format text ("COMMA12.2"), empty when none
    std::string informat;   // informat text, empty when none
};

struct StoredLayout {
    std::vector<StoredVar> vars;
    int32_t reclen = 0;
    std::string label;      // data-set label
    std::string type;       // TYPE attribute (up to 8 characters)
};

// Give every variable an offset in declaration order; reclen rounded up to a multiple of 8.
void assignOffsets(StoredLayout* layout);

// A read-only image of the records: a memory-mapped .zds file, or records held in memory
// (a CSV file read as a data set).
class StoredData {
public:
    ~StoredData();
    // Map a .zds file; null with an error text (naming what is damaged) on failure.
    static std::shared_ptr<StoredData> openFile(const std::string& path, const std::string& dsname,
                                                std::string* error);
    static std::shared_ptr<StoredData> fromMemory(StoredLayout layout, std::vector<uint8_t> records,
                                                  int64_t nobs);
    const StoredLayout& layout() const { return layout_; }
    const uint8_t* records() const { return recs_; }
    int64_t nobs() const { return nobs_; }
    const uint8_t* record(int64_t i) const { return recs_ + i * layout_.reclen; }

private:
    StoredLayout layout_;
    const uint8_t* recs_ = nullptr;
    int64_t nobs_ = 0;
    void* map_ = nullptr;
    size_t maplen_ = 0;
    std::vector<uint8_t> mem_;
};

// Writes records to a temporary file (mode 0600, created in dir) and finishes it into a .zds
// file. The layout may grow while rows exist (relayout rewrites the rows written so far).
class RecordWriter {
public:
    ~RecordWriter();
    bool open(const std::string& dir, const std::string& stem, std::string* error);
    const std::string& path() const { return path_; }
    // Append one record of the current record length.
    bool append(const uint8_t* rec, std::string* error);
    // Append n records at once.
    bool appendMany(const uint8_t* recs, int64_t n, std::string* error);
    // Change the layout: every row written so far is rewritten, its old variables kept by name
    // and new ones missing (numbers) or blank (text).
    bool relayout(const StoredLayout& oldl, const StoredLayout& newl, std::string* error);
    // Write the descriptor block and the preamble; the file is complete afterwards.
    bool finish(const StoredLayout& layout, std::string* error);
    // Remove the temporary file (when it was not finished and renamed).
    void discard();
    // The finished file was renamed into place: nothing is left to remove.
    void forget() { path_.clear(); }
    int64_t rows() const { return rows_; }
    // Read the rows back (for the CSV engine and relayout): calls fn per record.
    bool forEachRow(int32_t reclen, const std::function<bool(const uint8_t*)>& fn, std::string* error);

private:
    bool flush(std::string* error);
    int fd_ = -1;
    std::string path_;
    std::vector<uint8_t> buf_;
    int64_t rows_ = 0;
    int32_t reclen_ = 0;
    uint64_t written_ = 64;   // bytes in the file (the preamble is reserved)
};

// A temporary file of mode 0600 in dir ("<dir>/.<stem>.XXXXXX"); -1 with an error text.
int makeTempFile(const std::string& dir, const std::string& stem, std::string* path, std::string* error);

// Missing value / blanks for a fresh record of a layout.
void blankRecord(const StoredLayout& l, uint8_t* rec);

}  // namespace zavh::data
