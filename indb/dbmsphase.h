// The DBMS phase of the usability check (zsqluse1): the column types of the table and the
// validation of the variables' formats by the database's zav_put.
#pragma once

#include <string>
#include <vector>

#include "indb/zsqluse.h"
#include "indb/zvqts.h"

// What the table says of one variable's column (indexed by variable number).
struct ZSQLCOLFACTS {
    bool seen = false;                                   // a column of the name was seen
    std::string type = "??? NULL DBMS data type ???";    // the DBMS type name
    std::string code;                                    // the two-character type code
    bool unformatted = false;                            // usable without its format
};
using ColumnFacts = ZSQLCOLFACTS;

// Start a session of the check on the use record's library (zvqtsc), its detail notes on when
// the check's detail level asks for them (the detail bit or the debug switch zsqluse1=2).
int zsqlsession(ZVQTS* s, ZSQLUSE* u, bool detail);
// Run the phase: reasons go to the record's journal; the session it opens is ended.
void zsqldbms(ZSQLUSE* u, bool detail);
// Validate the formats of the formatted variables over the session s.
void zsqlformats(ZSQLUSE* u, ZVQTS* s, std::vector<ZSQLCOLFACTS>& facts, bool detail);
