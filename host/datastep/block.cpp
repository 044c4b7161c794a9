// Running the statements over blocks of rows (see machine.h).
//
// SET reads a block of observations into the block's columns (each variable's values of the
// rows of the block together). Then each instruction runs once for the rows that reach it: an
// assignment of a number and the conditions of IF compute their expression for all those rows
// at once (numBlock), a jump passes its rows on to the instruction it names, and any other
// instruction runs row by row. This keeps each row's own order of statements as long as rows
// share nothing, so a step runs by blocks only when SET is its first instruction and every
// observation reaches it, it has no OUTPUT, and no variable carries a value it was given from
// one observation to the next (RETAIN, sum statements, arrays with initial values, temporary
// arrays written). The instructions from a jump back to its target (DO loops, GOTO back) run one
// row at a time from where the row enters until it leaves them forward.
//
// Each row gets the values, notes and errors it gets one observation at a time. Where the
// order of rows would show (a STOP, or an error that ends the step at one row while later
// rows of the block have run), the block is run again one observation at a time from where it
// started, so the notes and the message are those of that order too. The rows that end written
// are written in their order when the block is done.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <type_traits>

#include "host/core/options.h"
#include "host/data/dataset.h"
#include "host/data/getput.h"
#include "host/datastep/functions.h"
#include "host/datastep/machine.h"
#include "zav/missing.h"

namespace zavh::datastep {

namespace {

// Rows of a block unless the DSBLOCKROWS option says otherwise.
constexpr size_t kBlockRows = 128;
// The most bytes the data vectors of a block take (fewer rows where a data vector is long).
constexpr size_t kBlockBytes = size_t{1} << 20;

// A block must be run again one observation at a time.
struct Rerun {};

bool truthOf(double x) { return !std::isnan(x) && x != 0; }

// A number, or a numeric variable.
bool leaf(const Expr* e) { return e->kind == EK::Num || (e->kind == EK::Var && !e->isChar); }

// a Op b as IEEE arithmetic gives it.
template <char Op>
inline double plainOp(double a, double b) {
    if constexpr (Op == '+') return a + b;
    else if constexpr (Op == '-') return a - b;
    else if constexpr (Op == '*') return a * b;
    else return a / b;
}

// 1 where x is not a number (a missing value or infinite), else 0.
inline uint64_t notNumber(double x) {
    constexpr uint64_t kExponent = 0x7FF0000000000000ull;
    uint64_t u;
    std::memcpy(&u, &x, 8);
    return (u & kExponent) == kExponent;
}

// The value of row k of a column of doubles that starts at col (any alignment).
inline double valueAt(const uint8_t* col, size_t k) {
    double v;
    std::memcpy(&v, col + k * 8, 8);
    return v;
}

// Two doubles, and two 64-bit integers (the lanes of their comparisons), as one vector.
typedef double Double2 __attribute__((vector_size(16)));
typedef int64_t Pair2 __attribute__((vector_size(16)));

// Rows k and k + 1 of a column of doubles that starts at col (any alignment).
inline Double2 pairAt(const uint8_t* col, size_t k) {
    Double2 v;
    std::memcpy(&v, col + k * 8, 16);
    return v;
}

// count values of 8 bytes from `from` to `to`, each a step further on (in bytes) than the last.
inline void copyStrided(uint8_t* to, size_t toStep, const uint8_t* from, size_t fromStep, size_t count) {
    size_t j = 0;
    for (; j + 4 <= count; j += 4, to += 4 * toStep, from += 4 * fromStep) {
        std::memcpy(to, from, 8);
        std::memcpy(to + toStep, from + fromStep, 8);
        std::memcpy(to + 2 * toStep, from + 2 * fromStep, 8);
        std::memcpy(to + 3 * toStep, from + 3 * fromStep, 8);
    }
    for (; j < count; ++j, to += toStep, from += fromStep) std::memcpy(to, from, 8);
}

// f[k] = left[k] Op operand(k, bad, Op) for every k < n, by IEEE arithmetic without checks (the
// operand marks bad where a value it makes is not a number and the result need not show it);
// true when every value made was a number. arithOp then gives the same values and counts no
// notes: it differs from the plain operation only where an operand is missing (the plain result
// is then missing too), a divisor is 0 (the plain result is infinite or missing) or the result
// is not a finite number. An operand that is not a number makes the result of +, - and * one
// that is not a number either; only a division by it can give a number (x / infinity is 0).
template <char Op, class Operand>
bool plainPass(const uint8_t* left, Operand operand, double* f, size_t n) {
    uint64_t bad = 0;
    for (size_t k = 0; k < n; ++k) {
        double r = plainOp<Op>(valueAt(left, k), operand(k, bad, std::integral_constant<char, Op>{}));
        bad |= notNumber(r);
        f[k] = r;
    }
    return bad == 0;
}

// Whether rows (ascending, each once) are all those from the first to the last.
bool dense(const int32_t* rows, size_t n) { return n > 0 && (size_t)(rows[n - 1] - rows[0]) == n - 1; }

// Whether the statements can run by blocks of rows (see the head of this file).
bool blockable(const Program& p) {
    if (!p.hasSet || !p.input || p.code.empty() || p.code[0].op != Op::Set || p.explicitOutput) return false;
    for (size_t pc = 0; pc < p.code.size(); ++pc) {
        const Instr& in = p.code[pc];
        if (in.target == 0 || in.op == Op::Output || (in.op == Op::Set && pc > 0)) return false;
        if (in.op == Op::Assign && in.stmt->target->kind == EK::Elem &&
            p.arrays[(size_t)in.stmt->target->array].temporary)
            return false;
    }
    for (const Var& v : p.vars)
        if (v.retained && v.assigned && !v.fromInput && !v.automatic) return false;
    return true;
}

// Per instruction: the last instruction of the region of jumps back that starts there, or -1.
// A region runs from the target of a jump back to the jump; regions that overlap are one, and a
// region takes in the target of every jump back from inside it, so rows leave it forward only.
std::vector<int> regionEnds(const std::vector<Instr>& code) {
    std::vector<std::pair<int, int>> r;
    for (size_t pc = 0; pc < code.size(); ++pc)
        if (code[pc].target >= 0 && code[pc].target <= (int)pc) r.push_back({code[pc].target, (int)pc});
    for (bool changed = true; changed;) {
        changed = false;
        std::sort(r.begin(), r.end());
        std::vector<std::pair<int, int>> merged;
        for (const auto& x : r) {
            if (!merged.empty() && x.first <= merged.back().second) merged.back().second = std::max(merged.back().second, x.second);
            else merged.push_back(x);
        }
        r.swap(merged);
        for (auto& [first, last] : r)
            for (int pc = first; pc <= last; ++pc)
                if (code[(size_t)pc].target >= 0 && code[(size_t)pc].target < first) {
                    first = code[(size_t)pc].target;
                    changed = true;
                }
    }
    std::vector<int> ends(code.size(), -1);
    for (const auto& [first, last] : r) ends[(size_t)first] = last;
    return ends;
}

}  // namespace

Machine::Leaf Machine::leafOf(const Expr* e, int32_t first) const {
    if (e->kind == EK::Num) return Leaf{nullptr, e->num};
    return Leaf{rows_.data() + (size_t)p_.vars[(size_t)e->var].offset * layout_ + (size_t)first * 8, 0};
}

std::vector<std::unique_ptr<Machine::LinearRun>> Machine::linearRuns(const Program& p) {
    const std::vector<Instr>& code = p.code;
    std::vector<bool> target(code.size() + 1, false);
    for (const Instr& in : code)
        if (in.target >= 0) target[(size_t)in.target] = true;
    // The numeric variable an expression names, or -1.
    auto numVar = [](const Expr* e) { return e->kind == EK::Var && !e->isChar ? e->var : -1; };
    std::vector<std::unique_ptr<LinearRun>> runs(code.size());
    for (size_t pc = 1; pc < code.size(); ++pc) {
        auto run = std::make_unique<LinearRun>();
        std::map<int, int> holds;     // copy target -> the variable whose values it holds
        std::set<int> sources;        // variables whose values copies take (at the run's end)
        size_t last = pc, q = pc;
        for (; q < code.size() && (q == pc || !target[q]); ++q) {
            const Instr& in = code[q];
            if (in.op != Op::Assign) break;
            const int t = numVar(in.stmt->target.get());
            const Expr& v = *in.stmt->value;
            // The run writes its variables at its end, products first and then the copies,
            // each from the values the columns hold at its start: a variable a copy takes
            // must keep them.
            if (t < 0 || sources.count(t)) break;
            auto source = [&](int var) {
                auto it = holds.find(var);
                return it == holds.end() ? var : it->second;
            };
            if (int x = numVar(&v); x >= 0) {   // T = X
                if (t == run->acc || x == run->acc) break;
                holds[t] = source(x);
                sources.insert(source(x));
                continue;
            }
            // L = L + (c * V) or L = L + (V * c)
            if (v.kind != EK::Arith || v.kids.size() != 2 || v.ops[0] != "+" || numVar(v.kids[0].get()) != t) break;
            const Expr& prod = *v.kids[1];
            if (prod.kind != EK::Arith || prod.kids.size() != 2 || prod.ops[0] != "*") break;
            const Expr* a = prod.kids[0].get();
            const Expr* b = prod.kids[1].get();
            if (a->kind != EK::Num) std::swap(a, b);
            const int var = numVar(b);
            if (a->kind != EK::Num || var < 0 || var == t || holds.count(t)) break;
            if (run->acc < 0) run->acc = t;
            if (t != run->acc) break;
            run->terms.push_back({a->num, source(var)});
            last = q;
        }
        if (run->terms.size() < 2) continue;
        // Copies after the last product are left to their own instructions.
        holds.clear();
        for (size_t i = pc; i <= last; ++i) {
            const Expr& v = *code[i].stmt->value;
            if (int x = numVar(&v); x >= 0) {
                auto it = holds.find(x);
                holds[code[i].stmt->target->var] = it == holds.end() ? x : it->second;
            }
        }
        for (const auto& [t, x] : holds)
            if (t != x) run->copies.push_back({t, x});
        run->last = last;
        runs[pc] = std::move(run);
        pc = last;
    }
    return runs;
}

bool Machine::runLinear(const LinearRun& r, const Rows& rows) {
    const size_t n = rows.size();
    auto column = [&](int var) { return rows_.data() + (size_t)p_.vars[(size_t)var].offset * layout_ + (size_t)rows[0] * 8; };
    double* __restrict l = scratch(0);
    std::memcpy(l, column(r.acc), n * 8);
    // Each row's sum in the order of the instructions, as each assignment gives it: l + c * v.
    for (const auto& [c, var] : r.terms) {
        const uint8_t* x = column(var);
        const Double2 c2 = {c, c};
        size_t k = 0;
        for (; k + 2 <= n; k += 2) {
            Double2 sum;
            std::memcpy(&sum, l + k, 16);
            sum = sum + c2 * pairAt(x, k);
            std::memcpy(l + k, &sum, 16);
        }
        for (; k < n; ++k) l[k] = l[k] + c * valueAt(x, k);
    }
    // Once a sum is not a number it stays so (a missing value, infinity or an overflow along the
    // way), so its end says whether every value the assignments made was a number.
    uint64_t bad = 0;
    for (size_t k = 0; k < n; ++k) bad |= notNumber(l[k]);
    if (bad) return false;
    std::memcpy(column(r.acc), l, n * 8);
    for (const auto& [t, x] : r.copies) std::memmove(column(t), column(x), n * 8);
    return true;
}

double* Machine::scratch(int depth, int which) {
    const size_t i = (size_t)depth * 2 + (size_t)which;
    if (scratch_.size() <= i) scratch_.resize(i + 1);
    if (!scratch_[i]) scratch_[i] = std::make_unique<double[]>(blockRows_);
    return scratch_[i].get();
}

// ---- values of many rows ------------------------------------------------------------------------

void Machine::numBlock(const Expr* e, const int32_t* rows, size_t n, double* out, int depth) {
    switch (e->kind) {
    case EK::Num: std::fill(out, out + n, e->num); return;
    case EK::Var: {
        const uint8_t* col = rows_.data() + (size_t)p_.vars[(size_t)e->var].offset * layout_;
        if (dense(rows, n)) std::memcpy(out, col + (size_t)rows[0] * 8, n * 8);
        else
            for (size_t k = 0; k < n; ++k) std::memcpy(&out[k], col + (size_t)rows[k] * 8, 8);
        return;
    }
    case EK::Pos: numBlock(e->kids[0].get(), rows, n, out, depth); return;
    case EK::Neg: {
        numBlock(e->kids[0].get(), rows, n, out, depth);
        long long missing = 0;
        for (size_t k = 0; k < n; ++k) {
            if (std::isnan(out[k])) ++missing;
            else out[k] = -out[k];
        }
        if (missing) note(NoteKind::MissingOp, &e->at, nullptr, missing);
        return;
    }
    case EK::Not:
        numBlock(e->kids[0].get(), rows, n, out, depth);
        for (size_t k = 0; k < n; ++k) out[k] = truthOf(out[k]) ? 0.0 : 1.0;
        return;
    case EK::Arith: {
        // The left operand of the first operation: a variable's values over consecutive rows
        // are read from its column (and the results go straight to out, as the column keeps
        // the values a pass with checks needs again); else it is worked out into out.
        const Expr* first = e->kids[0].get();
        const uint8_t* firstColumn = nullptr;
        if (first->kind == EK::Var && !first->isChar && dense(rows, n))
            firstColumn = rows_.data() + ((size_t)p_.vars[(size_t)first->var].offset * layout_ + (size_t)rows[0] * 8);
        else
            numBlock(first, rows, n, out, depth + 1);
        double* t = scratch(depth);
        double* f = scratch(depth, 1);
        for (size_t i = 1; i < e->kids.size(); ++i) {
            const Expr* kid = e->kids[i].get();
            char op = e->ops[i - 1][0];
            long long count[4] = {0, 0, 0, 0};
            const uint8_t* left = i == 1 && firstColumn ? firstColumn : (const uint8_t*)out;
            // out[k] op the operand of row k; a number or a variable is read in the same pass.
            // The pass runs first without arithOp's checks (plain(k, bad): the operand made
            // plainly, bad marked where it is not a number), into f; where every value it
            // made is a number it is the result (see plainPass). Otherwise it runs again with
            // them (checked(k): the operand with its notes counted).
            auto combine = [&](auto plain, auto checked) {
                auto pass = [&]<char Op>() {
                    if (left != (const uint8_t*)out) {
                        if (plainPass<Op>(left, plain, out, n)) return;
                    } else if (plainPass<Op>(left, plain, f, n)) {
                        std::memcpy(out, f, n * 8);
                        return;
                    }
                    for (size_t k = 0; k < n; ++k) {
                        int kind = -1;
                        out[k] = arithOp<Op>(valueAt(left, k), checked(k), &kind);
                        if (kind >= 0) [[unlikely]]
                            ++count[kind];
                    }
                };
                switch (op) {
                case '+': pass.template operator()<'+'>(); break;
                case '-': pass.template operator()<'-'>(); break;
                case '*': pass.template operator()<'*'>(); break;
                default: pass.template operator()<'/'>(); break;
                }
            };
            // An operand read as it is (no operation of its own).
            auto read = [&](auto get) { combine([&](size_t k, uint64_t&, auto) { return get(k); }, get); };
            if (kid->kind == EK::Num) {
                read([v = kid->num](size_t) { return v; });
            } else if (kid->kind == EK::Var && dense(rows, n)) {
                const uint8_t* col = rows_.data() + ((size_t)p_.vars[(size_t)kid->var].offset * layout_ + (size_t)rows[0] * 8);
                read([col](size_t k) {
                    double v;
                    std::memcpy(&v, col + k * 8, 8);
                    return v;
                });
            } else if (kid->kind == EK::Var) {
                const uint8_t* col = rows_.data() + (size_t)p_.vars[(size_t)kid->var].offset * layout_;
                read([col, rows](size_t k) {
                    double v;
                    std::memcpy(&v, col + (size_t)rows[k] * 8, 8);
                    return v;
                });
            } else if (kid->kind == EK::Arith && kid->kids.size() == 2 && leaf(kid->kids[0].get()) &&
                       leaf(kid->kids[1].get()) && dense(rows, n)) {
                // Two numbers or variables joined by one operator (a coefficient times a
                // variable): worked out in the same pass, its notes counted at its own place.
                Leaf x = leafOf(kid->kids[0].get(), rows[0]), y = leafOf(kid->kids[1].get(), rows[0]);
                char inner = kid->ops[0][0];
                long long innerCount[4] = {0, 0, 0, 0};
                auto checked = [&](size_t k) {
                    int kind = -1;
                    double v = arithValue(x.at(k), y.at(k), inner, &kind);
                    if (kind >= 0) [[unlikely]]
                        ++innerCount[kind];
                    return v;
                };
                // The plain pass with the operator and the kinds of the two leaves fixed.
                auto fused = [&]<char In>(auto left, auto right) {
                    combine([&](size_t k, uint64_t& bad, auto outer) {
                        double v = plainOp<In>(left(k), right(k));
                        if constexpr (decltype(outer)::value == '/') bad |= notNumber(v);
                        return v;
                    }, checked);
                };
                auto withLeaves = [&](auto left, auto right) {
                    switch (inner) {
                    case '+': fused.template operator()<'+'>(left, right); break;
                    case '-': fused.template operator()<'-'>(left, right); break;
                    case '*': fused.template operator()<'*'>(left, right); break;
                    default: fused.template operator()<'/'>(left, right); break;
                    }
                };
                auto number = [](double v) { return [v](size_t) { return v; }; };
                auto column = [](const uint8_t* col) {
                    return [col](size_t k) {
                        double v;
                        std::memcpy(&v, col + k * 8, 8);
                        return v;
                    };
                };
                if (!x.col && y.col) withLeaves(number(x.num), column(y.col));
                else if (x.col && !y.col) withLeaves(column(x.col), number(y.num));
                else withLeaves([&x](size_t k) { return x.at(k); }, [&y](size_t k) { return y.at(k); });
                for (int kind = 0; kind < 4; ++kind)
                    if (innerCount[kind]) note((NoteKind)kind, &kid->opAt[0], nullptr, innerCount[kind]);
            } else {
                numBlock(kid, rows, n, t, depth + 1);
                read([t](size_t k) { return t[k]; });
            }
            for (int kind = 0; kind < 4; ++kind)
                if (count[kind]) note((NoteKind)kind, &e->opAt[i - 1], nullptr, count[kind]);
        }
        return;
    }
    case EK::Compare:
        if (e->kids.size() == 2 && !e->kids[0]->isChar) {
            numBlock(e->kids[0].get(), rows, n, out, depth + 1);
            double* t = scratch(depth);
            numBlock(e->kids[1].get(), rows, n, t, depth + 1);
            const std::string& op = e->ops[0];
            for (size_t k = 0; k < n; ++k) out[k] = holds(op, zavmiss::compare(out[k], t[k])) ? 1.0 : 0.0;
            return;
        }
        break;
    case EK::And:
    case EK::Or: {
        // AND and OR stop at the first operand that decides: later operands run only for the
        // rows still undecided (pos: their places in out).
        bool isAnd = e->kind == EK::And;
        std::fill(out, out + n, isAnd ? 1.0 : 0.0);
        std::vector<int32_t> open(rows, rows + n);
        std::vector<size_t> pos(n);
        std::iota(pos.begin(), pos.end(), size_t{0});
        double* t = scratch(depth);
        for (const ExprPtr& kid : e->kids) {
            if (open.empty()) break;
            numBlock(kid.get(), open.data(), open.size(), t, depth + 1);
            size_t w = 0;
            for (size_t j = 0; j < open.size(); ++j) {
                if (truthOf(t[j]) != isAnd) {
                    out[pos[j]] = isAnd ? 0.0 : 1.0;
                    continue;
                }
                open[w] = open[j];
                pos[w++] = pos[j];
            }
            open.resize(w);
            pos.resize(w);
        }
        return;
    }
    case EK::Call: {
        const Function* f = e->fn;
        bool numbers = true;
        for (const ExprPtr& kid : e->kids) numbers = numbers && !kid->isChar;
        if (!numbers || f->id == Fn::Length) break;
        if (f->id == Fn::Missing) {
            const Expr* arg = e->kids[0].get();
            if (arg->kind == EK::Var && dense(rows, n)) {   // the variable's values read where they are
                const uint8_t* col = rows_.data() + ((size_t)p_.vars[(size_t)arg->var].offset * layout_ + (size_t)rows[0] * 8);
                for (size_t k = 0; k < n; ++k) {
                    double v;
                    std::memcpy(&v, col + k * 8, 8);
                    out[k] = std::isnan(v) ? 1.0 : 0.0;
                }
                return;
            }
            numBlock(arg, rows, n, out, depth);
            for (size_t k = 0; k < n; ++k) out[k] = std::isnan(out[k]) ? 1.0 : 0.0;
            return;
        }
        size_t na = e->kids.size();
        std::vector<double> args(na * n), a(na);
        for (size_t i = 0; i < na; ++i) numBlock(e->kids[i].get(), rows, n, args.data() + i * n, depth);
        long long count[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < n; ++k) {
            for (size_t i = 0; i < na; ++i) a[i] = args[i * n + k];
            MathStatus st;
            out[k] = applyNumeric(f->id, a.data(), (int)na, &st);
            ++count[(int)st];
        }
        if (count[(int)MathStatus::MissingArg]) note(NoteKind::MissingOp, &e->at, f->name, count[(int)MathStatus::MissingArg]);
        if (count[(int)MathStatus::Invalid]) note(NoteKind::Invalid, &e->at, f->name, count[(int)MathStatus::Invalid]);
        if (count[(int)MathStatus::Overflow]) note(NoteKind::Overflow, &e->at, f->name, count[(int)MathStatus::Overflow]);
        return;
    }
    default: break;
    }
    // Anything else (texts, elements, powers, IN, chains of comparisons): row by row.
    for (size_t k = 0; k < n; ++k) {
        setRow(rows[k]);
        out[k] = num(e);
    }
}

bool Machine::elementTexts(int var, const Expr& e, const Rows& rows) {
    const ArrayDef& a = p_.arrays[(size_t)e.array];
    const size_t n = rows.size();
    double* s = scratch(0);
    numBlock(e.kids[0].get(), rows.data(), n, s, 1);
    uint64_t bad = 0;
    for (size_t k = 0; k < n; ++k) bad |= !(s[k] >= 1 && s[k] <= a.dims[0]) || s[k] != (double)(int64_t)s[k];
    if (bad) return false;
    for (size_t k = 0; k < n; ++k) {
        setRow(rows[k]);
        const int64_t i = (int64_t)s[k] - 1;
        const uint8_t* from = a.temporary ? temps_.data() + a.offset + i * a.length : at(a.vars[(size_t)i]);
        setText(var, std::string_view((const char*)from, (size_t)a.length));
    }
    return true;
}

long long Machine::missingCount(const Expr* e, const int32_t* rows, size_t n) const {
    if (e->kind != EK::Call || e->fn->id != Fn::Missing || e->kids.size() != 1 || !dense(rows, n)) return -1;
    const Expr* arg = e->kids[0].get();
    if (arg->kind != EK::Var || arg->isChar) return -1;
    const uint8_t* col = rows_.data() + ((size_t)p_.vars[(size_t)arg->var].offset * layout_ + (size_t)rows[0] * 8);
    // A missing value is the one value unequal to itself; two rows at a time (each lane of the
    // comparison is -1 where it holds).
    Pair2 lanes = {0, 0};
    size_t k = 0;
    for (; k + 2 <= n; k += 2) {
        const Double2 v = pairAt(col, k);
        lanes -= (v != v);
    }
    long long count = (long long)(lanes[0] + lanes[1]);
    for (; k < n; ++k) count += std::isnan(valueAt(col, k));
    return count;
}

// ---- the rows of a block ------------------------------------------------------------------------

void Machine::route(int32_t row, size_t from, Flow f, size_t next, Rows* stay) {
    switch (f) {
    case Flow::Next:
        if (next == from + 1) stay->push_back(row);
        else if (next > from) joining(next).push_back(row);
        else throw Rerun{};   // a jump back outside a region: never made so
        return;
    case Flow::End: fate_[(size_t)row] = 1; return;
    case Flow::Drop: fate_[(size_t)row] = 2; return;
    case Flow::Stop:
    case Flow::Eof: throw Rerun{};
    }
}

Machine::Rows& Machine::joining(size_t pc) {
    if (!pending_[pc].empty()) mixed_[pc] = 1;
    return pending_[pc];
}

void Machine::runRegion(size_t first, size_t last, std::vector<std::pair<int32_t, size_t>>& entries) {
    std::sort(entries.begin(), entries.end());
    for (const auto& [row, start] : entries) {
        setRow(row);
        size_t pc = start;
        while (true) {
            Flow f = step(&pc);
            if (f != Flow::Next) {
                route(row, last, f, 0, nullptr);
                break;
            }
            if (pc < first) throw Rerun{};
            if (pc > last) {
                joining(pc).push_back(row);
                break;
            }
        }
    }
}

void Machine::sweep(size_t nrows) {
    const size_t n = p_.code.size();
    Rows active(nrows), stay, merged;
    std::iota(active.begin(), active.end(), 0);
    std::fill(fate_.begin(), fate_.begin() + (ptrdiff_t)nrows, 0);
    std::vector<std::pair<int32_t, size_t>> entries;
    for (size_t pc = 1; pc < n; ++pc) {
        Rows& arriving = pending_[pc];
        if (!arriving.empty()) {
            if (mixed_[pc] && !std::is_sorted(arriving.begin(), arriving.end())) std::sort(arriving.begin(), arriving.end());
            mixed_[pc] = 0;
            if (active.empty()) {
                active.swap(arriving);
            } else {
                merged.clear();
                std::merge(active.begin(), active.end(), arriving.begin(), arriving.end(), std::back_inserter(merged));
                active.swap(merged);
            }
            arriving.clear();
        }
        if (regionEnd_[pc] >= 0) {
            size_t last = (size_t)regionEnd_[pc];
            entries.clear();
            for (int32_t r : active) entries.push_back({r, pc});
            for (size_t q = pc + 1; q <= last; ++q) {
                for (int32_t r : pending_[q]) entries.push_back({r, q});
                pending_[q].clear();
            }
            active.clear();
            runRegion(pc, last, entries);
            pc = last;
            continue;
        }
        if (active.empty()) continue;
        if (const LinearRun* run = linear_[pc].get(); run && dense(active.data(), active.size()) && runLinear(*run, active)) {
            pc = run->last;
            continue;
        }
        const Instr& in = p_.code[pc];
        switch (in.op) {
        case Op::Assign: {
            const Expr& t = *in.stmt->target;
            const Expr& value = *in.stmt->value;
            if (t.kind == EK::Var && t.isChar && value.kind == EK::Elem && value.kids.size() == 1 &&
                elementTexts(t.var, value, active)) {
                continue;
            }
            if (t.kind != EK::Var || t.isChar) {   // texts, elements, SUBSTR: row by row
                for (int32_t r : active) {
                    setRow(r);
                    assign(*in.stmt);
                }
                continue;
            }
            uint8_t* col = rows_.data() + (size_t)p_.vars[(size_t)t.var].offset * layout_;
            if (value.kind == EK::Var && !value.isChar && dense(active.data(), active.size())) {
                // A variable's values: from its column to the target's.
                const uint8_t* from = rows_.data() + (size_t)p_.vars[(size_t)value.var].offset * layout_;
                std::memmove(col + (size_t)active[0] * 8, from + (size_t)active[0] * 8, active.size() * 8);
                continue;
            }
            double* v = scratch(0);
            numBlock(&value, active.data(), active.size(), v, 1);
            if (dense(active.data(), active.size())) std::memcpy(col + (size_t)active[0] * 8, v, active.size() * 8);
            else
                for (size_t k = 0; k < active.size(); ++k) std::memcpy(col + (size_t)active[k] * 8, &v[k], 8);
            continue;
        }
        case Op::Jump: {
            Rows& to = pending_[(size_t)in.target];
            if (to.empty()) to.swap(active);
            else joining((size_t)in.target).insert(to.end(), active.begin(), active.end());
            active.clear();
            continue;
        }
        case Op::JumpFalse:
        case Op::JumpTrue:
        case Op::Subset: {
            double* v = scratch(0);
            const size_t target = in.op == Op::Subset ? n : (size_t)in.target;
            Rows& to = pending_[target];
            // The rows for which the condition holds: counted from the column where the
            // condition asks whether a variable is missing, else from its values.
            long long counted = missingCount(in.expr, active.data(), active.size());
            bool leaveWhenTrue = in.op == Op::JumpTrue;
            size_t held = (size_t)counted;
            if (counted < 0 || (held != 0 && held != active.size()) || in.op == Op::Subset) {
                numBlock(in.expr, active.data(), active.size(), v, 1);
                held = 0;
                for (size_t k = 0; k < active.size(); ++k) held += truthOf(v[k]);
            }
            if (held == (leaveWhenTrue ? 0 : active.size())) continue;   // every row goes on
            if (held == (leaveWhenTrue ? active.size() : 0) && in.op != Op::Subset) {
                if (to.empty()) to.swap(active);
                else joining(target).insert(to.end(), active.begin(), active.end());
                active.clear();
                continue;
            }
            joining(target);
            stay.clear();
            for (size_t k = 0; k < active.size(); ++k) {
                bool t = truthOf(v[k]);
                if (in.op == Op::Subset) {
                    if (t) stay.push_back(active[k]);
                    else fate_[(size_t)active[k]] = 2;
                } else if (t == (in.op == Op::JumpTrue)) {
                    to.push_back(active[k]);
                } else {
                    stay.push_back(active[k]);
                }
            }
            active.swap(stay);
            continue;
        }
        case Op::Delete:
        case Op::Return:
            for (int32_t r : active) fate_[(size_t)r] = in.op == Op::Delete ? 2 : 1;
            active.clear();
            continue;
        default: break;
        }
        stay.clear();
        for (int32_t r : active) {
            setRow(r);
            size_t next = pc;
            Flow f = step(&next);
            route(r, pc, f, next, &stay);
        }
        active.swap(stay);
    }
    for (int32_t r : active) fate_[(size_t)r] = 1;
    for (int32_t r : pending_[n]) fate_[(size_t)r] = 1;
    pending_[n].clear();
}

void Machine::loadBlock(size_t nrows) {
    uint8_t* base = rows_.data();
    // What an observation starts with where SET gives no value, and _N_.
    for (size_t k = 0; k < p_.vars.size(); ++k) {
        const Var& v = p_.vars[k];
        if (v.fromInput) continue;
        uint8_t* col = base + (size_t)v.offset * layout_;
        const uint8_t* first = image_.data() + v.offset;
        if (width_[k] == 8) {
            double x;
            std::memcpy(&x, first, 8);
            for (size_t r = 0; r < nrows; ++r) std::memcpy(col + r * 8, &x, 8);
        } else {
            for (size_t r = 0; r < nrows; ++r) std::memcpy(col + r * width_[k], first, width_[k]);
        }
    }
    for (size_t r = 0; r < nrows; ++r) {
        setRow((int)r);
        setNum(p_.nVar, (double)(blockFirst_ + (long long)r + 1));
    }
    data::Dataset* d = data::datasetOf(p_.input->ds);
    d->rec.curobs = d->data->record(fetched_[nrows - 1]);
    d->rec.nread += (int64_t)nrows;
    nread_ += (long long)nrows;
    nextFetched_ = nrows;
}

void Machine::loadValues(size_t r, const uint8_t* rec) {
    // SET's values, as the get request places them in a data vector (numbers and texts as
    // stored, a text longer than stored padded with blanks).
    uint8_t* base = rows_.data();
    const size_t columns = blockRows_ * 8;   // from one column to the next in rows_
    for (const NumberSlot& s : setNumbers_) copyStrided(base + s.column + r * 8, columns, rec + s.src, 8, s.count);
    for (const data::GetSlot* s : setOthers_) {
        uint8_t* dst = base + (size_t)s->offset * layout_ + r * (size_t)s->length;
        std::memcpy(dst, rec + s->src, (size_t)s->copy);
        if (s->pad) std::memset(dst + s->copy, ' ', (size_t)s->pad);
    }
}

void Machine::planOutputRows() {
    std::map<size_t, size_t> widths;   // a variable's place in a data vector -> its bytes there
    for (size_t k = 0; k < p_.vars.size(); ++k) widths[(size_t)p_.vars[k].offset] = width_[k];
    std::vector<OutputRows> plans;
    for (const OutputPlan& o : p_.outputs) {
        const auto* put = static_cast<const data::PutRequest*>(o.put->host);
        data::Dataset* d = data::datasetOf(o.ds);
        if (!put || put->released || !put->carry.empty() || !d || d->row.empty() || d->mode != data::OpenMode::Output ||
            !d->writer || d->blankRow.size() != d->row.size())
            return;
        OutputRows plan{&o, d, {}, {}, d->row.size(), {}};
        for (size_t r = 0; r < blockRows_; ++r) plan.records.insert(plan.records.end(), d->blankRow.begin(), d->blankRow.end());
        for (const data::PutBinding& b : put->binds) {
            if (b.col < 0) continue;
            auto w = widths.find((size_t)b.offset);
            if (b.storage || w == widths.end()) return;
            const data::Column& c = d->cols[(size_t)b.col];
            const size_t column = (size_t)b.offset * blockRows_, to = (size_t)c.offset;
            if (c.type == 1) {
                if (w->second != 8) return;
                RowNumbers* last = plan.numbers.empty() ? nullptr : &plan.numbers.back();
                if (last && to == last->to + 8 * last->count && column == last->column + last->count * blockRows_ * 8)
                    ++last->count;
                else
                    plan.numbers.push_back({column, to, 1});
            } else {
                const size_t copy = (size_t)std::min(b.length, c.length);
                if (copy > w->second) return;
                plan.texts.push_back({column, w->second, to, copy, (size_t)c.length - copy});
            }
        }
        plans.push_back(std::move(plan));
    }
    outputRows_ = std::move(plans);
}

void Machine::writeBlock(size_t nrows) {
    const uint8_t* base = rows_.data();
    if (!outputRows_.empty()) {
        // The rows written go straight from the columns into each output's block of records,
        // as the put request would move them from a data vector, and the block is appended.
        const size_t columns = blockRows_ * 8;
        std::string err;
        for (OutputRows& o : outputRows_) {
            size_t w = 0;
            for (size_t r = 0; r < nrows; ++r) {
                if (fate_[r] != 1) continue;
                uint8_t* rec = o.records.data() + w++ * o.reclen;
                for (const RowNumbers& u : o.numbers) copyStrided(rec + u.to, 8, base + u.column + r * 8, columns, u.count);
                for (const RowText& t : o.texts) {
                    std::memcpy(rec + t.to, base + t.column + r * t.width, t.copy);
                    if (t.pad) std::memset(rec + t.to + t.copy, ' ', t.pad);
                }
            }
            if (w && !o.d->appendImported(o.records.data(), (int64_t)w, &err)) fail(o.plan->at, err);
        }
        return;
    }
    for (size_t r = 0; r < nrows; ++r) {
        if (fate_[r] != 1) continue;
        uint8_t* stage = stage_.data();
        for (const Written& w : writtenNumbers_) std::memcpy(stage + w.pdv, base + w.column + r * 8, 8);
        for (const Written& w : writtenTexts_) std::memcpy(stage + w.pdv, base + w.column + r * w.width, w.width);
        writeObservation(stage);
    }
}

bool Machine::runBlock() {
    std::optional<double> opt = optionNumber("DSBLOCKROWS", 0);
    size_t rowsPerBlock = std::min(opt ? (size_t)*opt : kBlockRows, std::max<size_t>(1, kBlockBytes / std::max<size_t>(stride_, 1)));
    if (rowsPerBlock <= 1 || !blockable(p_)) return false;
    // No more rows than the input has left: a short input of many variables (one row) does not
    // make and clear a block of data vectors it would not fill.
    data::Dataset* d = data::datasetOf(p_.input->ds);
    rowsPerBlock = std::min(rowsPerBlock, (size_t)std::max<int64_t>(0, d->last - d->pos));
    if (rowsPerBlock <= 1) return false;
    const size_t n = p_.code.size();
    blockRows_ = rowsPerBlock;
    regionEnd_ = regionEnds(p_.code);
    linear_ = linearRuns(p_);
    planOutputRows();
    rows_.resize(blockRows_ * stride_);
    stage_ = image_;
    std::vector<bool> out(p_.vars.size(), false);
    writtenNumbers_.reserve(p_.vars.size());
    for (const OutputPlan& o : p_.outputs)
        for (const auto& [k, name] : o.vars) out[(size_t)k] = true;
    for (size_t k = 0; k < out.size(); ++k) {
        if (!out[k]) continue;
        const size_t pdv = (size_t)p_.vars[k].offset;
        (width_[k] == 8 ? writtenNumbers_ : writtenTexts_).push_back({pdv * blockRows_, width_[k], pdv});
    }
    loops_.resize(blockRows_ * (size_t)p_.loopSlots);
    selected_.resize(blockRows_ * (size_t)p_.selectSlots);
    pending_.assign(n + 1, Rows());
    mixed_.assign(n + 1, 0);
    fate_.assign(blockRows_, 0);
    const auto* get = static_cast<const data::GetRequest*>(p_.input->get->host);
    setNumbers_.reserve(get->slots.size());
    for (const data::GetSlot& s : get->slots) {
        if (s.copy != 8 || s.length != 8) {
            setOthers_.push_back(&s);
            continue;
        }
        const size_t column = (size_t)s.offset * blockRows_;
        NumberSlot* last = setNumbers_.empty() ? nullptr : &setNumbers_.back();
        if (last && s.src == last->src + 8 * (int32_t)last->count && column == last->column + last->count * blockRows_ * 8)
            ++last->count;   // the next number of the record into the next column
        else
            setNumbers_.push_back({column, s.src, 1});
    }
    while (true) {
        fetched_.clear();
        nextFetched_ = 0;
        int64_t idx;
        layout_ = blockRows_;
        // Each observation's values are taken as it is read, while the bytes the read gave are
        // valid (see Dataset::recordAt).
        while (fetched_.size() < blockRows_ && d->nextRecord(&idx)) {
            loadValues(fetched_.size(), d->recordAt(idx));
            fetched_.push_back(idx);
        }
        size_t m = fetched_.size();
        if (m == 0) {
            d->rec.curobs = nullptr;   // the observation that finds none left ends the step
            ++nobs_;
            return true;
        }
        NoteMap notesBefore = notes_;
        long long readBefore = nread_, obsBefore = nobs_;
        int64_t dsReadBefore = d->rec.nread;
        bool rerun = false;
        try {
            blockFirst_ = nobs_;
            loadBlock(m);
            sweep(m);
        } catch (const Rerun&) {
            rerun = true;
        } catch (const StepError&) {
            rerun = true;
        }
        if (rerun) {
            // The block again, one observation at a time from where it started.
            notes_ = std::move(notesBefore);
            nread_ = readBefore;
            nobs_ = obsBefore;
            d->rec.nread = dsReadBefore;
            nextFetched_ = 0;
            for (Rows& r : pending_) r.clear();
            layout_ = 1;
            setRow(0);
            std::memcpy(rows_.data(), image_.data(), stride_);
            if (runRows((long long)m)) return true;
            continue;
        }
        writeBlock(m);
        nobs_ = blockFirst_ + (long long)m;
    }
}

}  // namespace zavh::datastep
