// The TERADATA access engine's option arrays of an open data set (xoinfo ZOI_DBIXOE): the
// LIBNAME options of its library and the data set options given with it, each in the array and
// at the number the in-database client looks for, with the options' defaults marked as set by
// default. Numbers and counts:
//
//   LIBNAME, engine array (36): 0 USER, 1 PASSWORD, 2 SERVER, 3 ACCOUNT, 4 DATABASE, 5 PORT,
//     6 DBNAME, 7 CONNECT_TIMEOUT, 18 MODE, 24 SCHEMA
//   LIBNAME, portable array (33): 0 PRESERVE_COL_NAMES (YES), 2 CONNECTION (SHAREDREAD),
//     5 CONNECTION_GROUP, 8 DBCONINIT, 9 DBCONTERM, 11 PRESERVE_TAB_NAMES (YES), 17 DBGEN_NAME
//     (DBMS), 19 PRESERVE_NAMES, 20 DBCONDITION, 21 DBFORCE, 22 DBTYPE, 23 DBNULL, 24 NULLCHAR,
//     25 NULLCHARVAL, 26 DBZAVLABEL, 30 DBMSTEMP (NO), 31 SQLGENERATION
//   data set, engine array (55): 1 SCHEMA
//   data set, portable array (29): 4 DBTYPE, 5 DBNULL, 6 NULLCHAR, 7 NULLCHARVAL, 8 DBFORCE,
//     9 DBCONDITION, 14 DBGEN_NAME, 17 PRESERVE_COL_NAMES, 18 PRESERVE_TAB_NAMES, 25 DBZAVLABEL
//
// (a default in parentheses). PORT= and CONNECT_TIMEOUT= are integer options, the others texts.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zav/rt_data.h"

namespace zavh::db {

struct Connection;

// The in-database data set options a TERADATA data set may be given (upper case, without "=").
const std::vector<std::string>& teradataDataSetOptionNames();

// The option arrays of a data set of a library with connection c and the data set options given
// (name upper case, value as given); the access-engine block is at ->ixoe.
struct OptionArrays;
std::shared_ptr<OptionArrays> makeOptionArrays(const Connection& c,
                                               const std::vector<std::pair<std::string, std::string>>& dataSetOptions);
ZDBIXOE* accessBlock(OptionArrays& a);

// SQLGENERATION= of a library as the code of xoinfo ZOI_SQLGEN (0 when not given).
int sqlgenerationCode(const Connection& c);

}  // namespace zavh::db
