// The connection description of a data set (ZSQLCONN).
#include <algorithm>
#include <cstring>
#include <string>

#include "frame/support/textutil.h"
#include "indb/wide.h"
#include "indb/zsqlconn.h"
#include "indb/zuwattr.h"

namespace {

// A 16-bit copy of a text in the pool (at least cap bytes); null when out of memory.
char16_t* copy16(VQPOOL* pool, std::u16string_view s, size_t cap = 0) {
    size_t bytes = std::max(cap, 2 * s.size() + 4);
    auto* p = static_cast<char16_t*>(poolAlloc(pool, bytes, VQPOOL_ZERO));
    if (p) std::memcpy(p, s.data(), 2 * s.size());
    return p;
}

// The DBMS kind of an engine name and whether its connection text is read.
int kindOf(const char engine[8], bool* reads) {
    static const struct {
        const char* name;
        int kind;
        bool reads;
    } kinds[] = {{"ASTER", 2, true},   {"GREENPLM", 6, true}, {"NETEZZA", 3, true}, {"TERADATA", 1, true},
                 {"ORACLE", 10, true}, {"HADOOP", 9, true},   {"ZAVIOHDP", 9, true}, {"DISTRO", 4, false},
                 {"ZAVQPDX", 5, false}, {"ZAVKRAF", 7, false}, {"HDFS", 7, false},  {"ZAVIOQL", 8, false}};
    for (const auto& k : kinds)
        if (std::memcmp(engine, k.name, std::strlen(k.name)) == 0) {
            *reads = k.reads;
            return k.kind;
        }
    *reads = false;
    return -1;
}

// Point a field at a key's value inside the connection text.
void point(std::u16string_view conn, std::u16string_view key, const char16_t** field, int16_t* len) {
    std::u16string_view v;
    if (zuwattr(conn, key, &v)) {
        *field = v.data();
        *len = (int16_t)v.size();
    }
}

}  // namespace

// Fill the connection description.
int zsqllib(ZDATASET* ds, ZSQLCONN* c) {
    if (!c || !c->pool) return 0;
    c->kind = -1;
    c->conn = nullptr;
    c->connlen = 0;
    c->readsconn = 0;
    if (!ds) {
        xlogf("  Please provide a dataPtr");
        return 0;
    }
    char libref[8];
    if (xoinfo(ds, ZOI_LIBREF, libref) != 0) return 0;
    std::u16string lr = zsqlwide(std::string_view(libref, (size_t)zulentrim(libref, 8)));
    if (!(c->libref = copy16(c->pool, lr))) return 0;
    c->libreflen = (int16_t)lr.size();
    ZCOUNTED32 member{};
    // Without a table name the description cannot lead to a table: a failure.
    if (xoinfo(ds, ZOI_MEMBER, &member) != 0 || member.len == 0) return 0;
    // A database table as the server holds it (capitals of a table made outside the host).
    ZDBTEXT held{};
    const bool isHeld = xoinfo(ds, ZOI_DBTABLE, &held) == 0 && held.len > 0;
    std::u16string mem = zsqlwide(isHeld ? std::string_view(held.text, (size_t)held.len)
                                         : std::string_view(member.text, member.len));
    if (!(c->table = copy16(c->pool, mem))) return 0;
    c->tablelen = (int16_t)mem.size();
    if (xoinfo(ds, ZOI_DBMS, &c->dsflags) != 0) return 0;
    if (xoinfo(ds, ZOI_ENGINE, c->engine) != 0) {
        xlogf(" Failed to get the library info");
        return 0;
    }
    int v = 0;
    if (xvfind(ds, "_NODE_", 6, &v, 0) == 0 && v > 0 && xvfind(ds, "_PATH_", 6, &v, 0) == 0 && v > 0)
        std::memcpy(c->engine, "DISTRO  ", 8);
    bool reads = false;
    c->kind = kindOf(c->engine, &reads);
    if (c->kind == 7) std::memcpy(c->engine, "ZAVKRAF ", 8);
    if (reads) {
        ZDBTEXT t{};
        if (xoinfo(ds, ZOI_DBCONNSTR, &t) != 0 || t.len <= 0) return 0;
        std::u16string conn = zsqlwide(std::string_view(t.text, (size_t)t.len));
        char16_t* cc = copy16(c->pool, conn);
        if (!cc) return 0;
        c->conn = cc;
        c->connlen = (int64_t)conn.size();
        c->readsconn = c->kind == 1 || c->kind == 9 || c->kind == 10;
        std::u16string_view ct(cc, conn.size());
        point(ct, u"DATABASE", &c->database, &c->databaselen);
        point(ct, u"UID", &c->uid, &c->uidlen);
        point(ct, u"PORT", &c->port, &c->portlen);
        point(ct, c->kind == 6 ? u"HOST" : c->kind == 10 ? u"PATH" : u"SERVER", &c->server, &c->serverlen);
        point(ct, u"PWD", &c->pwd, &c->pwdlen);
        point(ct, u"DRIVER", &c->driver, &c->driverlen);
        if (!c->database) {
            c->database = c->uid;
            c->databaselen = c->uidlen;
        }
        ZDBTEXT s{};
        if (xoinfo(ds, ZOI_DBSCHEMA, &s) == 0 && s.len > 0) {
            std::u16string sch = zsqlwide(std::string_view(s.text, (size_t)s.len));
            if ((c->schema = copy16(c->pool, sch))) c->schemalen = (int16_t)sch.size();
        }
        c->dbdiffers = !(c->databaselen == c->schemalen &&
                         (c->databaselen == 0 || std::memcmp(c->database, c->schema, 2 * (size_t)c->schemalen) == 0));
        // A TERADATA table whose variables do not all carry their columns' names (RENAME=, or
        // names the host made of the server's): the select list that reads the table as the
        // program sees it, which the SQL builder puts in the table's place.
        ZWHERESQL cols{};
        if (c->kind == 1 && xoinfo(ds, ZOI_DBCOLUMNS, &cols) == 0 && cols.len > 0) {
            std::string list((size_t)cols.len, '\0');
            cols.buf = list.data();
            cols.cap = cols.len;
            if (xoinfo(ds, ZOI_DBCOLUMNS, &cols) != 0) return 0;
            const std::u16string w = zsqlwide(list);
            if (w.size() > 32767 || !(c->further = copy16(c->pool, w))) return 0;
            c->furtherlen = (int16_t)w.size();
        }
    }
    // The session: UTF-8 in the locale en_US.
    c->encid = 20;
    c->locid = 0;
    if (!(c->encname = copy16(c->pool, u"utf-8", 40)) || !(c->locname = copy16(c->pool, u"en_US", 40))) return 0;
    c->encnamelen = 5;
    c->locnamelen = 5;
    c->multibyte = 1;
    c->encread = 1;
    return 1;
}
