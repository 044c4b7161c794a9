// The arithmetic of the DATA step, one value at a time: shared by the machine that runs an
// observation at a time and by the one that runs a block of rows, so both give the same bits.
#pragma once

#include <cmath>
#include <string>

#include "zav/missing.h"

namespace zavh::datastep {

enum class NoteKind { MissingOp, DivZero, Invalid, Overflow };

// a op b for op one of + - * /. The ordinary missing value, with *note set to the NoteKind
// counted, where an operand is missing, a divisor is 0, or the result is not a number or is too
// large for a double (from finite operands); otherwise *note is left as it was.
template <char Op>
inline double arithOp(double a, double b, int* note) {
    if (std::isnan(a) || std::isnan(b)) {
        *note = (int)NoteKind::MissingOp;
        return zavmiss::value('.');
    }
    double r;
    if constexpr (Op == '+') r = a + b;
    else if constexpr (Op == '-') r = a - b;
    else if constexpr (Op == '*') r = a * b;
    else {
        if (b == 0) {
            *note = (int)NoteKind::DivZero;
            return zavmiss::value('.');
        }
        r = a / b;
    }
    if (std::isfinite(r)) [[likely]]
        return r;
    if (std::isnan(r)) {
        *note = (int)NoteKind::Invalid;
        return zavmiss::value('.');
    }
    if (std::isinf(a) || std::isinf(b)) return r;
    *note = (int)NoteKind::Overflow;
    return zavmiss::value('.');
}

inline double arithValue(double a, double b, char op, int* note) {
    switch (op) {
    case '+': return arithOp<'+'>(a, b, note);
    case '-': return arithOp<'-'>(a, b, note);
    case '*': return arithOp<'*'>(a, b, note);
    default: return arithOp<'/'>(a, b, note);
    }
}

// Whether a comparison's result c (-1, 0, 1) holds for the operator ("=", "^=", "<", "<=", ">", ">=").
inline bool holds(const std::string& op, int c) {
    switch (op[0]) {
    case '=': return c == 0;
    case '^': return c != 0;
    case '<': return op.size() == 2 ? c <= 0 : c < 0;
    default: return op.size() == 2 ? c >= 0 : c > 0;
    }
}

}  // namespace zavh::datastep
