// The in-database client's options: LIBNAME options of a TERADATA library, SQLGENERATION and
// the in-database note level.
#include <cctype>
#include <cstring>
#include <string_view>

#include "frame/support/messages.h"
#include "indb/zsqluse.h"

// A LIBNAME option of the data set's library.
int zsqlopt(ZDATASET* ds, const char* name, const char** value, int32_t* len) {
    *value = nullptr;
    *len = 0;
    ZDBOPT o{};
    o.name = name;
    if (!ds || xoinfo(ds, ZOI_DBOPTION, &o) != 0 || o.result == 0 || o.len == 0) return 0;
    *value = o.value;
    *len = o.len;
    return o.result;
}

// SQLGENERATION: the LIBNAME option, else the system option (4549); blank is NONE.
const char* zsqlgen(ZDATASET* ds) {
    const char* v = nullptr;
    int32_t n = 0;
    char buf[33] = {};
    if (zsqlopt(ds, "SQLGENERATION", &v, &n) == 0) {
        zsysoptc(4549, buf, -33, "    ");
        v = buf;
        n = (int32_t)std::strlen(buf);
    }
    auto up = [&](int32_t i) { return i < n ? (char)(v[i] & ~0x20) : ' '; };
    if (up(0) == 'N') return "NONE";
    if (up(3) == 'S') return "DBMS";
    if (up(3) == 'U') return "DBMUST";
    if (up(0) == 'A') return "ALL";
    return "NONE";
}

// The note level from the debug switch "-sqlnotes" and the options SQL_IP_TRACE (4516),
// SQLGENERATION (4549) and MSGLEVEL (4291).
int32_t zsqlnote() {
    if (int64_t d = zdbgopt("-sqlnotes")) return (int32_t)d;
    char trace[33] = {}, gen[33] = {}, level[33] = {};
    zsysoptc(4516, trace, -33, "");
    for (char& c : trace) c = (char)std::toupper((unsigned char)c);   // the words in any case
    std::string_view t(trace);
    if (t.find("ALL") != std::string_view::npos) return -1;
    zsysoptc(4549, gen, -33, "");
    zsysoptc(4291, level, -33, "N");
    const bool note = t.find("NOTE") != std::string_view::npos;
    int32_t r = 0;
    if ((gen[0] != 'N' && gen[0] != 'n' && (level[0] == 'I' || level[0] == 'i')) || note) r |= ZSQL_EXPLAIN;
    if (note) r |= ZSQL_NOTE;
    if (t.find("SOURCE") != std::string_view::npos) r |= ZSQL_SOURCE;
    if (zdbgopt("-zsqlnote")) {
        xlogf("SQL_IP_TRACE=%*s", (int)t.size(), trace);
        xlogf("SQLGENERATION=%*s", (int)std::strlen(gen), gen);
        xlogf("MSGLEVEL=%*s", (int)std::strlen(level), level);
        xlogf("zsqlnote=%i", r);
    }
    return r;
}
