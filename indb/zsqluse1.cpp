// The in-database usability check of one data set: every reason that rules the database out
// is recorded, the check runs to its end, and the use flag is the answer.
#include <cstring>
#include <string>

#include "frame/support/messages.h"
#include "frame/support/textutil.h"
#include "indb/dbmsphase.h"
#include "indb/wide.h"
#include "indb/zsqluse.h"
#include "indb/zuwattr.h"

namespace {

// A LIBNAME option's row of the check: its name, what rules the database out, and whether the
// detail bit (else the note bit) notes it.
struct OptionRow {
    const char* name;     // option name without "="
    char rulesOut;        // 0 never, '*' any value, else a value beginning with this letter
    bool detail;          // noted with the detail bit
};

constexpr OptionRow kOptions[] = {
    {"SERVER", 0, false},           {"USER", 0, false},          {"ACCOUNT", 0, false},
    {"DATABASE", 0, false},         {"SCHEMA", 0, false},        {"DBZAVLABEL", 0, true},
    {"DBCONDITION", '*', true},     {"DBFORCE", 0, true},        {"DBTYPE", '*', true},
    {"DBNULL", '*', true},          {"NULLCHAR", 0, true},       {"NULLCHARVAL", 0, true},
    {"DBGEN_NAME", 'S', true},      {"PRESERVE_COL_NAMES", 'N', true}, {"PRESERVE_TAB_NAMES", 'N', true},
    {"PRESERVE_NAMES", 'N', true},  {"CONNECTION", 0, true},     {"CONNECTION_GROUP", '*', true},
    {"DBMSTEMP", 'Y', true},        {"DBCONINIT", '*', true},    {"DBCONTERM", '*', true},
    {"MODE", 0, true},
};

// Keep a text in the record's lifetime (the work pool).
const char* keep(VQPOOL* pool, std::string_view s) {
    auto* p = static_cast<char*>(poolAlloc(pool, s.size() + 1, VQPOOL_ZERO));
    if (p) std::memcpy(p, s.data(), s.size());
    return p ? p : "";
}

// Note one option: "was not specified", or its value and who set it.
void noteOption(const char* name, int result, const char* value, int32_t len) {
    if (result == 0)
        xlogf("%-2n%s= was not specified as a LIBNAME option.", name);
    else
        xlogf("%-2n%s=%*s was set by the user as a LIBNAME option.", name, (int)len, value);
}

// Steps 7: the options of a TERADATA library.
void options(ZSQLUSE* u) {
    const bool noteBit = u->note, detailBit = u->detail;
    for (const OptionRow& r : kOptions) {
        const char* v = nullptr;
        int32_t n = 0;
        const int res = zsqlopt(u->ds, r.name, &v, &n);
        if (r.detail ? detailBit : noteBit) noteOption(r.name, res, v, n);
        if (std::strcmp(r.name, "USER") == 0 && n > 0) {
            u->user = keep(u->pool, std::string_view(v, (size_t)n));
            u->userlen = *u->user ? n : 0;   // a failed copy leaves an empty text
        } else if (std::strcmp(r.name, "DATABASE") == 0) {
            if (n > 0) {
                u->database = keep(u->pool, std::string_view(v, (size_t)n));
                u->databaselen = *u->database ? n : 0;
            } else if (u->user) {
                u->database = u->user;
                u->databaselen = u->userlen;
                if (noteBit)
                    xlogf("%-2n%s%*s was set by default based on %s.", "DATABASE=", (int)u->userlen, u->user, "USER=");
            }
        }
        if (n == 0 || !r.rulesOut) continue;
        const char c = (char)(v[0] & ~0x20);
        if (r.rulesOut == '*' || c == r.rulesOut) {
            const std::string opt = std::string(r.name) + "=";
            const std::string val(v, (size_t)n);
            zsqlwhys(&u->why, (int)0x83BFC071, opt.c_str(), val.c_str());
        }
    }
    // The tables are those of the library's schema (it is resolved when the library is assigned).
    ZDBTEXT s{};
    if (xoinfo(u->ds, ZOI_DBSCHEMA, &s) == 0 && s.len > 0) {
        u->schema = keep(u->pool, std::string_view(s.text, (size_t)s.len));
        u->schemalen = *u->schema ? (int32_t)s.len : 0;
    } else if (u->database) {
        u->schema = u->database;
        u->schemalen = u->databaselen;
    }
    if (noteBit) {
        xputeol(nullptr);
        xlinesel(nullptr, 0);
    }
}

bool sameCi(const char* a, int la, const char* b) {
    return zueqci(a, la, b, (int32_t)std::strlen(b)) != 0;
}

void notUsed(ZSQLUSE* u) { u->use = 0; }

}  // namespace

// Check one data set.
int zsqluse1(ZSQLUSE* u, int mode) {
    if (!u) {
        xbug("zsqluse1: pointer to ZSQLUSE structure is NULL");
        return 0;
    }
    const int32_t level = zsqlnote();
    u->explain = (level & ZSQL_EXPLAIN) != 0;
    u->note = (level & ZSQL_NOTE) != 0;
    u->source = (level & ZSQL_SOURCE) != 0;
    u->detail = (level & ZSQL_DETAIL) != 0;
    const bool detail = u->detail || zdbgopt("-zsqluse1") > 1;
    if (!u->ds) {
        u->use = 0;
        return 0;
    }
    if (!u->fmtds) u->fmtds = u->ds;
    u->mode = mode;
    u->use = 1;
    if (!u->pool) {
        VQPOOLSPEC spec{};
        u->pool = vqPoolCreate(ztoolkit(), &spec, nullptr, " for SQL use");
        if (!u->pool) {
            zsqlwhys(&u->why, (int)0x83BFC06E);
            notUsed(u);
            return 0;
        }
    }

    // Identity.
    ZCOUNTED32 member{};
    xoinfo(u->ds, ZOI_MEMBER, &member);
    u->memberlen = std::min<uint16_t>(member.len, 32);
    std::memcpy(u->member, member.text, u->memberlen);
    u->member[u->memberlen] = 0;
    xoinfo(u->ds, ZOI_LIBREF, u->libref);
    u->libreflen = (int32_t)zulentrim(u->libref, 8);
    u->libref[u->libreflen] = 0;
    std::memcpy(u->memtype, "DATA    ", 8);
    bool reserved = false;
    if (sameCi(u->member, u->memberlen, "_ZSQL_") || sameCi(u->member, u->memberlen, "_MKXPX_")) {
        zmsgnum((int)0x83BFC0DC, u->member);
        reserved = true;
    }
    const std::string full = std::string(u->libref) + "." + u->member;
    u->fullname = keep(u->pool, full);
    u->display = keep(u->pool, std::string(u->role ? std::string(u->role).substr(0, 15) : "DATA=") + full);

    // Engine.
    u->dbmslib = 0;
    xoinfo(u->ds, ZOI_DBMS, &u->dbmslib);
    char engine[8];
    std::memset(engine, ' ', 8);
    xoinfo(u->ds, ZOI_ENGINE, engine);
    u->enginelen = (int32_t)zulentrim(engine, 8);
    std::memcpy(u->engine, engine, (size_t)u->enginelen);
    u->engine[u->enginelen] = 0;
    if (u->note) zmsgnum((int)0x83BFC0E0, u->display, u->engine);
    if (u->dbmslib == 0) {
        if (u->note) zmsgnum((int)0x83BFC0DE, u->display);
        notUsed(u);
        if (reserved) xsteprc(2000, 0);
        return 0;
    }
    u->strictfmt = (uint8_t)zsysoptn(4207, 1);

    // SQLGENERATION.
    u->sqlgen = zsqlgen(u->ds);
    if (u->sqlgen[0] == 'N') {
        if (u->note) zmsgnum((int)0x83BFC0DD, u->display);
        notUsed(u);
        if (reserved) xsteprc(2000, 0);
        return 0;
    }
    if (u->sqlgen[3] == 'U' && detail) zmsgnum((int)0x83BFC0DF, u->display);
    if (u->note) {
        xlinesel(nullptr, -1);
        xlogf("%3zThe following options pertain to in-database computation for the data set %s:", u->display);
        xlogf("%-2n%s%*s", "SQLGENERATION=", (int)std::strlen(u->sqlgen), u->sqlgen);
    }
    if (std::strcmp(u->engine, "TERADATA") == 0) options(u);

    // The engine, the data set's type, OBS= and FIRSTOBS=, SQLMAPPUTTO=.
    if (!sameCi(u->engine, u->enginelen, "TERADATA")) {
        u->use = 0;
        zsqlwhys(&u->why, (int)0x83BFC07A, u->engine, "TERADATA");
    }
    u->dbmsflag = 1;
    std::memset(u->dstype, ' ', 8);
    xoinfo(u->ds, ZOI_TYPE, u->dstype);
    const int typelen = (int)zulentrim(u->dstype, 8);
    u->dstype[8] = 0;
    if (detail) {
        if (typelen) zmsgnum((int)0x83BFC0E1, u->display, typelen, typelen, u->dstype);
        else zmsgnum((int)0x83BFC0E2, u->display);
    }
    int v1 = 0, v2 = 0;
    if (typelen) {
        zsqlwhys(&u->why, (int)0x83BFC07B, typelen, typelen, u->dstype);
    } else if (xvfind(u->ds, "_TYPE_", 6, &v1, 0) == 0 && v1 > 0 && xvfind(u->ds, "_NAME_", 6, &v2, 0) == 0 && v2 > 0) {
        if (u->note) zmsgnum((int)0x83BFC0E3, u->display);
        zmsgnum((int)0x83BFC0E4);
        zsqlwhys(&u->why, (int)0x83BFC07C);
        u->explain = 1;
    }
    int64_t obs = -1, firstobs = 1;
    xoinfo(u->ds, ZOI_OBSOPT, &obs);
    xoinfo(u->ds, ZOI_FIRSTOBS, &firstobs);
    if (obs >= 0) zsqlwhys(&u->why, (int)0x83BFC072, "OBS=");
    if (firstobs > 1) zsqlwhys(&u->why, (int)0x83BFC072, "FIRSTOBS=");
    char putto[33] = {};
    zsysoptc(4429, putto, -33, "");
    const int pl = (int)zulentrim(putto, (int64_t)std::strlen(putto));
    if (sameCi(putto, pl, "V6") || sameCi(putto, pl, "UPCASE")) zsqlwhys(&u->why, (int)0x83BFC080, putto, u->engine);

    // Session facts: the session is UTF-8 in the locale en_US.
    std::memcpy(u->encoding, "utf-8", 6);
    u->encodinglen = 5;
    std::memcpy(u->locale, "en_US", 6);
    u->localelen = 5;

    // Checkpoint: the database is not asked when a reason is known already.
    if (u->why.count > 0) {
        notUsed(u);
        if (reserved) xsteprc(2000, 0);
        return 0;
    }
    if (u->note) zmsgnum((int)0x83BFC0EA, u->display);

    // Connection.
    ZDBTEXT conn{}, opts{};
    if (xoinfo(u->ds, ZOI_DBCONNSTR, &conn) != 0 || conn.len <= 0) {
        zsqlwhys(&u->why, (int)0x83BFC08B, u->libref);
        notUsed(u);
        if (reserved) xsteprc(2000, 0);
        return 0;
    }
    xoinfo(u->ds, ZOI_DBCONNOPT, &opts);
    u->conn = conn.text;
    u->connlen = conn.len;
    u->connopts = opts.text;
    u->connoptslen = (int32_t)opts.len;
    if (zdbgopt("-zsql_connect")) {
        const std::string masked = zsqlnarrow(zuwmask(zsqlwide(std::string_view(conn.text, (size_t)conn.len))));
        zmsgnum((int)0x83BFC0F7, u->display, (int)masked.size(), (int)masked.size(), masked.c_str());
        ZDBTEXT mo{};
        if (xoinfo(u->ds, ZOI_DBCONNOPTMASK, &mo) == 0)
            zmsgnum((int)0x83BFC0F8, u->display, (int)mo.len, (int)mo.len, mo.text);
    }

    zsqlinfo(u);

    // The database: column types, formats, functions.
    zsqldbms(u, detail);
    if (u->funclist) zsqludf(u, u->funclist, mode | 0x100000 | (detail ? 0x800000 : 0));
    if (u->why.count > 0) notUsed(u);
    if (reserved) xsteprc(2000, 0);
    return u->use;
}
