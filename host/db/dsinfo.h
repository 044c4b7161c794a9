// What the in-database client learns of a TERADATA library through xoinfo: its connection
// string and pass-through options (both hold the password), its schema and its LIBNAME options.
#pragma once

#include <string_view>

namespace zavh::db {

// Answer one of the codes ZOI_DBCONNSTR, ZOI_DBCONNOPT, ZOI_DBSCHEMA, ZOI_DBOPTION (zav/rt_data.h)
// for the library ref: 0, or ZST_BADARG when ref is not a TERADATA library or the code is not one
// of these. The texts stay valid while the library stays assigned.
int teradataInfo(std::string_view ref, int code, void* value);

}  // namespace zavh::db
