// The in-database usability check of one data set: every reason that rules the database out
// is recorded, the check runs to its end, and the use flag is the answer.
#include <cstring>
#include <string>

#include "frame/support/messages.h"
#include "frame/support/modglobals.h"
#include "frame/support/textutil.h"
#include "indb/dbmsphase.h"
#include "indb/wide.h"
#include "indb/zsqlopt.h"
#include "indb/zsqluse.h"
#include "indb/zuwattr.h"

namespace {

// A row of the option table of the check: the option's name, its codes looked up in turn (the
// next only while no value was found), whether the detail bit (else the note bit) notes it, and
// what rules the database out (0 nothing, '*' any value, else a value beginning with that letter).
struct OptionRow {
    const char* name;     // the option's name with "="
    int codes[3];         // option codes (0: none further)
    int noted;            // 0 never, 1 the note bit, 2 the detail bit
    char rulesOut;
};

constexpr OptionRow kOptions[] = {
    {"SERVER=", {0x6003EC}, 1, 0},
    {"USER=", {0x6003E9}, 1, 0},
    {"", {0x6003EE}, 0, 0},   // pseudo-option 1006: never noted
    {"ACCOUNT=", {0x6003EF}, 1, 0},
    {"DATABASE=", {0x6003EA}, 1, 0},
    {"SCHEMA=", {0x5003EB, 0x6003EB}, 1, 0},
    {"DBZAVLABEL=", {0x900019, 0x20001A}, 2, 0},
    {"DBCONDITION=", {0x100009}, 2, '*'},
    {"DBFORCE=", {0x900008, 0x100008}, 2, 0},
    {"DBTYPE=", {0x100004}, 2, '*'},
    {"DBNULL=", {0x100005}, 2, '*'},
    {"NULLCHAR=", {0x900006, 0x100006}, 2, 0},
    {"NULLCHARVAL=", {0x900007}, 2, 0},
    {"DBGEN_NAME=", {0x90000E, 0xA00011, 0x200011}, 2, 'S'},
    {"PRESERVE_COL_NAMES=", {0x900011, 0xA00000, 0x200000}, 2, 'N'},
    {"PRESERVE_TAB_NAMES=", {0x900012, 0xA0000B, 0x20000B}, 2, 'N'},
    {"PRESERVE_NAMES=", {0xA00013, 0x200013}, 2, 'N'},
    {"CONNECTION=", {0xA00002, 0x200002}, 2, 0},
    {"CONNECTION_GROUP=", {0xA00005, 0x200005}, 2, '*'},
    {"DBMSTEMP=", {0xA0001E, 0x20001E}, 2, 'Y'},
    {"DBCONINIT=", {0x200008}, 2, '*'},
    {"DBCONTERM=", {0x200009}, 2, '*'},
    {"MODE=", {0x6003ED}, 2, 0},
};

// The note line of one lookup: by its result and by the set it looked in.
void noteOption(const char* name, int code, int result, const char* value, int32_t len) {
    const bool dso = (code & ZSQLOPT_DSO) != 0;
    switch (result) {
    case 0:
        xlogf(dso ? "%-2n%s was not specified as a data set option." : "%-2n%s was not specified as a LIBNAME option.",
              name);
        break;
    case 1: xlogf("%-2n%s%*s was set by default.", name, (int)len, value); break;
    case 2:
        xlogf(dso ? "%-2n%s%*s was set by the user as a data set option." : "%-2n%s%*s was set by the user as a LIBNAME "
                                                                            "option.",
              name, (int)len, value);
        break;
    default: xlogf("%-2n%s%*s", name, (int)len, value); break;
    }
}

// Keep a text in the record's lifetime (the work pool).
const char* keep(VQPOOL* pool, std::string_view s) {
    auto* p = static_cast<char*>(poolAlloc(pool, s.size() + 1, VQPOOL_ZERO));
    if (p) std::memcpy(p, s.data(), s.size());
    return p ? p : "";
}

// Take over a value found by a lookup into the record's text and length.
void keepValue(const char* v, int32_t n, const char** text, int32_t* len) {
    *text = n > 0 ? v : nullptr;
    *len = n > 0 ? n : 0;
}

// The debug switch zsqlopt_test: USER, DATABASE and SCHEMA looked up with the work pool and
// without one, each noted by its result.
void optionTest(ZSQLUSE* u) {
    static const std::pair<const char*, int> kPseudo[] = {{"USER=", ZSQLOPT_USERID},
                                                          {"DATABASE=", ZSQLOPT_DATABASE},
                                                          {"SCHEMA=", ZSQLOPT_SCHEMA}};
    for (VQPOOL* pool : {u->pool, (VQPOOL*)nullptr}) {
        xlogf(pool ? "%3zTesting zsqlopt with memory pool:" : "%3zTesting zsqlopt without memory pool:");
        for (auto [name, code] : kPseudo) {
            const char* v = nullptr;
            int32_t n = 0;
            const int r = zsqlopt(u->ds, code, pool, &v, &n, nullptr);
            switch (r) {
            case 0: xlogf("%-2n%s was not specified.", name); break;
            case 1: xlogf("%-2n%s%*s was set by default.", name, (int)n, v); break;
            case 2: xlogf("%-2n%s%*s was set by the user.", name, (int)n, v); break;
            default: xlogf("%-2n%s%*s", name, (int)n, v); break;
            }
        }
    }
}

// Step 7: the options of a TERADATA library and data set.
void options(ZSQLUSE* u, bool detailBit) {
    const bool noteBit = u->note;
    for (const OptionRow& r : kOptions) {
        const char* v = nullptr;
        int32_t n = 0;
        for (int code : r.codes) {
            if (code == 0) break;
            const int res = zsqlopt(u->ds, code, u->pool, &v, &n, nullptr);
            if ((r.noted == 1 && noteBit) || (r.noted == 2 && detailBit)) noteOption(r.name, code, res, v, n);
            if (n > 0) break;
        }
        if (std::strcmp(r.name, "USER=") == 0) keepValue(v, n, &u->user, &u->userlen);
        if (std::strcmp(r.name, "DATABASE=") == 0) {
            keepValue(v, n, &u->database, &u->databaselen);
            if (n == 0 && u->user) {
                u->database = u->user;
                u->databaselen = u->userlen;
                if (noteBit)
                    xlogf("%-2n%s%*s was set by default based on %s.", "DATABASE=", (int)u->userlen, u->user, "USER=");
            }
        }
        if (std::strcmp(r.name, "SCHEMA=") == 0) {
            keepValue(v, n, &u->schema, &u->schemalen);
            if (n == 0 && u->database) {
                u->schema = u->database;
                u->schemalen = u->databaselen;
                if (noteBit)
                    xlogf("%-2n%s%*s was set by default based on %s.", "SCHEMA=", (int)u->databaselen, u->database,
                          "DATABASE=");
            }
        }
        if (n == 0 || !r.rulesOut) continue;
        const char c = (char)(v[0] & ~0x20);
        if (r.rulesOut == '*' || c == r.rulesOut) zsqlwhys(&u->why, (int)0x83BFC071, r.name, std::string(v, (size_t)n).c_str());
    }
    if (noteBit) {
        xputeol(nullptr);
        xlinesel(nullptr, 0);
    }
    if (zdbgopt("zsqlopt_test")) optionTest(u);
}

// Step 13: the formatted variables of the formats data set; some whose formats the host cannot
// resolve rule the database out.
void formatsResolved(ZSQLUSE* u) {
    int count = 0, other = 0;
    int32_t* list = nullptr;
    if (xvfmtlist(u->fmtds, &count, &list, &other, 0, 0, 0, 'F') != 0) return;
    if (other != 0) zsqlwhys(&u->why, (int)0x83BFC07D);
    if (list) {
        xfmtres(u->fmtds, 'F', list, count);
        xmfree(zav_host->galloc, list, (int64_t)count * (int64_t)sizeof(int32_t), 0);
    }
}

// Steps 16 and 17: how the member is stored (encrypted, compressed, generations).
void storage(ZSQLUSE* u, bool detail) {
    int32_t flags = 0, genmax = 0, gen = 0;
    xoinfo(u->ds, ZOI_DSFLAGS, &flags);
    if (flags != 0) {
        if (u->note) {
            if (flags & 0x1000) zmsgnum((int)0x83BFC0E5, u->display);
            if (flags & 0x2000) zmsgnum((int)0x83BFC0E6, u->display);
            if (flags & 0x4000) zmsgnum((int)0x83BFC0E7, u->display);
        }
        zsqlwhys(&u->why, (int)0x83BFC081, u->engine);
    }
    xoinfo(u->ds, ZOI_GENMAX, &genmax);
    if (genmax != 0) {
        if (detail) zmsgnum((int)0x83BFC0E8, u->display, genmax);
        xoinfo(u->ds, ZOI_GENNUM, &gen);
        if (detail) zmsgnum((int)0x83BFC0E9, u->display, gen);
        if (gen != 0) zsqlwhys(&u->why, (int)0x83BFC083, gen, u->engine);
    }
}

// The name of a session encoding (host numbering), null for one the database functions do not know.
const char* encodingName(uint32_t id) {
    switch (id) {
    case 20: return "utf-8";
    case 29: return "latin1";
    default: return nullptr;
    }
}

// Step 18: the session encoding and locale, which the database's formatting functions are given.
void sessionFacts(ZSQLUSE* u) {
    const ZLOCALE* loc = zav_host->locale;
    const uint32_t id = ztoolkit()->ses ? (uint32_t)ztoolkit()->ses->encoding : loc ? loc->encoding : 20;
    int64_t category = 0;
    VQNLS* nls = ztoolkit()->nls;
    const int st = nls ? nls->ops->nlsEncInfo(nls, (int)id, 0, &category) : VQ_BADARG;
    if (st != 0) {
        zuobjrc(ztoolkit()->vqJnlGlobal, 4, st);
        zsqlwhys(&u->why, (int)0x83BFC084);
        return;
    }
    const char* enc = encodingName(id);
    if (u->note) {
        zmsgnum(category >= 0 && category <= 5 ? (int)(0x83BFC0EE + category) : (int)0x83BFC0F4);
        zmsgnum((int)0x83BFC0F5, enc ? enc : "?");
    }
    if (!enc) {
        zsqlwhys(&u->why, (int)0x83BFC084);
        return;
    }
    if (!loc || !loc->name[0]) {
        zsqlwhys(&u->why, (int)0x83BFC089);
        return;
    }
    u->encodinglen = (int32_t)std::strlen(enc);
    std::memcpy(u->encoding, enc, (size_t)u->encodinglen + 1);
    u->localelen = (int32_t)strnlen(loc->name, sizeof loc->name);
    std::memcpy(u->locale, loc->name, (size_t)u->localelen);
    u->locale[u->localelen] = 0;
    if (u->note) {
        xlogf("%3zSession encoding=%s, locale=%s.", u->encoding, u->locale);
        zmsgnum((int)0x83BFC0F6, u->localelen, u->localelen, u->locale, (int)id);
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
    xoinfo(u->ds, ZOI_MEMTYPE, u->memtype);
    bool reserved = false;
    if (sameCi(u->member, u->memberlen, "_ZSQL_") || sameCi(u->member, u->memberlen, "_MKXPX_")) {
        zmsgnum((int)0x83BFC0DC, u->member);
        reserved = true;
    }
    const std::string full = std::string(u->libref) + "." + u->member;
    u->fullname = keep(u->pool, full);
    u->display = keep(u->pool, std::string(u->role ? std::string(u->role).substr(0, 15) : "DATA=") + full);
    // The statements name a database table as the server holds it (a table made with capitals
    // outside the host is not the member name's upper case); the messages keep the member name.
    ZDBTEXT held{};
    if (xoinfo(u->ds, ZOI_DBTABLE, &held) == 0 && held.len > 0 && held.len < (int64_t)sizeof u->member) {
        u->memberlen = (uint16_t)held.len;
        std::memcpy(u->member, held.text, (size_t)held.len);
        u->member[u->memberlen] = 0;
    }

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
    if (zdbgopt("zsqlopt_all")) zsqloptall(u->ds);
    if (std::strcmp(u->engine, "TERADATA") == 0) options(u, detail);
    if (!u->schema) {   // the schema the library resolved when it was assigned
        ZDBTEXT sch{};
        if (xoinfo(u->ds, ZOI_DBSCHEMA, &sch) == 0 && sch.len > 0) {
            u->schema = keep(u->pool, std::string_view(sch.text, (size_t)sch.len));
            u->schemalen = *u->schema ? (int32_t)sch.len : 0;
        }
    }

    // The library: one folder or one server.
    int32_t libraries = 1;
    xoinfo(u->ds, ZOI_LIBCOUNT, &libraries);
    if (libraries > 1) {
        zsqlwhys(&u->why, (int)0x83BFC078);
        notUsed(u);
        if (reserved) xsteprc(2000, 0);
        return 0;
    }
    if (std::memcmp(u->memtype, "VIEW    ", 8) == 0) zsqlwhys(&u->why, (int)0x83BFC079);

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
    formatsResolved(u);
    int32_t openKind = 0;
    xoinfo(u->ds, ZOI_OPENKIND, &openKind);
    if (openKind != 0) zsqlwhys(&u->why, (int)0x83BFC07F);
    int64_t obs = -1, firstobs = 1;
    xoinfo(u->ds, ZOI_OBSOPT, &obs);
    xoinfo(u->ds, ZOI_FIRSTOBS, &firstobs);
    if (obs >= 0) zsqlwhys(&u->why, (int)0x83BFC072, "OBS=");
    if (firstobs > 1) zsqlwhys(&u->why, (int)0x83BFC072, "FIRSTOBS=");
    char putto[33] = {};
    zsysoptc(4429, putto, -33, "");
    const int pl = (int)zulentrim(putto, (int64_t)std::strlen(putto));
    if (sameCi(putto, pl, "V6") || sameCi(putto, pl, "UPCASE")) zsqlwhys(&u->why, (int)0x83BFC080, putto, u->engine);

    storage(u, detail);
    sessionFacts(u);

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
