// Installation of the host's database side.
#include "host/db/db_init.h"

#include <mutex>

#include "host/core/step.h"
#include "host/db/session.h"
#include "host/db/snapshot.h"

namespace zavh::db {

void installSqlProcedure();

// Install PROC SQL and the end of the steps' snapshots once (the TERADATA engine needs no
// installing: LIBNAME and the data sets reach it by the library's engine).
void dbInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        installSqlProcedure();
        addStepEndHandler([](uint64_t step, bool) {
            endStepSnapshots(step);
            endIdleSessions();   // the sessions kept for reuse end with the step
        });
    });
}

}  // namespace zavh::db
