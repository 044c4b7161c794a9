// Whether PROC TIRN can summarize a TERADATA table in its database: the in-database functions
// its query calls must be published to the library's user (the database's function dictionary
// shows a user only the functions it may run), as a KORVA step checks before its passes.
#pragma once

#include <string>

#include "host/db/libname.h"

namespace zavh::tirn {

// The in-database functions PROC TIRN's push-down needs, as a quoted comma list.
constexpr const char* kTirnFunctions = "'ZAV_TIRN', 'ZAV_BUILDVARS', 'ZAV_TOVBS'";

// True when every function of kTirnFunctions is published to the connection's user; false with
// the reason (the functions not published, or why the dictionary could not be asked).
bool tirnFunctionsPublished(const db::Connection& conn, std::string* reason);

}  // namespace zavh::tirn
