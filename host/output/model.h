// What output delivery hands to its renderers: finished tables and notes.
//
// A table is a list of columns and rows of values, whatever request made it: a data table
// (columns bound to cells, one row per row request), a factoid table (label-value rows) or a
// matrix table (row names and a full matrix). The renderers (listing.h, json.h) and the
// C++ callers of the host that show their own tables use this model.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zavh::out {

enum class ColType {
    Control,   // one character that steers the layout ("control_var"): '1' starts a group, '-' a summary row
    Char,      // a fixed-width character field
    Int,       // int32
    Double     // double, host missing values included
};

struct Column {
    std::string name;      // the column's name
    std::string label;     // its label (the header), when it has one
    bool hasLabel = false; // false: the header is the name
    std::string generic;   // generic column name of the template ("GenericClassValue"), or empty
    ColType type = ColType::Double;
    int width = 0;         // declared width of a character column (bytes)
};

struct Value {
    enum Kind { None, Number, Integer, Text } kind = None;
    double d = 0;          // Number
    int64_t i = 0;         // Integer
    std::string s;         // Text: trailing blanks removed, leading ones kept
    std::string full;      // Text: the full text when the cell holds it cut to the column's width
                           // (the JSON carries it; the listing shows s), else empty
    bool hasFullNumber = false;   // Number: the JSON carries fullNumber, the listing d
    double fullNumber = 0;

    static Value number(double v) { Value x; x.kind = Number; x.d = v; return x; }
    static Value integer(int64_t v) { Value x; x.kind = Integer; x.i = v; return x; }
    static Value text(std::string v) { Value x; x.kind = Text; x.s = std::move(v); return x; }
};

// A long run of numbers held in few bytes: while at most 256 bit patterns are distinct (the
// design values of a class input's levels, blank cells), one byte per number indexes a palette
// of them; beyond that, the numbers themselves. Values come back with their exact bits.
class PackedNumbers {
public:
    void push(double v);
    double at(size_t k) const {
        if (wide_) return raw_[k];
        double v;
        std::memcpy(&v, &palette_[codes_[k]], 8);
        return v;
    }
    size_t size() const { return wide_ ? raw_.size() : codes_.size(); }

private:
    std::vector<uint64_t> palette_;   // the distinct bit patterns so far (narrow form)
    std::vector<uint8_t> codes_;      // per number: its palette index (narrow form)
    std::vector<double> raw_;         // per number: the value (wide form)
    bool wide_ = false;
    uint8_t last_ = 0;                // the palette index pushed last
};

enum class TableKind { Data, Factoid, Matrix };

struct Table {
    TableKind kind = TableKind::Data;
    std::string path;                   // template path as the request gave it
    std::string name;                   // the table's name
    std::string label;                  // its label (the title)
    std::string contents;               // contents label, when given
    std::string group;                  // the step group it was delivered in, or empty
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;                   // one value per column
    std::vector<std::pair<std::string, Value>> dynamics;    // template dynamics (name, value)
    std::vector<std::pair<std::string, Value>> by;          // the BY group's values (name, value), or none
    int decimals = -1;                  // matrix: decimals shown, -1 the column rule
    std::string colHeader;              // matrix: header over the value columns
    // A data table may hold its trailing run of plain double columns packed: from column
    // packedFrom on, the cells of row r are packed.at(r * (columns.size() - packedFrom) + j), and
    // rows[r] holds only the columns before packedFrom. Renderers read cells through the
    // accessors below, so that the two forms show alike.
    size_t packedFrom = SIZE_MAX;
    PackedNumbers packed;

    size_t rowCount() const { return rows.size(); }
    // The number of cells row r has.
    size_t rowWidth(size_t r) const { return packedFrom == SIZE_MAX ? rows[r].size() : columns.size(); }
    bool isPacked(size_t i) const { return i >= packedFrom; }
    // A packed cell's number (isPacked(i)).
    double packedAt(size_t r, size_t i) const { return packed.at(r * (columns.size() - packedFrom) + (i - packedFrom)); }
    // Cell i of row r (i < rowWidth(r)).
    Value cell(size_t r, size_t i) const { return isPacked(i) ? Value::number(packedAt(r, i)) : rows[r][i]; }
};

struct Note {
    std::string text;       // without its level code
    int level = 0;          // 0 none, 1 error, 2 warning, 3 note
    int space = 1;          // lines of space before it: 1 none, 2 one blank line, ...
    char justify = 'l';     // 'l' left, 'c' centred
};

}  // namespace zavh::out
