// Running a compiled DATA step: the program data vector, the observation loop, expression values
// and the notes of what a value could not be.
//
// Numbers are IEEE doubles and missing values the host's NaN patterns. An operation on a missing
// value gives the ordinary missing value (a sign keeps the value it is given) and counts a note
// at its place; so do a division by zero, an argument outside a function's domain and a result
// too large for a double. Comparisons order missing values below every number
// (._ < . < .A < ... < .Z). Texts are compared as if the shorter were padded with blanks.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/datastep/compiler.h"
#include "host/datastep/values.h"

namespace zavh::data {
struct GetSlot;
struct Dataset;
}

namespace zavh::datastep {

// How the statements of one observation went on after an instruction.
enum class Flow {
    Next,      // on to the instruction *pc names
    End,       // the observation ends and is written (unless OUTPUT statements decide)
    Drop,      // the observation ends and is not written (DELETE, a subsetting IF)
    Stop,      // the step ends; this observation is not written (STOP)
    Eof,       // SET found no observation left: the step ends
};

class Machine {
public:
    explicit Machine(Program& p);

    // Run the step to its end. Throws StepError (code 1012) when it fails while it runs.
    void run();
    // The notes of the run (with level codes), in the order of their places.
    std::vector<std::string> notes() const;
    long long observationsRead() const { return nread_; }

private:
    struct Loop {
        double stop = 0, step = 1;
    };
    struct Selected {
        double num = 0;
        std::string str;
    };
    struct NoteCount {
        NoteKind kind;
        Place at;
        const char* fn;     // the function, or null for an operator
        long long count;
    };
    using NoteMap = std::map<std::pair<const Place*, int>, NoteCount>;   // by place and kind
    // Rows of a block an instruction runs for: indexes into the block, ascending.
    using Rows = std::vector<int32_t>;

    // Values of the current row.
    double num(const Expr* e);
    // The text of e: a view into the data vector or a literal where it can, else into scratch.
    std::string_view text(const Expr* e, std::string* scratch);
    bool truth(const Expr* e);
    double callNum(const Expr* e);
    void callText(const Expr* e, std::string* out);
    double arith(double a, double b, char op, const Place* at);
    double compare(const Expr* e);
    double inList(const Expr* e);
    // Where an element lives (data vector or temporaries); throws when a subscript is out of range.
    uint8_t* element(const Expr* e);
    void note(NoteKind k, const Place* at, const char* fn = nullptr, long long times = 1);
    [[noreturn]] void fail(const Place& at, const std::string& msg);

    // Values of many rows (block.cpp). On exit out[k] is the value of e in the row rows[k], as
    // num() gives it there; notes are counted as num() counts them. depth picks the scratch.
    void numBlock(const Expr* e, const int32_t* rows, size_t n, double* out, int depth);
    // Values of blockRows_ rows for the level depth of an expression (which: two per level).
    double* scratch(int depth, int which = 0);
    // For MISSING(v) of a numeric variable v over consecutive rows: the rows where v is
    // missing, counted from its column; -1 for any other expression.
    long long missingCount(const Expr* e, const int32_t* rows, size_t n) const;
    // The text variable var = e, an element of a text array of one dimension, for the rows: its
    // subscripts worked out over the rows at once. False, with nothing assigned, where a
    // subscript is not a whole number in the array's range (the rows then run one by one and
    // the first of them fails there).
    bool elementTexts(int var, const Expr& e, const Rows& rows);
    // A number or a variable's values from a row on, read in the pass that uses them.
    struct Leaf {
        const uint8_t* col;   // the variable's value in the first row, or null for the number
        double num;
        double at(size_t k) const {
            if (!col) return num;
            double v;
            std::memcpy(&v, col + k * 8, 8);
            return v;
        }
    };
    Leaf leafOf(const Expr* e, int32_t first) const;
    // A run of assignments that sums products into one variable, as scoring code computes a
    // linear predictor: `_TEMP = x1; _LP0 = _LP0 + (0.1 * _TEMP); _TEMP = x2; ...`. Each
    // assignment is a copy of a numeric variable (T = X) or adds a number times a variable to the
    // accumulator (L = L + (c * V), the product either way round); no instruction after the first
    // is the target of a jump. Run over consecutive rows in one pass per product, its
    // intermediate values kept out of the columns (see runLinear).
    struct LinearRun {
        size_t last = 0;                               // the run's last instruction
        int acc = -1;                                  // L
        std::vector<std::pair<double, int>> terms;     // c and the variable whose values V holds
        std::vector<std::pair<int, int>> copies;       // each copy target and the variable it ends as
    };
    // The runs of assignments that sum products, by their first instruction (null elsewhere).
    static std::vector<std::unique_ptr<LinearRun>> linearRuns(const Program& p);
    // The run over the consecutive rows of the block: false, with nothing changed, where a
    // value it makes is not a number (its instructions then run one by one, counting the notes).
    bool runLinear(const LinearRun& r, const Rows& rows);

    // Storage of the current row.
    double getNum(int var) const;
    void setNum(int var, double v);
    std::string_view getText(int var) const;
    void setText(int var, std::string_view s);
    void assign(const Stmt& s);
    void resetObservation();
    void initialise();
    bool readObservation();
    void writeObservation(const uint8_t* pdv);   // a data vector to every output
    // Make row i of the block the current row.
    void setRow(int i);
    // Where a variable of the current row lives. A block keeps each variable's values together,
    // row after row (a column of layout_ values at layout_ times its place in the data vector);
    // with one row that is the data vector itself, which SET and the outputs read and write.
    uint8_t* at(int var) const { return base_ + (size_t)p_.vars[(size_t)var].offset * layout_ + row_ * width_[(size_t)var]; }
    // A block (block.cpp): the values of row r that SET reads from the stored record rec; the
    // other variables' starting values, _N_ and the counts of the rows read; the rows that end
    // written out.
    void loadValues(size_t r, const uint8_t* rec);
    void loadBlock(size_t rows);
    void writeBlock(size_t rows);

    // Run the instruction *pc for the current row. On exit *pc is the next instruction (Flow::Next).
    Flow step(size_t* pc);
    // Observations one at a time until the step ends or, with limit >= 0, limit observations
    // have run; true when the step ended.
    bool runRows(long long limit);
    // Observations by blocks of rows (block.cpp): true when the step ended.
    bool runBlock();
    // The statements of the rows of a block that SET has filled (block.cpp).
    void sweep(size_t rows);
    // Rows through the instructions one at a time from their own place in a region that jumps
    // back (block.cpp); each leaves it to a later instruction or ends.
    void runRegion(size_t first, size_t last, std::vector<std::pair<int32_t, size_t>>& entries);
    // Where a row goes on after an instruction ran for it alone (block.cpp).
    void route(int32_t row, size_t from, Flow f, size_t next, Rows* stay);
    // pending_[pc], for rows to join (each group of rows that joins it is in order).
    Rows& joining(size_t pc);

    Program& p_;
    std::vector<uint8_t> image_;      // the data vector at the start of an observation that reads
    std::vector<uint8_t> rows_;       // the rows of a block, by variable (see at()); one row: its data vector
    uint8_t* base_ = nullptr;         // the data vectors (rows_, or image_ while it is made)
    size_t layout_ = 1;               // rows in the columns of rows_ (1: one data vector)
    size_t row_ = 0;                  // the current row
    std::vector<size_t> width_;       // per variable: its bytes in a data vector
    size_t stride_ = 0;               // bytes of one data vector
    std::vector<uint8_t> stage_;      // one data vector, for the outputs of a block
    // A variable some output stores: where its column starts in rows_, its bytes, its place in
    // a data vector.
    struct Written {
        size_t column;
        size_t width;
        size_t pdv;
    };
    std::vector<Written> writtenNumbers_, writtenTexts_;   // numbers (8 bytes) and texts
    std::vector<uint8_t> temps_;
    std::vector<Loop> loops_;         // per row of the block: the DO loops' slots
    std::vector<Selected> selected_;  // per row of the block: the SELECT slots
    Loop* rowLoops_ = nullptr;        // the current row's
    Selected* rowSelected_ = nullptr;
    NoteMap notes_;
    long long nread_ = 0;
    long long nobs_ = 0;              // _N_ of the current row
    bool rowRead_ = false;            // SET ran in the current observation
    std::string endNote_;             // why the step stopped early, when it did

    // Blocks.
    size_t blockRows_ = 1;            // rows of a block (1: one observation at a time)
    std::vector<int> regionEnd_;      // per instruction: the last of the region that jumps back it starts, or -1
    std::vector<int64_t> fetched_;    // the records of the block (prefetched for SET)
    size_t nextFetched_ = 0;          // the next of them SET takes
    long long blockFirst_ = 0;        // _N_ of the block's first row, less 1
    std::vector<Rows> pending_;       // per instruction: the rows that jump to it
    std::vector<uint8_t> mixed_;      // per instruction: rows joined its pending_ when it had some
                                      // (they may then be out of order); else they are in order
    std::vector<uint8_t> fate_;       // per row: 0 running, 1 written at the end, 2 not written
    std::vector<std::unique_ptr<double[]>> scratch_;
    std::vector<std::unique_ptr<LinearRun>> linear_;   // per instruction (see linearRuns)
    // What SET reads into a block (from the get request's slots).
    struct NumberSlot {
        size_t column;                // where the variable's column starts in rows_
        int32_t src;                  // the value's offset in the stored record
        size_t count;                 // numbers side by side in the record whose columns follow
    };
    std::vector<NumberSlot> setNumbers_;               // the numbers
    // What an output stores of a row of a block, from its put request: numbers side by side in
    // the record (count of them, from consecutive columns) and texts (cut or padded with blanks).
    struct RowNumbers {
        size_t column;                // where the first number's column starts in rows_
        size_t to;                    // its offset in the output's record
        size_t count;
    };
    struct RowText {
        size_t column, width, to, copy, pad;
    };
    struct OutputRows {
        const OutputPlan* plan;
        data::Dataset* d;
        std::vector<RowNumbers> numbers;
        std::vector<RowText> texts;
        size_t reclen;
        std::vector<uint8_t> records;   // a block of records, blank where no variable is stored
    };
    // The outputs' records filled from the block's columns; empty where an output takes its
    // values otherwise (they are then staged in a data vector, see writeBlock).
    std::vector<OutputRows> outputRows_;
    void planOutputRows();
    std::vector<const data::GetSlot*> setOthers_;      // the texts
};

}  // namespace zavh::datastep
