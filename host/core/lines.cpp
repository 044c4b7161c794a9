/*
 * Turns formatted calls into whole lines for the log or the listing. Text from vformat is gathered
 * in an unfinished line kept per destination; a newline or an explicit line end sends that line
 * through wrap and flush to theLog or theListing. The destination in use and the stack behind it
 * sit in one shared LineState together with the unfinished text, guarded by its mutex. Extensions
 * reach the functions through the table g_line, and resetLineWriter brings the state back to the
 * listing between steps.
 */
#include "host/core/lines.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/options.h"
#include "host/data/codefiles.h"
#include "zav/rt_core.h"

namespace zavh {

namespace {

// The codes are negative because l_linesel takes 0 to mean going back to the previous destination.
enum Dest { kLog = -1, kListing = -2, kNotes = -3 };

struct LineState {
    std::mutex mu;
    int current = kListing;
    std::vector<int> previous;   // destinations to go back to
    std::string pending[3];      // the unfinished line per destination
    ZLINECTL logctl{132, 0, 0, 1, nullptr};
    ZLINECTL printctl{132, 60, 0, 2, nullptr};
    ZLINECTL auxctl{132, 60, 0, 4, nullptr};
    ZLINECTL posctl{132, 0, 0, 1, nullptr};
    int64_t props[64] = {};
};

LineState& ls() {
    static LineState s;
    return s;
}

// The notes have their own slot although flush sends them to the log, so an unfinished note does
// not mix with an unfinished log line.
int slot(int dest) { return dest == kLog ? 0 : dest == kListing ? 1 : 2; }

int lineSize() {
    auto v = optionNumber("LINESIZE", 0);
    return v ? (int)*v : 132;
}

// Break a line at its %w marks so that no piece is longer than the line size when that can
// be helped; the marks themselves vanish.
std::vector<std::string> wrap(const std::string& line, int size) {
    std::vector<std::string> out;
    std::string cur;
    // A position in cur, not in line, since the marks are not copied.
    size_t lastMark = std::string::npos;
    for (char c : line) {
        if (c == '\x01') {
            lastMark = cur.size();
            continue;
        }
        cur.push_back(c);
        // With size 5, "abc", a mark and "def" are cut when cur reaches six characters, giving
        // "abc" and "def". Only the latest mark is kept, so the remainder has no mark until
        // another is read; without one the line runs over.
        if ((int)cur.size() > size && lastMark != std::string::npos && lastMark > 0) {
            out.push_back(cur.substr(0, lastMark));
            cur = cur.substr(lastMark);
            lastMark = std::string::npos;
        }
    }
    // Added even when empty, so that an empty line still comes out as a blank one.
    out.push_back(cur);
    return out;
}

// The caller holds ls().mu. The listing needs its line end added here, while Log::write ends lines
// itself.
void flush(int dest, std::string& text) {
    for (const std::string& piece : wrap(text, lineSize())) {
        if (dest == kListing) theListing().write(piece + "\n");
        else theLog().write(piece);
    }
    text.clear();
}

// Pending "x" and new text "a\nb" write "xa" and leave "b" pending, or write it too when end is
// set. Text that already ends in a newline gives an extra blank line with end set. Formatting
// happens before the lock is taken.
int append(const char* fmt, va_list ap, bool end) {
    FormatOptions o;
    o.keepBreaks = true;
    std::string t = vformat(fmt, ap, o);
    std::lock_guard<std::mutex> g(ls().mu);
    std::string& p = ls().pending[slot(ls().current)];
    size_t pos = 0;
    for (size_t nl; (nl = t.find('\n', pos)) != std::string::npos; pos = nl + 1) {
        p.append(t, pos, nl - pos);
        flush(ls().current, p);
    }
    p.append(t, pos, std::string::npos);
    if (end) flush(ls().current, p);
    return 0;
}

int l_linesel(void*, int mode) {
    std::lock_guard<std::mutex> g(ls().mu);
    if (mode == 0) {
        // Going back with an empty stack keeps the current destination and still succeeds.
        if (!ls().previous.empty()) {
            ls().current = ls().previous.back();
            ls().previous.pop_back();
        }
        return 0;
    }
    if (mode != kLog && mode != kListing && mode != kNotes) return -1;
    ls().previous.push_back(ls().current);
    ls().current = mode;
    return 0;
}

int l_lineset(void*, int prop, int64_t v) {
    if (prop < 0 || prop >= 64) return -1;
    ls().props[prop] = v;
    return 0;
}

int l_putf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = append(fmt, ap, false);
    va_end(ap);
    return r;
}

int l_putl(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = append(fmt, ap, true);
    va_end(ap);
    return r;
}

// Writes a blank line when nothing is pending, unlike l_lognl.
int l_puteol(void*) {
    std::lock_guard<std::mutex> g(ls().mu);
    flush(ls().current, ls().pending[slot(ls().current)]);
    return 0;
}

int l_putfld(const char* text, int len, int width, int) {
    std::lock_guard<std::mutex> g(ls().mu);
    std::string& p = ls().pending[slot(ls().current)];
    if (text && len > 0) p.append(text, (size_t)len);
    // A text of 3 in a width of 8 gets five blanks; a text longer than the width is kept whole.
    if (width > len) p.append((size_t)(width - (len > 0 ? len : 0)), ' ');
    return 0;
}

// Whole lines to a destination: 0 or null is the log.
int l_fputl(void* dest, const char* line) {
    if (!line) return 0;
    theLog().write(line);
    return 0;
}
int l_fclose(void*) { return 0; }
int l_fopen(void*, const char*, int, int, const char*) { return -1; }

int l_lcprint(void*, ZLINECTL** out) {
    if (!out) return -1;
    // Refreshed on each call because LINESIZE can change between calls. The caller gets a pointer
    // into the shared state and does not own it.
    ls().printctl.linesize = lineSize();
    *out = &ls().printctl;
    return 0;
}
ZLINECTL* l_lcaux(int) { return &ls().auxctl; }
ZLINECTL* l_lclog(int) {
    ls().logctl.linesize = lineSize();
    return &ls().logctl;
}
ZLINECTL* l_lcpos(int) { return &ls().posctl; }
int l_lognl(void*) {
    std::lock_guard<std::mutex> g(ls().mu);
    std::string& p = ls().pending[slot(kLog)];
    if (!p.empty()) flush(kLog, p);
    return 0;
}
int l_logsync() { return l_lognl(nullptr); }
int l_ftemp(char* path, int* len, const char* name, int namelen, const char* ext, int, int) {
    if (!path || !len || !name || namelen < 0 || !ext) return ZST_BADARG;
    std::string error;
    const std::string p = zavh::data::temporaryCodeFile(std::string_view(name, (size_t)namelen), ext, &error);
    if (p.empty()) return ZST_BADNAME;
    // On entry *len is the room in path including the final zero; on success it becomes the length
    // without it. A name of 20 characters needs 21 and returns 20.
    if ((int)p.size() + 1 > *len) return ZST_BADARG;
    std::memcpy(path, p.c_str(), p.size() + 1);
    *len = (int)p.size();
    return 0;
}

// A whole file as an output of the running step.
int l_foutput(const char* path, int pathlen, const char* data, int64_t len, int flags, char* why, int whylen) {
    if (!path || pathlen <= 0 || (!data && len > 0) || len < 0) return ZST_BADARG;
    std::string reason;
    if (zavh::data::writeStepFile(std::string(path, (size_t)pathlen), std::string_view(data ? data : "", (size_t)len),
                                  (flags & 1) != 0, &reason))
        return 0;
    if (why && whylen > 0) {
        // One byte is kept for the final zero: whylen 8 takes at most 7 characters of the reason.
        const size_t n = std::min(reason.size(), (size_t)whylen - 1);
        std::memcpy(why, reason.data(), n);
        why[n] = 0;
    }
    return ZST_FILEWRITE;
}

// The entries are matched to the fields of ZRTLINE by position, so their order must follow that
// struct.
ZRTLINE g_line = {l_linesel, l_lineset, l_putf,  l_putl,    l_puteol, l_putfld, l_fputl,   l_fputl,  l_fclose,
                  l_fopen,   l_lcprint, l_lcaux, l_lclog,  l_lcpos,  l_lognl,  l_logsync, l_ftemp, l_foutput};

}  // namespace

ZRTLINE* lineWriterTable() { return &g_line; }

// The text is returned raw, with any level code and break marks still in it.
std::string takePendingLog() {
    std::lock_guard<std::mutex> g(ls().mu);
    std::string t;
    t.swap(ls().pending[slot(kLog)]);
    return t;
}

void resetLineWriter() {
    std::lock_guard<std::mutex> g(ls().mu);
    for (int d : {kLog, kListing, kNotes})
        if (!ls().pending[slot(d)].empty()) flush(d, ls().pending[slot(d)]);
    ls().current = kListing;
    ls().previous.clear();
}

}  // namespace zavh
