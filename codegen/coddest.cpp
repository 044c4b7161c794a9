// The code-output record: reading the CODE statement into it, opening its destination (log,
// listing, a file path, the filerefs PRINT and LOG) and putting the collected code there.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "codegen/zcod.h"
#include "zav/calls.h"
#include "zav/calls_cat.h"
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

// Write the lines as the file path, an output of the step: the host puts it in place with the
// step's data sets and catalog entries, or not at all when the step fails. false with the reason
// in *why when it cannot be written.
bool writeFile(const std::string& path, const std::vector<std::string>& lines, bool temporary, std::string* why) {
    std::string text;
    for (const std::string& l : lines) {
        text += l;
        text += '\n';
    }
    char reason[512] = {};
    const int st = xfoutput(path.data(), (int)path.size(), text.data(), (int64_t)text.size(), temporary ? 1 : 0,
                            reason, (int)sizeof reason);
    if (st == 0) return true;
    *why = reason[0] ? reason : "the host refused the file";
    return false;
}

// A part of the four-part catalog entry name.
std::string_view part(const ZCOD* c, int i) { return zcodtrim(c->catname[i].text, c->catname[i].len); }

void setPart(ZCODPART* p, std::string_view text) {
    std::memset(p->text, ' ', sizeof p->text);
    p->len = (int16_t)std::min<size_t>(text.size(), sizeof p->text);
    if (p->len > 0) std::memcpy(p->text, text.data(), (size_t)p->len);
}

// Split CATALOG= as written (catalog, library.catalog, library.catalog.entry or all four parts)
// into the record's parts. A part keeps its whole length in len and at most 32 characters of
// text; more than four parts leave a length of -1 in the last part.
void splitCatalog(ZCOD* c, std::string_view written) {
    std::vector<std::string_view> parts;
    size_t from = 0;
    while (true) {
        const size_t dot = written.find('.', from);
        parts.push_back(written.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    if (parts.size() == 1) parts.insert(parts.begin(), std::string_view());
    const bool tooMany = parts.size() > 4;
    parts.resize(4);
    for (int i = 0; i < 4; ++i) {
        const std::string_view t = parts[(size_t)i];
        std::memset(c->catname[i].text, ' ', sizeof c->catname[i].text);
        if (!t.empty()) std::memcpy(c->catname[i].text, t.data(), std::min(t.size(), sizeof c->catname[i].text));
        c->catname[i].len = (int16_t)std::min<size_t>(t.size(), 32767);
    }
    if (tooMany) c->catname[3].len = -1;
}

// Complete the parts of CATALOG=: the library defaults to the USER option's library (or WORK
// when that option is empty), the entry to VOZEVAD and the type to SOURCE (XML for
// PMML). false with the reason when a part is too long or missing.
bool catalogParts(ZCOD* c, std::string* why) {
    if (c->catname[3].len < 0) {
        *why = "it has more than four parts";
        return false;
    }
    if (c->catname[1].len == 0) {
        *why = "it names no catalog";
        return false;
    }
    if (c->catname[0].len == 0) {
        char lib[32];
        int len = (int)sizeof lib;
        const int st = xoptget(nullptr, 4420, lib, &len, c->task);
        if (st != 0) xrcmsg(0, st);
        setPart(&c->catname[0], st >= 0 && len > 0 ? std::string_view(lib, (size_t)std::min(len, 32)) : "WORK");
    }
    if (c->catname[2].len == 0) setPart(&c->catname[2], zcodtrim(c->defentry.text, c->defentry.len));
    if (c->catname[2].len == 0) setPart(&c->catname[2], "VOZEVAD");
    if (c->catname[3].len == 0) setPart(&c->catname[3], zcodtrim(c->deftype.text, c->deftype.len));
    if (c->catname[3].len == 0) setPart(&c->catname[3], c->pmml ? "XML" : "SOURCE");
    // The host's entry descriptor holds entry names of up to 8 characters, librefs of 8.
    if (c->catname[0].len > 8 || c->catname[2].len > 8 || c->catname[1].len > 32 || c->catname[3].len > 32) {
        *why = "the library and the entry name have at most 8 characters, the catalog and the type 32";
        return false;
    }
    return true;
}

// The entry name as the messages show it: LIBRARY.CATALOG.ENTRY.TYPE.
std::string entryName(const ZCOD* c) {
    std::string n(part(c, 0));
    for (int i = 1; i < 4; ++i) n += "." + std::string(part(c, i));
    for (char& ch : n) ch = (char)std::toupper((unsigned char)ch);
    return n;
}

// Write the lines as the record's catalog entry (replacing an earlier one when the step ends
// cleanly): 0 or the host's status (reported).
int writeEntry(const ZCOD* c, const std::vector<std::string>& lines) {
    ZCATNAME cn{};
    std::memset(cn.libref, ' ', 8);
    std::memcpy(cn.libref, c->catname[0].text, (size_t)std::min<int>(c->catname[0].len, 8));
    cn.namelen = (uint16_t)c->catname[1].len;
    std::memcpy(cn.name, c->catname[1].text, (size_t)cn.namelen);
    cn.access = 8;
    void* cat = nullptr;
    int st = xcatopen(&cn, &cat);
    if (st != 0) return st;
    ZCATENT d{};
    d.catalog = cat;
    d.typelen = (uint16_t)c->catname[3].len;
    std::memcpy(d.type, c->catname[3].text, (size_t)d.typelen);
    std::memset(d.name, ' ', 8);
    std::memcpy(d.name, c->catname[2].text, (size_t)std::min<int>(c->catname[2].len, 8));
    d.one = 1;
    static const char kDesc[] = "KORVA Scoring Code";
    d.desclen = (uint16_t)(sizeof kDesc - 1);
    std::memcpy(d.desc, kDesc, sizeof kDesc - 1);
    void* ent = nullptr;
    st = xcatent(&d, &ent);
    if (st == 0) {
        for (const std::string& l : lines) {
            if (st == 0) st = xcatwrite(ent, l.data(), (int64_t)l.size());
            if (st == 0) st = xcatwrite(ent, "\n", 1);
        }
        // An entry that was not written whole is not kept: its handle is dropped unwritten.
        const int closed = st == 0 ? xcatclose(ent, 0) : 0;
        if (st == 0) st = closed;
    }
    xcatfree(cat);
    return st;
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
            splitCatalog(c, std::string_view(e->name, (size_t)std::max(e->namelen, 0)));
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
    c->temporary = 0;
    c->indent = 0;
    c->cmtopen = c->pmml ? "<!--" : "***";
    c->cmtclose = c->pmml ? "-->" : ";";
    // The prefix: under VALIDVARNAME=V6 at most 4 characters; blank becomes "_"; one that is no
    // plain name is made into one.
    int vlen = 0;
    const char* valid = xoptstr("VALIDVARNAME", &vlen);
    if (valid && vlen >= 2 && valid[1] == '6' && zcodtrim(c->prefix, 16).size() > 4) {
        xmsgn(678, 31);
        std::memset(c->prefix + 4, ' ', 12);
        const std::string_view now = zcodtrim(c->prefix, 16);
        xmsgn(678, 33, (int)now.size(), now.data());
        rc = ZCOD_WARNED;
    }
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
            // This host assigns no filerefs: the name names a temporary file of the WORK library,
            // which %INCLUDE name reads back in the same run.
            std::string ext(zcodtrim(c->defext.text, c->defext.len));
            if (ext.empty()) ext = c->pmml ? "xml" : "txt";
            char path[4096];
            int len = (int)sizeof path;
            c->hoststat = xftemp(path, &len, ref.data(), (int)ref.size(), ext.c_str(), 0, 0);
            if (c->hoststat != 0) {
                xrcmsg(0, c->hoststat);
                concern(c);
                return ZCOD_NODEST;
            }
            c->path = new std::string(path, (size_t)len);
            c->assigned = 1;
            c->temporary = 1;
        }
    }
    if (c->hascatalog) {
        std::string why;
        if (!catalogParts(c, &why)) {
            const ZCATENTRY* e = c->stmt ? zpcatentry(zpslot(c->stmt, kCatalog)) : nullptr;
            const std::string_view written = e && e->name ? std::string_view(e->name, (size_t)e->namelen) : "";
            xmsgn(678, 43, (int)written.size(), written.data(), why.c_str());
            concern(c);
            return ZCOD_NODEST;
        }
    }
    if (c->dest == ZCOD_PATH && !c->path) {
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

void zcodfree(ZCOD* c) {
    zcoddiscard(c);
    delete c->sofar;
    c->sofar = nullptr;
    delete c->bydoc;
    c->bydoc = nullptr;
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

int putLines(ZCOD* c, const std::vector<std::string>& group) {
    int rc = 0;
    // A file holds the sections of every BY group so far: each group writes it whole again.
    const std::vector<std::string>* all = &group;
    if (c->bygroup > 0 && !c->pmml && (c->path || c->hascatalog)) {
        if (!c->sofar) c->sofar = new std::vector<std::string>();
        c->sofar->insert(c->sofar->end(), group.begin(), group.end());
        all = c->sofar;
    }
    const std::vector<std::string>& lines = *all;
    if (c->hascatalog) {
        const std::string name = entryName(c);
        if (writeEntry(c, lines) == 0) {
            xmsgn(678, 39, (int)name.size(), name.c_str());
        } else {
            xmsgn(678, 44, (int)name.size(), name.c_str());
            concern(c);
            rc = ZCOD_NODEST;
        }
    } else if (c->path) {
        std::string why;
        if (writeFile(*c->path, lines, c->temporary != 0, &why)) {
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
