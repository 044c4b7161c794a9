// The host's binary data-set file (.zds) and the stored-record image every reader works on.
//
// File layout (little-endian), version 2:
//   preamble, 64 bytes:
//     0  magic "ZAVDSET\x01"       8  u32 version (2)        12 u32 preamble size (64)
//     16 u64 offset of the records 24 u64 observations       32 u32 record length
//     36 u32 variables             40 u64 offset of the descriptor block
//     48 u64 length of the descriptor block
//     56 u32 CRC-32C of the descriptor block                 60 u32 CRC-32C of bytes 0-59
//   records: observations x record length bytes; a numeric value is an 8-byte double (missing
//     values as their NaN patterns), a character value its length in bytes, blank-padded;
//   descriptor block (behind the records, so rows can be appended before the variables are
//     final): u32 length + data-set label, u32 length + TYPE attribute, then per variable
//     u16 name length + name, u8 type, u32 length, u32 offset, u16 label length + label,
//     u8 format length + format text, u8 informat length + informat text; then the block
//     table: u32 records per block, u32 number of blocks, and per block the u32 CRC-32C of its
//     records (blocks of about 64 KiB; the last one may be shorter).
// Every byte of a file is under a checksum (the preamble its own, the descriptor block the
// preamble's, the records the block table's), and the sizes must add up to the file's size:
// any changed, missing or added byte is found. A reader checks the counts and offsets against
// the file's size before it trusts them, the descriptors when it opens the file, and each
// block of records the first time it reads from it (every record read goes through that).
//
// Version 1 (written before the records had checksums) has a u64 FNV-1a hash of the descriptor
// block at 56, no preamble checksum and no block table. It is still read: its header and
// descriptors are checked as before, its records cannot be, and the reader says so with a
// WARNING that asks to re-create the data set. Writing always gives version 2.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
    std::string source;     // the column it is read from in a database (TERADATA tables), else empty
    std::string sourceText; // the select-list expression that reads that column as the value the host
                            //   keeps, when the column is neither of a character type nor a number
                            //   (its type's output function, the server's cast to text, a boolean's
                            //   1 or 0), else empty
};

struct StoredLayout {
    std::vector<StoredVar> vars;
    int32_t reclen = 0;
    std::string label;      // data-set label
    std::string type;       // TYPE attribute (up to 8 characters)
    bool view = false;      // the member is a view of its database server (member type VIEW)
    int32_t unresolvedFormats = 0;   // variables whose stored format this host cannot resolve (kept
                                     // without one)
    std::string sourceSchema;   // the schema of the relation it is read from in a database (TERADATA
                                //   tables, as the server names it), else empty
    std::string sourceTable;    // that relation's name as the server holds it, else empty
};

// A block of record bytes that is not cleared when it is made (its writers fill every byte, on
// several threads, so the pages are first touched where they are filled). A large block (2 MB or
// more) lies on 2 MB boundaries and asks the system for huge pages: its first touches then fault
// once per 2 MB instead of once per 4 KB (most of the time of filling a fresh block otherwise).
class RecordBytes {
public:
    void allocate(size_t n);
    // Keep the first n bytes only (n not above the size): the block is not moved.
    void shrink(size_t n) { n_ = n < n_ ? n : n_; }
    uint8_t* data() { return p_.get(); }
    const uint8_t* data() const { return p_.get(); }
    size_t size() const { return n_; }

private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Free> p_;
    size_t n_ = 0;
};

// Give every variable an offset in declaration order; reclen rounded up to a multiple of 8.
void assignOffsets(StoredLayout* layout);

// A read-only image of the records: a memory-mapped .zds file, or records held in memory
// (a CSV file read as a data set).
class StoredData {
public:
    ~StoredData();
    // Map a .zds file; null with an error text (naming what is damaged) on failure, and in
    // *sysErrno (when given) the error of the system call that failed (0: the file is damaged).
    static std::shared_ptr<StoredData> openFile(const std::string& path, const std::string& dsname,
                                                std::string* error, int* sysErrno = nullptr);
    static std::shared_ptr<StoredData> fromMemory(StoredLayout layout, RecordBytes records, int64_t nobs);
    // Fills the records of a layout and count (a table of a database server); false with a message.
    using Loader = std::function<bool(const StoredLayout&, int64_t nobs, RecordBytes*, std::string*)>;
    // Records read when they are first needed: the layout and count are known, the loader runs at
    // the first checkRecords or loadRecords (once); when it fails, checkRecords fails and
    // damagedBlockText gives the loader's message.
    static std::shared_ptr<StoredData> deferred(StoredLayout layout, int64_t nobs, Loader load);
    // Read deferred records now (once, any thread); false when they cannot be read.
    bool loadRecords() const;
    const StoredLayout& layout() const { return layout_; }
    const uint8_t* records() const { return recs_; }
    int64_t nobs() const { return nobs_; }
    // The bytes of record i, unchecked: readers go through checkRecords first.
    const uint8_t* record(int64_t i) const { return recs_ + i * layout_.reclen; }

    // Checksums of the records. Check the blocks that hold records [first, last) (each block is
    // checked once; any thread may call this); false with the 0-based number of the first
    // damaged block in *bad.
    bool checkRecords(int64_t first, int64_t last, int64_t* bad) const;
    // The whole pages that records [first, last) alone occupy in a mapped file dropped from the
    // process's resident memory (madvise MADV_DONTNEED: the pages are clean and read-only, so a
    // later read maps them again from the file); nothing for records held in memory.
    void releaseRecords(int64_t first, int64_t last) const;
    // The records [*lo, *hi) of the block that holds record i.
    void blockSpan(int64_t i, int64_t* lo, int64_t* hi) const;
    // "The data set LIB.MEM is damaged: block b of n (observations x to y) does not match its checksum."
    std::string damagedBlockText(int64_t block) const;
    // False for a version-1 file, whose records have no checksums.
    bool recordsChecked() const { return !old_; }

    // What readBlock found.
    enum class BlockRead {
        Good,       // the records were read and match their checksum (the block is marked good)
        Damaged,    // they do not match it (the block is marked damaged)
        Unread,     // the file could not be read: the caller reads the mapped image instead
    };
    // The records of the block that holds record i, read from the file into *buf (resized to
    // them) and checked there against the block's checksum; in *block the block's 0-based
    // number. A reader that goes through the records in order works on this copy, which stays
    // in the processor's cache, instead of the mapped image, whose first touch of each page
    // costs several times the copy. Only where blocksReadable(); any thread may call it.
    BlockRead readBlock(int64_t i, std::vector<uint8_t>* buf, int64_t* block) const;
    // A file with a table of block checksums, open for readBlock.
    bool blocksReadable() const { return fd_ >= 0 && perBlock_ > 0; }

private:
    StoredLayout layout_;
    mutable const uint8_t* recs_ = nullptr;
    int64_t nobs_ = 0;
    void* map_ = nullptr;
    size_t maplen_ = 0;
    int fd_ = -1;                                      // the mapped file, kept open for readBlock
    mutable RecordBytes mem_;
    std::string dsname_;                               // LIB.MEMBER, for messages
    bool old_ = false;                                 // a version-1 file
    int64_t perBlock_ = 0;                             // records per block (0: no block table)
    std::vector<uint32_t> sums_;                       // CRC-32C per block
    std::unique_ptr<std::atomic<uint8_t>[]> state_;    // per block: 0 unchecked, 1 good, 2 damaged
    Loader loader_;                                    // deferred records: what reads them
    mutable std::once_flag loaded_;                    // the loader has run
    mutable std::string loadError_;                    // its message when it failed ("" when it did not)
};

// The CRC-32C of each block of records, as rows are written in order.
class BlockSums {
public:
    // Start over for records of reclen bytes.
    void reset(int32_t reclen);
    // Add n whole records.
    void add(const uint8_t* recs, int64_t n);
    int64_t perBlock() const { return per_; }
    // The checksums of all blocks (the last one closed if it is short).
    std::vector<uint32_t> finish() const;

private:
    int32_t reclen_ = 0;
    int64_t per_ = 1;            // records per block
    int64_t inCur_ = 0;          // records in the open block
    uint32_t cur_ = 0;           // CRC-32C of the open block so far
    std::vector<uint32_t> sums_; // closed blocks
};

// Records per block for a record length (blocks of about 64 KiB, at least one record).
int64_t recordsPerBlock(int32_t reclen);

// Writes records to a temporary file (mode 0600, created in dir) and finishes it into a .zds
// file. The layout may grow while rows exist (relayout rewrites the rows written so far).
// Records are buffered and written in whole units of 2 MiB of the file (the last write may be
// shorter), so that a reader that maps the file gets them in huge pages.
class RecordWriter {
public:
    ~RecordWriter();
    // false with an error text and in *sysErrno (when given) the error of the system call.
    bool open(const std::string& dir, const std::string& stem, std::string* error, int* sysErrno = nullptr);
    // How error texts name the output ("The data set WORK.A"; the temporary file when not set).
    void setShown(std::string s) { shown_ = std::move(s); }
    const std::string& path() const { return path_; }
    // Append one record of the current record length.
    bool append(const uint8_t* rec, std::string* error);
    // Append n records at once, on up to `threads` threads (0: as the THREADS and CPUCOUNT
    // options allow).
    bool appendMany(const uint8_t* recs, int64_t n, std::string* error, int threads = 0);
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
    bool flush(std::string* error, bool whole = true);
    void sumBuffered();
    std::string shown() const { return shown_.empty() ? "The file " + path_ : shown_; }
    std::string shown_;
    int fd_ = -1;
    std::string path_;
    std::vector<uint8_t> buf_;     // records not written yet (the first bytes may be a part of one)
    size_t summed_ = 0;            // the bytes at buf_'s front already in sums_
    int64_t rows_ = 0;
    int32_t reclen_ = 0;
    uint64_t written_ = 64;   // bytes in the file (the preamble is reserved)
    BlockSums sums_;          // checksums of the rows written so far
};

// A temporary file of mode 0600 in dir, "<dir>/.<stem>.<process mark>.XXXXXX" (see tempmark.h);
// -1 with an error text.
int makeTempFile(const std::string& dir, const std::string& stem, std::string* path, std::string* error);

// Write n bytes at offset off (all of them, through EINTR and short writes); false with errno set.
bool writeFully(int fd, const void* p, size_t n, uint64_t off);

// Test-only switch of the host's file layer: from now on the data files the host writes may
// grow by at most bytes more bytes; writes beyond fail with ENOSPC as on a full disk. -1 lifts
// the limit (the default).
void limitDiskSpaceForTests(int64_t bytes);

// The mode of a finished file (0666) or folder (0777) less the process's umask.
mode_t finishedMode(bool folder);

// Missing value / blanks for a fresh record of a layout.
void blankRecord(const StoredLayout& l, uint8_t* rec);

}  // namespace zavh::data
