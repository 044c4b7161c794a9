// WHERE= clauses: parsed from their text, bound to a data set's stored record, evaluated per
// record, and turned back into SQL-safe text (xtrans).
//
// Grammar (keywords case-blind):
//   expr    := and { (OR | '|') and }
//   and     := not { (AND | '&') not }
//   not     := (NOT | '^' | '~') not | compare
//   compare := sum [ op sum | [NOT] IN '(' const {','|' ' const} ')' | IS [NOT] (MISSING | NULL)
//                   | [NOT] BETWEEN sum AND sum ]
//   op      := = EQ ^= ~= NE <> < LT <= LE > GT >= GE
//   sum     := prod { (+|-) prod };  prod := unary { (*|/) unary };  unary := [+|-] unary | primary
//   primary := number | 'text' | "text" | . | .A-.Z | ._ | name | '(' expr ')'
// Numbers compare with missing values below every number (._ < . < .A < ... < .Z); texts
// compare with trailing blanks ignored. Arithmetic on a missing value gives the missing value.
//
// Limits: chains of OR, AND, + - and * / may be of any length (each chain is one node, read and
// evaluated in a loop); parentheses, NOT and signs may nest at most kWhereMaxDepth levels deep
// (the reader and the evaluation recurse once per level, under 10 KB of stack a level even in
// the sanitizer build): a deeper clause is refused with an error at the level that goes too
// deep.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zavh::data {

struct WhereNode;

// How deep parentheses, NOT and signs may nest in a clause.
inline constexpr int kWhereMaxDepth = 100;

// A variable a clause may name: its name, type (1, 2), length and offset in the record.
struct WhereColumn {
    std::string name;
    int type = 1;
    int length = 8;
    int offset = 0;
};

class WhereClause {
public:
    WhereClause();
    ~WhereClause();
    // Parse and bind; false with an error text naming the column of the clause.
    bool compile(std::string_view text, const std::vector<WhereColumn>& cols, std::string* error);
    // Check the form of a clause (names are not looked up); false with the error's text and its
    // 0-based offset in text.
    static bool check(std::string_view text, std::string* message, size_t* offset);
    // Read the place back from an error of compile (which others may extend): the 0-based
    // offset in the clause and the rest of the text; false when message is not such an error.
    static bool errorPlace(std::string_view message, size_t* offset, std::string* rest);
    // True when the record satisfies the clause.
    bool matches(const uint8_t* record) const;
    // The clause as SQL text with the host's meaning (a database's NULL taken as the ordinary
    // missing value, which orders below every number; texts compared with trailing blanks
    // ignored; a division by zero missing): names quoted where they are not plain, texts quoted
    // and escaped, the whole parenthesised.
    std::string sqlText() const;
    const std::string& text() const { return text_; }

private:
    std::unique_ptr<WhereNode> root_;
    std::vector<WhereColumn> cols_;
    std::string text_;
};

}  // namespace zavh::data
