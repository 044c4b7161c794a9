// The DATA-step parser: a step's text (from its DATA statement) into a StepAst.
//
// Recursive descent over the grammar below, with explicit limits on how deep expressions and
// blocks nest, so that no text can exhaust the stack; a deeper text is an error at its place.
// %INCLUDE reads a file, a catalog entry or the temporary code file of a fileref in place (its
// statements become a Block); %QMNORMCP and %QMNORMIP are statements of their own. Errors are
// thrown as StepError.
//
//   step      := DATA [output {output}] ';' {statement}
//   output    := name ['(' dsoption {dsoption} ')']        name: member, lib.member or _NULL_
//   statement := label ':' | name '=' expr ';' | name '+' expr ';'
//              | element '=' expr ';' | SUBSTR '(' name ',' expr [',' expr] ')' '=' expr ';'
//              | IF expr THEN statement {ELSE IF expr THEN statement} [ELSE statement] | IF expr ';'
//              | DO ';' {statement} END ';' | DO name '=' expr TO expr [BY expr]
//                  [WHILE '(' expr ')' | UNTIL '(' expr ')'] ';' {statement} END ';'
//              | DO WHILE '(' expr ')' ';' ... END ';' | DO UNTIL '(' expr ')' ';' ... END ';'
//              | SELECT ['(' expr ')'] ';' {WHEN '(' expr {',' expr} ')' statement}
//                  [OTHERWISE statement] END ';'
//              | ARRAY name dims ['$'] [length] [_TEMPORARY_ | names] ['(' values ')'] ';'
//              | LENGTH {names ['$'] length} ';' | LABEL {name '=' text {'||' text}} ';'
//              | FORMAT {names format} ';' | DROP list ';' | KEEP list ';'
//              | RETAIN {names [value]} ';' | SET dataset ['(' dsoption ... ')'] ';'
//              | GOTO name ';' | GO TO name ';' | RETURN ';' | DELETE ';' | OUTPUT ';'
//              | STOP ';' | ABORT ';' | ';' | %INCLUDE 'path' ';' | %INCLUDE fileref ';'
//              | %INCLUDE lib.cat.entry[.type] ';'
//              | %QMNORMCP '(' name ',' name ')' | %QMNORMIP '(' name ')'
//   expr      := and {(OR | '|' | '!') and}
//   and       := not {(AND | '&') not}
//   not       := (NOT | '^') not | compare
//   compare   := concat {cmp concat} | concat [NOT] IN '(' constant {[','] constant} ')'
//   cmp       := '=' '^=' '<' '<=' '>' '>=' EQ NE LT LE GT GE
//   concat    := sum {'||' sum}
//   sum       := product {('+' | '-') product}
//   product   := unary {('*' | '/') unary}
//   unary     := ('+' | '-') unary | power
//   power     := primary {'**' {'+' | '-'} primary}          (right to left)
//   primary   := number | missing | text | name | name '(' args ')' | element | '(' expr ')'
//   element   := array ('[' | '{' | '(') expr {',' expr} (']' | '}' | ')')
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "host/datastep/ast.h"

namespace zavh::datastep {

constexpr int kMaxExprDepth = 100;      // nested parentheses, prefix operators, calls, subscripts
constexpr int kMaxBlockDepth = 100;     // nested DO, SELECT and IF ... THEN statements
constexpr int kMaxIncludeDepth = 16;    // files that include files
constexpr size_t kMaxIncludeBytes = size_t(256) << 20;   // the largest file %INCLUDE reads

// The paths and texts of included files: places point at the paths, so the store lives as long
// as anything read from it.
struct SourceStore {
    std::deque<std::string> paths;
    std::deque<std::string> texts;
};

// The names of a numbered range such as x1-x5 (x1 x2 x3 x4 x5, at most 100,001 of them); false
// when first-last is no such range.
bool numberedRange(const std::string& first, const std::string& last, std::vector<std::string>* names);

// Parse a step's text (which starts with its DATA statement) that stands at line, column of the
// program. Throws StepError.
StepAst parseStep(std::string_view text, int line, int column, SourceStore* store);

}  // namespace zavh::datastep
