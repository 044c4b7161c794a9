// Installation of the host's database side.
#include "host/db/db_init.h"

#include <mutex>

namespace zavh::db {

void installSqlProcedure();

// Install PROC SQL once (the TERADATA engine needs no installing: LIBNAME and the data sets
// reach it by the library's engine).
void dbInit() {
    static std::once_flag once;
    std::call_once(once, [] { installSqlProcedure(); });
}

}  // namespace zavh::db
