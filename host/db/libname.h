// TERADATA libraries: LIBNAME ref TERADATA options; and the connection string and option list
// made from such options (also those of PROC SQL's CONNECT TO TERADATA).
//
//   LIBNAME ref TERADATA SERVER=... USER=... PASSWORD=... [DATABASE=...] [SCHEMA=...] [PORT=...]
//                        [DBNAME=...] [CONNECT_TIMEOUT=...] [pass-through options];
//
// SERVER= is the database server's host name or the directory of its Unix socket; DATABASE= is
// the session's default database (a schema of the server; the user's own when it is not given);
// the library's tables are those of SCHEMA= (else DATABASE=, else the user's own schema, else
// public), which must exist. DBNAME= names the
// server's database (the user's name when it is not given) and CONNECT_TIMEOUT= bounds a connect
// (seconds, 10). DBCONINIT= and DBCONTERM= are statements run after connecting and before
// disconnecting; the other pass-through options (ACCOUNT=, MODE=, DBZAVLABEL=, DBCONDITION=,
// DBFORCE=, DBTYPE=, DBNULL=, NULLCHAR=, NULLCHARVAL=, DBGEN_NAME=, PRESERVE_COL_NAMES=,
// PRESERVE_TAB_NAMES=, PRESERVE_NAMES=, CONNECTION=, CONNECTION_GROUP=, DBMSTEMP=,
// SQLGENERATION=) are kept for the in-database client, which reads them.
//
// The statement connects once to check the options: a server that is down, a wrong password or
// an unknown database gives an ERROR (never showing the password) and the library is not
// assigned.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/program.h"
#include "host/db/connstr.h"
#include "host/db/session.h"

namespace zavh::db {

// What a TERADATA library (or a CONNECT TO TERADATA) connects with.
struct Connection {
    std::vector<std::pair<std::string, std::string>> options;   // name (upper case), value: as given
    std::string connectionString;   // for the table-services driver (holds the password)
    std::string connectOptions;     // an option list for CONNECT TO TERADATA(...) (holds the password)
    std::string maskedOptions;      // connectOptions with the password masked (for traces)
    std::string server, user;       // for messages
    std::string database;           // the session's default database (lower case)
    std::string schema;             // where the library's tables are (lower case; "" until resolved:
                                    // the user's own schema, else public)
    std::string conInit, conTerm;   // DBCONINIT=, DBCONTERM=
};

// Make a connection from options; false with a message naming the option at fault.
bool connectionFromOptions(const std::vector<KeyValue>& options, Connection* out, std::string* error);

// Open a session of a connection (DBCONINIT= run); false with a message naming the server. The
// host's own statements take the trusted search path (SearchPath::Trusted) and name every table
// with its schema; PROC SQL's pass-through takes the user's (SearchPath::User).
bool openSession(const Connection& c, Session* s, std::string* error, SearchPath path = SearchPath::Trusted);
// Close it (DBCONTERM= run first).
void closeSession(const Connection& c, Session* s);

// Does a LIBNAME statement's text (after the word LIBNAME) name this engine?
bool libnameEngineIs(std::string_view text, std::string_view engine);
// The LIBNAME statement of a TERADATA library; false after it has written its ERROR.
bool assignTeradataLibrary(const ProgramItem& it);

// The connection of an assigned TERADATA library; false when ref is not one.
bool teradataLibrary(std::string_view ref, Connection* out);
// The host's own record of an assigned TERADATA library (stable while it stays assigned), or null.
const Connection* teradataConnection(std::string_view ref);

}  // namespace zavh::db
