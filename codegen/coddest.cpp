// The code-output record: reading the CODE statement into it, opening its destination (log,
// listing, a file path, the filerefs PRINT and LOG) and putting the collected code there.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "codegen/zcod.h"
#include "zav/calls.h"
#include "zav/rt_parse.h"

namespace {

// Options and flags of the CODE statement.
constexpr int kFile = 11, kCatalog = 12, kFormat = 13, kLinesize = 14, kLookup = 15, kTag = 16, kGroup = 17;
constexpr int kRes = 11, kNoRes = 12, kErr = 13, kNoErr = 14, kDum = 15, kNoDum = 16, kPmml = 17;

// The statement's name, for messages.
const char* stmtName(const ZCOD* c) { return "CODE"; }

// The tag text the grammar keeps for the statement (blank when none).
std::string_view tagText(const ZCOD* c) {
    const ZOPTSLOT* o = c->stmt ? zpslot(c->stmt, kTag) : nullptr;
    if (!o || !o->present || o->holds != ZPS_TEXT || !o->ptr) return {};
    return zcodtrim(static_cast<const char*>(o->ptr), o->textlen);
}

// Close a failed or warned open with the statement's note.
void concern(const ZCOD* c) {
    if (!c->stmt) return;
    const std::string_view tag = tagText(c);
    if (!tag.empty()) xmsgn(678, 2, stmtName(c), (int)tag.size(), tag.data());
    else xmsgn(678, 1, stmtName(c));
}

// Write the lines to path through a temporary file beside it, renamed into place; false with
// the reason in *why when any step fails (the temporary file is then removed).
bool writeFile(const std::string& path, const std::vector<std::string>& lines, std::string* why) {
    std::string tmp = path + ".zavtmp-XXXXXX";
    const mode_t old = umask(077);
    std::FILE* f = nullptr;
    int fd = mkstemp(tmp.data());
    umask(old);
    if (fd >= 0) f = fdopen(fd, "w");
    if (!f) {
        *why = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
            std::remove(tmp.c_str());
        }
        return false;
    }
    bool ok = true;
    for (const std::string& l : lines)
        if (std::fputs(l.c_str(), f) == EOF || std::fputc('\n', f) == EOF) ok = false;
    if (std::fflush(f) != 0) ok = false;
    const int err = errno;
    if (std::fclose(f) != 0) ok = false;
    // The code file is an ordinary file for the user once it is complete.
    if (ok && chmod(tmp.c_str(), 0644) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        *why = std::strerror(errno ? errno : err);
        std::remove(tmp.c_str());
    }
    return ok;
}

}  // namespace

int zcodini(ZCOD* c, const ZSTMT* stmt) {
    int rc = 0;
    c->stmt = stmt;
    c->dest = ZCOD_LOG;
    if (const ZOPTSLOT* o = zpslot(stmt, kFile); o && o->present && o->holds == ZPS_TEXT) {
        c->dest = o->subkind == 2 ? ZCOD_FILEREF : ZCOD_PATH;
        c->destlen = (int16_t)std::min(o->textlen, 32767);
        c->destname = static_cast<const char*>(o->ptr);
    }
    if (zphas(stmt, kCatalog)) {
        c->hascatalog = 1;
        if (const ZCATENTRY* e = zpcatentry(zpslot(stmt, kCatalog)); e && e->name) {
            // Keep the name as written in the first part; the parts are split at open.
            c->catname[0].len = (int16_t)std::min(e->namelen, 32);
            std::memset(c->catname[0].text, ' ', 32);
            std::memcpy(c->catname[0].text, e->name, (size_t)c->catname[0].len);
        }
    }
    if (zphas(stmt, kFile) && c->hascatalog) {
        xmsgn(678, 21, stmtName(c), stmtName(c));
        const ZCOD& cc = *c;
        const std::string_view tag = tagText(&cc);
        if (!tag.empty()) xmsgn(678, 2, stmtName(c), (int)tag.size(), tag.data());
        rc = ZCOD_CONFLICT;
    }
    if (const ZOPTSLOT* o = zpslot(stmt, kFormat); o && o->present && o->holds == ZPS_TEXT) {
        c->fmtlen = (int16_t)o->textlen;
        c->fmtname = static_cast<const char*>(o->ptr);
    }
    c->lookup = (int32_t)zpnumber(stmt, kLookup, 0);
    std::memset(c->prefix, ' ', sizeof c->prefix);
    if (const ZOPTSLOT* o = zpslot(stmt, kGroup); o && o->present && o->holds == ZPS_TEXT && o->ptr)
        std::memcpy(c->prefix, o->ptr, (size_t)std::clamp(o->textlen, 0, 16));
    c->linesize = (int32_t)zpnumber(stmt, kLinesize, 78);
    c->pmml = zpflag(stmt, kPmml) ? 1 : 0;
    if (zpflag(stmt, kRes)) c->residual = 1;
    else if (zpflag(stmt, kNoRes)) c->residual = 0;
    if (zpflag(stmt, kErr)) c->error = 1;
    else if (zpflag(stmt, kNoErr)) c->error = 0;
    if (zpflag(stmt, kDum)) c->dummies = 1;
    else if (zpflag(stmt, kNoDum)) c->dummies = 0;
    return rc;
}

// Put lines on the open record's destination and end its line writer: 0 or 1020.
static int putLines(ZCOD* c, const std::vector<std::string>& lines);

int zcodopen(ZCOD* c, const char*) {
    int rc = 0;
    c->task = ztaskhandle();
    c->hoststat = 0;
    c->assigned = 0;
    c->indent = 0;
    c->cmtopen = c->pmml ? "<!--" : "***";
    c->cmtclose = c->pmml ? "-->" : ";";
    // The prefix: blank becomes "_"; one that is no plain name is made into one.
    std::string_view pre = zcodtrim(c->prefix, 16);
    if (pre.empty()) {
        c->prefix[0] = '_';
    } else if (!zcodplain(pre)) {
        xmsgn(678, 32);
        for (int i = 0; i < 16; ++i) {
            char& ch = c->prefix[i];
            if (ch == ' ') continue;
            if (!std::isalnum((unsigned char)ch) && ch != '_') ch = '_';
        }
        if (std::isdigit((unsigned char)c->prefix[0])) c->prefix[0] = '_';
        const std::string_view now = zcodtrim(c->prefix, 16);
        xmsgn(678, 33, (int)now.size(), now.data());
        rc = ZCOD_WARNED;
    }
    c->decimals = 99;
    c->fieldwidth = 20;
    // Numbers are always written so that they read back exactly: a narrower FORMAT= would make
    // the code's predictions differ from the procedure's.
    if (c->fmtlen > 0) xmsgn(678, 41, (int)c->fmtlen, c->fmtname);
    if (c->dest == ZCOD_FILEREF) {
        std::memset(c->fileref, ' ', 8);
        const int n = std::min<int>(c->destlen, 8);
        for (int i = 0; i < n; ++i) c->fileref[i] = (char)std::toupper((unsigned char)c->destname[i]);
        const std::string_view ref = zcodtrim(c->fileref, 8);
        if (zcodsame(ref, "PRINT")) {
            c->dest = ZCOD_LISTING;
        } else if (zcodsame(ref, "LOG")) {
            c->dest = ZCOD_LOG;
        } else {
            // This host keeps no filerefs: a name that is not PRINT or LOG names no destination.
            xlogf("%1zThe fileref %*s is not assigned; give FILE= a quoted path.", (int)ref.size(), ref.data());
            concern(c);
            return ZCOD_NODEST;
        }
    }
    if (c->hascatalog) {
        xlogf("%1zThis host keeps no catalog entries for scoring code; give FILE= a quoted path.");
        concern(c);
        return ZCOD_NODEST;
    }
    if (c->dest == ZCOD_PATH) {
        if (c->destlen <= 0) {
            xlogf("%1zFILE= names no file.");
            concern(c);
            return ZCOD_NODEST;
        }
        c->path = new std::string(c->destname, (size_t)c->destlen);
        c->assigned = 1;
    }
    c->lines = new ZCodeLines(c->linesize > 0 ? c->linesize : 78);
    if (rc) concern(c);
    return rc;
}

void zcoddiscard(ZCOD* c) {
    delete c->lines;
    c->lines = nullptr;
    delete c->path;
    c->path = nullptr;
}

int zcodclose(ZCOD* c) {
    if (!c->lines) return 0;
    c->lines->eol();
    std::vector<std::string> lines = c->lines->lines();
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return putLines(c, lines);
}

int zcodclosetext(ZCOD* c, std::string_view text) {
    if (!c->lines) return 0;
    std::vector<std::string> lines;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        lines.emplace_back(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    return putLines(c, lines);
}

int putLines(ZCOD* c, const std::vector<std::string>& lines) {
    int rc = 0;
    if (c->dest == ZCOD_PATH && c->path) {
        std::string why;
        if (writeFile(*c->path, lines, &why)) {
            xmsgn(678, 37, (int)c->path->size(), c->path->c_str());
        } else {
            xmsgn(678, 40, (int)c->path->size(), c->path->c_str(), why.c_str());
            concern(c);
            rc = ZCOD_NODEST;
        }
    } else {
        xlinesel(c->task, c->dest == ZCOD_LISTING ? -2 : -1);
        for (const std::string& l : lines) {
            xputfld(l.data(), (int)l.size(), 0, 0);
            xputeol(c->task);
        }
        xlinesel(c->task, 0);
    }
    zcoddiscard(c);
    return rc;
}
