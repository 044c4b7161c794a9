// The JSON form of a table: one document per table.
//
//   {"template": path, "kind": "data" | "factoid" | "matrix", "name": ..., "label": ...,
//    "contents": ... (when given), "procedure": ..., "group": ... (when in a step group),
//    "by": {variable: value, ...} (in a BY group of the step),
//    "dynamics": {name: value, ...},
//    "columns": [{"name", "label" (when it has one), "type": "char" | "int" | "double" |
//                 "control" | "any", "width" (char columns), "generic" (when given)}],
//    "rows": [[value per column], ...],
//    "missing": [{"row", "column", "kind"}, ...] (when a cell holds a special missing value)}
//
// Numbers are written in their shortest exact form and every missing value as null, so that a
// column of numbers reads as numbers; the cells that hold a special missing value are listed
// in "missing" with their kind ("._": the value does not apply to the row; ".A" to ".Z"), rows
// counted from 0. Texts lose their trailing blanks; a text column whose cells carry a full text
// (an effect name the listing shows cut to its width) gives the full text. A factoid table has
// the columns "Label" and "Value" (type "any").
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/output/model.h"

namespace zavh::out {

std::string renderJson(const Table& t, std::string_view procedure);
// The same document handed to put in parts of about a megabyte as it is made, so that a table
// of millions of cells is never held whole as text; by, when not null, stands for the table's
// own BY values.
void renderJson(const Table& t, std::string_view procedure, const std::vector<std::pair<std::string, Value>>* by,
                const std::function<void(const std::string&)>& put);

// A JSON string literal of a text in the session encoding (invalid bytes become U+FFFD).
std::string jsonString(std::string_view text);

// The file name of the n-th table of a run: "NNNN-<path>.json", the path reduced to letters,
// digits, '.', '_' and '-'.
std::string jsonFileName(int sequence, std::string_view path);

}  // namespace zavh::out
