// Table templates: how the listing shows the tables of a template path.
//
// A template path ("Pelto.Korva.ParameterEstimates", "Common.Factoid") is looked up without
// regard to case. A known template can give number formats per column and header spans over
// columns; any other path is shown by the general rules below, so that a new table needs no
// entry here to be delivered.
//
// General rules for a double column, by its name (case-blind): "Prob..." p-values (below
// 0.0001 as "<.0001", else 4 decimals); "DF", "Freq", "Total", "Step", "NumberInModel",
// "Threads" and columns of generic name "GenericLevel" counts (no decimals unless the value has
// some); anything else 4 decimals, in E notation when that would hide the value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/output/model.h"

namespace zavh::out {

struct NumFormat {
    enum Kind { Fixed, PValue, Best } kind = Fixed;
    int decimals = 4;   // Fixed and PValue: decimals shown
};

// A header that spans the columns from the first to the last column that match: by name
// (first/last) or by generic name (every column of that generic name). The text may hold one
// "%s", which receives the value of the template dynamic named by dynamic; a span whose
// dynamic is named but absent is not shown.
struct SpanRule {
    std::string first, last;    // column names, or empty
    std::string generic;        // generic column name, or empty
    std::string dynamic;        // dynamic whose value goes into the text, or empty
    std::string text;           // header text
};

struct ColumnRule {
    std::string name;           // column name ("*": every column the rules before did not take), or empty
    std::string generic;        // generic column name, or empty
    NumFormat format;           // its format
    std::string fromDynamic;    // or: the format text given by this template dynamic ("2.0", "D6.")
};

struct TemplateDef {
    std::string path;
    std::vector<ColumnRule> columns;
    std::vector<SpanRule> spans;
};

// The template of a path (case-blind), or null for a path without an entry.
const TemplateDef* findTemplate(std::string_view path);

// The format of a double column of table t under template tp (which may be null).
NumFormat columnFormat(const TemplateDef* tp, const Table& t, const Column& c);

// A format text "w.d" (fixed, d decimals) or "Dw." (best); Fixed 4 for anything else.
NumFormat parseFormatText(std::string_view text);

// The shown form of a number; host missing values as the MISSING character ('.'), blank for
// the underscore missing value and the letter for .A to .Z.
std::string showNumber(double v, NumFormat f, char missing);

// The shown form of a template dynamic's value (numbers without needless decimals).
std::string showValue(const Value& v);

// Case-blind equality of two names.
bool sameName(std::string_view a, std::string_view b);

}  // namespace zavh::out
