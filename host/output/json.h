// The JSON form of a table: one document per table.
//
//   {"template": path, "kind": "data" | "factoid" | "matrix", "name": ..., "label": ...,
//    "contents": ... (when given), "procedure": ..., "group": ... (when in a step group),
//    "dynamics": {name: value, ...},
//    "columns": [{"name", "label" (when it has one), "type": "char" | "int" | "double" |
//                 "control" | "any", "width" (char columns), "generic" (when given)}],
//    "rows": [[value per column], ...]}
//
// Numbers are written in their shortest exact form; the ordinary missing value is null, the
// special missing values are the strings "._" and ".A" to ".Z"; texts lose their trailing
// blanks. A factoid table has the columns "Label" and "Value" (type "any").
#pragma once

#include <string>
#include <string_view>

#include "host/output/model.h"

namespace zavh::out {

std::string renderJson(const Table& t, std::string_view procedure);

// A JSON string literal of a text in the session encoding (invalid bytes become U+FFFD).
std::string jsonString(std::string_view text);

// The file name of the n-th table of a run: "NNNN-<path>.json", the path reduced to letters,
// digits, '.', '_' and '-'.
std::string jsonFileName(int sequence, std::string_view path);

}  // namespace zavh::out
