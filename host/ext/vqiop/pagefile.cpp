// The page file: its directory, its limits and page size, the unnamed file, page transfers.
#include "host/ext/vqiop/pagefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <numeric>

#include "host/core/fileio.h"
#include "host/core/format.h"
#include "host/data/dsfile.h"
#include "host/data/library.h"

namespace zavx {

namespace {

// Page-size limits besides the block size of the file system (which is the multiple and the
// smallest page).
constexpr int32_t kMaxPage = 64 << 20;      // largest page
constexpr int32_t kMinOptimal = 64 << 10;   // pages smaller than this cost more calls than bytes
constexpr int32_t kMaxOptimal = 1 << 20;    // larger pages gain nothing per call
constexpr int32_t kMinMultiple = 512;
constexpr int32_t kMaxMultiple = 64 << 10;
constexpr size_t kBufferAlign = 4096;

// The code of a failed file operation.
int statusOf(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return VQP_E_NODIR;
        case EACCES:
        case EPERM:
        case EROFS: return VQP_E_NOACCESS;
        case ENOSPC:
        case EDQUOT: return VQP_E_FULL;
        case EFBIG: return VQP_E_TOOBIG;
        case ENOMEM: return VQ_NOMEM;
        default: return VQP_E_IO;
    }
}

int64_t roundUp(int64_t v, int64_t m) { return (v + m - 1) / m * m; }

}  // namespace

// A page file without a directory, limits or file yet.
PageFile::PageFile(const VQPFILEOPS* methods, FaultSwitch& faults) : VQPFILE{}, faults_(faults) {
    ops = methods;
    name = u"";
}

// Its pages go with it.
PageFile::~PageFile() { close(1); }

// Keep text as the object's file name.
void PageFile::setName(const std::string& text) {
    nameText_ = zavh::toUtf16(text);
    name = nameText_.c_str();
    namelen = (int32_t)nameText_.size();
}

// The directory of the file; empty: the host's default.
int PageFile::setPath(const char16_t* path, int len) {
    if (len < 0 || (len > 0 && !path)) return VQ_BADARG;
    std::string d = len > 0 ? zavh::toUtf8(std::u16string_view(path, (size_t)len)) : std::string();
    if (d.find('\0') != std::string::npos) return VQ_BADARG;
    std::lock_guard<std::mutex> g(mu_);
    if (fd_ >= 0) return VQP_E_STATE;   // the file is made in its directory already
    dir_ = d;
    resolved_.clear();
    infoDone_ = false;
    setName(dir_);
    return 0;
}

// vqPInfo.
int PageFile::info() {
    std::lock_guard<std::mutex> g(mu_);
    return infoLocked();
}

// Check the directory and fill the limits.
int PageFile::infoLocked() {
    if (faults_.hit("info")) return VQP_E_NOACCESS;
    std::string dir = dir_;
    if (dir.empty()) {
        zavh::data::Library work;
        std::string e;
        if (!zavh::data::findLibrary("WORK", &work, &e)) return VQP_E_NODIR;
        dir = work.dir;
    }
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return statusOf(errno);
    if (!S_ISDIR(st.st_mode)) return VQP_E_NODIR;
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return statusOf(errno);
    struct statvfs vfs;
    int64_t block = ::statvfs(dir.c_str(), &vfs) == 0 ? (int64_t)vfs.f_bsize : 4096;
    multiple = (int32_t)std::clamp<int64_t>(block, kMinMultiple, kMaxMultiple);
    minpage = multiple;
    maxpage = (int32_t)(kMaxPage / multiple * multiple);
    minopt = (int32_t)roundUp(kMinOptimal, multiple);
    maxopt = (int32_t)std::max<int64_t>(roundUp(kMaxOptimal, multiple), minopt);
    transfer = maxopt;
    resolved_ = dir;
    infoDone_ = true;
    if (fd_ < 0) setName(resolved_);
    return 0;
}

// The page size from a request.
int PageFile::setPageSize(const VQPSIZE* req) {
    if (!req || req->minimum < 1 || req->maximum < req->minimum || req->multiple < 0) return VQ_BADARG;
    std::lock_guard<std::mutex> g(mu_);
    if (open_) return VQP_E_STATE;
    if (!infoDone_)
        if (int s = infoLocked()) return s;
    int64_t step = multiple;
    if (req->multiple > 0) step = std::lcm<int64_t>(step, req->multiple);
    if (step > maxpage) return VQ_BADARG;   // no page size can be a multiple of both
    int64_t size = roundUp(req->minimum, step);
    if (size > maxpage) size = maxpage / step * step;
    if (size < minpage) size = roundUp(minpage, step);
    pagesize = (int32_t)size;
    return size >= req->minimum && size <= req->maximum ? 0 : VQP_W_SIZE;
}

// Make the unnamed file of mode 0600 in the directory.
int PageFile::makeFile() {
    int fd = ::open(resolved_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string path, e;
        fd = zavh::data::makeTempFile(resolved_, "zavpage", &path, &e);
        if (fd >= 0) ::unlink(path.c_str());
    }
    if (fd < 0) return statusOf(errno);
    ::fchmod(fd, 0600);   // whatever the process's umask made of it
    struct stat st;
    ::fstat(fd, &st);
    fd_ = fd;
    setName(resolved_ + "/#" + std::to_string((unsigned long long)st.st_ino) + " (unnamed page file)");
    return 0;
}

// Open for output or input.
int PageFile::open() {
    std::lock_guard<std::mutex> g(mu_);
    if (open_ || pagesize <= 0) return VQP_E_STATE;
    if (disposition == VQP_DISP_OUTPUT ? writeaccess != 1 : disposition == VQP_DISP_INPUT ? readaccess != 1 : true)
        return VQ_BADARG;
    if (!infoDone_)
        if (int s = infoLocked()) return s;
    if (faults_.hit("open")) return VQP_E_NOACCESS;
    if (disposition == VQP_DISP_OUTPUT) {
        if (fd_ < 0)
            if (int s = makeFile()) return s;
        if (fresh == 1 || npages == 0) {
            if (::ftruncate(fd_, 0) != 0) return statusOf(errno);
            npages = 0;
            filesize = 0;
            filePageSize_ = pagesize;
        } else if (filePageSize_ != pagesize) {
            return VQP_E_STATE;   // the kept pages have another size
        }
    } else {
        if (fd_ < 0 || (npages > 0 && filePageSize_ != pagesize)) return VQP_E_STATE;
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    if (bufferSize_ != pagesize) dropBuffers();
    bufferSize_ = pagesize;
    open_ = true;
    openDisp_ = disposition;
    return 0;
}

// A free buffer of the page size, marked lent; null with *status.
PageFile::Buffer* PageFile::lend(int* status) {
    int64_t lent = std::count_if(buffers_.begin(), buffers_.end(), [](const Buffer& b) { return b.lent; });
    if (lent >= std::max(maxpages, 1)) {
        *status = VQP_E_NOBUFFER;
        return nullptr;
    }
    for (Buffer& b : buffers_)
        if (!b.lent) {
            b.lent = true;
            return &b;
        }
    auto* mem = static_cast<uint8_t*>(std::aligned_alloc(kBufferAlign, (size_t)roundUp(bufferSize_, kBufferAlign)));
    if (!mem) {
        *status = VQ_NOMEM;
        return nullptr;
    }
    try {
        buffers_.push_back(Buffer{std::unique_ptr<uint8_t, FreeDeleter>(mem), true});
    } catch (const std::bad_alloc&) {
        *status = VQ_NOMEM;   // mem was freed with the element that could not be kept
        return nullptr;
    }
    return &buffers_.back();
}

// The lent buffer at mem, or null.
PageFile::Buffer* PageFile::findLent(const void* mem) {
    for (Buffer& b : buffers_)
        if (b.lent && b.mem.get() == mem) return &b;
    return nullptr;
}

// Free every buffer, lent or not.
void PageFile::dropBuffers() { buffers_.clear(); }

// Lend a buffer: for input holding the page of the record.
int PageFile::getPage(VQPPAGE* rec) {
    if (!rec) return VQ_BADARG;
    std::lock_guard<std::mutex> g(mu_);
    if (!open_) return VQP_E_STATE;
    if (openDisp_ == VQP_DISP_INPUT && (rec->page < 1 || rec->page > npages)) return VQP_E_NOPAGE;
    int status = 0;
    Buffer* b = lend(&status);
    if (!b) return status;
    if (openDisp_ == VQP_DISP_INPUT) {
        bool ok = !faults_.hit("read") && zavh::preadAll(fd_, b->mem.get(), (size_t)pagesize, (rec->page - 1) * pagesize);
        if (!ok) {
            b->lent = false;
            return VQP_E_IO;
        }
    }
    rec->buffer = b->mem.get();
    rec->size = pagesize;
    return 0;
}

// Take a buffer back unwritten.
int PageFile::releasePage(VQPPAGE* rec) {
    if (!rec) return VQ_BADARG;
    std::lock_guard<std::mutex> g(mu_);
    Buffer* b = findLent(rec->buffer);
    if (!b) return VQ_BADARG;
    b->lent = false;
    rec->buffer = nullptr;
    return 0;
}

// Write the buffer as the record's page and take it back (also when the write fails).
int PageFile::writePage(VQPPAGE* rec) {
    if (!rec) return VQ_BADARG;
    std::lock_guard<std::mutex> g(mu_);
    if (!open_ || openDisp_ != VQP_DISP_OUTPUT) return VQP_E_STATE;
    Buffer* b = findLent(rec->buffer);
    if (!b) return VQ_BADARG;
    b->lent = false;
    rec->buffer = nullptr;
    if (rec->page < 1 || rec->page > INT64_MAX / pagesize) return VQP_E_NOPAGE;
    if (faults_.hit("write")) return VQP_E_FULL;
    if (!zavh::pwriteAll(fd_, b->mem.get(), (size_t)pagesize, (rec->page - 1) * pagesize)) return statusOf(errno);
    npages = std::max(npages, rec->page);
    filesize = npages * pagesize;
    return 0;
}

// Close: keep the pages for a later open, or discard them.
int PageFile::close(int discard) {
    if (discard != 0 && discard != 1) return VQ_BADARG;
    std::lock_guard<std::mutex> g(mu_);
    open_ = false;
    openDisp_ = 0;
    dropBuffers();
    if (discard && fd_ >= 0) {
        ::close(fd_);   // the file had no name: its pages are gone
        fd_ = -1;
        npages = 0;
        filesize = 0;
        filePageSize_ = 0;
        setName(infoDone_ ? resolved_ : dir_);
    }
    return 0;
}

}  // namespace zavx
