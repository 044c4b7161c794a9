// Host catalogs on disk and the catalog routines (xcatopen, xcatent, xcatread, xcatwrite,
// xcatclose, xcatfree).
#include "host/data/catalog_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "host/core/log.h"
#include "host/core/options.h"
#include "host/data/crc32c.h"
#include "host/data/data_init.h"
#include "host/data/dsfile.h"
#include "host/data/dsutil.h"
#include "host/data/library.h"
#include "host/data/step_commit.h"
#include "host/data/step_resources.h"
#include "host/data/tempmark.h"

namespace zavh::data {

namespace {

// The folder of catalog lib.cat and its name for messages (LIB.CAT); a blank libref is the USER
// option's library, else WORK.
bool resolveCatalog(std::string_view libref, std::string_view cat, std::string* dir, std::string* shown,
                    std::string* error) {
    std::string lib(trimBlanks(libref));
    // Only a blank libref falls back to the USER option and then to WORK; a libref that is given
    // but not valid is an error.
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
    // The folder name is in lower case and the message name in upper case, so Work and Sum give a
    // folder ending in /sum.zcat and the text WORK.SUM. Both outputs are set only once the library
    // is found.
    Library l;
    if (!findLibrary(lib, &l, error)) return false;
    *dir = l.dir + "/" + lowerName(c) + ".zcat";
    *shown = upperName(lib) + "." + upperName(c);
    return true;
}

// Make a catalog's folder when it is missing (mode of the umask); first clean the library.
bool makeCatalogFolder(const std::string& dir, std::string* error) {
    // Everything before the last slash is the library's own folder, since resolveCatalog joins the
    // two with one slash.
    cleanLibraryOnce(dir.substr(0, dir.rfind('/')));
    if (mkdir(dir.c_str(), finishedMode(true)) == 0) {
        // Only a folder this call made is noted. One that already existed gives EEXIST, counts as
        // success and is not noted, so a failing step does not take it away.
        noteFolderMade(dir);   // removed again when the step fails
    } else if (errno != EEXIST) {
        *error = "The catalog folder " + dir + " cannot be made: " + std::strerror(errno) + ".";
        return false;
    }
    return true;
}

// Read a whole file; false when it cannot be read.
bool readFile(const std::string& path, std::vector<uint8_t>* out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat sb{};
    fstat(fd, &sb);
    // The size is taken once, at the start. A file that ends before that many bytes are read makes
    // k zero and fails the read; an interrupted read is simply tried again.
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

constexpr char kEntryMagic[8] = {'Z', 'A', 'V', 'C', 'A', 'T', 'E', 'N'};
// Contents start at this offset. entryImage and entryContents use the same field offsets by hand,
// so a change to one must be made in the other.
constexpr size_t kEntryHeader = 32;

template <class T>
void putAt(std::vector<uint8_t>& b, size_t at, T v) {
    // Copied with memcpy because the byte buffer promises no alignment for T. The caller makes
    // sure that at + sizeof(T) lies within the buffer.
    std::memcpy(b.data() + at, &v, sizeof(T));
}
template <class T>
T getAt(const std::vector<uint8_t>& b, size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

// Write an entry's image to a temporary file in the catalog's folder and stage it.
bool stageEntry(const std::string& dir, const std::string& file, const std::string& shown,
                const std::vector<uint8_t>& bytes, std::string* error) {
    StagedChange c;
    int fd = makeTempFile(dir, file, &c.tmp, error);
    if (fd < 0) return false;
    std::vector<uint8_t> image = entryImage(bytes);
    // The data is synced before the change is staged, so a full disk or a write error shows up
    // here, while the entry in place is still untouched.
    bool ok = writeFully(fd, image.data(), image.size(), 0) && fsync(fd) == 0;
    // The message is built before close, which may change errno.
    if (!ok) *error = "The catalog entry " + shown + " cannot be written: " + std::strerror(errno) + ".";
    ::close(fd);
    if (!ok) {
        // The temporary file is not staged yet, so it has to be removed here.
        unlink(c.tmp.c_str());
        return false;
    }
    c.target = dir + "/" + file;
    c.what = "The catalog entry " + shown;
    return stageChange(std::move(c), error);
}

// Read and check an entry file; false with an error naming the entry.
bool loadEntry(const std::string& path, const std::string& shown, std::vector<uint8_t>* contents, std::string* error) {
    std::vector<uint8_t> image;
    if (!readFile(path, &image)) {
        *error = "The catalog entry " + shown + " cannot be read: " + std::strerror(errno) + ".";
        return false;
    }
    std::string why;
    if (entryContents(image, contents, &why)) return true;
    *error = "The catalog entry " + shown + " " + why + ".";
    return false;
}

// What xcatopen resolved, kept so that xcatent can build entry paths and messages without looking
// up the library again. Entries take their write flag from here.
struct CatHandle {
    std::string dir;
    std::string shown;       // LIB.CAT, for messages
    bool write = false;
};

// One open entry, held whole in memory. Reading moves pos through bytes that were checked at
// opening; writing appends to bytes, and the disk is first touched at xcatclose.
struct EntryHandle {
    std::string file;        // entry file name
    std::string shown;       // LIB.CAT.ENTRY.TYPE, for messages
    std::string dir;
    bool write = false;
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};

// xcatopen: open a catalog by its name record.
int h_catopen(ZCATNAME* n, void** out) {
    if (out) *out = nullptr;
    if (!n || !out || n->namelen > 32) return ZST_BADARG;
    // The libref is a fixed field of 8 characters, whose blanks resolveCatalog trims; the catalog
    // name carries its own length, limited to 32 above.
    std::string lib(n->libref, 8), cat(n->name, n->namelen), dir, e;
    auto h = std::make_shared<CatHandle>();
    if (!resolveCatalog(lib, cat, &dir, &h->shown, &e)) {
        theLog().write("%1z" + e);
        return ZST_BADNAME;
    }
    h->dir = dir;
    // Access 1 opens for reading; every other value opens for writing.
    h->write = n->access != 1;
    struct stat sb{};
    if (stat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) {
        // A missing folder is an answer for a reader but not for a writer, for whom it is made.
        if (!h->write) return ZST_CATNOTFOUND;
        if (!makeCatalogFolder(dir, &e)) {
            theLog().write("%1z" + e);
            return ZST_CATWRITE;
        }
    }
    *out = h.get();
    // The caller gets a bare pointer, so the shared pointer is handed to the step's resources to
    // keep the handle alive after this function returns.
    ownForStep(h);
    return 0;
}

// xcatent: open an entry of a catalog (its length through the descriptor).
int h_catent(ZCATENT* desc, void** out) {
    if (out) *out = nullptr;
    if (!desc || !out || !desc->catalog || desc->typelen > 32) return ZST_BADARG;
    CatHandle* c = static_cast<CatHandle*>(desc->catalog);
    std::string type(trimBlanks(std::string_view(desc->type, desc->typelen)));
    // The entry name is a fixed field of 8 characters, so names opened this way have at most 8,
    // although validName would take 32.
    std::string name(trimBlanks(std::string_view(desc->name, 8)));
    if (!validName(type, 32) || !validName(name, 32)) return ZST_BADNAME;
    auto h = std::make_shared<EntryHandle>();
    h->dir = c->dir;
    h->file = lowerName(name) + "." + lowerName(type);
    h->shown = c->shown + "." + upperName(name) + "." + upperName(type);
    h->write = c->write;
    std::string path = c->dir + "/" + h->file;
    // A reader gets the whole entry loaded and verified now, so damage is reported at opening and
    // not halfway through. A writer starts with no bytes even when the entry exists: writing
    // replaces an entry and never extends it.
    if (!h->write) {
        struct stat sb{};
        if (stat(path.c_str(), &sb) != 0) return ZST_CATNOTFOUND;
        std::string e;
        if (!loadEntry(path, h->shown, &h->bytes, &e)) {
            theLog().write("%1z" + e);
            return ZST_CATREAD;
        }
    }
    // The length is that of the contents without the header, and 0 for an entry opened for
    // writing.
    desc->length = (int64_t)h->bytes.size();
    *out = h.get();
    ownForStep(h);
    return 0;
}

// xcatread: the next bytes of an entry.
int h_catread(void* entry, ZCATIO* io) {
    if (!entry || !io || !io->buffer || io->length < 0) return ZST_BADARG;
    EntryHandle* h = static_cast<EntryHandle*>(entry);
    int64_t want = io->length;
    int64_t left = (int64_t)h->bytes.size() - (int64_t)h->pos;
    // A short read succeeds and reports its size in length. With 10 bytes of contents and pos at
    // 8, a request for 4 returns 2 bytes; the next request sets length to 0 and returns
    // ZST_CATREAD. A request for 0 bytes succeeds even at the end.
    int64_t n = std::min(want, left);
    io->length = n;
    if (n <= 0 && want > 0) return ZST_CATREAD;
    std::memcpy(io->buffer, h->bytes.data() + h->pos, (size_t)n);
    h->pos += (size_t)n;
    return 0;
}

// xcatwrite: append bytes to an entry being written.
int h_catwrite(void* entry, const void* data, int64_t n) {
    if (!entry || (!data && n > 0) || n < 0) return ZST_BADARG;
    EntryHandle* h = static_cast<EntryHandle*>(entry);
    if (!h->write) return ZST_CATWRITE;
    const uint8_t* p = (const uint8_t*)data;
    // Bytes are only collected here, so any number of calls of any size make up one entry with one
    // checksum.
    h->bytes.insert(h->bytes.end(), p, p + n);
    return 0;
}

// xcatclose: close an entry (an entry written is staged for the step's end).
int h_catclose(void* entry, int) {
    if (!entry) return 0;
    EntryHandle* h = static_cast<EntryHandle*>(entry);
    int st = 0;
    // This is where a written entry gets its file; until it is closed its bytes exist only in the
    // handle. An entry closed without any write is staged with empty contents.
    if (h->write) {
        std::string e;
        if (!stageEntry(h->dir, h->file, h->shown, h->bytes, &e)) {
            theLog().write("%1z" + e);
            st = ZST_CATWRITE;
        }
    }
    // The handle is released whether or not staging worked, so the caller must not use it again or
    // retry the close.
    releaseNow(h);
    return st;
}

// xcatfree: release a catalog handle.
int h_catfree(void* cat) {
    if (cat) releaseNow(cat);
    return 0;
}

}  // namespace

// The directory of a catalog (see catalog_store.h).
bool catalogDir(std::string_view libref, std::string_view cat, std::string* dir, std::string* error) {
    std::string shown;
    return resolveCatalog(libref, cat, dir, &shown, error);
}

// Write a catalog entry as part of the running step.
bool writeCatalogEntry(std::string_view libref, std::string_view cat, std::string_view entry, std::string_view type,
                       const std::vector<uint8_t>& bytes, std::string* error) {
    std::string dir, shown;
    if (!resolveCatalog(libref, cat, &dir, &shown, error)) return false;
    // Names are checked before the folder is made, so a bad entry name does not leave a new
    // catalog folder behind.
    if (!validName(entry, 32) || !validName(type, 32)) {
        *error = "The catalog entry " + std::string(entry) + "." + std::string(type) + " is not a valid name.";
        return false;
    }
    if (!makeCatalogFolder(dir, error)) return false;
    return stageEntry(dir, lowerName(entry) + "." + lowerName(type),
                      shown + "." + upperName(entry) + "." + upperName(type), bytes, error);
}

// Stage the removal of every entry of a catalog that the running step does not write.
bool replaceWholeCatalog(std::string_view libref, std::string_view cat, std::string* error) {
    // Call this after the step's entries are staged. The names to keep are those staged at this
    // moment, so the existing file of an entry staged later would be put up for removal.
    std::string dir, shown;
    if (!resolveCatalog(libref, cat, &dir, &shown, error)) return false;
    DIR* d = opendir(dir.c_str());
    // A catalog not yet on disk has nothing to remove.
    if (!d) return true;
    std::vector<std::string> keep = stagedNamesIn(dir), gone;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // Skips the folder's own "." and ".." along with other names that start with a dot.
        if (n.empty() || n[0] == '.') continue;
        if (std::find(keep.begin(), keep.end(), n) == keep.end()) gone.push_back(n);
    }
    closedir(d);
    for (const std::string& n : gone) {
        // tmp stays empty: the change has a target but no new file to put there, which makes it a
        // removal.
        StagedChange c;
        c.target = dir + "/" + n;
        // The message name is rebuilt from the file name by splitting at the first dot: sum.data
        // is shown as SUM.DATA after the catalog's name.
        c.what = "The catalog entry " + shown + "." + upperName(n.substr(0, n.find('.'))) + "." +
                 upperName(n.find('.') == std::string::npos ? "" : n.substr(n.find('.') + 1));
        if (!stageChange(std::move(c), error)) return false;
    }
    return true;
}

// Read a whole catalog entry.
bool readCatalogEntry(std::string_view libref, std::string_view cat, std::string_view entry, std::string_view type,
                      std::vector<uint8_t>* bytes, std::string* error) {
    std::string dir, shown;
    if (!resolveCatalog(libref, cat, &dir, &shown, error)) return false;
    if (!validName(entry, 32) || !validName(type, 32)) {
        *error = "The catalog entry name is not valid.";
        return false;
    }
    std::string path = dir + "/" + lowerName(entry) + "." + lowerName(type);
    return loadEntry(path, shown + "." + upperName(entry) + "." + upperName(type), bytes, error);
}

// The file image of an entry: the header, then the contents.
std::vector<uint8_t> entryImage(const std::vector<uint8_t>& contents) {
    // The contents follow the header directly: 5 bytes of contents give an image of 37 bytes with
    // 5 in the length field.
    std::vector<uint8_t> b(kEntryHeader + contents.size());
    std::memcpy(b.data(), kEntryMagic, 8);
    putAt<uint32_t>(b, 8, 1);
    putAt<uint32_t>(b, 12, crc32c(0, contents.data(), contents.size()));
    putAt<uint64_t>(b, 16, contents.size());
    putAt<uint32_t>(b, 24, 0);
    // Has to come last of the header fields, since it covers bytes 0 to 27, the checksum of the
    // contents among them. A field set after it would make every reader refuse the entry.
    putAt<uint32_t>(b, 28, crc32c(0, b.data(), 28));
    if (!contents.empty()) std::memcpy(b.data() + kEntryHeader, contents.data(), contents.size());
    return b;
}

// The contents of an entry image, checked.
bool entryContents(const std::vector<uint8_t>& b, std::vector<uint8_t>* contents, std::string* why) {
    // The size test comes first: it keeps the fixed header offsets below within the buffer and the
    // later subtraction of kEntryHeader from going below zero.
    if (b.size() < kEntryHeader || std::memcmp(b.data(), kEntryMagic, 8) != 0) {
        *why = "has no checksum: an earlier version of this host wrote it, or it is damaged. Make the catalog "
               "again (run PROC TIRN again for a summary catalog)";
        return false;
    }
    // The header is checked before its version and length are used, so a flipped bit in either is
    // reported as header damage and not as an unknown version or a wrong length.
    if (crc32c(0, b.data(), 28) != getAt<uint32_t>(b, 28)) {
        *why = "is damaged: its header does not match its checksum";
        return false;
    }
    if (getAt<uint32_t>(b, 8) != 1) {
        *why = "is damaged: its version " + std::to_string(getAt<uint32_t>(b, 8)) + " is not known";
        return false;
    }
    uint64_t len = getAt<uint64_t>(b, 16);
    // The length must match exactly: if the 37-byte image of a 5-byte entry loses its last byte, 4
    // is compared with 5 and the entry is refused before its contents are summed.
    if (len != b.size() - kEntryHeader) {
        *why = "is damaged: it has " + std::to_string(b.size() - kEntryHeader) + " bytes of contents, its header says " +
               std::to_string(len) + " (it was cut short or extended)";
        return false;
    }
    if (crc32c(0, b.data() + kEntryHeader, (size_t)len) != getAt<uint32_t>(b, 12)) {
        *why = "is damaged: its contents do not match their checksum";
        return false;
    }
    // Reached only when every check has passed; on failure the caller's vector is left as it was.
    contents->assign(b.begin() + kEntryHeader, b.end());
    return true;
}

// The catalog part of the ZRT_CAT table (record stores and utility files are in utilfiles.cpp).
void fillCatalogRoutines(ZRTCAT* t) {
    // Sets just the catalog slots and leaves the table's other entries alone, so it can run before
    // or after the code that fills those.
    t->xcatopen = h_catopen;
    t->xcatent = h_catent;
    t->xcatread = h_catread;
    t->xcatwrite = h_catwrite;
    t->xcatclose = h_catclose;
    t->xcatfree = h_catfree;
}

}  // namespace zavh::data
