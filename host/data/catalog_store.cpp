// Host catalogs on disk and the catalog routines (xcatopen, xcatent, xcatread, xcatwrite,
// xcatclose, xcatfree).
#include "host/data/catalog_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "host/core/log.h"
#include "host/core/options.h"
#include "host/data/data_init.h"
#include "host/data/dsfile.h"
#include "host/data/dsutil.h"
#include "host/data/library.h"
#include "host/data/step_resources.h"

namespace zavh::data {

namespace {

bool readFile(const std::string& path, std::vector<uint8_t>* out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat sb{};
    fstat(fd, &sb);
    out->resize((size_t)sb.st_size);
    size_t got = 0;
    while (got < out->size()) {
        ssize_t k = ::read(fd, out->data() + got, out->size() - got);
        if (k <= 0) {
            if (k < 0 && errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        got += (size_t)k;
    }
    ::close(fd);
    return true;
}

// An entry being written: a temporary file renamed into place when the step ends cleanly.
struct PendingEntry {
    std::string tmp, target;
    ~PendingEntry() {
        if (!tmp.empty()) unlink(tmp.c_str());
    }
};

bool stageEntry(const std::string& dir, const std::string& file, const std::vector<uint8_t>& bytes, std::string* error) {
    auto p = std::make_shared<PendingEntry>();
    int fd = makeTempFile(dir, file, &p->tmp, error);
    if (fd < 0) return false;
    size_t put = 0;
    while (put < bytes.size()) {
        ssize_t k = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (k < 0) {
            if (errno == EINTR) continue;
            *error = "The catalog entry " + file + " cannot be written: " + std::strerror(errno) + ".";
            ::close(fd);
            return false;
        }
        put += (size_t)k;
    }
    fsync(fd);
    ::close(fd);
    p->target = dir + "/" + file;
    PendingEntry* raw = p.get();
    ownForStep(p, [raw](bool ok) {
        if (!ok) return;
        if (rename(raw->tmp.c_str(), raw->target.c_str()) != 0) {
            theLog().write("%1zThe catalog entry " + raw->target + " cannot be put in place: " + std::strerror(errno) + ".");
            return;
        }
        raw->tmp.clear();
    });
    return true;
}

struct CatHandle {
    std::string dir;
    bool write = false;
};

struct EntryHandle {
    std::string file;        // entry file name
    std::string dir;
    bool write = false;
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};

int h_catopen(ZCATNAME* n, void** out) {
    if (out) *out = nullptr;
    if (!n || !out || n->namelen > 32) return ZST_BADARG;
    std::string lib(n->libref, 8), cat(n->name, n->namelen), dir, e;
    if (!catalogDir(lib, cat, &dir, &e)) {
        theLog().write("%1z" + e);
        return ZST_BADNAME;
    }
    auto h = std::make_shared<CatHandle>();
    h->dir = dir;
    h->write = n->access != 1;
    struct stat sb{};
    if (stat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) {
        if (!h->write) return ZST_CATNOTFOUND;
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return ZST_CATWRITE;
    }
    *out = h.get();
    ownForStep(h);
    return 0;
}

int h_catent(ZCATENT* desc, void** out) {
    if (out) *out = nullptr;
    if (!desc || !out || !desc->catalog || desc->typelen > 32) return ZST_BADARG;
    CatHandle* c = static_cast<CatHandle*>(desc->catalog);
    std::string type(trimBlanks(std::string_view(desc->type, desc->typelen)));
    std::string name(trimBlanks(std::string_view(desc->name, 8)));
    if (!validName(type, 32) || !validName(name, 32)) return ZST_BADNAME;
    auto h = std::make_shared<EntryHandle>();
    h->dir = c->dir;
    h->file = lowerName(name) + "." + lowerName(type);
    h->write = c->write;
    std::string path = c->dir + "/" + h->file;
    if (!h->write) {
        if (!readFile(path, &h->bytes)) return ZST_CATNOTFOUND;
    }
    *out = h.get();
    ownForStep(h);
    return 0;
}

int h_catread(void* entry, ZCATIO* io) {
    if (!entry || !io || !io->buffer || io->length < 0) return ZST_BADARG;
    EntryHandle* h = static_cast<EntryHandle*>(entry);
    int64_t want = io->length;
    int64_t left = (int64_t)h->bytes.size() - (int64_t)h->pos;
    int64_t n = std::min(want, left);
    io->length = n;
    if (n <= 0 && want > 0) return ZST_CATREAD;
    std::memcpy(io->buffer, h->bytes.data() + h->pos, (size_t)n);
    h->pos += (size_t)n;
    return 0;
}

int h_catwrite(void* entry, const void* data, int64_t n) {
    if (!entry || (!data && n > 0) || n < 0) return ZST_BADARG;
    EntryHandle* h = static_cast<EntryHandle*>(entry);
    if (!h->write) return ZST_CATWRITE;
    const uint8_t* p = (const uint8_t*)data;
    h->bytes.insert(h->bytes.end(), p, p + n);
    return 0;
}

int h_catclose(void* entry, int) {
    if (!entry) return 0;
    EntryHandle* h = static_cast<EntryHandle*>(entry);
    int st = 0;
    if (h->write) {
        std::string e;
        if (!stageEntry(h->dir, h->file, h->bytes, &e)) {
            theLog().write("%1z" + e);
            st = ZST_CATWRITE;
        }
    }
    releaseNow(h);
    return st;
}

int h_catfree(void* cat) {
    if (cat) releaseNow(cat);
    return 0;
}

}  // namespace

bool catalogDir(std::string_view libref, std::string_view cat, std::string* dir, std::string* error) {
    std::string lib(trimBlanks(libref));
    if (lib.empty()) {
        const std::string* u = optionText("USER", 4420);
        lib = u && !u->empty() ? *u : "WORK";
    }
    std::string c(trimBlanks(cat));
    if (!validLibref(lib)) {
        *error = "The libref \"" + lib + "\" of catalog " + c + " is not valid.";
        return false;
    }
    if (!validMember(c)) {
        *error = "The catalog name \"" + c + "\" is not valid: a catalog name is 1 to 32 letters, digits or underscores.";
        return false;
    }
    Library l;
    if (!findLibrary(lib, &l, error)) return false;
    *dir = l.dir + "/" + lowerName(c) + ".zcat";
    return true;
}

bool writeCatalogEntry(std::string_view libref, std::string_view cat, std::string_view entry, std::string_view type,
                       const std::vector<uint8_t>& bytes, std::string* error) {
    std::string dir;
    if (!catalogDir(libref, cat, &dir, error)) return false;
    if (!validName(entry, 32) || !validName(type, 32)) {
        *error = "The catalog entry " + std::string(entry) + "." + std::string(type) + " is not a valid name.";
        return false;
    }
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "The catalog directory " + dir + " cannot be made: " + std::strerror(errno) + ".";
        return false;
    }
    return stageEntry(dir, lowerName(entry) + "." + lowerName(type), bytes, error);
}

bool readCatalogEntry(std::string_view libref, std::string_view cat, std::string_view entry, std::string_view type,
                      std::vector<uint8_t>* bytes, std::string* error) {
    std::string dir;
    if (!catalogDir(libref, cat, &dir, error)) return false;
    if (!validName(entry, 32) || !validName(type, 32)) {
        *error = "The catalog entry name is not valid.";
        return false;
    }
    std::string path = dir + "/" + lowerName(entry) + "." + lowerName(type);
    if (!readFile(path, bytes)) {
        *error = "The catalog entry " + path + " cannot be read.";
        return false;
    }
    return true;
}

// The catalog part of the ZRT_CAT table (record stores and utility files are in utilfiles.cpp).
void fillCatalogRoutines(ZRTCAT* t) {
    t->xcatopen = h_catopen;
    t->xcatent = h_catent;
    t->xcatread = h_catread;
    t->xcatwrite = h_catwrite;
    t->xcatclose = h_catclose;
    t->xcatfree = h_catfree;
}

}  // namespace zavh::data
