// The binary data-set file: reading with checks, writing through a temporary file.
#include "host/data/dsfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include <fstream>
#include <mutex>

#include "host/core/fileio.h"
#include "host/core/memory.h"
#include "host/data/blockread.h"
#include "host/data/crc32c.h"
#include "host/data/dataset_api.h"
#include "host/data/dsutil.h"
#include "host/data/tempmark.h"
#include "zav/missing.h"

namespace zavh::data {

namespace {

constexpr char kMagic[8] = {'Z', 'A', 'V', 'D', 'S', 'E', 'T', 1};
constexpr uint32_t kVersion = 2;       // written; version 1 is still read
constexpr uint64_t kPreamble = 64;
constexpr int64_t kBlockBytes = 65536; // the size a block of records aims at
// Records reach the file in writes that end on multiples of this many bytes (but the last): the
// page cache then keeps them in pieces it can map as huge pages, and a reader of the mapped file
// spends far less on its first touch and its page walks than with pages of 4 KiB.
constexpr uint64_t kWriteUnit = 2u << 20;

// limitDiskSpaceForTests: whether a limit is set, and the bytes that may still be written.
std::atomic<bool> g_limited{false};
std::mutex g_limitMu;
int64_t g_spaceLeft = 0;

// FNV-1a hash of the descriptor block.
uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

template <class T>
void put(std::vector<uint8_t>& b, T v) {
    uint8_t tmp[sizeof(T)];
    std::memcpy(tmp, &v, sizeof(T));
    b.insert(b.end(), tmp, tmp + sizeof(T));
}
// Append a counted text, or copy a text blank-padded into a field.
void putText(std::vector<uint8_t>& b, const std::string& s, int lenbytes) {
    if (lenbytes == 1) put<uint8_t>(b, (uint8_t)s.size());
    else if (lenbytes == 2) put<uint16_t>(b, (uint16_t)s.size());
    else put<uint32_t>(b, (uint32_t)s.size());
    b.insert(b.end(), s.begin(), s.end());
}

// A bounds-checked reader of the descriptor block.
struct Cursor {
    const uint8_t* p;
    size_t n;
    size_t i = 0;
    bool ok = true;
    template <class T>
    T get() {
        T v{};
        if (i + sizeof(T) > n) {
            ok = false;
            return v;
        }
        std::memcpy(&v, p + i, sizeof(T));
        i += sizeof(T);
        return v;
    }
    std::string text(int lenbytes, size_t maxlen) {
        uint64_t len = lenbytes == 1 ? get<uint8_t>() : lenbytes == 2 ? get<uint16_t>() : get<uint32_t>();
        if (!ok || len > maxlen || i + len > n) {
            ok = false;
            return {};
        }
        std::string s((const char*)p + i, (size_t)len);
        i += (size_t)len;
        return s;
    }
};

bool writeAll(int fd, const uint8_t* p, size_t n, uint64_t off) { return writeFully(fd, p, n, off); }

}  // namespace

// Write all bytes at an offset (through the test-only limit); false with errno set.
bool writeFully(int fd, const void* data, size_t n, uint64_t off) {
    if (g_limited.load()) {
        std::lock_guard<std::mutex> g(g_limitMu);
        if (g_spaceLeft < (int64_t)n) {
            errno = ENOSPC;
            return false;
        }
        g_spaceLeft -= (int64_t)n;
    }
    return pwriteAll(fd, data, n, (int64_t)off);
}

// Tests: limit the bytes the host's data files may still grow by (-1: no limit).
void limitDiskSpaceForTests(int64_t bytes) {
    std::lock_guard<std::mutex> g(g_limitMu);
    g_spaceLeft = bytes;
    g_limited.store(bytes >= 0);
}

// 0666 or 0777 less the umask, read from /proc each time (so the mask is never changed, not even
// briefly, while other threads make files).
mode_t finishedMode(bool folder) {
    mode_t mask = 022;
    bool found = false;
    std::ifstream f("/proc/self/status");
    std::string line;
    while (!found && std::getline(f, line))
        if (line.rfind("Umask:", 0) == 0) {
            mask = (mode_t)std::stoul(line.substr(6), nullptr, 8);
            found = true;
        }
    if (!found) {
        static std::mutex mu;
        std::lock_guard<std::mutex> g(mu);
        mask = umask(077);
        umask(mask);
    }
    return (folder ? 0777 : 0666) & ~mask;
}

// Records per block: blocks of about 64 KiB.
int64_t recordsPerBlock(int32_t reclen) { return std::max<int64_t>(1, kBlockBytes / std::max<int32_t>(1, reclen)); }

// Start the checksums over for a record length.
void BlockSums::reset(int32_t reclen) {
    reclen_ = reclen;
    per_ = recordsPerBlock(reclen);
    inCur_ = 0;
    cur_ = 0;
    sums_.clear();
}

// Add whole records to the open block, closing blocks as they fill.
void BlockSums::add(const uint8_t* recs, int64_t n) {
    while (n > 0) {
        int64_t take = std::min(n, per_ - inCur_);
        cur_ = crc32c(cur_, recs, (size_t)(take * reclen_));
        recs += take * reclen_;
        n -= take;
        inCur_ += take;
        if (inCur_ == per_) {
            sums_.push_back(cur_);
            cur_ = 0;
            inCur_ = 0;
        }
    }
}

// The checksums of every block, the open one closed.
std::vector<uint32_t> BlockSums::finish() const {
    std::vector<uint32_t> v = sums_;
    if (inCur_ > 0) v.push_back(cur_);
    return v;
}

// Offsets in declaration order; the record length a multiple of 8.
void assignOffsets(StoredLayout* l) {
    int64_t off = 0;
    for (StoredVar& v : l->vars) {
        v.offset = (int32_t)off;
        off += v.length;
    }
    l->reclen = (int32_t)((off + 7) / 8 * 8);
    if (l->reclen == 0) l->reclen = 8;
}

// A record of missing values and blanks.
void blankRecord(const StoredLayout& l, uint8_t* rec) {
    std::memset(rec, ' ', (size_t)l.reclen);
    const double m = zavmiss::value('.');
    for (const StoredVar& v : l.vars)
        if (v.type == 1) std::memcpy(rec + v.offset, &m, 8);
}

StoredData::~StoredData() {
    if (map_) munmap(map_, maplen_);
    if (fd_ >= 0) ::close(fd_);
}

// An image of records held in memory.
void RecordBytes::allocate(size_t n) {
    constexpr size_t kHuge = (size_t)2 << 20;   // a huge page
    p_.reset();
    n_ = n;
    if (n < kHuge) {
        p_.reset(static_cast<uint8_t*>(std::malloc(n ? n : 1)));
    } else {
        const size_t len = (n + kHuge - 1) / kHuge * kHuge;
        p_.reset(static_cast<uint8_t*>(std::aligned_alloc(kHuge, len)));
        if (p_) madvise(p_.get(), len, MADV_HUGEPAGE);   // advice only: without it the block still works
    }
    if (!p_) throw std::bad_alloc();
}

void RecordBytes::Free::operator()(uint8_t* p) const { std::free(p); }

std::shared_ptr<StoredData> StoredData::fromMemory(StoredLayout layout, RecordBytes records, int64_t nobs) {
    auto d = std::shared_ptr<StoredData>(new StoredData());
    d->layout_ = std::move(layout);
    d->mem_ = std::move(records);
    d->recs_ = d->mem_.data();
    d->nobs_ = nobs;
    return d;
}

// An image whose records are read when first needed.
std::shared_ptr<StoredData> StoredData::deferred(StoredLayout layout, int64_t nobs, Loader load) {
    auto d = std::shared_ptr<StoredData>(new StoredData());
    d->layout_ = std::move(layout);
    d->nobs_ = nobs;
    d->loader_ = std::move(load);
    return d;
}

bool StoredData::loadRecords() const {
    if (!loader_) return true;
    std::call_once(loaded_, [this] {
        RecordBytes r;
        std::string e;
        if (loader_(layout_, nobs_, &r, &e)) {
            mem_ = std::move(r);
            recs_ = mem_.data();
        } else {
            loadError_ = e.empty() ? "The records of " + dsname_ + " cannot be read." : e;
        }
    });
    return loadError_.empty();
}

// Map a data-set file, checking its header against its size first.
std::shared_ptr<StoredData> StoredData::openFile(const std::string& path, const std::string& dsname,
                                                 std::string* error, int* sysErrno) {
    auto damaged = [&](const std::string& why) {
        *error = "The data set " + dsname + " is damaged: " + why + ".";
        return nullptr;
    };
    // A system call that failed: its error is kept for the caller.
    auto failed = [&](const char* what, int err) {
        if (sysErrno) *sysErrno = err;
        *error = "The data set " + dsname + " cannot be " + what + ": " + std::strerror(err) + ".";
        return nullptr;
    };
    if (sysErrno) *sysErrno = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed("opened", errno);
    struct stat sb{};
    if (fstat(fd, &sb) != 0) {
        const int err = errno;
        ::close(fd);
        return failed("read", err);
    }
    uint64_t size = (uint64_t)sb.st_size;
    if (size < kPreamble) {
        ::close(fd);
        return damaged("the file has " + std::to_string(size) + " bytes, fewer than its header needs");
    }
    void* m = mmap(nullptr, (size_t)size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int mapErr = errno;
    if (m == MAP_FAILED) {
        ::close(fd);
        return failed("mapped", mapErr);
    }
    auto d = std::shared_ptr<StoredData>(new StoredData());
    d->map_ = m;
    d->maplen_ = (size_t)size;
    d->fd_ = fd;
    d->dsname_ = dsname;
    const uint8_t* b = (const uint8_t*)m;
    Cursor h{b, (size_t)kPreamble};
    char magic[8];
    std::memcpy(magic, b, 8);
    h.i = 8;
    if (std::memcmp(magic, kMagic, 8) != 0) return damaged("it is not a data-set file of this host");
    uint32_t version = h.get<uint32_t>();
    uint32_t pre = h.get<uint32_t>();
    uint64_t dataoff = h.get<uint64_t>();
    uint64_t nobs = h.get<uint64_t>();
    uint32_t reclen = h.get<uint32_t>();
    uint32_t nvars = h.get<uint32_t>();
    uint64_t descoff = h.get<uint64_t>();
    uint64_t desclen = h.get<uint64_t>();
    if (version == 2) {
        uint32_t desccrc = h.get<uint32_t>();
        uint32_t precrc = h.get<uint32_t>();
        if (crc32c(0, b, 60) != precrc) return damaged("its header does not match its checksum");
        (void)desccrc;
    } else if (version != 1) {
        return damaged("its version " + std::to_string(version) + " is not known");
    }
    d->old_ = version == 1;
    if (pre != kPreamble || dataoff != kPreamble) return damaged("its header is not valid");
    if (reclen == 0 || reclen > (1u << 30)) return damaged("its record length " + std::to_string(reclen) + " is not valid");
    if (nobs > (size - dataoff) / reclen)
        return damaged("the file has " + std::to_string(size) + " bytes, fewer than its " + std::to_string(nobs) +
                       " observations need (it was cut short)");
    uint64_t recend = dataoff + nobs * reclen;
    if (descoff != recend || desclen > size || descoff > size - desclen || descoff + desclen != size)
        return damaged("the file has " + std::to_string(size) + " bytes, which does not match its header (it was cut short or extended)");
    const uint8_t* db = b + descoff;
    bool descOk;
    if (d->old_) {
        uint64_t hash;
        std::memcpy(&hash, b + 56, 8);
        descOk = fnv1a(db, (size_t)desclen) == hash;
    } else {
        uint32_t desccrc;
        std::memcpy(&desccrc, b + 56, 4);
        descOk = crc32c(0, db, (size_t)desclen) == desccrc;
    }
    if (!descOk) return damaged("its variable descriptors do not match their checksum");
    Cursor c{db, (size_t)desclen};
    StoredLayout& l = d->layout_;
    l.label = c.text(4, 256);
    l.type = c.text(4, 8);
    l.reclen = (int32_t)reclen;
    if (nvars > desclen / 8) return damaged("its variable count " + std::to_string(nvars) + " is not valid");
    reserveMapped(l.vars, nvars);
    for (uint32_t k = 0; k < nvars && c.ok; ++k) {
        StoredVar v;
        v.name = c.text(2, 32);
        v.type = c.get<uint8_t>();
        v.length = (int32_t)c.get<uint32_t>();
        v.offset = (int32_t)c.get<uint32_t>();
        v.label = c.text(2, 256);
        v.format = c.text(1, 64);
        v.informat = c.text(1, 64);
        if (!c.ok) break;
        if (!validMember(v.name)) return damaged("variable " + std::to_string(k + 1) + " has a name that is not valid");
        if (v.type != 1 && v.type != 2) return damaged("variable " + v.name + " has an unknown type");
        if ((v.type == 1 && v.length != 8) || v.length < 1 || v.length > 32767 || v.offset < 0 ||
            (uint64_t)v.offset + (uint64_t)v.length > reclen)
            return damaged("variable " + v.name + " lies outside the record");
        l.vars.push_back(std::move(v));
    }
    if (!c.ok) return damaged("its variable descriptors are not complete");
    if (!d->old_) {
        uint32_t per = c.get<uint32_t>();
        uint32_t nb = c.get<uint32_t>();
        uint64_t want = per ? (nobs + per - 1) / per : 0;
        if (!c.ok || per == 0 || nb != want || (uint64_t)nb * 4 != c.n - c.i)
            return damaged("its table of record checksums is not valid");
        d->perBlock_ = per;
        d->sums_.resize(nb);
        for (uint32_t k = 0; k < nb; ++k) d->sums_[k] = c.get<uint32_t>();
        d->state_ = std::make_unique<std::atomic<uint8_t>[]>(nb ? nb : 1);
    }
    if (!c.ok || c.i != c.n) return damaged("its variable descriptors are not complete");
    d->recs_ = b + dataoff;
    d->nobs_ = (int64_t)nobs;
    return d;
}

// Check the blocks of records [first, last) against their checksums, each once.
bool StoredData::checkRecords(int64_t first, int64_t last, int64_t* bad) const {
    if (!loadRecords()) {
        *bad = 0;
        return false;
    }
    if (perBlock_ == 0 || first >= last) return true;
    first = std::max<int64_t>(first, 0);
    last = std::min(last, nobs_);
    const int64_t reclen = layout_.reclen;
    for (int64_t b = first / perBlock_; b * perBlock_ < last; ++b) {
        uint8_t s = state_[(size_t)b].load(std::memory_order_acquire);
        if (s == 0) {
            int64_t lo = b * perBlock_, n = std::min(perBlock_, nobs_ - lo);
            s = crc32c(0, recs_ + lo * reclen, (size_t)(n * reclen)) == sums_[(size_t)b] ? 1 : 2;
            state_[(size_t)b].store(s, std::memory_order_release);
        }
        if (s == 2) {
            *bad = b;
            return false;
        }
    }
    return true;
}

// The pages of a mapped file that hold nothing but records [first, last) given back.
void StoredData::releaseRecords(int64_t first, int64_t last) const {
    if (!map_ || first >= last) return;
    constexpr uintptr_t kPage = 4096;
    const uintptr_t lo = (uintptr_t)record(first), hi = (uintptr_t)record(last);
    const uintptr_t from = (lo + kPage - 1) & ~(kPage - 1), to = hi & ~(kPage - 1);
    if (to > from) madvise((void*)from, to - from, MADV_DONTNEED);   // advice: the pages stay readable
}

// The records of record i's block read from the file and checked in the copy.
StoredData::BlockRead StoredData::readBlock(int64_t i, std::vector<uint8_t>* buf, int64_t* block) const {
    const int64_t b = i / perBlock_;
    *block = b;
    if (state_[(size_t)b].load(std::memory_order_acquire) == 2) return BlockRead::Damaged;
    const int64_t lo = b * perBlock_, n = std::min(perBlock_, nobs_ - lo);
    const size_t bytes = (size_t)(n * layout_.reclen);
    buf->resize(bytes);
    const off_t at = (off_t)(recs_ - (const uint8_t*)map_) + (off_t)lo * layout_.reclen;
    if (!preadAll(fd_, buf->data(), bytes, at)) return BlockRead::Unread;
    const bool good = crc32c(0, buf->data(), bytes) == sums_[(size_t)b];
    state_[(size_t)b].store(good ? 1 : 2, std::memory_order_release);
    return good ? BlockRead::Good : BlockRead::Damaged;
}

// The records of the block that holds record i (all records when there are no blocks).
void StoredData::blockSpan(int64_t i, int64_t* lo, int64_t* hi) const {
    if (perBlock_ == 0) {
        *lo = 0;
        *hi = nobs_;
        return;
    }
    *lo = i / perBlock_ * perBlock_;
    *hi = std::min(nobs_, *lo + perBlock_);
}

// The message for a damaged block.
std::string StoredData::damagedBlockText(int64_t block) const {
    if (!loadError_.empty()) return loadError_;
    int64_t lo = block * perBlock_, hi = std::min(nobs_, lo + perBlock_);
    return "The data set " + dsname_ + " is damaged: block " + std::to_string(block + 1) + " of " +
           std::to_string(sums_.size()) + " (observations " + std::to_string(lo + 1) + " to " + std::to_string(hi) +
           ") does not match its checksum.";
}

// A temporary file of mode 0600 in a directory.
int makeTempFile(const std::string& dir, const std::string& stem, std::string* path, std::string* error) {
    std::string t = dir + "/." + stem + "." + processMark() + ".XXXXXX";
    int fd = mkostemp(t.data(), O_CLOEXEC);   // mode 0600
    if (fd < 0) {
        const int err = errno;
        *error = "A temporary file cannot be made in " + dir + ": " + std::strerror(err) + ".";
        errno = err;   // for the caller
        return -1;
    }
    fchmod(fd, 0600);
    *path = t;
    return fd;
}

RecordWriter::~RecordWriter() { discard(); }

// Create the temporary file with room for the preamble.
bool RecordWriter::open(const std::string& dir, const std::string& stem, std::string* error, int* sysErrno) {
    fd_ = makeTempFile(dir, stem, &path_, error);
    if (fd_ < 0) {
        if (sysErrno) *sysErrno = errno;
        return false;
    }
    uint8_t zero[kPreamble] = {};
    if (!writeAll(fd_, zero, sizeof zero, 0)) {
        const int err = errno;
        if (sysErrno) *sysErrno = err;
        *error = shown() + " cannot be written: " + std::strerror(err) + ".";
        return false;
    }
    written_ = kPreamble;
    sums_.reset(reclen_);
    return true;
}

// Sum the buffered records not summed yet.
void RecordWriter::sumBuffered() {
    if (buf_.size() > summed_) sums_.add(buf_.data() + summed_, (int64_t)((buf_.size() - summed_) / (size_t)reclen_));
    summed_ = buf_.size();
}

// Write the buffered bytes: all of them, or (whole false) those before the last boundary of
// kWriteUnit in the file, the rest kept for the next write.
bool RecordWriter::flush(std::string* error, bool whole) {
    sumBuffered();
    size_t n = buf_.size();
    if (!whole) {
        const uint64_t cut = (written_ + n) / kWriteUnit * kWriteUnit;
        n = cut > written_ ? (size_t)(cut - written_) : 0;
    }
    if (n == 0) return true;
    if (!writeAll(fd_, buf_.data(), n, written_)) {
        *error = shown() + " cannot be written: " + std::strerror(errno) + ".";
        return false;
    }
    written_ += n;
    buf_.erase(buf_.begin(), buf_.begin() + (ptrdiff_t)n);
    summed_ = buf_.size();
    return true;
}

// Append one record (buffered).
bool RecordWriter::append(const uint8_t* rec, std::string* error) {
    buf_.insert(buf_.end(), rec, rec + reclen_);
    ++rows_;
    if (buf_.size() >= 2 * kWriteUnit) return flush(error, false);
    return true;
}

// Append a block of records: the bytes up to the next boundary of kWriteUnit in the file join
// the buffer, the whole units after it are written straight from recs and the rest is buffered.
bool RecordWriter::appendMany(const uint8_t* recs, int64_t n, std::string* error, int threads) {
    const size_t bytes = (size_t)n * (size_t)reclen_;
    sumBuffered();
    sums_.add(recs, n);
    const uint64_t at = written_ + buf_.size();
    const size_t head = (size_t)std::min<uint64_t>(bytes, (kWriteUnit - at % kWriteUnit) % kWriteUnit);
    buf_.insert(buf_.end(), recs, recs + head);
    summed_ = buf_.size();
    if (!flush(error, false)) return false;
    const size_t body = buf_.empty() ? (bytes - head) / kWriteUnit * kWriteUnit : 0;
    // A large body is written in pieces of whole units on several threads (eight at most): the
    // copies into the page cache run side by side.
    int pieces = body < (8u << 20) ? 1 : std::min(8, threads > 0 ? threads : blockThreads());
    size_t per = ((body + (size_t)pieces - 1) / (size_t)pieces + kWriteUnit - 1) / kWriteUnit * kWriteUnit;
    const uint8_t* from = recs + head;
    std::atomic<int> failure{0};   // errno of the first piece that failed
    auto piece = [&](size_t a, size_t b) {
        if (a < b && !writeAll(fd_, from + a, b - a, written_ + a)) {
            int zero = 0;
            failure.compare_exchange_strong(zero, errno ? errno : EIO);
        }
    };
    std::vector<std::thread> th;
    th.reserve((size_t)pieces);
    for (int t = 1; t < pieces; ++t) {
        size_t a = std::min(body, per * (size_t)t), b = std::min(body, a + per);
        try {
            th.emplace_back(piece, a, b);
        } catch (const std::exception&) {
            piece(a, b);   // no thread (or no memory for one) to spare: this one writes the piece
        }
    }
    piece(0, std::min(per, body));
    for (auto& x : th) x.join();
    if (failure.load()) {
        *error = shown() + " cannot be written: " + std::strerror(failure.load()) + ".";
        return false;
    }
    written_ += body;
    buf_.insert(buf_.end(), from + body, recs + bytes);
    summed_ = buf_.size();
    rows_ += n;
    if (buf_.size() >= 2 * kWriteUnit) return flush(error, false);
    return true;
}

// Read the records written so far back, in order.
bool RecordWriter::forEachRow(int32_t reclen, const std::function<bool(const uint8_t*)>& fn, std::string* error) {
    if (!flush(error)) return false;
    std::vector<uint8_t> chunk;
    const int64_t per = std::max<int64_t>(1, (1 << 20) / reclen);
    for (int64_t r = 0; r < rows_; r += per) {
        int64_t n = std::min(per, rows_ - r);
        chunk.resize((size_t)(n * reclen));
        size_t got = 0;
        uint64_t off = kPreamble + (uint64_t)r * (uint64_t)reclen;
        while (got < chunk.size()) {
            ssize_t k = pread(fd_, chunk.data() + got, chunk.size() - got, (off_t)(off + got));
            if (k <= 0) {
                if (k < 0 && errno == EINTR) continue;
                *error = shown() + " cannot be read back: " + std::strerror(k < 0 ? errno : EIO) + ".";
                return false;
            }
            got += (size_t)k;
        }
        for (int64_t i = 0; i < n; ++i)
            if (!fn(chunk.data() + i * reclen)) return true;
    }
    return true;
}

// Rewrite the records written so far in a new layout.
bool RecordWriter::relayout(const StoredLayout& oldl, const StoredLayout& newl, std::string* error) {
    if (rows_ == 0) {
        reclen_ = newl.reclen;
        sums_.reset(reclen_);
        return true;
    }
    // Rewrite into a second temporary file, then put it in place of the first.
    std::string dir = path_.substr(0, path_.rfind('/'));
    std::string npath;
    int nfd = makeTempFile(dir, "relayout", &npath, error);
    if (nfd < 0) return false;
    std::vector<uint8_t> out((size_t)newl.reclen), chunk;
    std::vector<std::pair<const StoredVar*, const StoredVar*>> map;
    for (const StoredVar& nv : newl.vars)
        for (const StoredVar& ov : oldl.vars)
            if (sameName(nv.name, ov.name) && nv.type == ov.type) map.emplace_back(&nv, &ov);
    uint64_t w = kPreamble;
    uint8_t zero[kPreamble] = {};
    bool ok = writeAll(nfd, zero, sizeof zero, 0);
    BlockSums sums;
    sums.reset(newl.reclen);
    chunk.reserve(1 << 20);
    ok = ok && forEachRow(oldl.reclen, [&](const uint8_t* rec) {
        blankRecord(newl, out.data());
        for (auto& [nv, ov] : map) {
            int32_t n = std::min(nv->length, ov->length);
            std::memcpy(out.data() + nv->offset, rec + ov->offset, (size_t)n);
        }
        chunk.insert(chunk.end(), out.begin(), out.end());
        if (chunk.size() >= (1u << 20)) {
            sums.add(chunk.data(), (int64_t)(chunk.size() / out.size()));
            if (!writeAll(nfd, chunk.data(), chunk.size(), w)) return ok = false;
            w += chunk.size();
            chunk.clear();
        }
        return true;
    }, error);
    if (ok && !chunk.empty()) {
        sums.add(chunk.data(), (int64_t)(chunk.size() / out.size()));
        ok = writeAll(nfd, chunk.data(), chunk.size(), w);
        w += chunk.size();
    }
    if (!ok) {
        ::close(nfd);
        unlink(npath.c_str());
        if (error->empty()) *error = shown() + " cannot be written: " + std::strerror(errno) + ".";
        return false;
    }
    ::close(fd_);
    if (rename(npath.c_str(), path_.c_str()) != 0) {
        *error = shown() + " cannot be written: " + std::strerror(errno) + ".";
        unlink(npath.c_str());
        fd_ = -1;
        return false;
    }
    fd_ = nfd;
    written_ = w;
    reclen_ = newl.reclen;
    sums_ = std::move(sums);
    return true;
}

// Write the descriptor block and the preamble, and sync the file.
bool RecordWriter::finish(const StoredLayout& l, std::string* error) {
    if (!flush(error)) return false;
    std::vector<uint8_t> d;
    putText(d, l.label, 4);
    putText(d, l.type, 4);
    for (const StoredVar& v : l.vars) {
        putText(d, v.name, 2);
        put<uint8_t>(d, v.type);
        put<uint32_t>(d, (uint32_t)v.length);
        put<uint32_t>(d, (uint32_t)v.offset);
        putText(d, v.label, 2);
        putText(d, v.format, 1);
        putText(d, v.informat, 1);
    }
    std::vector<uint32_t> sums = sums_.finish();
    put<uint32_t>(d, (uint32_t)sums_.perBlock());
    put<uint32_t>(d, (uint32_t)sums.size());
    for (uint32_t x : sums) put<uint32_t>(d, x);
    std::vector<uint8_t> p;
    p.insert(p.end(), kMagic, kMagic + 8);
    put<uint32_t>(p, kVersion);
    put<uint32_t>(p, (uint32_t)kPreamble);
    put<uint64_t>(p, kPreamble);
    put<uint64_t>(p, (uint64_t)rows_);
    put<uint32_t>(p, (uint32_t)l.reclen);
    put<uint32_t>(p, (uint32_t)l.vars.size());
    put<uint64_t>(p, written_);
    put<uint64_t>(p, d.size());
    put<uint32_t>(p, crc32c(0, d.data(), d.size()));
    put<uint32_t>(p, crc32c(0, p.data(), p.size()));
    if (!writeAll(fd_, d.data(), d.size(), written_) || !writeAll(fd_, p.data(), p.size(), 0) ||
        ftruncate(fd_, (off_t)(written_ + d.size())) != 0 || fsync(fd_) != 0) {
        *error = shown() + " cannot be written: " + std::strerror(errno) + ".";
        return false;
    }
    ::close(fd_);
    fd_ = -1;
    return true;
}

// Close and remove the temporary file.
void RecordWriter::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!path_.empty()) {
        unlink(path_.c_str());
        path_.clear();
    }
}

}  // namespace zavh::data
