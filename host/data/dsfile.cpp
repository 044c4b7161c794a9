// The binary data-set file: reading with checks, writing through a temporary file.
#include "host/data/dsfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/data/dataset_api.h"
#include "host/data/dsutil.h"
#include "zav/missing.h"

namespace zavh::data {

namespace {

constexpr char kMagic[8] = {'Z', 'A', 'V', 'D', 'S', 'E', 'T', 1};
constexpr uint32_t kVersion = 1;
constexpr uint64_t kPreamble = 64;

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

bool writeAll(int fd, const uint8_t* p, size_t n, uint64_t off) {
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, (off_t)off);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= (size_t)w;
        off += (uint64_t)w;
    }
    return true;
}

}  // namespace

void assignOffsets(StoredLayout* l) {
    int64_t off = 0;
    for (StoredVar& v : l->vars) {
        v.offset = (int32_t)off;
        off += v.length;
    }
    l->reclen = (int32_t)((off + 7) / 8 * 8);
    if (l->reclen == 0) l->reclen = 8;
}

void blankRecord(const StoredLayout& l, uint8_t* rec) {
    std::memset(rec, ' ', (size_t)l.reclen);
    const double m = zavmiss::value('.');
    for (const StoredVar& v : l.vars)
        if (v.type == 1) std::memcpy(rec + v.offset, &m, 8);
}

StoredData::~StoredData() {
    if (map_) munmap(map_, maplen_);
}

std::shared_ptr<StoredData> StoredData::fromMemory(StoredLayout layout, std::vector<uint8_t> records, int64_t nobs) {
    auto d = std::shared_ptr<StoredData>(new StoredData());
    d->layout_ = std::move(layout);
    d->mem_ = std::move(records);
    d->recs_ = d->mem_.data();
    d->nobs_ = nobs;
    return d;
}

std::shared_ptr<StoredData> StoredData::openFile(const std::string& path, const std::string& dsname,
                                                 std::string* error) {
    auto damaged = [&](const std::string& why) {
        *error = "The data set " + dsname + " is damaged: " + why + ".";
        return nullptr;
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "The data set " + dsname + " cannot be opened: " + std::strerror(errno) + ".";
        return nullptr;
    }
    struct stat sb{};
    if (fstat(fd, &sb) != 0) {
        ::close(fd);
        *error = "The data set " + dsname + " cannot be read: " + std::strerror(errno) + ".";
        return nullptr;
    }
    uint64_t size = (uint64_t)sb.st_size;
    if (size < kPreamble) {
        ::close(fd);
        return damaged("the file has " + std::to_string(size) + " bytes, fewer than its header needs");
    }
    void* m = mmap(nullptr, (size_t)size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (m == MAP_FAILED) {
        *error = "The data set " + dsname + " cannot be mapped: " + std::strerror(errno) + ".";
        return nullptr;
    }
    auto d = std::shared_ptr<StoredData>(new StoredData());
    d->map_ = m;
    d->maplen_ = (size_t)size;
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
    uint64_t hash = h.get<uint64_t>();
    if (version != kVersion) return damaged("its version " + std::to_string(version) + " is not known");
    if (pre != kPreamble || dataoff != kPreamble) return damaged("its header is not valid");
    if (reclen == 0 || reclen > (1u << 30)) return damaged("its record length " + std::to_string(reclen) + " is not valid");
    if (nobs > (size - dataoff) / reclen)
        return damaged("the file has " + std::to_string(size) + " bytes, fewer than its " + std::to_string(nobs) +
                       " observations need (it was cut short)");
    uint64_t recend = dataoff + nobs * reclen;
    if (descoff != recend || desclen > size || descoff > size - desclen || descoff + desclen != size)
        return damaged("the file has " + std::to_string(size) + " bytes, which does not match its header (it was cut short or extended)");
    const uint8_t* db = b + descoff;
    if (fnv1a(db, (size_t)desclen) != hash) return damaged("its variable descriptors do not match their checksum");
    Cursor c{db, (size_t)desclen};
    StoredLayout& l = d->layout_;
    l.label = c.text(4, 256);
    l.type = c.text(4, 8);
    l.reclen = (int32_t)reclen;
    if (nvars > desclen / 8) return damaged("its variable count " + std::to_string(nvars) + " is not valid");
    l.vars.reserve(nvars);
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
    if (!c.ok || c.i != c.n) return damaged("its variable descriptors are not complete");
    d->recs_ = b + dataoff;
    d->nobs_ = (int64_t)nobs;
    return d;
}

int makeTempFile(const std::string& dir, const std::string& stem, std::string* path, std::string* error) {
    std::string t = dir + "/." + stem + ".XXXXXX";
    int fd = mkostemp(t.data(), O_CLOEXEC);   // mode 0600
    if (fd < 0) {
        *error = "A temporary file cannot be made in " + dir + ": " + std::strerror(errno) + ".";
        return -1;
    }
    fchmod(fd, 0600);
    *path = t;
    return fd;
}

RecordWriter::~RecordWriter() { discard(); }

bool RecordWriter::open(const std::string& dir, const std::string& stem, std::string* error) {
    fd_ = makeTempFile(dir, stem, &path_, error);
    if (fd_ < 0) return false;
    uint8_t zero[kPreamble] = {};
    if (!writeAll(fd_, zero, sizeof zero, 0)) {
        *error = "The file " + path_ + " cannot be written: " + std::strerror(errno) + ".";
        return false;
    }
    written_ = kPreamble;
    return true;
}

bool RecordWriter::flush(std::string* error) {
    if (buf_.empty()) return true;
    if (!writeAll(fd_, buf_.data(), buf_.size(), written_)) {
        *error = "The file " + path_ + " cannot be written: " + std::strerror(errno) + ".";
        return false;
    }
    written_ += buf_.size();
    buf_.clear();
    return true;
}

bool RecordWriter::append(const uint8_t* rec, std::string* error) {
    buf_.insert(buf_.end(), rec, rec + reclen_);
    ++rows_;
    if (buf_.size() >= (1u << 20)) return flush(error);
    return true;
}

bool RecordWriter::appendMany(const uint8_t* recs, int64_t n, std::string* error) {
    if (!flush(error)) return false;
    size_t bytes = (size_t)n * (size_t)reclen_;
    if (!writeAll(fd_, recs, bytes, written_)) {
        *error = "The file " + path_ + " cannot be written: " + std::strerror(errno) + ".";
        return false;
    }
    written_ += bytes;
    rows_ += n;
    return true;
}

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
                *error = "The file " + path_ + " cannot be read back.";
                return false;
            }
            got += (size_t)k;
        }
        for (int64_t i = 0; i < n; ++i)
            if (!fn(chunk.data() + i * reclen)) return true;
    }
    return true;
}

bool RecordWriter::relayout(const StoredLayout& oldl, const StoredLayout& newl, std::string* error) {
    if (rows_ == 0) {
        reclen_ = newl.reclen;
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
    chunk.reserve(1 << 20);
    ok = ok && forEachRow(oldl.reclen, [&](const uint8_t* rec) {
        blankRecord(newl, out.data());
        for (auto& [nv, ov] : map) {
            int32_t n = std::min(nv->length, ov->length);
            std::memcpy(out.data() + nv->offset, rec + ov->offset, (size_t)n);
        }
        chunk.insert(chunk.end(), out.begin(), out.end());
        if (chunk.size() >= (1u << 20)) {
            if (!writeAll(nfd, chunk.data(), chunk.size(), w)) return ok = false;
            w += chunk.size();
            chunk.clear();
        }
        return true;
    }, error);
    if (ok && !chunk.empty()) {
        ok = writeAll(nfd, chunk.data(), chunk.size(), w);
        w += chunk.size();
    }
    if (!ok) {
        ::close(nfd);
        unlink(npath.c_str());
        if (error->empty()) *error = "The file " + npath + " cannot be written.";
        return false;
    }
    ::close(fd_);
    if (rename(npath.c_str(), path_.c_str()) != 0) {
        *error = "The file " + path_ + " cannot be replaced: " + std::strerror(errno) + ".";
        unlink(npath.c_str());
        fd_ = -1;
        return false;
    }
    fd_ = nfd;
    written_ = w;
    reclen_ = newl.reclen;
    return true;
}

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
    put<uint64_t>(p, fnv1a(d.data(), d.size()));
    if (!writeAll(fd_, d.data(), d.size(), written_) || !writeAll(fd_, p.data(), p.size(), 0) ||
        ftruncate(fd_, (off_t)(written_ + d.size())) != 0 || fsync(fd_) != 0) {
        *error = "The file " + path_ + " cannot be written: " + std::strerror(errno) + ".";
        return false;
    }
    ::close(fd_);
    fd_ = -1;
    return true;
}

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
