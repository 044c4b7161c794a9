// The DATA step as read: expressions and statements, as the parser builds them and the compiler
// completes them (types, lengths, variables, arrays and functions resolved in place).
//
// Runs of one operator level (a + b - c, x || y, p and q, a < b <= c) are one node with a list
// of operands, so that a long sum never makes a deep tree; only parentheses, prefix operators,
// function arguments and subscripts nest, and the parser limits how deep.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/data/formats.h"
#include "host/datastep/place.h"

namespace zavh::datastep {

struct Function;

enum class EK {
    Num,        // a number or missing-value literal (num)
    Str,        // a text literal (str)
    Var,        // a variable (name; var after compiling)
    Elem,       // an array element (name; kids: the subscripts; array after compiling)
    Call,       // a function (name; kids: the arguments; fn after compiling)
    Neg,        // -kids[0]
    Pos,        // +kids[0]
    Not,        // NOT kids[0]
    Arith,      // kids[0] op1 kids[1] op2 kids[2] ... with + - (or * /), left to right
    Power,      // kids[0] ** kids[1] ** ...: right to left
    Concat,     // kids[0] || kids[1] || ...
    And,        // kids[0] AND kids[1] AND ...
    Or,         // kids[0] OR kids[1] OR ...
    Compare,    // kids[0] op1 kids[1] op2 kids[2]: each neighbouring pair holds
    In,         // kids[0] [NOT] IN (kids[1], kids[2], ...)
};

struct Expr {
    EK kind = EK::Num;
    Place at;                                   // where the expression (its operator) stands
    double num = 0;                             // Num
    std::string str;                            // Str: the text; Var, Elem, Call: the name as written
    std::vector<std::unique_ptr<Expr>> kids;    // operands, subscripts or arguments
    std::vector<std::string> ops;               // Arith, Compare: ops[i] joins kids[i] and kids[i+1]
    std::vector<Place> opAt;                    // the place of each of ops
    bool negated = false;                       // In: NOT IN
    std::string format;                         // Call of PUT: the format's text as written
    Place formatAt;                             // ... and its place

    // Filled by the compiler.
    bool isChar = false;                        // a character value (else numeric)
    int length = 0;                             // character: the length a new variable gets from it
    int var = -1;                               // Var: the variable's index
    int array = -1;                             // Elem, and DIM's argument: the array's index
    const Function* fn = nullptr;               // Call
    data::FormatSpec fmt;                       // Call of PUT: the format
};
using ExprPtr = std::unique_ptr<Expr>;

// An item of a DROP, KEEP or data-set KEEP=/DROP= list: a name, a numbered range (a1-a5) or a
// prefix (a:).
struct ListItem {
    enum Kind { Name, Range, Prefix } kind = Name;
    std::string first, last;                    // Range: both ends; otherwise first
    Place at;
};

// A value of RETAIN or of an array's initial values.
struct InitValue {
    bool isChar = false;
    double num = 0;
    std::string str;
    Place at;
};

enum class SK {
    Empty,       // ;
    Assign,      // target = value   (target: Var, Elem, or Call of SUBSTR)
    Sum,         // target + value
    If,          // IF conds[i] THEN body[i] ELSE IF ... [ELSE elseBody]
    Subset,      // IF value;  (the observation goes on only when it holds)
    Do,          // DO; DO var = from TO to [BY by] [WHILE|UNTIL]; DO WHILE; DO UNTIL
    Select,      // SELECT [(value)]; WHEN (list) stmt; ... [OTHERWISE stmt;] END;
    Array,       // ARRAY name[dims] [$] [length] [_TEMPORARY_ | elements] [(initial values)]
    Length,      // LENGTH name [$] length ...
    Label,       // LABEL name = 'text' ...
    Format,      // FORMAT names format ...
    Drop,        // DROP list
    Keep,        // KEEP list
    Retain,      // RETAIN names [value] ...
    Set,         // SET data set [(options)]
    Goto,        // GOTO label
    LabelDef,    // label:
    Return,      // RETURN
    Delete,      // DELETE
    Output,      // OUTPUT
    Stop,        // STOP
    Abort,       // ABORT
    NormCopy,    // %QMNORMCP( in , out )
    NormInPlace, // %QMNORMIP( var )
    Block,       // the statements of an included file
};

enum class DoKind { Simple, Iterative, While, Until };

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;

// A name with its place (LENGTH, LABEL, FORMAT, RETAIN and ARRAY items).
struct NameItem {
    std::string name;
    Place at;
    bool isChar = false;      // LENGTH: $; RETAIN: the initial value is a text
    int length = 0;           // LENGTH
    std::string text;         // LABEL: the label; FORMAT: the format's text
    bool hasInit = false;     // RETAIN: an initial value follows
    InitValue init;           // RETAIN
};

// A NameItem of a name and its place.
inline NameItem nameItem(std::string name, const Place& at) {
    NameItem it;
    it.name = std::move(name);
    it.at = at;
    return it;
}

struct WhenClause {
    std::vector<ExprPtr> values;   // the values (or conditions without a SELECT value)
    StmtPtr body;
    Place at;
};

struct Stmt {
    SK kind = SK::Empty;
    Place at;
    std::string name;                    // Goto, LabelDef: the label; Array: its name; NormCopy/NormInPlace: the macro
    ExprPtr target, value;               // Assign, Sum, Subset; Select: value (may be null); NormCopy: target=out, value=in
    std::vector<ExprPtr> conds;          // If: the conditions of IF and of each ELSE IF
    std::vector<StmtPtr> body;           // If: one statement per condition; Do, Block: the statements
    StmtPtr elseBody;                    // If: the final ELSE (may be null)
    // DO
    DoKind doKind = DoKind::Simple;
    ExprPtr from, to, by, whileCond, untilCond;   // Iterative uses target for the index variable
    // SELECT
    std::vector<WhenClause> whens;
    StmtPtr otherwise;
    bool hasOtherwise = false;
    Place endAt;                         // Do, Select: the END
    // ARRAY
    std::vector<int> dims;               // 0 for [*]
    bool isChar = false;
    int length = 0;                      // 0: the default
    bool temporary = false;
    std::vector<NameItem> elements;      // the element variables
    std::vector<InitValue> inits;
    // LENGTH, LABEL, FORMAT, RETAIN
    std::vector<NameItem> items;
    // DROP, KEEP
    std::vector<ListItem> list;
    // SET
    std::string dataset;                 // the data set's name as written
    std::vector<ListItem> keep, drop;    // KEEP=, DROP=
    std::vector<std::pair<std::string, std::string>> rename;   // RENAME=
    long long firstobs = 1, obs = -1;    // FIRSTOBS=, OBS=
    std::string where;                   // WHERE= text
};

// An output of the DATA statement with its data-set options.
struct OutputSpec {
    std::string name;                    // as written; "_NULL_" writes nothing
    Place at;
    std::vector<ListItem> keep, drop;
    std::vector<std::pair<std::string, std::string>> rename;
    std::string label;
    std::string type;                    // TYPE=: the data set's type, as written
};

// A whole step as read.
struct StepAst {
    Place at;                            // the DATA keyword
    std::vector<OutputSpec> outputs;     // empty: DATA; (a new WORK data set)
    bool noOutput = false;               // DATA _NULL_;
    std::vector<StmtPtr> body;
};

}  // namespace zavh::datastep
