// The host's own interface to data sets: what the statement parser, the host procedures and the
// zav commands call (modules use the routine table of zav/rt_data.h instead).
//
// Names. A data-set name is "lib.member" or a one-level "member" (library WORK). Librefs and
// members are checked before they become paths: [A-Za-z_][A-Za-z0-9_]{0,31} (librefs at most 8
// characters), compared case-blind; a member's file is "<lower-case member>.zds" (or ".csv") in
// the library's directory.
//
// Life. Every data set opened while a step runs is closed when the step ends; the outputs of a
// step take the places of their members together, and only when the step ends below 1008 (a
// failed step, or one whose outputs cannot all be put in place, leaves every earlier version as
// it was: step_commit.h); an output the step never wrote keeps the member. Outside a step (the
// zav commands) close with closeDataSet(ds, true).
//
// Errors. Functions that can fail return false (or null) and put an error text into *error:
// the message without the "ERROR: " prefix, ready for the caller to write with the place it
// knows (the parser adds line and column). Nothing is written to the log by these functions
// unless they say so.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zav/rt_data.h"

namespace zavh::data {

// ---- names ------------------------------------------------------------------------------------
bool validLibref(std::string_view ref);      // [A-Za-z_][A-Za-z0-9_]{0,7}
bool validMember(std::string_view name);     // [A-Za-z_][A-Za-z0-9_]{0,31}

struct DataSetName {
    std::string libref;    // upper case; "WORK" for a one-level name
    std::string member;    // upper case
};
// Split and check "lib.member" or "member" (blanks around the parts are ignored).
bool parseDataSetName(std::string_view text, DataSetName* out, std::string* error);

// ---- libraries --------------------------------------------------------------------------------
enum class Engine { Base, Csv, Teradata };
// Assign a library (LIBNAME ref [BASE|CSV] 'dir'): the directory must exist. Output data sets of
// a CSV library are written as CSV files; a BASE library reads member.zds, else member.csv. A
// TERADATA library (host/db/libname.h) holds the tables of a database server; its directory
// only holds what is being written.
bool assignLibrary(std::string_view ref, std::string_view dir, Engine engine, std::string* error);
bool clearLibrary(std::string_view ref, std::string* error);
// The directory of a library ("" when unassigned). WORK is a temporary directory of the run,
// made on first use and removed at exit.
std::string libraryDir(std::string_view ref);

// ---- opening ------------------------------------------------------------------------------------
enum class OpenMode { Input, Output };

// Data-set options as the parser read them (names as written; checked here).
struct DataSetOptions {
    std::vector<std::string> keep;                              // KEEP= (variable lists allowed)
    std::vector<std::string> drop;                              // DROP=
    std::vector<std::pair<std::string, std::string>> rename;    // RENAME=(old=new ...)
    int64_t firstobs = 1;                                       // FIRSTOBS= (1-based)
    int64_t obs = -1;                                           // OBS= (last observation; -1 all)
    std::string where;                                          // WHERE= expression text
    std::string label;                                          // LABEL= (output)
    std::string type;                                           // TYPE= (output)
    std::vector<std::pair<std::string, std::string>> dbms;      // the in-database options of a TERADATA
                                                                // table (DBTYPE=, SCHEMA=, ...): name
                                                                // upper case, value as given
};

// Open a data set. Input: the member must exist (a .zds data set, or a .csv file read with the
// types inferred). Output: a new data set written to a temporary file of mode 0600 in the
// library's directory; its variables come from put requests (or from createVariable). The
// record lives until the step ends (or closeDataSet). Null with an error text on failure; then
// *failure (when given) tells whose failure it is: 0 the name's or the data set's (not valid, not
// there, damaged), ZRC_FAIL the system's (a full disk, a file that cannot be made, read or
// mapped), ZRC_NOMEM memory or address space that ran out.
ZDATASET* openDataSet(std::string_view name, OpenMode mode, const DataSetOptions& opts,
                      std::string* error, int* failure = nullptr);
ZDATASET* openDataSet(const DataSetName& name, OpenMode mode, const DataSetOptions& opts,
                      std::string* error, int* failure = nullptr);
// Close now: an output data set is committed (renamed into place) when commit is true and
// discarded otherwise. Returns false with *error when the commit failed.
bool closeDataSet(ZDATASET* ds, bool commit, std::string* error = nullptr);

// The full name "LIB.MEMBER" of an open data set.
std::string dataSetName(const ZDATASET* ds);

// ---- variables ----------------------------------------------------------------------------------
int variableCount(const ZDATASET* ds);
// The host descriptor of variable number (1-based), or null.
const ZVARDESC* variable(const ZDATASET* ds, int number);
// Variable number by name (case-blind, trailing blanks ignored), 0 when absent.
int findVariable(const ZDATASET* ds, std::string_view name);

// Variable lists. kind as ZVLKIND (ZVL_ONE, ZVL_NUMBERED a-b, ZVL_POSITION a--b, ZVL_NUMRANGE
// a-NUMERIC-b, ZVL_CHARRANGE a-CHARACTER-b, ZVL_PREFIX pre:, ZVL_NUMERIC _NUMERIC_,
// ZVL_CHARACTER _CHARACTER_, ZVL_ALL _ALL_). Appends the variable numbers to *out.
bool expandVariableList(const ZDATASET* ds, int kind, std::string_view first,
                        std::string_view second, std::vector<int>* out, std::string* error);
// A whole list as written in a statement ("a b1-b3 c--e x: _NUMERIC_"), in order; a variable
// named twice is kept once.
bool expandVariableListText(const ZDATASET* ds, std::string_view text, std::vector<int>* out,
                            std::string* error);

// ---- BY groups ----------------------------------------------------------------------------------
struct ByVariable {
    std::string name;
    bool descending = false;
};
// Set the BY variables of an input data set (the BY statement); xobygrp then walks the groups.
bool setByVariables(ZDATASET* ds, const std::vector<ByVariable>& by, bool notsorted,
                    std::string* error);

// ---- output variables without a put request (host procedures) ----------------------------------
// Declare a column of an output data set: type ZVT_NUM or ZVT_CHAR, length in bytes (8 for
// numbers), optional label and format text ("COMMA12.2"). Returns its number, or 0 with *error.
int createVariable(ZDATASET* ds, std::string_view name, int type, int length,
                   std::string_view label, std::string_view format, std::string* error);

// ---- values ---------------------------------------------------------------------------------------
// The formatted value of a variable of the current observation with its own format (BEST12. or
// $w. when it has none), as a get request of kind 4 gives it (before any cutting).
std::string formattedValue(const ZDATASET* ds, int number);

}  // namespace zavh::data
