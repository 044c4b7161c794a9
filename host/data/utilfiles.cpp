// Record stores (xrs*) and utility files of blocks (xcb*): temporary files of mode 0600, unlinked
// as soon as they are open (so nothing is left behind even by a crash) and closed when the step
// ends. And the default directory of page files (xpinfo).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/core/fileio.h"
#include "host/core/format.h"
#include "host/data/data_init.h"
#include "host/data/dsfile.h"
#include "host/data/dsutil.h"
#include "host/data/library.h"
#include "host/data/step_resources.h"
#include "zav/vqiop.h"

namespace zavh::data {

void fillCatalogRoutines(ZRTCAT* t);

namespace {

// Buffer limits of utility files, in bytes.
constexpr int64_t kMinSup = 512;
constexpr int64_t kMaxSup = 256ll << 20;
constexpr int64_t kMinOpt = 16384;
constexpr int64_t kMaxOpt = 1ll << 20;
constexpr int64_t kSuperOpt = 131072;

// An unlinked temporary file in the WORK directory.
int openScratch(const char* stem) {
    Library w;
    std::string e, path;
    if (!findLibrary("WORK", &w, &e)) return -1;
    int fd = makeTempFile(w.dir, stem, &path, &e);
    if (fd >= 0) unlink(path.c_str());
    return fd;
}

struct Scratch {
    int fd = -1;
    ~Scratch() {
        if (fd >= 0) ::close(fd);
    }
};

// ---- record stores ------------------------------------------------------------------------------

struct RecStore : Scratch {
    int64_t pos = 0;
    int64_t size = 0;
};

// xrsopen: a record store of type UTILITY.
int h_rsopen(const ZRSDESC* d, void** out) {
    if (out) *out = nullptr;
    if (!d || !out) return ZST_BADARG;
    std::string type(trimBlanks(std::string_view(d->type, 8)));
    if (upperName(type) != "UTILITY") return ZST_BADARG;
    auto s = std::make_shared<RecStore>();
    s->fd = openScratch("zavstore");
    if (s->fd < 0) return ZST_UTILIO;
    *out = s.get();
    ownForStep(s);
    return 0;
}

// xrsseek: move to a position (ZRS_END: the end).
int h_rsseek(void* st, int64_t pos) {
    RecStore* s = static_cast<RecStore*>(st);
    if (!s) return ZST_BADARG;
    if (pos == ZRS_END) s->pos = s->size;
    else if (pos >= 0) s->pos = pos;
    else return ZST_BADARG;
    return 0;
}

// xrsread: read from the current position; the bytes read.
int64_t h_rsread(void* st, void* buf, int64_t n) {
    RecStore* s = static_cast<RecStore*>(st);
    if (!s || (!buf && n > 0) || n < 0) return ZST_BADARG;
    int64_t k = std::min(n, s->size - s->pos);
    if (k <= 0) return 0;
    if (!preadAll(s->fd, buf, (size_t)k, s->pos)) return ZST_UTILIO;
    s->pos += k;
    return k;
}

// xrswrite: write at the current position.
int h_rswrite(void* st, const void* data, int64_t n) {
    RecStore* s = static_cast<RecStore*>(st);
    if (!s || (!data && n > 0) || n < 0) return ZST_BADARG;
    if (!pwriteAll(s->fd, data, (size_t)n, s->pos)) return ZST_UTILIO;
    s->pos += n;
    if (s->pos > s->size) s->size = s->pos;
    return 0;
}

// xrstell: the current position.
int h_rstell(void* st, int64_t* pos) {
    RecStore* s = static_cast<RecStore*>(st);
    if (!s || !pos) return ZST_BADARG;
    *pos = s->pos;
    return 0;
}

// xrsclose: release a record store.
int h_rsclose(void* st) {
    if (st) releaseNow(st);
    return 0;
}

// ---- utility files ------------------------------------------------------------------------------

struct UtilFile : Scratch {
    int64_t bufsize = 0;
    int nbuf = 0;
    int64_t blocks = 0;                                   // blocks written
    std::map<int64_t, std::vector<uint8_t>> buffers;      // held buffers by block
};

// xcblimits: the buffer limits of utility files.
int h_cblimits(ZCBLIMITS* l) {
    if (!l) return ZST_BADARG;
    *l = ZCBLIMITS{kMinSup, kMaxSup, kMinOpt, kMaxOpt, kSuperOpt};
    return 0;
}

// xcbparm: bring a parameter block within the limits.
int h_cbparm(ZCBPARM* p) {
    if (!p) return ZST_BADARG;
    if (p->nbuf < 1) p->nbuf = 1;
    if (p->nbuf > 65536) p->nbuf = 65536;
    if (p->bufsize < kMinSup) p->bufsize = (int32_t)kMinSup;
    if (p->bufsize > kMaxSup) p->bufsize = (int32_t)kMaxSup;
    return 0;
}

// A utility file of fixed-size blocks.
int openUtil(int64_t size, int nbuf, void** out) {
    if (out) *out = nullptr;
    if (!out || size < kMinSup || size > kMaxSup || nbuf < 1) return ZST_UTILPARM;
    auto f = std::make_shared<UtilFile>();
    f->fd = openScratch("zavutil");
    if (f->fd < 0) return ZST_UTILIO;
    f->bufsize = size;
    f->nbuf = nbuf;
    *out = f.get();
    ownForStep(f);
    return 0;
}

// xcbopn2: open a utility file from a parameter block.
int h_cbopn2(void** file, ZCBPARM* p) {
    if (!p) return ZST_BADARG;
    h_cbparm(p);
    return openUtil(p->bufsize, p->nbuf, file);
}

// xcbopen: open a utility file from a size and a buffer count.
int h_cbopen(int* size, int nbuf, void** file) {
    if (!size) return ZST_BADARG;
    ZCBPARM p{0x1000000, 3, nbuf, *size};
    h_cbparm(&p);
    *size = p.bufsize;
    return openUtil(p.bufsize, p.nbuf, file);
}

// xcbget: a buffer for a block, new (zeroed) or read back.
int h_cbget(void* file, int64_t block, int mode, void** buf) {
    UtilFile* f = static_cast<UtilFile*>(file);
    if (buf) *buf = nullptr;
    if (!f || !buf || block < 1) return ZST_BADARG;
    std::vector<uint8_t>& b = f->buffers[block];
    if (mode == ZCB_NEW) {
        b.assign((size_t)f->bufsize, 0);
    } else {
        if (block > f->blocks) {
            f->buffers.erase(block);
            return ZST_UTILIO;
        }
        b.resize((size_t)f->bufsize);
        if (!preadAll(f->fd, b.data(), b.size(), (block - 1) * f->bufsize)) {
            f->buffers.erase(block);
            return ZST_UTILIO;
        }
    }
    *buf = b.data();
    return 0;
}

// xcbput: write a block's buffer.
int h_cbput(void* file, int64_t block) {
    UtilFile* f = static_cast<UtilFile*>(file);
    if (!f) return ZST_BADARG;
    auto it = f->buffers.find(block);
    if (it == f->buffers.end()) return ZST_BADARG;
    if (!pwriteAll(f->fd, it->second.data(), it->second.size(), (block - 1) * f->bufsize)) return ZST_UTILIO;
    if (block > f->blocks) f->blocks = block;
    // A written buffer is released once more buffers are held than the file was opened with.
    if ((int)f->buffers.size() > f->nbuf) f->buffers.erase(it);
    return 0;
}

// xcbrel: release a block's buffer.
int h_cbrel(void* file, int64_t block) {
    UtilFile* f = static_cast<UtilFile*>(file);
    if (!f) return ZST_BADARG;
    f->buffers.erase(block);
    return 0;
}

// xcbclose: release a utility file.
int h_cbclose(void* file) {
    if (file) releaseNow(file);
    return 0;
}

// xmemavail: memory available, in kilobytes.
int h_memavail(int64_t* kb) {
    if (!kb) return ZST_BADARG;
    *kb = availableMemoryBytes() / 1024;
    return 0;
}

// xpinfo: a page file in the WORK directory, with its limits.
int h_pinfo(int, void* pagefile) {
    auto* f = static_cast<VQPFILE*>(pagefile);
    if (!f) return ZST_BADARG;
    Library w;
    std::string e;
    if (!findLibrary("WORK", &w, &e)) return VQP_E_NODIR;
    std::u16string dir = toUtf16(w.dir);
    if (int s = vqPSetPath(f, dir.data(), (int)dir.size())) return s;
    return vqPInfo(f);
}

ZRTCAT g_table = [] {
    ZRTCAT t{};
    fillCatalogRoutines(&t);
    t.xrsopen = h_rsopen;
    t.xrsseek = h_rsseek;
    t.xrsread = h_rsread;
    t.xrswrite = h_rswrite;
    t.xrstell = h_rstell;
    t.xrsclose = h_rsclose;
    t.xcblimits = h_cblimits;
    t.xcbparm = h_cbparm;
    t.xcbopn2 = h_cbopn2;
    t.xcbopen = h_cbopen;
    t.xcbget = h_cbget;
    t.xcbput = h_cbput;
    t.xcbrel = h_cbrel;
    t.xcbclose = h_cbclose;
    t.xmemavail = h_memavail;
    t.xpinfo = h_pinfo;
    return t;
}();

}  // namespace

// The ZRT_CAT sub-table.
ZRTCAT* catTable() { return &g_table; }

int64_t availableMemoryBytes() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    int64_t v;
    std::string unit;
    while (in >> key >> v >> unit)
        if (key == "MemAvailable:") return v * 1024;
    return int64_t{1} << 30;
}

}  // namespace zavh::data
