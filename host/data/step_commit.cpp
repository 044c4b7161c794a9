// The staged outputs of steps and putting them in place, all or none.
#include "host/data/step_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>

#include "host/core/log.h"
#include "host/core/step.h"
#include "host/data/dsfile.h"
#include "host/data/tempmark.h"

namespace zavh::data {

namespace {

struct Staged {
    uint64_t step;
    StagedChange change;
};

std::mutex g_mu;
// The changes staged by running steps.
std::vector<Staged>& staged() {
    static std::vector<Staged> v;
    return v;
}

struct Made {
    uint64_t step;
    std::string dir;
};
// The folders running steps made for their outputs.
std::vector<Made>& foldersMade() {
    static std::vector<Made> v;
    return v;
}

// Take the records of a step out of a list, in their order (the caller holds g_mu).
template <class T>
std::vector<T> takeStep(std::vector<T>& v, uint64_t step) {
    auto theirs = std::stable_partition(v.begin(), v.end(), [&](const T& x) { return x.step != step; });
    std::vector<T> mine(std::make_move_iterator(theirs), std::make_move_iterator(v.end()));
    v.erase(theirs, v.end());
    return mine;
}

std::string parentOf(const std::string& p) {
    size_t s = p.rfind('/');
    return s == std::string::npos ? "." : s == 0 ? "/" : p.substr(0, s);
}
std::string baseOf(const std::string& p) {
    size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

// A fresh name, in the target's folder, under which its earlier version is kept.
std::string keepName(const std::string& target) {
    static std::atomic<uint64_t> n{0};
    return parentOf(target) + "/." + baseOf(target) + "." + processMark() + ".old" + std::to_string(++n);
}

// Sync a folder, so that the renames in it last.
void syncFolder(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

}  // namespace

// Stage a change for the running step, or put it in place now outside steps.
bool stageChange(StagedChange c, std::string* error) {
    uint64_t step = currentStepId();
    if (step == 0) {
        c.note.clear();   // outside a step the caller reports
        std::vector<StagedChange> one;
        one.push_back(std::move(c));
        return commitChanges(std::move(one), error);
    }
    std::lock_guard<std::mutex> g(g_mu);
    for (Staged& s : staged())
        if (s.step == step && s.change.target == c.target) {
            // Written again in the same step: the later version wins.
            if (!s.change.tmp.empty()) unlink(s.change.tmp.c_str());
            s.change = std::move(c);
            return true;
        }
    staged().push_back({step, std::move(c)});
    return true;
}

// The temporary file staged for a target by the running step.
std::string stagedFileFor(const std::string& target) {
    uint64_t step = currentStepId();
    std::lock_guard<std::mutex> g(g_mu);
    for (const Staged& s : staged())
        if (s.step == step && s.change.target == target) return s.change.tmp;
    return {};
}

// The names of the targets staged in a folder by the running step.
std::vector<std::string> stagedNamesIn(const std::string& folder) {
    uint64_t step = currentStepId();
    std::vector<std::string> v;
    std::lock_guard<std::mutex> g(g_mu);
    for (const Staged& s : staged())
        if (s.step == step && parentOf(s.change.target) == folder) v.push_back(baseOf(s.change.target));
    return v;
}

// Put changes in place, all or none.
bool commitChanges(std::vector<StagedChange> ch, std::string* error) {
    struct State {
        std::string keep;    // where the earlier version is kept ("" when there was none)
        bool linked = false; // kept by a hard link (the target stayed in place)
        bool moved = false;  // kept by moving the target aside
        bool done = false;   // the change is made
    };
    std::vector<State> st(ch.size());
    // 1. Keep the earlier versions.
    for (size_t i = 0; i < ch.size(); ++i) {
        struct stat sb{};
        if (lstat(ch[i].target.c_str(), &sb) != 0 || S_ISDIR(sb.st_mode)) continue;   // a symbolic link is kept as such
        st[i].keep = keepName(ch[i].target);
        st[i].linked = link(ch[i].target.c_str(), st[i].keep.c_str()) == 0;
    }
    // 2. Make the changes in order.
    size_t failed = ch.size();
    int err = 0;
    for (size_t i = 0; i < ch.size() && failed == ch.size(); ++i) {
        const StagedChange& c = ch[i];
        State& s = st[i];
        bool ok = true;
        if (!s.keep.empty() && !s.linked) {
            ok = rename(c.target.c_str(), s.keep.c_str()) == 0;
            s.moved = ok;
        }
        if (ok && c.tmp.empty()) {
            ok = !s.linked || unlink(c.target.c_str()) == 0;
        } else if (ok) {
            if (!c.keepPrivate) chmod(c.tmp.c_str(), finishedMode(false));
            ok = rename(c.tmp.c_str(), c.target.c_str()) == 0;
        }
        if (ok) {
            s.done = true;
        } else {
            err = errno;
            failed = i;
        }
    }
    std::set<std::string> folders;
    for (const StagedChange& c : ch) folders.insert(parentOf(c.target));
    if (failed == ch.size()) {
        // 4. Everything is in place: drop the earlier versions.
        for (const State& s : st)
            if (!s.keep.empty()) unlink(s.keep.c_str());
        for (const std::string& f : folders) syncFolder(f);
        for (const StagedChange& c : ch)
            if (!c.note.empty()) theLog().write("%3z" + c.note);
        return true;
    }
    // 3. Take back what was done, newest first.
    std::string unrestored;
    if (st[failed].moved) {
        if (rename(st[failed].keep.c_str(), ch[failed].target.c_str()) == 0) st[failed].keep.clear();
        else unrestored += " " + ch[failed].target;
    }
    for (size_t j = failed; j-- > 0;) {
        State& s = st[j];
        const StagedChange& c = ch[j];
        if (!s.keep.empty()) {
            if (rename(s.keep.c_str(), c.target.c_str()) == 0) s.keep.clear();
            else unrestored += " " + c.target;
        } else if (!c.tmp.empty()) {
            unlink(c.target.c_str());
        }
    }
    for (size_t i = 0; i < ch.size(); ++i) {
        if (!st[i].done && !ch[i].tmp.empty()) unlink(ch[i].tmp.c_str());
        // A kept version whose target is intact (linked, not yet changed) is not needed; one that
        // could not be restored stays, named in the message.
        if (!st[i].keep.empty() && st[i].linked && i >= failed) unlink(st[i].keep.c_str());
    }
    for (const std::string& f : folders) syncFolder(f);
    *error = ch[failed].what + " cannot be put in place (" + ch[failed].target + "): " + std::strerror(err) + ".";
    if (!unrestored.empty()) *error += " The earlier versions of" + unrestored + " could not be restored.";
    return false;
}

// Note a folder the running step made.
void noteFolderMade(const std::string& dir) {
    uint64_t step = currentStepId();
    if (step == 0) return;
    std::lock_guard<std::mutex> g(g_mu);
    foldersMade().push_back({step, dir});
}

// Put a step's staged changes in place, or drop them.
bool finishStagedChanges(uint64_t step, bool ok, std::string* error) {
    std::vector<StagedChange> mine;
    std::vector<Made> folders;
    {
        std::lock_guard<std::mutex> g(g_mu);
        for (Staged& s : takeStep(staged(), step)) mine.push_back(std::move(s.change));
        folders = takeStep(foldersMade(), step);
    }
    // The folders the step made go again (newest first) when none of its outputs stays.
    auto removeFolders = [&] {
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) rmdir(it->dir.c_str());
    };
    if (ok) {
        if (mine.empty() || commitChanges(std::move(mine), error)) return true;
        *error += " No output of the step was put in place.";
        removeFolders();
        return false;
    }
    for (const StagedChange& c : mine)
        if (!c.tmp.empty()) unlink(c.tmp.c_str());
    removeFolders();
    return true;
}

}  // namespace zavh::data
