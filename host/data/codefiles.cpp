// Code files: temporary code files in the WORK library's folder, and files written whole as
// outputs of a step.
#include "host/data/codefiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/data/dataset_api.h"
#include "host/data/dsfile.h"
#include "host/data/dsutil.h"
#include "host/data/step_commit.h"
#include "host/data/tempmark.h"

namespace zavh::data {

// Only the path is made, no file: the name GEN with the extension TXT gives gen.txt in the WORK
// folder. An empty result means failure.
std::string temporaryCodeFile(std::string_view name, std::string_view ext, std::string* error) {
    // Both pieces are checked before they become part of a path.
    if (!validName(name, 8) || !validName(ext, 8)) {
        *error = "The fileref " + std::string(name) + " is not a valid name (at most 8 letters, digits or underscores).";
        return "";
    }
    const std::string work = libraryDir("WORK");
    if (work.empty()) {
        *error = "The WORK library is not available.";
        return "";
    }
    return work + "/" + lowerName(name) + "." + lowerName(ext);
}

// Write a file as an output of the running step.
bool writeStepFile(const std::string& path, std::string_view bytes, bool temporary, std::string* why) {
    const size_t slash = path.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "out/a.txt" gives "out".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat sb{};
    // A path that ends in a slash or names a folder is refused before a temporary file is made.
    if (base.empty() || (stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode))) {
        *why = std::strerror(EISDIR);
        return false;
    }
    cleanLibraryOnce(dir);   // what killed runs left in the folder
    StagedChange c;
    std::string unused;
    const int fd = makeTempFile(dir, base, &c.tmp, &unused);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    // fsync runs only after a complete write, and errno is saved at once because close may change
    // it.
    bool ok = writeFully(fd, bytes.data(), bytes.size(), 0) && fsync(fd) == 0;
    int err = errno;
    // A failed close counts as a failed write, but does not replace an earlier error.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(c.tmp.c_str());
        *why = std::strerror(err ? err : EIO);
        return false;
    }
    c.target = path;
    c.what = "The file " + path;
    c.keepPrivate = temporary;
    std::string error;
    // The bytes are still under the temporary name here; c is moved from and must not be used
    // afterwards.
    if (stageChange(std::move(c), &error)) return true;
    *why = error;
    return false;
}

}  // namespace zavh::data
