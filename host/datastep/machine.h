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
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/datastep/compiler.h"

namespace zavh::datastep {

enum class NoteKind { MissingOp, DivZero, Invalid, Overflow };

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

    // Values.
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
    void note(NoteKind k, const Place* at, const char* fn = nullptr);
    [[noreturn]] void fail(const Place& at, const std::string& msg);

    // Storage.
    double getNum(int var) const;
    void setNum(int var, double v);
    std::string_view getText(int var) const;
    void setText(int var, std::string_view s);
    void assign(const Stmt& s);
    void resetObservation();
    void initialise();
    bool readObservation();
    void writeObservation();

    Program& p_;
    std::vector<uint8_t> pdv_, temps_;
    std::vector<Loop> loops_;
    std::vector<Selected> selected_;
    std::map<std::pair<const Place*, int>, NoteCount> notes_;   // by place and kind
    long long nread_ = 0;
    long long nobs_ = 0;        // _N_
    std::string endNote_;       // why the step stopped early, when it did
};

}  // namespace zavh::datastep
