// Sorting fixed-length records by a key in bounded memory: the records are gathered up to the
// memory given, each full load is sorted and written as a sorted run to a utility file, and the
// runs are merged (in several passes when there are more runs than one merge reads at once).
// Records that fit the memory are sorted there without a utility file.
//
// The sort is stable: records with equal keys come out in the order they were added (a run
// holds later records than the runs before it, and the merge takes equal keys from the earlier
// run first).
//
// The utility files are temporary files of mode 0600 in the directory given, unlinked as soon as
// they are open, so nothing of them is left behind whatever happens to the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zavh::data {

// One part of the key: a value of the record.
struct SortKey {
    int32_t offset = 0;       // its offset in the record
    int32_t length = 8;       // its length in bytes (8 for a number)
    bool numeric = true;      // a double (missing values below every number, ordered by kind)
                              // or a text compared byte by byte
    bool descending = false;  // largest first
};

// The order of two records by the keys: -1, 0 or 1.
int compareRecords(const std::vector<SortKey>& keys, const uint8_t* a, const uint8_t* b);

class RecordSorter {
public:
    // Records of reclen bytes; at most memory bytes of them held at once (at least one record);
    // utility files in utilDir.
    RecordSorter(int32_t reclen, std::vector<SortKey> keys, int64_t memory, std::string utilDir);
    ~RecordSorter();
    RecordSorter(const RecordSorter&) = delete;
    RecordSorter& operator=(const RecordSorter&) = delete;

    // Add a record. False with an error text when a run could not be written.
    bool add(const uint8_t* rec, std::string* error);

    // Hand the records over in their sorted order, in batches of consecutive records (n records
    // of reclen bytes at recs); deliver returns false to stop (its error text set). False with
    // an error text when a utility file could not be written or read.
    using Deliver = std::function<bool(const uint8_t* recs, int64_t n, std::string* error)>;
    bool finish(const Deliver& deliver, std::string* error);

    int64_t records() const { return nrecords_; }
    int64_t runs() const { return runsWritten_; }          // sorted runs written (0: in memory)
    int mergePasses() const { return passes_; }            // merge passes over utility files

private:
    struct Run {
        int64_t offset;      // first byte in its file
        int64_t count;       // records
    };
    struct UtilFile;
    bool spill(std::string* error);
    void sortLoad(std::vector<uint32_t>* order) const;
    bool merge(UtilFile& from, const std::vector<Run>& runs, const Deliver& deliver, std::string* error);
    bool openUtil(std::unique_ptr<UtilFile>* f, std::string* error);

    int32_t reclen_;
    std::vector<SortKey> keys_;
    int64_t memory_;
    std::string dir_;
    int64_t capacity_;                   // records of one load
    std::vector<uint8_t> load_;          // the records gathered and not yet in a run
    int64_t inLoad_ = 0;
    int64_t nrecords_ = 0;
    int64_t runsWritten_ = 0;
    int passes_ = 0;
    std::unique_ptr<UtilFile> file_;     // the runs of the first pass
    std::vector<Run> runs_;
};

}  // namespace zavh::data
