// The check of the in-database functions that PROC TIRN's push-down calls (tirn_usable.h).
#include "host/tirn/tirn_usable.h"

#include <cstdint>

#include "host/core/catalog.h"
#include "host/db/session.h"
#include "indb/zsqluse.h"

namespace zavh::tirn {

bool tirnFunctionsPublished(const db::Connection& conn, std::string* reason) {
    constexpr int kCount = 3;   // the functions of kTirnFunctions
    db::Session s;
    std::string e;
    if (!db::openSession(conn, &s, &e)) {
        *reason = "The database cannot be asked which functions are published: " + e;
        return false;
    }
    // The same question as the in-database client's function check (the list is a constant).
    const std::string sql = std::string("select distinct functionname from dbc.functions where functionname in (") +
                            kTirnFunctions + ") and " + ZSQL_PUBLISHED;
    int published = 0;
    bool ok = s.exec(sql, &e);
    db::Row r;
    int rc = 0;
    while (ok && (rc = s.fetch(&r, &e)) == 1) ++published;
    db::closeSession(conn, &s);
    if (!ok || rc < 0) {
        *reason = "The database cannot be asked which functions are published: " + e;
        return false;
    }
    if (published >= kCount) return true;
    const int missing = kCount - published;
    *reason = codeText(missing == 1 ? 0x83BFC094u : 0x83BFC095u, missing, kTirnFunctions);
    return false;
}

}  // namespace zavh::tirn
