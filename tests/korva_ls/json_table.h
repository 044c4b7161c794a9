// Reading a result table back from the JSON file that output delivery wrote: its column names,
// its rows (numbers, texts, null for every missing value) and the kinds of the special missing
// values ("._", ".A" to ".Z") that its "missing" list gives, and its BY values.
#pragma once

#include <cmath>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace lstest {

// One cell: a number, a text, or null (missing).
struct Cell {
    enum Kind { Null, Number, Text } kind = Null;
    double num = NAN;
    std::string text;
    bool missing() const { return kind == Null; }
};

// Cells are found by position: entry i of columns names cell i of a row, so both must stay in file
// order. special is keyed by the row number the file gives, which missingKind looks up unchanged.
struct JsonTable {
    std::string template_;
    std::map<std::string, double> dynamics;     // numeric dynamics
    std::vector<std::string> columns;           // column names in order
    std::vector<std::vector<Cell>> rows;
    std::map<std::pair<size_t, std::string>, std::string> special;   // (row, column) -> "._", ".A", ...
    std::map<std::string, Cell> by;             // the BY values of the table's group
    // The kind of a missing cell: "" for the ordinary missing value (or a cell that is not missing).
    std::string missingKind(size_t row, const std::string& name) const {
        auto it = special.find({row, name});
        return it == special.end() ? std::string() : it->second;
    }
    // Linear search in which the first match wins if a name occurs twice. An unknown name throws,
    // so a test stops there instead of comparing the wrong column.
    int col(const std::string& name) const {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == name) return (int)i;
        throw std::runtime_error("no column " + name);
    }
    // Both index steps are checked: a row number past the end, or a row with fewer cells than
    // there are columns, throws std::out_of_range.
    const Cell& at(size_t row, const std::string& name) const { return rows.at(row).at((size_t)col(name)); }
    // A missing cell or a text cell gives NaN, because Cell::num keeps its initial NAN unless
    // value() took the number branch.
    double num(size_t row, const std::string& name) const { return at(row, name).num; }
    // A number or a missing cell gives an empty string. Trailing blanks are dropped so that padded
    // text compares equal: "Model  " becomes "Model", while leading blanks stay.
    std::string text(size_t row, const std::string& name) const {
        std::string s = at(row, name).text;
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

// A small reader of the JSON the host writes.
class JsonReader {
public:
    explicit JsonReader(const std::string& s) : s_(s) {}
    // Recursive descent over the top-level object, with keys in any order. The loops peek for the
    // closing bracket before reading an element, so empty lists and objects are accepted. A
    // missing brace, colon or opening quote makes expect() throw. The position is not rewound, so
    // a reader serves one call.
    JsonTable table() {
        JsonTable t;
        expect('{');
        while (!peek('}')) {
            std::string key = str();
            expect(':');
            if (key == "template") {
                t.template_ = str();
            } else if (key == "columns") {
                expect('[');
                while (!peek(']')) {
                    expect('{');
                    while (!peek('}')) {
                        std::string k = str();
                        expect(':');
                        Cell v = value();
                        // The other members of a column object are still parsed, to move past
                        // them, and then dropped.
                        if (k == "name") t.columns.push_back(v.text);
                        comma();
                    }
                    expect('}');
                    comma();
                }
                expect(']');
            } else if (key == "rows") {
                expect('[');
                while (!peek(']')) {
                    expect('[');
                    std::vector<Cell> row;
                    while (!peek(']')) {
                        row.push_back(value());
                        comma();
                    }
                    expect(']');
                    t.rows.push_back(row);
                    comma();
                }
                expect(']');
            } else if (key == "missing") {
                expect('[');
                while (!peek(']')) {
                    expect('{');
                    size_t row = 0;
                    std::string column, kind;
                    while (!peek('}')) {
                        std::string k = str();
                        expect(':');
                        Cell v = value();
                        if (k == "row") row = (size_t)v.num;
                        else if (k == "column") column = v.text;
                        else if (k == "kind") kind = v.text;
                        comma();
                    }
                    expect('}');
                    // A second entry for the same row and column replaces the first.
                    t.special[{row, column}] = kind;
                    comma();
                }
                expect(']');
            } else if (key == "by") {
                expect('{');
                while (!peek('}')) {
                    std::string k = str();
                    expect(':');
                    t.by[k] = value();
                    comma();
                }
                expect('}');
            } else if (key == "dynamics") {
                expect('{');
                while (!peek('}')) {
                    std::string k = str();
                    expect(':');
                    Cell v = value();
                    // Text and null dynamics are left out of the map, so finding a key there means
                    // that it had a number.
                    if (v.kind == Cell::Number) t.dynamics[k] = v.num;
                    comma();
                }
                expect('}');
            } else {
                // Unknown keys are passed over whole, so extra members in the file do not disturb
                // the reading.
                skip();
            }
            comma();
        }
        return t;
    }

private:
    // A reference, not a copy: the JSON text must outlive the reader, as it does in readJsonTable.
    const std::string& s_;
    size_t i_ = 0;
    void ws() {
        while (i_ < s_.size() && std::isspace((unsigned char)s_[i_])) ++i_;
    }
    // Skips white space but does not consume c. At the end of the input it returns false, so a
    // loop waiting for a bracket goes on to a read.
    bool peek(char c) {
        ws();
        return i_ < s_.size() && s_[i_] == c;
    }
    void expect(char c) {
        ws();
        if (i_ >= s_.size() || s_[i_] != c) throw std::runtime_error(std::string("JSON: expected ") + c);
        ++i_;
    }
    // The separator is optional, so one call after an element serves both the middle and the end
    // of a list; a trailing comma is accepted too.
    void comma() {
        if (peek(',')) ++i_;
    }
    std::string str() {
        expect('"');
        std::string out;
        while (i_ < s_.size() && s_[i_] != '"') {
            if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
                char e = s_[++i_];
                out.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
                if (e == 'u') i_ += 4;
            } else {
                out.push_back(s_[i_]);
            }
            ++i_;
        }
        ++i_;
        return out;
    }
    // Reads one value into a cell. null, true, false and nested objects or lists leave the cell
    // Null, so they all count as missing; just the first of these stands for a missing value in a
    // table row.
    Cell value() {
        ws();
        Cell c;
        if (s_[i_] == '"') {
            c.kind = Cell::Text;
            c.text = str();
        } else if (s_.compare(i_, 4, "null") == 0) {
            i_ += 4;
        } else if (s_[i_] == '{' || s_[i_] == '[') {
            skip();
        } else if (s_.compare(i_, 4, "true") == 0 || s_.compare(i_, 5, "false") == 0) {
            i_ += s_[i_] == 't' ? 4 : 5;
        } else {
            char* end = nullptr;
            c.num = std::strtod(s_.c_str() + i_, &end);
            c.kind = Cell::Number;
            // strtod reports where the number ended, and that pointer is turned back into an
            // offset into the text.
            i_ = (size_t)(end - s_.c_str());
        }
        return c;
    }
    // Moves past one value without keeping it. There is no endless recursion with value(): that
    // calls back for brackets alone, and those are handled here.
    void skip() {
        ws();
        if (s_[i_] == '"') {
            str();
            return;
        }
        if (s_[i_] == '{' || s_[i_] == '[') {
            // Braces and square brackets share one depth count, and those inside strings are
            // ignored. For {"a":["]"]} the depth goes 1, 2, 1, 0, and reading resumes after the
            // last brace.
            int depth = 0;
            bool instr = false;
            for (; i_ < s_.size(); ++i_) {
                char c = s_[i_];
                if (instr) {
                    // The character after a backslash is stepped over, so an escaped quote does
                    // not end the string.
                    if (c == '\\') ++i_;
                    else if (c == '"') instr = false;
                    continue;
                }
                if (c == '"') instr = true;
                else if (c == '{' || c == '[') ++depth;
                else if (c == '}' || c == ']') {
                    if (--depth == 0) {
                        ++i_;
                        return;
                    }
                }
            }
            return;
        }
        value();
    }
};

inline JsonTable readJsonTable(const std::string& json) { return JsonReader(json).table(); }

}  // namespace lstest
