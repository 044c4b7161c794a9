// Sorting records in bounded memory by sorted runs merged from utility files (see sort_runs.h).
#include "host/data/sort_runs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <queue>

#include "host/data/dsfile.h"
#include "zav/missing.h"

namespace zavh::data {

namespace {

constexpr int kMaxFanIn = 64;                  // runs one merge reads at once
constexpr int64_t kDeliverBytes = 1 << 20;     // a batch handed over from memory

}  // namespace

int compareRecords(const std::vector<SortKey>& keys, const uint8_t* a, const uint8_t* b) {
    for (const SortKey& k : keys) {
        int r;
        if (k.numeric) {
            double x, y;
            std::memcpy(&x, a + k.offset, 8);
            std::memcpy(&y, b + k.offset, 8);
            r = zavmiss::compare(x, y);
        } else {
            r = std::memcmp(a + k.offset, b + k.offset, (size_t)k.length);
            r = r < 0 ? -1 : r > 0 ? 1 : 0;
        }
        if (r) return k.descending ? -r : r;
    }
    return 0;
}

// A utility file: written from the front through a buffer, read anywhere.
struct RecordSorter::UtilFile {
    int fd = -1;
    int64_t size = 0;                 // bytes written (the buffer included)
    std::vector<uint8_t> buf;         // bytes not written yet
    size_t bufCap = 0;
    ~UtilFile() {
        if (fd >= 0) ::close(fd);
    }
    bool flush(std::string* error) {
        if (buf.empty()) return true;
        if (!writeFully(fd, buf.data(), buf.size(), (uint64_t)(size - (int64_t)buf.size()))) {
            *error = std::string("PROC SORT could not write its utility file: ") + std::strerror(errno) + ".";
            return false;
        }
        buf.clear();
        return true;
    }
    bool append(const uint8_t* p, size_t n, std::string* error) {
        buf.insert(buf.end(), p, p + n);
        size += (int64_t)n;
        return buf.size() < bufCap || flush(error);
    }
    bool read(int64_t off, uint8_t* p, size_t n, std::string* error) const {
        while (n > 0) {
            ssize_t r = ::pread(fd, p, n, (off_t)off);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                *error = std::string("PROC SORT could not read its utility file: ") +
                         (r < 0 ? std::strerror(errno) : "the file is shorter than what was written") + ".";
                return false;
            }
            p += r;
            off += r;
            n -= (size_t)r;
        }
        return true;
    }
};

RecordSorter::RecordSorter(int32_t reclen, std::vector<SortKey> keys, int64_t memory, std::string utilDir)
    : reclen_(std::max(reclen, 1)), keys_(std::move(keys)), memory_(std::max<int64_t>(memory, 1)),
      dir_(std::move(utilDir)) {
    // A load takes the records and one 4-byte index each.
    capacity_ = std::clamp<int64_t>(memory_ / (reclen_ + 4), 1, INT32_MAX);
}

RecordSorter::~RecordSorter() = default;

bool RecordSorter::openUtil(std::unique_ptr<UtilFile>* f, std::string* error) {
    auto u = std::make_unique<UtilFile>();
    std::string path;
    u->fd = makeTempFile(dir_, "zavsort", &path, error);
    if (u->fd < 0) {
        *error = "PROC SORT could not make its utility file: " + *error;
        return false;
    }
    ::unlink(path.c_str());
    u->bufCap = (size_t)std::clamp<int64_t>(memory_ / 4, reclen_, 4 << 20);
    *f = std::move(u);
    return true;
}

bool RecordSorter::add(const uint8_t* rec, std::string* error) {
    if (inLoad_ == capacity_ && !spill(error)) return false;
    if (load_.size() < (size_t)(inLoad_ + 1) * (size_t)reclen_)
        load_.resize((size_t)std::min<int64_t>(std::max<int64_t>(inLoad_ * 2, 64), capacity_) * (size_t)reclen_);
    std::memcpy(load_.data() + (size_t)inLoad_ * (size_t)reclen_, rec, (size_t)reclen_);
    ++inLoad_;
    ++nrecords_;
    return true;
}

// The order of the records of the load (stable).
void RecordSorter::sortLoad(std::vector<uint32_t>* order) const {
    order->resize((size_t)inLoad_);
    std::iota(order->begin(), order->end(), 0u);
    const uint8_t* base = load_.data();
    const size_t w = (size_t)reclen_;
    std::stable_sort(order->begin(), order->end(), [&](uint32_t a, uint32_t b) {
        return compareRecords(keys_, base + a * w, base + b * w) < 0;
    });
}

// Write the load as one sorted run.
bool RecordSorter::spill(std::string* error) {
    if (inLoad_ == 0) return true;
    if (!file_ && !openUtil(&file_, error)) return false;
    std::vector<uint32_t> order;
    sortLoad(&order);
    Run r{file_->size, inLoad_};
    for (uint32_t i : order)
        if (!file_->append(load_.data() + (size_t)i * (size_t)reclen_, (size_t)reclen_, error)) return false;
    runs_.push_back(r);
    ++runsWritten_;
    inLoad_ = 0;
    return true;
}

bool RecordSorter::finish(const Deliver& deliver, std::string* error) {
    if (runs_.empty()) {
        // Everything fits the memory: no utility file.
        std::vector<uint32_t> order;
        sortLoad(&order);
        const int64_t per = std::max<int64_t>(1, kDeliverBytes / reclen_);
        std::vector<uint8_t> batch((size_t)std::min<int64_t>(per, std::max<int64_t>(inLoad_, 1)) * (size_t)reclen_);
        int64_t n = 0;
        for (uint32_t i : order) {
            std::memcpy(batch.data() + (size_t)n * (size_t)reclen_, load_.data() + (size_t)i * (size_t)reclen_,
                        (size_t)reclen_);
            if (++n == per) {
                if (!deliver(batch.data(), n, error)) return false;
                n = 0;
            }
        }
        load_.clear();
        load_.shrink_to_fit();
        return n == 0 || deliver(batch.data(), n, error);
    }
    if (!spill(error)) return false;
    load_.clear();
    load_.shrink_to_fit();
    if (!file_->flush(error)) return false;
    return merge(*file_, runs_, deliver, error);
}

// Merge the runs of a file: in passes of at most F runs into new files while there are more
// than F, then into the deliverer.
bool RecordSorter::merge(UtilFile& first, const std::vector<Run>& firstRuns, const Deliver& deliver,
                         std::string* error) {
    const int64_t perReader = std::max<int64_t>(reclen_ * 8, 4096);
    const int fanIn = (int)std::clamp<int64_t>(memory_ / perReader, 2, kMaxFanIn);
    // Records per read buffer and per output batch: the memory shared by F readers and a batch.
    const int64_t bufRecs = std::max<int64_t>(1, memory_ / (fanIn + 1) / reclen_);
    const size_t w = (size_t)reclen_;

    // One merge of runs [b, e) of a file into out.
    auto mergeGroup = [&](const UtilFile& from, const std::vector<Run>& runs, size_t b, size_t e,
                          const Deliver& out) -> bool {
        struct Reader {
            int64_t next;            // next record of the run to read into the buffer
            int64_t end;             // one past its last record
            std::vector<uint8_t> buf;
            int64_t have = 0, at = 0;
        };
        std::vector<Reader> rd(e - b);
        auto refill = [&](size_t k) -> bool {
            Reader& r = rd[k];
            const Run& run = runs[b + k];
            r.have = std::min<int64_t>(bufRecs, r.end - r.next);
            r.at = 0;
            if (r.have == 0) return true;
            if (r.buf.size() < (size_t)r.have * w) r.buf.resize((size_t)bufRecs * w);
            if (!from.read(run.offset + r.next * reclen_, r.buf.data(), (size_t)r.have * w, error)) return false;
            r.next += r.have;
            return true;
        };
        for (size_t k = 0; k < rd.size(); ++k) {
            rd[k].next = 0;
            rd[k].end = runs[b + k].count;
            if (!refill(k)) return false;
        }
        auto cur = [&](size_t k) { return rd[k].buf.data() + (size_t)rd[k].at * w; };
        // The smallest record first; equal records from the earlier run first (stability).
        auto later = [&](size_t x, size_t y) {
            int c = compareRecords(keys_, cur(x), cur(y));
            return c > 0 || (c == 0 && x > y);
        };
        std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heap(later);
        for (size_t k = 0; k < rd.size(); ++k)
            if (rd[k].have > 0) heap.push(k);
        std::vector<uint8_t> batch((size_t)bufRecs * w);
        int64_t n = 0;
        while (!heap.empty()) {
            size_t k = heap.top();
            heap.pop();
            std::memcpy(batch.data() + (size_t)n * w, cur(k), w);
            if (++n == bufRecs) {
                if (!out(batch.data(), n, error)) return false;
                n = 0;
            }
            if (++rd[k].at == rd[k].have && !refill(k)) return false;
            if (rd[k].at < rd[k].have) heap.push(k);
        }
        return n == 0 || out(batch.data(), n, error);
    };

    const UtilFile* from = &first;
    std::vector<Run> runs = firstRuns;
    std::unique_ptr<UtilFile> held[2];
    int side = 0;
    while ((int)runs.size() > fanIn) {
        std::unique_ptr<UtilFile>& to = held[side];
        if (!openUtil(&to, error)) return false;
        std::vector<Run> next;
        for (size_t b = 0; b < runs.size(); b += (size_t)fanIn) {
            size_t e = std::min(runs.size(), b + (size_t)fanIn);
            Run r{to->size, 0};
            for (size_t k = b; k < e; ++k) r.count += runs[k].count;
            UtilFile* sink = to.get();
            if (!mergeGroup(*from, runs, b, e, [&](const uint8_t* recs, int64_t m, std::string* err) {
                    return sink->append(recs, (size_t)m * w, err);
                }))
                return false;
            next.push_back(r);
        }
        if (!to->flush(error)) return false;
        ++passes_;
        from = to.get();
        runs = std::move(next);
        side = 1 - side;
        held[side].reset();   // the file this pass read is read no more
        file_.reset();        // nor the file of the first runs
    }
    ++passes_;
    return mergeGroup(*from, runs, 0, runs.size(), deliver);
}

}  // namespace zavh::data
