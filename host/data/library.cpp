// Libraries: the registry of librefs, the WORK directory of the run and the LIBNAME statement.
#include "host/data/library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "host/core/format.h"
#include "host/core/strings.h"
#include "host/core/log.h"
#include "host/core/program.h"
#include "host/data/dsutil.h"
#include "host/data/tempmark.h"
#include "host/db/libname.h"

namespace zavh::data {

namespace {

std::mutex g_mu;
// The assigned libraries by libref.
std::map<std::string, Library>& libs() {
    static std::map<std::string, Library> m;
    return m;
}

// The WORK directory: made on first use under TMPDIR (mode 0700) as
// "zavwork-<process mark>-XXXXXX", removed when the run exits. Before it is made, the WORK
// folders that dead runs (killed, crashed) left in TMPDIR are removed (tempmark.h).
struct WorkDir {
    std::string path;
    std::string error;   // why it could not be made
    ~WorkDir() {
        if (!path.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
};
WorkDir g_work;

// The WORK directory, made on first use.
const std::string& workDir() {
    if (g_work.path.empty()) {
        const char* t = std::getenv("TMPDIR");
        g_work.path = makeWorkFolder((t && *t) ? t : "/tmp", &g_work.error);
    }
    return g_work.path;
}

}  // namespace

// A new WORK folder in base (after removing those of dead runs); "" with the reason.
std::string makeWorkFolder(const std::string& base, std::string* error) {
    removeDeadWorkFolders(base);
    std::string buf = base + "/zavwork-" + processMark() + "-XXXXXX";
    if (mkdtemp(buf.data())) return buf;
    *error = std::string(std::strerror(errno)) + " (" + base + ")";
    return {};
}

// Assign a libref to an existing directory.
bool assignLibrary(std::string_view ref, std::string_view dir, Engine engine, std::string* error) {
    if (!validLibref(ref)) {
        *error = "The libref \"" + std::string(ref) +
                 "\" is not valid: a libref is 1 to 8 letters, digits or underscores, not starting with a digit.";
        return false;
    }
    std::string u = upperName(ref);
    if (u == "WORK") {
        *error = "The WORK library cannot be reassigned.";
        return false;
    }
    struct stat sb{};
    std::string d(dir);
    if (d.empty() || stat(d.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) {
        *error = "The directory \"" + d + "\" of library " + u + " does not exist.";
        return false;
    }
    std::lock_guard<std::mutex> g(g_mu);
    libs()[u] = Library{u, d, engine};
    return true;
}

// Remove a libref.
bool clearLibrary(std::string_view ref, std::string* error) {
    std::string u = upperName(ref);
    std::lock_guard<std::mutex> g(g_mu);
    if (!libs().erase(u)) {
        *error = "The libref " + u + " is not assigned.";
        return false;
    }
    return true;
}

// The library of a libref.
bool findLibrary(std::string_view ref, Library* out, std::string* error) {
    std::string u = upperName(ref);
    std::lock_guard<std::mutex> g(g_mu);
    if (u == "WORK") {
        const std::string& w = workDir();
        if (w.empty()) {
            *error = "The WORK library could not be made: " + g_work.error + ".";
            return false;
        }
        *out = Library{"WORK", w, Engine::Base};
        return true;
    }
    auto it = libs().find(u);
    if (it == libs().end()) {
        *error = "The libref " + u + " is not assigned.";
        return false;
    }
    *out = it->second;
    return true;
}

// The directory of a libref, "" when unassigned.
std::string libraryDir(std::string_view ref) {
    Library l;
    std::string e;
    return findLibrary(ref, &l, &e) ? l.dir : std::string();
}

namespace {

// LIBNAME ref [BASE|CSV] 'dir';  LIBNAME ref CLEAR;
bool runLibname(const ProgramItem& it) {
    std::string_view t = std::string_view(it.text);
    if (t.size() >= 7) t.remove_prefix(7);
    if (db::libnameEngineIs(t, "TERADATA")) return db::assignTeradataLibrary(it);
    auto fail = [&](const std::string& msg) {
        theLog().write(format("%%1zline %i: %s", it.line, msg.c_str()));
        return false;
    };
    std::vector<std::string> words;
    std::string dir;
    bool haveDir = false;
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && std::isspace((unsigned char)t[i])) ++i;
        if (i >= t.size()) break;
        if (t[i] == '\'' || t[i] == '"') {
            std::string v;
            if (!readQuoted(t, i, &v)) return fail("The quoted directory of the LIBNAME statement is not closed.");
            if (haveDir) return fail("The LIBNAME statement names more than one directory.");
            dir = v;
            haveDir = true;
            continue;
        }
        size_t b = i;
        while (i < t.size() && !std::isspace((unsigned char)t[i]) && t[i] != '\'' && t[i] != '"') ++i;
        words.emplace_back(t.substr(b, i - b));
    }
    if (words.empty()) return fail("The LIBNAME statement needs a libref.");
    std::string err;
    if (words.size() == 2 && !haveDir && upperName(words[1]) == "CLEAR") {
        if (!clearLibrary(words[0], &err)) return fail(err);
        return true;
    }
    Engine eng = Engine::Base;
    if (words.size() == 2) {
        std::string e = upperName(words[1]);
        if (e == "CSV") eng = Engine::Csv;
        else if (e != "BASE") return fail("The engine " + words[1] + " is not known: use BASE, CSV or TERADATA.");
    } else if (words.size() > 2) {
        return fail("The LIBNAME statement has words this host does not know: " + words[2] + ".");
    }
    if (!haveDir) return fail("The LIBNAME statement needs a quoted directory.");
    if (!assignLibrary(words[0], dir, eng, &err)) return fail(err);
    theLog().write(format("%%3zLibref %s was assigned to %s.", upperName(words[0]).c_str(), dir.c_str()));
    return true;
}

}  // namespace

// Register the LIBNAME global statement.
void installLibnameStatement() { registerGlobalStatement("LIBNAME", runLibname); }

}  // namespace zavh::data
