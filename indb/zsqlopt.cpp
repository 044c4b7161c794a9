// The in-database client's options: LIBNAME options of a TERADATA library, SQLGENERATION and
// the in-database note level.
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "frame/support/messages.h"
#include "indb/zsqlopt.h"
#include "indb/zsqluse.h"

namespace {

// A value found: copied into the pool (zero-terminated) when one is given.
void give(const ZDBOPTENT* e, VQPOOL* pool, const char** text, int32_t* len) {
    // When the pool allocation fails, both outputs keep what they held before, since the length is
    // stored last.
    const int32_t n = e->value->len;
    if (pool) {
        auto* p = static_cast<char*>(poolAlloc(pool, (size_t)n + 1, 0));
        if (!p) return;
        std::memcpy(p, e->value->text, (size_t)n);
        p[n] = 0;
        *text = p;
    } else {
        *text = e->value->text;
    }
    *len = n;
}

// SQLGENERATION: the library's setting (xoinfo ZOI_SQLGEN), else the system option (4549).
const char* sqlgeneration(ZDATASET* ds) {
    // With a null data set the code stays 0, matches no case below, and the system option decides.
    int32_t code = 0;
    if (ds) xoinfo(ds, ZOI_SQLGEN, &code);
    switch (code) {
    case 32768: return "NONE";
    case 4096: return "DBMS";
    case 8192:
    case 1: return "DBMUST";
    case 16384: return "ALL";
    default: break;
    }
    std::string buf(4097, '\0');
    zsysoptc(4549, buf.data(), -4097, "    ");
    // Clearing bit 0x20 makes a letter upper case. A position past the end reads as a blank, so a
    // short value such as "ALL" matches no test at index 3.
    auto up = [&](size_t i) { return i < std::strlen(buf.c_str()) ? (char)(buf[i] & ~0x20) : ' '; };
    if (up(0) == 'N') return "NONE";
    // DBMS and DBMUST share their first three letters, so index 3 tells them apart: "dbmust" has U
    // there.
    if (up(3) == 'S') return "DBMS";
    if (up(3) == 'U') return "DBMUST";
    if (up(0) == 'A') return "ALL";
    return "NONE";
}

}  // namespace

// One option's value by code.
int zsqlopt(ZDATASET* ds, int code, VQPOOL* pool, const char** text, int32_t* len, const char* byDefault) {
    *text = byDefault;
    *len = byDefault ? (int32_t)std::strlen(byDefault) : 0;
    // For example ZSQLOPT_DSO | 1003 splits into number 1003 and flags 0x100000.
    const int number = code & 0xFFFFF, flags = code & ~0xFFFFF;
    if (number == ZSQLOPT_SQLGENERATION) {
        *text = sqlgeneration(ds);
        *len = (int32_t)std::strlen(*text);
        return 3;
    }
    const ZDBOPTENT* e = nullptr;
    // The cases below test e, not the returned code, to decide whether to try the next source.
    auto lookup = [&](int c) {
        const int r = zsqloption(ds, c | ZSQLOPT_TEXT, &e);
        if (e) give(e, pool, text, len);
        return r;
    };
    // Of the caller's flags only ZSQLOPT_USER is kept, so these lookups read the engine's LIBNAME
    // options whatever array was asked for.
    const int lib = ZSQLOPT_LIB | ZSQLOPT_ENGINE | (flags & ZSQLOPT_USER);
    switch (number) {
    case ZSQLOPT_USERID: return lookup(lib | ZSQLOPT_USERID);
    case ZSQLOPT_DATABASE: {
        int r = lookup(lib | ZSQLOPT_DATABASE);
        if (e) return r;
        r = lookup(lib | ZSQLOPT_USERID);
        // A borrowed value is reported as 1, set by default, even when the user set the user ID.
        return e ? 1 : r;
    }
    case ZSQLOPT_SCHEMA: {
        int r = 0;
        // The order is the data set option if asked for, the LIBNAME schema, the database, then
        // the user ID.
        if (flags & ZSQLOPT_DSO) {
            r = lookup(ZSQLOPT_DSO | ZSQLOPT_ENGINE | (flags & ZSQLOPT_USER) | ZSQLOPT_SCHEMA);
            if (e) return r;
        }
        r = lookup(lib | ZSQLOPT_SCHEMA);
        if (e) return r;
        r = lookup(lib | ZSQLOPT_DATABASE);
        if (e) return 1;
        r = lookup(lib | ZSQLOPT_USERID);
        return e ? 1 : r;
    }
    default: return lookup(code);
    }
}

// SQLGENERATION: "NONE", "DBMS", "DBMUST" or "ALL".
const char* zsqlgen(ZDATASET* ds) { return sqlgeneration(ds); }

// The note level from the debug switch "-sqlnotes" and the options SQL_IP_TRACE (4516),
// SQLGENERATION (4549) and MSGLEVEL (4291).
int32_t zsqlnote() {
    if (int64_t d = zdbgopt("-sqlnotes")) return (int32_t)d;
    char trace[33] = {}, gen[33] = {}, level[33] = {};
    zsysoptc(4516, trace, -33, "");
    for (char& c : trace) c = (char)std::toupper((unsigned char)c);   // the words in any case
    std::string_view t(trace);
    // All bits are set, whatever the other two options hold.
    if (t.find("ALL") != std::string_view::npos) return -1;
    zsysoptc(4549, gen, -33, "");
    zsysoptc(4291, level, -33, "N");
    const bool note = t.find("NOTE") != std::string_view::npos;
    int32_t r = 0;
    // NOTE in the trace brings the explain bit even under NONE; otherwise it takes a generation
    // not starting with N and a level starting with I, such as DBMS with I.
    if ((gen[0] != 'N' && gen[0] != 'n' && (level[0] == 'I' || level[0] == 'i')) || note) r |= ZSQL_EXPLAIN;
    if (note) r |= ZSQL_NOTE;
    if (t.find("SOURCE") != std::string_view::npos) r |= ZSQL_SOURCE;
    // Reached only when neither early return above was taken.
    if (zdbgopt("-zsqlnote")) {
        xlogf("SQL_IP_TRACE=%*s", (int)t.size(), trace);
        xlogf("SQLGENERATION=%*s", (int)std::strlen(gen), gen);
        xlogf("MSGLEVEL=%*s", (int)std::strlen(level), level);
        xlogf("zsqlnote=%i", r);
    }
    return r;
}
