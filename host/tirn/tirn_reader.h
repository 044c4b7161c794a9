// PROC TIRN's own reader of its few statements (until the host's statement parser runs it):
//
//   PROC TIRN DATA=lib.member CATALOG=lib.catalog [OUT=lib.member];
//     CLASS variables;  VAR variables;  TARGET variables;  [FREQ variable;]
//   RUN;
//
// The reader takes the step's text (from the procedure name to before RUN;), skips /* */
// comments and "* ...;" comment statements, splits statements at semicolons outside quotes and
// reads the options and variable lists as texts; the lists are resolved against DATA= later.
// Errors name the line and column of the program.
#pragma once

#include <string>
#include <vector>

#include "host/data/step_statements.h"

namespace zavh::tirn {

using Place = data::Place;

struct TirnSpec {
    std::string data, catalog, out;        // option values as written
    Place dataAt, catalogAt, outAt;
    std::string classList, varList, targetList, freqList;   // variable lists as written
    Place classAt, varAt, targetAt, freqAt;
    Place procAt;                          // the procedure name
};

// Read the statements of a TIRN step; false with "line L, column C: ..." in *error.
bool readTirnStep(const std::string& text, int line, int column, TirnSpec* spec, std::string* error);

}  // namespace zavh::tirn
