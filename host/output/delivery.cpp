#include "host/output/delivery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <mutex>

#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/options.h"
#include "host/core/step.h"
#include "host/data/dsfile.h"
#include "host/output/json.h"
#include "host/output/listing.h"
#include "zav/rt_out.h"

namespace zavh::out {

namespace {

std::atomic<int> g_sequence{0};

// The current BY group and whether the listing has shown its line. Steps deliver their output
// on the step's thread; the lock keeps a stray call from another thread harmless.
std::mutex g_bymu;
std::vector<ByValue> g_by;
bool g_byShown = true;

// The BY line to show before the next output of the listing ("" when it is shown already).
std::string pendingByLine() {
    std::lock_guard<std::mutex> g(g_bymu);
    if (g_byShown || g_by.empty()) return std::string();
    g_byShown = true;
    std::string s;
    for (const ByValue& b : g_by) s += (s.empty() ? "" : " ") + b.name + "=" + b.shown;
    return s + "\n\n";
}

const std::string* jsonDir() {
    const std::string* d = optionText("JSONDIR", 0);
    return d && !d->empty() ? d : nullptr;
}

}  // namespace

void setByGroup(std::vector<ByValue> values) {
    std::lock_guard<std::mutex> g(g_bymu);
    g_by = std::move(values);
    g_byShown = g_by.empty();
}

std::string currentByLine() {
    std::lock_guard<std::mutex> g(g_bymu);
    std::string s;
    for (const ByValue& b : g_by) s += (s.empty() ? "" : " ") + b.name + "=" + b.shown;
    return s;
}

int nextTableSequence() { return g_sequence.load() + 1; }
void resetTableSequence() { g_sequence.store(0); }

void deliverText(const std::string& text) {
    if (!text.empty()) theListing().write(text);
}

int deliverTable(const Table& t, const std::string& lead) {
    // The listing takes the table a panel at a time (the first part with the lead and BY line).
    std::string first = lead + pendingByLine();
    renderTable(t, sessionListingOptions(), [&](const std::string& part) {
        if (!first.empty()) {
            deliverText(first + part);
            first.clear();
        } else {
            deliverText(part);
        }
    });
    deliverText(first);
    const std::string* dir = jsonDir();
    if (!dir) return 0;
    int seq = ++g_sequence;
    std::filesystem::path p = std::filesystem::path(*dir) / jsonFileName(seq, t.path);
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    // Written whole to a temporary file beside it and then renamed: a table that cannot be
    // written (a full disk) leaves no file, never an empty or cut one. A table without BY values
    // of its own takes the current BY group's.
    std::vector<std::pair<std::string, Value>> by;
    {
        std::lock_guard<std::mutex> g(g_bymu);
        for (const ByValue& b : g_by) by.emplace_back(b.name, b.value);
    }
    std::string tmp, unused;
    const int fd = data::makeTempFile(*dir, p.filename().string(), &tmp, &unused);
    bool ok = fd >= 0;
    int err = errno;
    if (ok) {
        // The document goes to the file in parts as it is made.
        renderJson(t, currentProc(), t.by.empty() && !by.empty() ? &by : nullptr, [&](const std::string& part) {
            if (ok) ok = data::writeFully(fd, part.data(), part.size(), 0);
        });
        ok = ok && fchmod(fd, data::finishedMode(false)) == 0;
        err = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (ok && std::rename(tmp.c_str(), p.c_str()) != 0) {
            ok = false;
            err = errno;
        }
        if (!ok) unlink(tmp.c_str());
    }
    if (!ok) {
        theLog().write(format("%%1zThe table %s could not be written to %s: %s.", t.path.c_str(), p.string().c_str(),
                              std::strerror(err ? err : EIO)));
        return ZST_OUTWRITE;
    }
    return 0;
}

void deliverNote(const Note& n, const std::string& lead) {
    deliverText(lead + pendingByLine() + renderNote(n, sessionListingOptions()));
    if (!jsonDir()) return;
    const char* code = n.level == 1 ? "%1z" : n.level == 2 ? "%2z" : "%3z";
    theLog().write(std::string(code) + n.text);
}

}  // namespace zavh::out
