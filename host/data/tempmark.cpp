// Process marks of temporary names, and the removal of what dead processes left behind.
#include "host/data/tempmark.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

#include "host/data/crc32c.h"

namespace zavh::data {

namespace {

// 8 hex digits of a hash of the host name.
std::string hostHash() {
    char h[256] = {};
    if (gethostname(h, sizeof h - 1) != 0) return "00000000";
    char out[9];
    std::snprintf(out, sizeof out, "%08x", crc32c(0, h, std::char_traits<char>::length(h)));
    return out;
}

// The first 8 hex digits of the kernel's boot id ("00000000" when it cannot be read).
std::string bootId() {
    std::ifstream f("/proc/sys/kernel/random/boot_id");
    std::string s;
    if (!(f >> s) || s.size() < 8) return "00000000";
    return s.substr(0, 8);
}

// The start time (clock ticks since boot) of a process; -1 when it cannot be read. The file is
// read with the system's calls: a process that ends between the open and the read makes the read
// fail (ESRCH), which a stream buffer reports by throwing.
long long startTime(long pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::string s;
    char buf[512];
    for (ssize_t got; (got = read(fd, buf, sizeof buf)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return -1;
        }
        s.append(buf, (size_t)got);
    }
    close(fd);
    size_t rp = s.rfind(')');
    if (rp == std::string::npos) return -1;
    // Fields after the command: state is field 3, the start time field 22.
    size_t i = rp + 1;
    for (int field = 3; field < 22; ++field) {
        i = s.find(' ', i + 1);
        if (i == std::string::npos) return -1;
    }
    long long v = -1;
    const char* b = s.data() + i + 1;
    std::from_chars(b, s.data() + s.size(), v);
    return v;
}

struct Mark {
    std::string host, boot;
    long pid = 0;
    long long start = 0;
};

// Read "zt<host>-<boot>-<pid>-<start>" somewhere in a name.
bool findMark(std::string_view name, Mark* m) {
    for (size_t at = name.find("zt"); at != std::string_view::npos; at = name.find("zt", at + 1)) {
        std::string_view s = name.substr(at + 2);
        auto hex8 = [](std::string_view t) {
            if (t.size() < 9 || t[8] != '-') return false;
            for (size_t i = 0; i < 8; ++i)
                if (!std::isxdigit((unsigned char)t[i])) return false;
            return true;
        };
        if (!hex8(s) || !hex8(s.substr(9))) continue;
        m->host = std::string(s.substr(0, 8));
        m->boot = std::string(s.substr(9, 8));
        std::string_view r = s.substr(18);
        auto [p1, e1] = std::from_chars(r.data(), r.data() + r.size(), m->pid);
        if (e1 != std::errc() || p1 == r.data() || p1 == r.data() + r.size() || *p1 != '-') continue;
        auto [p2, e2] = std::from_chars(p1 + 1, r.data() + r.size(), m->start);
        if (e2 != std::errc() || p2 == p1 + 1 || m->pid <= 0) continue;
        return true;
    }
    return false;
}

std::mutex g_mu;

}  // namespace

// The mark of this process.
std::string processMark() {
    static std::string host = hostHash(), boot = bootId();
    std::lock_guard<std::mutex> g(g_mu);
    static long cachedPid = 0;
    static std::string cached;
    long pid = (long)getpid();
    if (pid != cachedPid) {
        long long st = startTime(pid);
        cached = "zt" + host + "-" + boot + "-" + std::to_string(pid) + "-" + std::to_string(st < 0 ? 0 : st);
        cachedPid = pid;
    }
    return cached;
}

// True when the name's mark names a process of this host that is no longer running.
bool nameOfDeadProcess(std::string_view name) {
    Mark m;
    if (!findMark(name, &m)) return false;
    static const std::string host = hostHash(), boot = bootId();
    if (m.host != host) return false;
    if (boot != "00000000" && m.boot != boot) return true;
    if (kill((pid_t)m.pid, 0) != 0 && errno == ESRCH) return true;
    long long st = startTime(m.pid);
    return st >= 0 && m.start != 0 && st != m.start;
}

namespace {

// The entries of a folder with their lstat (symbolic links are not followed).
std::vector<std::pair<std::string, struct stat>> entriesOf(const std::string& dir) {
    std::vector<std::pair<std::string, struct stat>> v;
    DIR* d = opendir(dir.c_str());
    if (!d) return v;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        struct stat sb{};
        if (n != "." && n != ".." && lstat((dir + "/" + n).c_str(), &sb) == 0) v.emplace_back(n, sb);
    }
    closedir(d);
    return v;
}

}  // namespace

// Remove the marked temporary files of dead processes in a library and its catalogs.
int removeDeadTemporaries(const std::string& dir) {
    int removed = 0;
    for (const auto& [n, sb] : entriesOf(dir)) {
        std::string p = dir + "/" + n;
        if (S_ISDIR(sb.st_mode) && n.size() > 5 && n.compare(n.size() - 5, 5, ".zcat") == 0)
            removed += removeDeadTemporaries(p);
        else if (n[0] == '.' && S_ISREG(sb.st_mode) && nameOfDeadProcess(n) && unlink(p.c_str()) == 0)
            ++removed;
    }
    return removed;
}

// Clean a library's directory the first time this run writes to it.
void cleanLibraryOnce(const std::string& dir) {
    static std::set<std::string> done;
    {
        std::lock_guard<std::mutex> g(g_mu);
        if (!done.insert(dir).second) return;
    }
    removeDeadTemporaries(dir);
}

// Remove the temporaries of one file that dead processes (of this user) left in a folder.
int removeDeadTemporariesOf(const std::string& dir, const std::string& stem) {
    const std::string prefix = "." + stem + ".";
    int removed = 0;
    for (const auto& [n, sb] : entriesOf(dir)) {
        if (n.compare(0, prefix.size(), prefix) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != geteuid() ||
            !nameOfDeadProcess(std::string_view(n).substr(prefix.size())))
            continue;
        if (unlink((dir + "/" + n).c_str()) == 0) ++removed;
    }
    return removed;
}

// Remove the WORK folders of dead processes (of this user) in a directory.
int removeDeadWorkFolders(const std::string& dir) {
    int removed = 0;
    for (const auto& [n, sb] : entriesOf(dir)) {
        if (n.rfind("zavwork-", 0) != 0 || !S_ISDIR(sb.st_mode) || sb.st_uid != geteuid() || !nameOfDeadProcess(n))
            continue;
        std::error_code ec;
        if (std::filesystem::remove_all(dir + "/" + n, ec) > 0 && !ec) ++removed;
    }
    return removed;
}

}  // namespace zavh::data
