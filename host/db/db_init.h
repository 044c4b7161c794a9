// Installation of the host's database side: PROC SQL (the TERADATA engine is reached through
// LIBNAME and the data sets of its libraries).
#pragma once

namespace zavh::db {

// Install everything (once): called from zavh::hostInit.
void dbInit();

}  // namespace zavh::db
