// The compiled DATA step: its variables (the program data vector), arrays, the flat list of
// instructions the statements become, and the input and outputs. The compiler walks the
// statements in the order they stand, as the step's rules ask: a variable's type and length
// come from where it first appears (LENGTH, SET, the first assignment, RETAIN, ARRAY), a
// variable first read in an expression is numeric, and arrays are declared before they are used.
//
// Statements become instructions with jumps (IF, DO, SELECT, GOTO), so that running them needs
// no recursion; only expressions are trees, nested no deeper than the parser allows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/data/formats.h"
#include "host/datastep/ast.h"
#include "host/datastep/parser.h"
#include "zav/rt_data.h"

namespace zavh::datastep {

struct Var {
    std::string name;            // as first written
    Place at;                    // where it first appears
    int type = 0;                // 0 not yet known, 1 numeric, 2 character
    int length = 0;              // bytes (8 for numbers)
    int64_t offset = 0;          // its place in the program data vector
    bool fromInput = false;      // SET reads it
    int inputNumber = 0;         // its variable number in the SET data set (1-based)
    bool retained = false;       // keeps its value from one observation to the next
    bool hasInit = false;        // RETAIN, a sum statement or array values give a first value
    double initNum = 0;
    std::string initStr;
    bool assigned = false;       // a statement gives it a value
    bool read = false;           // an expression reads it
    bool element = false;        // an element of an ARRAY (no uninitialized note)
    bool automatic = false;      // _N_: never written to a data set
    bool lengthSet = false;      // the length is settled (LENGTH, SET, first assignment)
    std::string label;           // LABEL statement (or the input's label)
    data::FormatSpec format;     // FORMAT statement (or the input's format); kind None: none
    Place formatAt;              // where the FORMAT statement gave it
    std::string informat;        // the input's informat
};

struct ArrayDef {
    std::string name;
    Place at;
    std::vector<int> dims;       // each dimension's size
    int64_t count = 0;           // elements
    bool isChar = false;
    int length = 8;              // bytes per element
    bool temporary = false;
    std::vector<int> vars;       // element variables (not temporary), row by row
    int64_t offset = 0;          // temporary: its first byte in the temporaries
    std::vector<InitValue> inits;
};

enum class Op {
    Assign,       // stmt->target = stmt->value
    Sum,          // var + stmt->value (missing values ignored)
    Jump,         // to target
    JumpFalse,    // to target unless expr holds
    JumpTrue,     // to target when expr holds
    Subset,       // end the observation without writing it unless expr holds
    Set,          // read the next observation; none left: the step ends
    Output,       // write the observation now
    Delete,       // end the observation without writing it
    Return,       // end the observation (written unless OUTPUT statements decide)
    Stop,         // end the step (this observation is not written)
    Abort,        // end the step as failed
    DoInit,       // var = stmt->from; loop slot: stop = stmt->to, step = stmt->by
    DoTest,       // to target when var is past the stop value
    DoNext,       // var += step; to target (the test)
    SelectInit,   // select slot = expr
    When,         // to target unless the select value (or, without one, a condition) matches
    NoWhen,       // no WHEN matched and there is no OTHERWISE: the step fails
    NormCopy,     // var = the normalised text of stmt->value
    NormInPlace,  // var = its own normalised text
};

struct Instr {
    Op op = Op::Jump;
    Place at;
    const Stmt* stmt = nullptr;      // the statement (assignments, DO, NormCopy)
    const Expr* expr = nullptr;      // JumpFalse/JumpTrue/Subset/SelectInit: the value tested
    const WhenClause* when = nullptr;
    int var = -1;                    // Sum, DoInit/DoTest/DoNext, NormCopy/NormInPlace
    int target = -1;                 // jumps: the instruction to go to
    int slot = -1;                   // DO and SELECT slots
    bool selectChar = false;         // When: the select value is a text
    bool selectValue = false;        // When: the SELECT has a value (else WHEN lists conditions)
    std::string label;               // Jump of a GOTO: the label until it is resolved
};

struct InputPlan {
    ZDATASET* ds = nullptr;          // the open SET data set
    std::string name;                // LIB.MEMBER
    ZGETREQ* get = nullptr;          // its get request into the program data vector
};

struct OutputPlan {
    std::string name;                // LIB.MEMBER
    Place at;
    std::string label;               // LABEL=
    std::string type;                // TYPE=
    std::vector<std::pair<int, std::string>> vars;   // variable index and the name it is stored under
    ZDATASET* ds = nullptr;
    ZPUTREQ* put = nullptr;
};

struct Program {
    SourceStore sources;
    StepAst ast;
    std::vector<Var> vars;
    std::unordered_map<std::string, int> varIndex;   // upper-case name -> vars index
    std::vector<ArrayDef> arrays;
    std::map<std::string, int> arrayIndex;   // upper-case name -> arrays index
    std::vector<Instr> code;
    int loopSlots = 0, selectSlots = 0;
    bool hasSet = false;                     // a SET statement reads data
    bool explicitOutput = false;             // an OUTPUT statement writes the observations
    int nVar = -1;                           // _N_
    std::unique_ptr<InputPlan> input;
    std::vector<OutputPlan> outputs;
    int64_t pdvSize = 0, tempSize = 0;       // bytes of the data vector and of the temporaries
    std::vector<int> reset;                  // variables set missing at each observation
    int normLength = 32767;                  // QMNORLEN: the longest normalised text
    std::vector<std::string> notes;          // NOTE and WARNING texts of compiling (with level codes)
};

// Compile a parsed step: types, lengths, the data vector, instructions; opens the SET data set.
// Throws StepError.
void compileStep(Program* p);

// Open the outputs and declare their variables (after compiling). Throws StepError.
void openOutputs(Program* p);

}  // namespace zavh::datastep
