// The DATA-step compiler (see compiler.h).
#include "host/datastep/compiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "host/core/closest.h"
#include "host/core/memory.h"
#include "host/core/options.h"
#include "host/core/strings.h"
#include "host/data/dataset.h"
#include "host/data/dataset_api.h"
#include "host/data/dsutil.h"
#include "host/data/getput.h"
#include "host/data/name_table.h"
#include "host/datastep/functions.h"
#include "host/parse/datalink.h"
#include "zav/host.h"

namespace zavh::datastep {

namespace {

// Turns the parsed statements of one DATA step into a flat list of instructions, a table of typed
// variables and a plan for each data set written. The statements are walked once, in text order,
// and the first statement that gives a variable a type or length settles it, so moving a statement
// can change the result. Jumps are emitted first and receive their targets once the place they
// lead to is known; GOTO targets, storage offsets and output lists wait until the whole body has
// been seen. compileStep does this and binds the input data set to the storage; openOutputs comes
// after it, because it uses the offsets and output plans made there. Errors leave as a thrown
// StepError, while notes collect in the program.
constexpr int kMaxText = 32767;
constexpr int kDefaultTextLength = 200;   // a text function whose length nothing settles

// One object serves one step: the KEEP and DROP lists, labels and pending GOTOs gathered by the
// statements are used up by finish, and nothing clears them for a second run.
class Compiler {
public:
    // Keeps a reference to the caller's Program, which must therefore outlive this object. Results
    // are written straight into it, so after a thrown error it holds a half-built step.
    explicit Compiler(Program* p) : p_(*p) {}

    // _N_ is declared before the body, so a statement that names it finds it numeric already.
    // finish must come last: it needs all labels, types and lengths.
    void run() {
        declareAutomatic();
        for (const StmtPtr& s : p_.ast.body) stmt(*s);
        finish();
    }

private:
    // ---- errors --------------------------------------------------------------------------------
    [[noreturn]] static void fail(const Place& at, const std::string& msg, int code = ZRC_SYNTAX) {
        // Throwing ends the compilation at the first error; there is no recovery that would go on
        // to the next statement.
        throw StepError{at, msg, code};
    }
    std::string typeName(int t) const { return t == 2 ? "character" : "numeric"; }

    // ---- variables -----------------------------------------------------------------------------
    void declareAutomatic() {
        p_.nVar = varOf("_N_", p_.ast.at);
        Var& v = p_.vars[(size_t)p_.nVar];
        v.type = 1;
        v.length = 8;
        // retained keeps _N_ out of the reset list, automatic keeps it out of the output data
        // sets, and lengthSet makes a LENGTH statement that asks for another length leave it at 8.
        v.automatic = v.retained = v.lengthSet = true;
    }

    // The variable of a name, made (type not yet known) when it is new.
    int varOf(const std::string& name, const Place& at) {
        // Lookup goes by the upper-case name, while the variable keeps the spelling of its first
        // use: Total followed by TOTAL is one variable, stored as Total. The result is an index
        // and not a reference, because adding a variable can move the others.
        std::string u = upperCase(name);
        auto it = p_.varIndex.find(u);
        if (it != p_.varIndex.end()) return it->second;
        // Arrays and variables share one set of names. This check stops a variable from taking an
        // array's name, and arrayStatement makes the opposite check.
        if (p_.arrayIndex.count(u)) fail(at, name + " is an array; an element is named with a subscript, as " + name + "[1].");
        Var& v = p_.vars.emplace_back();
        v.name = name;
        v.at = at;
        int k = (int)p_.vars.size() - 1;
        p_.varIndex.emplace(std::move(u), k);
        return k;
    }

    // Settle a variable's type (and a text's length) where a value of that type reaches it.
    void settle(int k, bool isChar, int length, const Place& at, const char* how) {
        Var& v = p_.vars[(size_t)k];
        int t = isChar ? 2 : 1;
        if (v.type == 0) {
            v.type = t;
            if (!v.lengthSet) {
                v.length = isChar ? std::max(1, std::min(length, kMaxText)) : 8;
                v.lengthSet = true;
            }
            return;
        }
        if (v.type != t)
            fail(at, "The variable " + v.name + " is " + typeName(v.type) + "; " + how + " gives it a " +
                         typeName(t) + " value.");
        if (!v.lengthSet) {
            v.length = isChar ? std::max(1, std::min(length, kMaxText)) : 8;
            v.lengthSet = true;
        }
    }

    // ---- expressions ---------------------------------------------------------------------------
    void needNum(const Expr& e, const char* what) {
        if (e.isChar)
            fail(e.at, std::string(what) + " is a number, but this is a character value" +
                           (e.kind == EK::Var ? " (the variable " + e.str + " is character)" : "") + ".");
    }
    void needChar(const Expr& e, const char* what) {
        if (!e.isChar)
            fail(e.at, std::string(what) + " is a text, but this is a numeric value" +
                           (e.kind == EK::Var ? " (the variable " + e.str + " is numeric)" : "") +
                           "; PUT(value, format) turns a number into a text.");
    }
    // A condition: a numeric value (true when neither missing nor 0).
    void condition(Expr& e, const char* what) {
        resolve(e);
        if (e.isChar)
            fail(e.at, std::string("The condition of ") + what +
                           " is a character value; compare it with a text (as x = 'a') to make a condition.");
    }

    // Arrays are entered in the index when their ARRAY statement is compiled, so a use that stands
    // earlier in the text fails here even if the declaration follows.
    const ArrayDef& arrayOf(const Expr& e) {
        auto it = p_.arrayIndex.find(upperCase(e.str));
        if (it == p_.arrayIndex.end()) fail(e.at, e.str + " is not an array; ARRAY declares it before its first use.");
        return p_.arrays[(size_t)it->second];
    }

    // Works from the leaves up: operands are resolved first, because a node's type and length are
    // derived from theirs. The results are stored in the node itself (isChar, length, and the
    // variable or array number).
    void resolve(Expr& e) {
        switch (e.kind) {
        case EK::Num: e.isChar = false; break;
        case EK::Str:
            e.isChar = true;
            // A literal with no characters still counts as length 1, so a variable that takes its
            // length from it has at least one byte.
            e.length = std::max<int>(1, (int)e.str.size());
            break;
        case EK::Var: {
            int k = varOf(e.str, e.at);
            Var& v = p_.vars[(size_t)k];
            // Reading a variable before anything has given it a type makes it numeric. In y = x; x
            // = 'a'; the first statement settles x as a number, and the second one then fails.
            if (v.type == 0) settle(k, false, 8, e.at, "reading it");
            v.read = true;
            e.var = k;
            e.isChar = v.type == 2;
            e.length = v.length;
            break;
        }
        case EK::Elem: {
            const ArrayDef& a = arrayOf(e);
            // arrayOf has already failed on an unknown name, so this subscript finds an entry and
            // cannot add one.
            e.array = p_.arrayIndex[upperCase(e.str)];
            if (e.kids.size() != a.dims.size())
                fail(e.at, "The array " + a.name + " has " + std::to_string(a.dims.size()) + " dimension" +
                               (a.dims.size() == 1 ? "" : "s") + "; " + std::to_string(e.kids.size()) +
                               " subscript" + (e.kids.size() == 1 ? " is" : "s are") + " given.");
            for (ExprPtr& k : e.kids) {
                resolve(*k);
                needNum(*k, "An array subscript");
            }
            // The subscript's value is known only when the step runs, so all the elements count as
            // read.
            for (int v : a.vars) p_.vars[(size_t)v].read = true;
            e.isChar = a.isChar;
            e.length = a.length;
            break;
        }
        case EK::Call: call(e); break;
        case EK::Neg:
        case EK::Pos:
        case EK::Not:
            resolve(*e.kids[0]);
            needNum(*e.kids[0], e.kind == EK::Not ? "The operand of NOT" : "The operand of a sign");
            e.isChar = false;
            break;
        case EK::Arith:
        case EK::Power:
        case EK::And:
        case EK::Or:
            for (ExprPtr& k : e.kids) {
                resolve(*k);
                needNum(*k, e.kind == EK::And || e.kind == EK::Or ? "An operand of AND and OR"
                                                                   : "An operand of arithmetic");
            }
            e.isChar = false;
            break;
        case EK::Concat: {
            // The operand lengths are added in a wide integer and capped only at the end. A text
            // of 2 joined to a variable of 200 gives 202; two operands of 32767 give 32767 rather
            // than 65534.
            long long len = 0;
            for (ExprPtr& k : e.kids) {
                resolve(*k);
                needChar(*k, "An operand of ||");
                len += k->length;
            }
            e.isChar = true;
            e.length = (int)std::min<long long>(len, kMaxText);
            break;
        }
        case EK::Compare:
        case EK::In: {
            for (ExprPtr& k : e.kids) resolve(*k);
            // The first operand sets the type that the others must share; there is no conversion
            // between numbers and texts. For a comparison the error points at the operator before
            // the odd operand, hence opAt[i - 1]; for IN it points at the operand itself.
            bool c = e.kids[0]->isChar;
            for (size_t i = 1; i < e.kids.size(); ++i)
                if (e.kids[i]->isChar != c)
                    fail(e.kind == EK::Compare ? e.opAt[i - 1] : e.kids[i]->at,
                         std::string("A ") + (c ? "character" : "numeric") + " value is compared with a " +
                             (c ? "numeric" : "character") + " one.");
            e.isChar = false;
            break;
        }
        }
    }

    // Checks run from the name to the number of arguments, then to their types, and the result's
    // type and length come last. Since arrays are looked up separately, a subscripted name used
    // before its ARRAY statement can also end up here, which is why the message mentions arrays.
    void call(Expr& e) {
        const Function* f = findFunction(e.str);
        if (!f)
            fail(e.at, e.str + " is not a function of this host's DATA step" +
                           std::string(" (nor an array declared before this place)") +
                           closestOrPeriod(upperCase(e.str), functionNames()));
        int n = (int)e.kids.size();
        if (f->id == Fn::Put && (n != 1 || e.format.empty()))
            fail(e.at, "PUT needs a value and a format, as PUT(x, BEST12.).");
        // A negative maxArgs means no upper limit. The wording follows the limits: equal ones give
        // a single number, no upper limit gives \"at least\", and limits of 2 and 3 give \"2 or
        // 3\".
        if (n < f->minArgs || (f->maxArgs >= 0 && n > f->maxArgs)) {
            std::string want = f->minArgs == f->maxArgs ? std::to_string(f->minArgs)
                               : f->maxArgs < 0         ? "at least " + std::to_string(f->minArgs)
                                                        : std::to_string(f->minArgs) + " or " + std::to_string(f->maxArgs);
            fail(e.at, std::string("The function ") + f->name + " takes " + want + " argument" +
                           (want == "1" ? "" : "s") + "; " + std::to_string(n) + (n == 1 ? " is" : " are") + " given.");
        }
        e.fn = f;
        std::string what = std::string("The argument of ") + f->name;
        // The argument is an array's name, so it must not go through resolve: varOf refuses the
        // name of an array. The call node is turned into a numeric constant here, which leaves
        // nothing to compute at run time. Only the first dimension counts: for an array of [3,4]
        // the constant is 3.
        if (f->args == 'R') {
            Expr& a = *e.kids[0];
            if (a.kind != EK::Var || !p_.arrayIndex.count(upperCase(a.str)))
                fail(a.at, "DIM takes the name of an array.");
            const ArrayDef& arr = p_.arrays[(size_t)p_.arrayIndex[upperCase(a.str)]];
            e.kind = EK::Num;
            e.num = arr.dims[0];
            e.kids.clear();
            e.isChar = false;
            return;
        }
        for (int i = 0; i < n; ++i) {
            Expr& a = *e.kids[(size_t)i];
            resolve(a);
            switch (f->args) {
            case 'N': needNum(a, what.c_str()); break;
            case 'C': needChar(a, what.c_str()); break;
            // The first argument is a text and those after it are numbers, unlike 'N' and 'C',
            // which ask the same type of each argument. Other codes accept either type.
            case 'S':
                if (i == 0) needChar(a, what.c_str());
                else needNum(a, (std::string("The position and length of ") + f->name).c_str());
                break;
            default: break;
            }
        }
        e.isChar = f->charResult;
        if (!e.isChar) return;
        if (f->id == Fn::Put) {
            std::string err;
            // The format decides the length of the resulting text, so it is parsed here and kept
            // in the node. Its kind must match the value: a character format for a text, another
            // kind for a number.
            if (!data::parseFormat(e.format, &e.fmt, &err)) fail(e.formatAt, err);
            bool charFmt = e.fmt.kind == data::FormatKind::Char;
            if (charFmt != e.kids[0]->isChar)
                fail(e.formatAt, "The format " + e.format + " is for " + (charFmt ? "texts" : "numbers") +
                                     ", but the value is " + (e.kids[0]->isChar ? "a text." : "a number."));
            e.length = data::formatWidth(e.fmt, e.kids[0]->isChar ? e.kids[0]->length : 8);
            return;
        }
        // Without a better rule the result is as long as the first argument when that is a text: a
        // variable of length 12 gives 12. Otherwise the default of 200 applies, and a new variable
        // assigned from the call takes that length too.
        e.length = n > 0 && e.kids[0]->isChar ? e.kids[0]->length : kDefaultTextLength;
    }

    // ---- statements ----------------------------------------------------------------------------
    int emit(Op op, const Place& at) {
        Instr in;
        in.op = op;
        in.at = at;
        p_.code.push_back(in);
        return (int)p_.code.size() - 1;
    }
    // The index the next instruction will get. Used as a target at the very end of the step, it
    // equals the size of p_.code, so a jump may lead to one place past the last instruction.
    int here() const { return (int)p_.code.size(); }

    // The left side of an assignment: its variable settled by the value.
    void assignTarget(Expr& t, const Expr& value, const char* how) {
        if (t.kind == EK::Var) {
            int k = varOf(t.str, t.at);
            settle(k, value.isChar, value.length, t.at, how);
            p_.vars[(size_t)k].assigned = true;
            t.var = k;
            t.isChar = p_.vars[(size_t)k].type == 2;
            // The target records the variable's own length, which can differ from the value's when
            // the variable was settled earlier.
            t.length = p_.vars[(size_t)k].length;
            return;
        }
        if (t.kind == EK::Elem) {
            resolve(t);
            const ArrayDef& a = p_.arrays[(size_t)t.array];
            if (a.isChar != value.isChar)
                fail(t.at, "The array " + a.name + " holds " + (a.isChar ? "texts" : "numbers") + "; " + how +
                               " gives it a " + (value.isChar ? "character" : "numeric") + " value.");
            // As with reading, the element is chosen at run time, so the whole array counts as
            // assigned.
            for (int v : a.vars) p_.vars[(size_t)v].assigned = true;
            return;
        }
        // SUBSTR(variable, position [, length]) = text
        if (t.kids.size() < 2 || t.kids.size() > 3)
            fail(t.at, "SUBSTR left of '=' takes a variable, a position and an optional length.");
        Expr& target = *t.kids[0];
        if (target.kind != EK::Var) fail(target.at, "SUBSTR left of '=' changes a character variable; name one here.");
        int k = varOf(target.str, target.at);
        Var& v = p_.vars[(size_t)k];
        // SUBSTR replaces part of an existing text, so it cannot settle a new variable: the length
        // of the piece says nothing about the length of the whole. LENGTH or an earlier assignment
        // has to come first.
        if (v.type != 2)
            fail(target.at, "SUBSTR left of '=' changes a character variable; " + v.name +
                                (v.type == 0 ? " has no length yet (give it one with LENGTH)." : " is numeric."));
        target.var = k;
        target.isChar = true;
        target.length = v.length;
        v.assigned = true;
        for (size_t i = 1; i < t.kids.size(); ++i) {
            resolve(*t.kids[i]);
            needNum(*t.kids[i], "The position and length of SUBSTR");
        }
        if (!value.isChar) needChar(value, "The value given to SUBSTR(...)");
        t.isChar = true;
    }

    void stmt(const Stmt& sc) {
        // Compiling writes variable numbers, types and lengths into the statement's expressions.
        // The instructions then point at these same nodes, so the tree has to stay in place for as
        // long as the code is used.
        Stmt& s = const_cast<Stmt&>(sc);
        switch (s.kind) {
        case SK::Empty: break;
        case SK::Assign: {
            // The value goes before the target: its type is needed to settle the target. It also
            // means that x = x; with a new x reads it first and makes it numeric.
            resolve(*s.value);
            assignTarget(*s.target, *s.value, "the assignment");
            emit(Op::Assign, s.at);
            p_.code.back().stmt = &s;
            break;
        }
        case SK::Sum: {
            resolve(*s.value);
            needNum(*s.value, "The value of a sum statement");
            if (s.target->kind != EK::Var) fail(s.target->at, "A sum statement adds to a variable (name + value;).");
            int k = varOf(s.target->str, s.target->at);
            settle(k, false, 8, s.target->at, "the sum statement");
            Var& v = p_.vars[(size_t)k];
            v.assigned = v.retained = true;
            // A sum starts from 0 unless an earlier RETAIN or ARRAY gave an initial value. A
            // RETAIN that comes later in the text still replaces this 0.
            if (!v.hasInit) {
                v.hasInit = true;
                v.initNum = 0;
            }
            s.target->var = k;
            int i = emit(Op::Sum, s.at);
            p_.code[(size_t)i].stmt = &s;
            p_.code[(size_t)i].var = k;
            break;
        }
        case SK::If: {
            // Collects the jumps that leave the chain after a branch has run. For IF with one THEN
            // assignment and one ELSE assignment the code is 0 JumpFalse, 1 Assign, 2 Jump, 3
            // Assign; the JumpFalse goes to 3 and the Jump to 4.
            std::vector<int> ends;
            for (size_t c = 0; c < s.conds.size(); ++c) {
                condition(*s.conds[c], "IF");
                int jf = emit(Op::JumpFalse, s.conds[c]->at);
                p_.code[(size_t)jf].expr = s.conds[c].get();
                stmt(*s.body[c]);
                // The last branch needs no jump when there is no ELSE, as the code after it is
                // already the end of the chain. The jump must be emitted before the JumpFalse gets
                // its target, or a false condition would land on it and skip the next branch.
                if (c + 1 < s.conds.size() || s.elseBody) ends.push_back(emit(Op::Jump, s.at));
                p_.code[(size_t)jf].target = here();
            }
            if (s.elseBody) stmt(*s.elseBody);
            for (int j : ends) p_.code[(size_t)j].target = here();
            break;
        }
        case SK::Subset: {
            condition(*s.value, "IF");
            int i = emit(Op::Subset, s.at);
            p_.code[(size_t)i].expr = s.value.get();
            break;
        }
        case SK::Do: doGroup(s); break;
        case SK::Select: selectGroup(s); break;
        case SK::Array: arrayStatement(s); break;
        case SK::Length:
            for (const NameItem& it : s.items) {
                int k = varOf(it.name, it.at);
                Var& v = p_.vars[(size_t)k];
                int t = it.isChar ? 2 : 1;
                if (v.type != 0 && v.type != t)
                    fail(it.at, "The variable " + v.name + " is " + typeName(v.type) + "; LENGTH gives it a " +
                                    typeName(t) + " length.");
                // LENGTH works only while the length is still open. After x = 'abc' a LENGTH of 10
                // leaves x at 3 and adds a note; repeating the same length passes without one.
                if (v.lengthSet && v.length != it.length) {
                    p_.notes.push_back("%2z" + placeText(it.at) + ": The length of " + v.name +
                                       " was set before this LENGTH statement; it stays " + std::to_string(v.length) + ".");
                    continue;
                }
                v.type = t;
                v.length = it.length;
                v.lengthSet = true;
            }
            break;
        case SK::Label:
            for (const NameItem& it : s.items) p_.vars[(size_t)varOf(it.name, it.at)].label = it.text;
            break;
        case SK::Format:
            for (const NameItem& it : s.items) {
                Var& v = p_.vars[(size_t)varOf(it.name, it.at)];
                std::string err;
                if (!data::parseFormat(it.text, &v.format, &err)) fail(it.at, err);
                v.formatAt = it.at;
            }
            break;
        case SK::Drop:
        case SK::Keep: {
            // Only collected here, because the lists may name variables that appear later in the
            // step. finish applies them.
            auto& l = s.kind == SK::Drop ? drops_ : keeps_;
            l.insert(l.end(), s.list.begin(), s.list.end());
            break;
        }
        case SK::Retain:
            for (const NameItem& it : s.items) {
                int k = varOf(it.name, it.at);
                Var& v = p_.vars[(size_t)k];
                v.retained = true;
                // Without an initial value RETAIN leaves the type open, so a later statement can
                // still make the variable a text. With one, the value settles type and length:
                // 'abc' gives a new variable 3 bytes.
                if (!it.hasInit) continue;
                settle(k, it.init.isChar, (int)it.init.str.size(), it.init.at, "RETAIN");
                v.hasInit = true;
                v.initNum = it.init.num;
                v.initStr = it.init.str;
            }
            break;
        case SK::Set: setStatement(s); break;
        case SK::Goto: {
            int j = emit(Op::Jump, s.at);
            // The label may stand further down, so the jump keeps its name and finish fills in the
            // target.
            p_.code[(size_t)j].label = s.name;
            gotos_.push_back(j);
            break;
        }
        case SK::LabelDef: {
            std::string u = upperCase(s.name);
            if (labels_.count(u)) fail(s.at, "The label " + s.name + " is defined twice.");
            // The label marks the next instruction to be emitted and adds no instruction of its
            // own. A label on the last line therefore points one past the end of the code.
            labels_[u] = here();
            break;
        }
        case SK::Return: emit(Op::Return, s.at); break;
        case SK::Delete: emit(Op::Delete, s.at); break;
        case SK::Output:
            // No Output instruction is added for a step that lacks the statement; this flag tells
            // the two kinds of step apart.
            p_.explicitOutput = true;
            emit(Op::Output, s.at);
            break;
        case SK::Stop: emit(Op::Stop, s.at); break;
        case SK::Abort: emit(Op::Abort, s.at); break;
        case SK::NormCopy:
        case SK::NormInPlace: normalise(s); break;
        case SK::Block:
            for (const StmtPtr& b : s.body) stmt(*b);
            break;
        }
    }

    void doGroup(Stmt& s) {
        switch (s.doKind) {
        case DoKind::Simple:
            for (const StmtPtr& b : s.body) stmt(*b);
            break;
        case DoKind::While: {
            // The jump back must lead here, before the condition, so that the condition is
            // evaluated again on each round.
            int top = here();
            condition(*s.whileCond, "DO WHILE");
            int jf = emit(Op::JumpFalse, s.whileCond->at);
            p_.code[(size_t)jf].expr = s.whileCond.get();
            for (const StmtPtr& b : s.body) stmt(*b);
            p_.code[(size_t)emit(Op::Jump, s.endAt)].target = top;
            p_.code[(size_t)jf].target = here();
            break;
        }
        case DoKind::Until: {
            int top = here();
            for (const StmtPtr& b : s.body) stmt(*b);
            condition(*s.untilCond, "DO UNTIL");
            int jf = emit(Op::JumpFalse, s.untilCond->at);
            p_.code[(size_t)jf].expr = s.untilCond.get();
            // The condition stands after the body, so the body runs at least once, and a false
            // condition goes back to the top.
            p_.code[(size_t)jf].target = top;
            break;
        }
        case DoKind::Iterative: {
            resolve(*s.from);
            needNum(*s.from, "The start of a DO loop");
            resolve(*s.to);
            needNum(*s.to, "The end of a DO loop");
            if (s.by) {
                resolve(*s.by);
                needNum(*s.by, "The BY value of a DO loop");
            }
            int k = varOf(s.target->str, s.target->at);
            settle(k, false, 8, s.target->at, "the DO loop");
            p_.vars[(size_t)k].assigned = true;
            s.target->var = k;
            // Each iterative loop gets a run-time slot of its own, so nested loops do not disturb
            // each other. Only DoInit is given the statement with its start, end and BY; DoTest
            // and DoNext get just the variable and the slot.
            int slot = p_.loopSlots++;
            int init = emit(Op::DoInit, s.at);
            p_.code[(size_t)init].stmt = &s;
            p_.code[(size_t)init].var = k;
            p_.code[(size_t)init].slot = slot;
            // With WHILE, UNTIL and a body of one instruction the code is 0 DoInit, 1 DoTest, 2
            // JumpFalse, 3 body, 4 JumpTrue, 5 DoNext. DoNext leads back to 1, and the other three
            // exits lead to 6. WHILE is thus tested after DoTest on each round.
            int test = emit(Op::DoTest, s.at);
            p_.code[(size_t)test].var = k;
            p_.code[(size_t)test].slot = slot;
            int jw = -1, ju = -1;
            if (s.whileCond) {
                condition(*s.whileCond, "WHILE");
                jw = emit(Op::JumpFalse, s.whileCond->at);
                p_.code[(size_t)jw].expr = s.whileCond.get();
            }
            for (const StmtPtr& b : s.body) stmt(*b);
            if (s.untilCond) {
                condition(*s.untilCond, "UNTIL");
                // UNTIL is tested before DoNext, so a loop that ends this way leaves its variable
                // without the next step added.
                ju = emit(Op::JumpTrue, s.untilCond->at);
                p_.code[(size_t)ju].expr = s.untilCond.get();
            }
            int next = emit(Op::DoNext, s.endAt);
            p_.code[(size_t)next].var = k;
            p_.code[(size_t)next].slot = slot;
            p_.code[(size_t)next].target = test;
            p_.code[(size_t)test].target = here();
            if (jw >= 0) p_.code[(size_t)jw].target = here();
            if (ju >= 0) p_.code[(size_t)ju].target = here();
            break;
        }
        }
    }

    void selectGroup(Stmt& s) {
        // Stays -1 when SELECT has no value; the WHEN clauses are then conditions and must be
        // numeric. With a value, SelectInit stands before the clauses, so the expression is
        // attached to one instruction and not to each WHEN.
        int slot = -1;
        bool isChar = false;
        if (s.value) {
            resolve(*s.value);
            isChar = s.value->isChar;
            slot = p_.selectSlots++;
            int i = emit(Op::SelectInit, s.at);
            p_.code[(size_t)i].expr = s.value.get();
            p_.code[(size_t)i].slot = slot;
        }
        std::vector<int> ends;
        for (WhenClause& w : s.whens) {
            for (ExprPtr& v : w.values) {
                resolve(*v);
                if (s.value && v->isChar != isChar)
                    fail(v->at, std::string("The SELECT value is ") + (isChar ? "a text" : "a number") +
                                    "; this WHEN value is " + (v->isChar ? "a text." : "a number."));
                if (!s.value && v->isChar)
                    fail(v->at, "A WHEN of a SELECT without a value lists conditions; this one is a character value.");
            }
            int t = emit(Op::When, w.at);
            // This reference is good only until the body is compiled, which adds instructions.
            // That is why the target below is set through the index t again.
            Instr& in = p_.code[(size_t)t];
            in.when = &w;
            in.slot = slot;
            in.selectChar = isChar;
            in.selectValue = s.value != nullptr;
            stmt(*w.body);
            // The last clause needs this jump as well: OTHERWISE or NoWhen follows it and must be
            // skipped once a clause has matched.
            ends.push_back(emit(Op::Jump, w.at));
            p_.code[(size_t)t].target = here();
        }
        if (s.hasOtherwise) {
            // An OTHERWISE with no statement emits nothing, so an unmatched value simply leaves
            // the group. Without any OTHERWISE the NoWhen instruction is reached instead.
            if (s.otherwise) stmt(*s.otherwise);
        } else {
            int i = emit(Op::NoWhen, s.at);
            p_.code[(size_t)i].slot = slot;
            p_.code[(size_t)i].expr = s.value.get();
        }
        for (int j : ends) p_.code[(size_t)j].target = here();
    }

    // The array is added to the tables only at the end, after all checks, so its own element names
    // and initial values cannot refer to it.
    void arrayStatement(Stmt& s) {
        std::string u = upperCase(s.name);
        if (p_.arrayIndex.count(u)) fail(s.at, "The array " + s.name + " is declared twice.");
        if (p_.varIndex.count(u)) fail(s.at, s.name + " is a variable already; an array needs a name of its own.");
        ArrayDef a;
        a.name = s.name;
        a.at = s.at;
        a.isChar = s.isChar;
        a.length = s.isChar ? (s.length > 0 ? s.length : 8) : 8;
        a.temporary = s.temporary;
        a.dims = s.dims;
        // A single dimension of 0 stands for [*] and is replaced by the number of named variables:
        // [*] with a, b and c becomes 3.
        if (a.dims.size() == 1 && a.dims[0] == 0) {
            if (s.elements.empty()) fail(s.at, "An array of [*] takes its size from the variables it names; none are named.");
            a.dims[0] = (int)s.elements.size();
        }
        a.count = 1;
        for (int d : a.dims) {
            a.count *= d;
            // Checked after each dimension, so the product is stopped before a further dimension
            // can multiply an already excessive count.
            if (a.count > 100000000) fail(s.at, "The array " + s.name + " has more than 100,000,000 elements.");
        }
        if (!s.temporary) {
            std::vector<NameItem> names = s.elements;
            if (names.empty())
                for (int64_t i = 1; i <= a.count; ++i) names.push_back(nameItem(s.name + std::to_string(i), s.at));
            if ((int64_t)names.size() != a.count)
                fail(s.at, "The array " + s.name + " has " + std::to_string(a.count) + " elements, but " +
                               std::to_string(names.size()) + " variables are named.");
            for (const NameItem& n : names) {
                int k = varOf(n.name, n.at);
                settle(k, a.isChar, a.length, n.at, "the ARRAY statement");
                p_.vars[(size_t)k].element = true;
                a.vars.push_back(k);
            }
            // Variables settled earlier keep their own length, so an array without a stated length
            // takes over that of its first element. If a and b both have length 12, the
            // provisional 8 becomes 12. The loop below then requires the same length of all
            // character elements.
            if (a.isChar && s.length == 0 && !a.vars.empty()) a.length = p_.vars[(size_t)a.vars[0]].length;
            for (int k : a.vars)
                if (a.isChar && p_.vars[(size_t)k].length != a.length)
                    fail(s.at, "The elements of the character array " + s.name + " differ in length (" +
                                   p_.vars[(size_t)k].name + ").");
        }
        if ((int64_t)s.inits.size() > a.count)
            fail(s.at, "The array " + s.name + " has " + std::to_string(a.count) + " elements, but " +
                           std::to_string(s.inits.size()) + " initial values are given.");
        for (const InitValue& v : s.inits)
            if (v.isChar != a.isChar)
                fail(v.at, std::string("The array ") + s.name + " holds " + (a.isChar ? "texts" : "numbers") +
                               "; this initial value is " + (v.isChar ? "a text." : "a number."));
        a.inits = s.inits;
        if (!a.temporary) {
            // There may be fewer initial values than elements; only the elements that receive a
            // value become retained through this loop.
            for (size_t i = 0; i < a.inits.size(); ++i) {
                Var& v = p_.vars[(size_t)a.vars[i]];
                v.retained = v.hasInit = v.assigned = true;
                v.initNum = a.inits[i].num;
                v.initStr = a.inits[i].str;
            }
        } else {
            // Temporary elements are no variables: they have no names and appear in no output.
            // They lie one array after another in a separate area, so two arrays of 10 numbers
            // start at 0 and 80, and tempSize ends at 160. Their initial values stay in the
            // array's own definition.
            a.offset = p_.tempSize;
            p_.tempSize += a.count * a.length;
            if (p_.tempSize > (int64_t(1) << 32)) fail(s.at, "The temporary arrays take more than 4 GB.");
        }
        p_.arrays.push_back(std::move(a));
        p_.arrayIndex[u] = (int)p_.arrays.size() - 1;
    }

    void setStatement(Stmt& s) {
        if (p_.hasSet) fail(s.at, "This DATA step reads one data set with one SET statement; a second SET is not supported.");
        p_.hasSet = true;
        data::DataSetOptions o;
        auto listText = [](const std::vector<ListItem>& l) {
            std::string t;
            for (const ListItem& it : l) {
                if (!t.empty()) t += " ";
                t += it.kind == ListItem::Range ? it.first + "-" + it.last : it.kind == ListItem::Prefix ? it.first + ":" : it.first;
            }
            return t;
        };
        // The data set options take their lists as text, so the parsed items are written back in
        // list form: names, x1-x5 for a range and x: for a prefix, separated by blanks.
        if (!s.keep.empty()) o.keep.push_back(listText(s.keep));
        if (!s.drop.empty()) o.drop.push_back(listText(s.drop));
        o.rename = s.rename;
        o.firstobs = s.firstobs;
        o.obs = s.obs;
        o.where = s.where;
        std::string err;
        int failure = 0;
        ZDATASET* ds = data::openDataSet(s.dataset, data::OpenMode::Input, o, &err, &failure);
        // Running out of memory keeps its own code; other failures to open are reported as a read
        // failure.
        if (!ds) fail(s.at, err, failure == ZRC_NOMEM ? ZRC_NOMEM : ZRC_READFAIL);
        data::datasetOf(ds)->readInOrder();   // SET takes each observation's values as it reads it
        auto in = std::make_unique<InputPlan>();
        in->ds = ds;
        in->name = data::dataSetName(ds);
        // The variables are read from the data set's columns (their host descriptors are not
        // needed here: a data set of many variables makes none).
        const std::vector<data::Column>& cols = data::datasetOf(ds)->cols;
        const int n = (int)cols.size();
        reserveMapped(p_.vars, p_.vars.size() + (size_t)n);
        p_.varIndex.reserve(p_.vars.size() + (size_t)n);
        // Counts from 1 because inputNumber, which compileStep later passes to getDefine, numbers
        // the columns from 1; the vector itself starts at 0.
        for (int c = 1; c <= n; ++c) {
            const data::Column& col = cols[(size_t)c - 1];
            // A name is at most 32 bytes, as a host descriptor holds it.
            int k = col.name.size() <= 32 ? varOf(col.name, s.at) : varOf(col.name.substr(0, 32), s.at);
            Var& v = p_.vars[(size_t)k];
            bool isChar = col.type == ZVT_CHAR;
            // settle would also refuse the type, but this check comes first so that the message
            // can name the data set.
            if (v.type != 0 && v.type != (isChar ? 2 : 1))
                fail(s.at, "The variable " + v.name + " is " + typeName(v.type) + " in this step but " +
                               typeName(isChar ? 2 : 1) + " in " + in->name + ".");
            // A length set earlier wins over the column's. With LENGTH name $ 20 before SET and a
            // column of 8 bytes, the variable stays at 20, and the column is later read into a
            // field of 20.
            settle(k, isChar, col.length, s.at, "SET");
            v.fromInput = v.retained = true;
            v.inputNumber = c;
            // Labels and formats of the step win on either side of SET: an earlier one is kept by
            // these tests, and a later statement overwrites the column's. The informat comes from
            // the column alone.
            if (v.label.empty()) v.label = col.label;
            if (v.format.kind == data::FormatKind::None) v.format = col.format;
            v.informat = col.informat;
        }
        p_.input = std::move(in);
        emit(Op::Set, s.at);
    }

    void normalise(Stmt& s) {
        const char* m = s.kind == SK::NormCopy ? "%QMNORMCP" : "%QMNORMIP";
        // The macro variable is read at the first such statement of the step, and later ones use
        // the same limit. A step without these statements does not look at it, so a bad value
        // there causes no error.
        if (!normRead_) {
            normRead_ = true;
            const std::string* v = symbolValue("QMNORLEN");
            std::string t = v ? std::string(trim(*v)) : "32767";
            char* end = nullptr;
            long n = std::strtol(t.c_str(), &end, 10);
            // *end refuses text after the number, as in 20x. A number too large for strtol comes
            // back as its largest value and fails the upper limit.
            if (t.empty() || *end || n < 1 || n > kMaxText)
                fail(s.at, std::string("The macro variable QMNORLEN, which ") + m +
                               " reads, must be a whole number from 1 to 32767 (it is \"" + t + "\").");
            p_.normLength = (int)n;
        }
        if (s.kind == SK::NormCopy) resolve(*s.value);
        Expr& out = *s.target;
        int k = varOf(out.str, out.at);
        Var& v = p_.vars[(size_t)k];
        // Changing a text in place needs one that exists, so the variable must already be
        // character. The copying form may create its target.
        if (s.kind == SK::NormInPlace && v.type != 2)
            fail(out.at, std::string(m) + " normalises a character variable; " + v.name +
                             (v.type == 0 ? " has no type yet (give it one with LENGTH)." : " is numeric."));
        // A numeric value counts as a text of 12. The limit then applies: a value of length 200
        // with a limit of 50 gives a new variable 50 bytes. A variable that already has a length
        // keeps it.
        int len = s.kind == SK::NormCopy ? (s.value->isChar ? s.value->length : 12) : v.length;
        settle(k, true, std::min(len, p_.normLength), out.at, m);
        v.assigned = true;
        if (s.kind == SK::NormInPlace) v.read = true;
        out.var = k;
        int i = emit(s.kind == SK::NormCopy ? Op::NormCopy : Op::NormInPlace, s.at);
        p_.code[(size_t)i].stmt = &s;
        p_.code[(size_t)i].var = k;
    }

    // ---- the end -------------------------------------------------------------------------------
    // The end of a message on a name that is no variable (or, with valued, no variable given a
    // value): the closest variable of the step that is.
    std::string nearVariable(const std::string& n, bool valued) const {
        std::vector<std::string> names;
        for (const Var& v : p_.vars)
            if (!v.automatic && (!valued || v.assigned || v.fromInput || v.hasInit || v.element)) names.push_back(v.name);
        return closestOrPeriod(n, names);
    }

    // The variables a list item names (a name of no variable gives a warning).
    std::vector<int> listVars(const ListItem& it, const char* what) {
        std::vector<int> r;
        auto byName = [&](const std::string& n) {
            auto f = p_.varIndex.find(upperCase(n));
            // _N_ is treated like an unknown name here, so listing it in KEEP or DROP gives the
            // warning and has no effect.
            if (f == p_.varIndex.end() || p_.vars[(size_t)f->second].automatic) {
                p_.notes.push_back("%2z" + placeText(it.at) + ": The variable " + n + " in the " + what +
                                   " list is not a variable of the step" + nearVariable(n, false));
                return;
            }
            r.push_back(f->second);
        };
        if (it.kind == ListItem::Name) {
            byName(it.first);
        } else if (it.kind == ListItem::Prefix) {
            std::string pre = upperCase(it.first);
            // rfind from position 0 tests whether the name begins with the prefix. Unlike a plain
            // name, a prefix that matches nothing gives no warning.
            for (size_t k = 0; k < p_.vars.size(); ++k)
                if (!p_.vars[k].automatic && upperCase(p_.vars[k].name).rfind(pre, 0) == 0) r.push_back((int)k);
        } else {
            std::vector<std::string> names;
            if (!numberedRange(it.first, it.last, &names))
                fail(it.at, "The range " + it.first + "-" + it.last + " is not a numbered range such as x1-x5.");
            // Each name of the range is looked up separately: if x3 does not exist, x1-x5 warns
            // about x3 and still yields the other four.
            for (const std::string& n : names) byName(n);
        }
        return r;
    }

    void finish() {
        // All labels are known now, so jumps forward and backward are treated alike.
        for (int j : gotos_) {
            Instr& in = p_.code[(size_t)j];
            auto it = labels_.find(upperCase(in.label));
            if (it == labels_.end()) fail(in.at, "GOTO " + in.label + ": the step has no label " + in.label + ".");
            in.target = it->second;
        }
        for (Var& v : p_.vars) {
            // A variable named only in LABEL, FORMAT or a RETAIN without a value still has no
            // type. It becomes numeric here, before the format check and the offsets, which both
            // depend on the type.
            if (v.type == 0) {
                v.type = 1;
                v.length = 8;
            }
            if (v.format.kind != data::FormatKind::None) {
                bool charFmt = v.format.kind == data::FormatKind::Char;
                // Checked only now because FORMAT may come before the statement that settles the
                // type. A format taken from the input data set has no place of its own, so the
                // error then points at the variable.
                if (charFmt != (v.type == 2))
                    fail(v.formatAt.line ? v.formatAt : v.at,
                         "The format " + data::formatText(v.format) + " is for " + (charFmt ? "texts" : "numbers") +
                             ", but " + v.name + " is " + typeName(v.type) + ".");
            }
            // Array elements are left out, since using one subscript marks the whole array as read
            // and says nothing about a single element.
            if (v.read && !v.assigned && !v.fromInput && !v.hasInit && !v.automatic && !v.element)
                p_.notes.push_back("%3z" + placeText(v.at) + ": The variable " + v.name +
                                   " is read but never given a value; it is missing" + nearVariable(v.name, true));
        }
        int64_t off = 0;
        for (size_t k = 0; k < p_.vars.size(); ++k) {
            Var& v = p_.vars[k];
            v.offset = off;
            // Values are packed without padding, and a number takes 8 bytes whatever LENGTH gave
            // it. A text of 3 followed by a number gives offsets 0 and 3 and a size of 11, so a
            // number need not start at a multiple of 8.
            off += v.type == 1 ? 8 : v.length;
            if (!v.retained) p_.reset.push_back((int)k);
        }
        p_.pdvSize = off;
        // The variables written: KEEP and DROP statements first.
        std::vector<bool> out(p_.vars.size(), true);
        for (size_t k = 0; k < p_.vars.size(); ++k) out[k] = !p_.vars[k].automatic;
        if (!keeps_.empty()) {
            std::vector<bool> kept(p_.vars.size(), false);
            for (const ListItem& it : keeps_)
                for (int k : listVars(it, "KEEP")) kept[(size_t)k] = true;
            // KEEP narrows the set first and DROP removes from what is left, so a variable named
            // in both is not written. Without a KEEP the set is all variables except the automatic
            // ones.
            for (size_t k = 0; k < out.size(); ++k) out[k] = out[k] && kept[k];
        }
        for (const ListItem& it : drops_)
            for (int k : listVars(it, "DROP")) out[(size_t)k] = false;
        // Returning only here means that a step without output still gets its warnings about
        // unknown names in KEEP and DROP.
        if (p_.ast.noOutput) return;
        std::vector<OutputSpec> specs = p_.ast.outputs;
        if (specs.empty()) {
            OutputSpec o;
            o.at = p_.ast.at;
            o.name = parse::newDataSetName();
            specs.push_back(o);
        }
        for (const OutputSpec& o : specs) {
            OutputPlan plan;
            plan.at = o.at;
            plan.name = o.name;
            plan.label = o.label;
            plan.type = o.type;
            // Each output starts from the result of the statements and can only narrow it: KEEP=
            // cannot bring back a variable removed by a DROP statement.
            std::vector<bool> mine = out;
            if (!o.keep.empty()) {
                std::vector<bool> kept(p_.vars.size(), false);
                for (const ListItem& it : o.keep)
                    for (int k : listVars(it, "KEEP=")) kept[(size_t)k] = true;
                for (size_t k = 0; k < mine.size(); ++k) mine[k] = mine[k] && kept[k];
            }
            for (const ListItem& it : o.drop)
                for (int k : listVars(it, "DROP=")) mine[(size_t)k] = false;
            std::unordered_map<size_t, std::string> renamed;   // RENAME=: variable -> its stored name
            for (const auto& [from, to] : o.rename) {
                auto f = p_.varIndex.find(upperCase(from));
                if (f == p_.varIndex.end())
                    fail(o.at, "RENAME=: " + from + " is not a variable of the step" + nearVariable(from, false));
                // Keyed by the variable and not by its new name, so KEEP= and DROP= above go by
                // the names used in the step. With RENAME=(a=b), DROP=a removes the variable.
                renamed[(size_t)f->second] = to;
            }
            data::NameTable stored;   // the names stored so far (numbers in plan.vars)
            auto storedName = [&plan](int i) -> std::string_view { return plan.vars[(size_t)i].second; };
            plan.vars.reserve(p_.vars.size());
            stored.reserve(p_.vars.size());
            for (size_t k = 0; k < p_.vars.size(); ++k) {
                if (!mine[k]) continue;
                auto r = renamed.empty() ? renamed.end() : renamed.find(k);
                const std::string& name = r == renamed.end() ? p_.vars[k].name : r->second;
                // Only variables that are stored must have a valid name; others may be used in the
                // step and dropped.
                if (!data::validMember(name))
                    fail(p_.vars[k].at, "The variable '" + name + "'n cannot be stored in a data set: the names of "
                                        "stored variables are 1 to 32 letters, digits or underscores, not starting with a "
                                        "digit. Drop it, or rename it with RENAME=.");
                // The entry must be added before the insert below, which identifies a name by its
                // position in plan.vars.
                plan.vars.push_back({(int)k, name});
                // A result of 0 or more means the name is taken. This happens when a is renamed to
                // b while b is stored too.
                if (stored.insert(name, (int)plan.vars.size() - 1, storedName) >= 0)
                    fail(o.at, "Two variables would be stored as " + name + " in " + o.name + ".");
            }
            p_.outputs.push_back(std::move(plan));
        }
    }

    Program& p_;
    std::vector<ListItem> keeps_, drops_;
    std::map<std::string, int> labels_;   // upper-case label -> instruction
    // Indexes of the Jump instructions whose targets still wait for a label.
    std::vector<int> gotos_;
    bool normRead_ = false;
};

}  // namespace

// Compiles first, because the read request needs the offsets that finish assigns. Each input
// column is then bound to its variable's place in the step's storage. A variable that DROP removes
// from the output is still read, as the step may compute with it.
void compileStep(Program* p) {
    Compiler c(p);
    c.run();
    if (p->input) {
        ZGETREQ* g = nullptr;
        int n = data::variableCount(p->input->ds);
        if (data::getBegin(p->input->ds, n, &g) != 0) throw StepError{p->ast.at, "The SET data set cannot be read.", ZRC_READFAIL};
        for (const Var& v : p->vars) {
            if (!v.fromInput) continue;
            int rc = data::getDefine(g, v.inputNumber, v.offset, nullptr, v.type == 1 ? 8 : v.length,
                                     v.type == 1 ? ZGK_NUM : ZGK_CHAR);
            if (rc != 0) throw StepError{v.at, "The variable " + v.name + " cannot be read from " + p->input->name + ".", ZRC_READFAIL};
        }
        data::getEnd(g);
        // Handed to the plan only after all columns are defined and the request is closed.
        p->input->get = g;
    }
}

// Needs a Program that compileStep has completed. Since output data sets are opened only here, an
// error found while compiling occurs before any of them is opened.
void openOutputs(Program* p) {
    for (OutputPlan& o : p->outputs) {
        data::DataSetOptions opts;
        opts.label = o.label;
        opts.type = o.type;
        std::string err;
        int failure = 0;
        o.ds = data::openDataSet(o.name, data::OpenMode::Output, opts, &err, &failure);
        if (!o.ds) throw StepError{o.at, err, failure == ZRC_NOMEM ? ZRC_NOMEM : ZRC_FAIL};
        // The name is replaced by the one the opened data set reports, and later messages use it.
        o.name = data::dataSetName(o.ds);
        if (data::putBegin(o.ds, (int)o.vars.size(), 0, &o.put) != 0)
            throw StepError{o.at, "The data set " + o.name + " cannot be written.", ZRC_FAIL};
        // The name comes from the plan and so includes RENAME=; type, length and label come from
        // the variable.
        for (const auto& [k, name] : o.vars) {
            const Var& v = p->vars[(size_t)k];
            ZVARDESC d{};
            // The format and informat name fields are padded with blanks, not zero bytes. A
            // shorter name copied in later leaves the blanks after it.
            std::memset(d.fmtname, ' ', sizeof d.fmtname);
            std::memset(d.infmtname, ' ', sizeof d.infmtname);
            d.name = name.data();
            d.namelen = (uint16_t)name.size();
            d.type = v.type == 2 ? ZVT_CHAR : ZVT_NUM;
            d.length = v.type == 2 ? v.length : 8;
            if (!v.label.empty()) {
                d.label = v.label.data();
                // A label is cut at 256 bytes. The descriptor points into the variable's own
                // string, so the length has to be given with it.
                d.labellen = (uint16_t)std::min<size_t>(v.label.size(), 256);
            }
            if (v.format.kind != data::FormatKind::None) {
                std::memcpy(d.fmtname, v.format.name.data(), std::min<size_t>(v.format.name.size(), 32));
                d.fmtlen = (uint8_t)std::min<size_t>(v.format.name.size(), 32);
                d.fmtw = (int16_t)v.format.width;
                d.fmtd = (int16_t)v.format.decimals;
            }
            if (!v.informat.empty()) {
                std::memcpy(d.infmtname, v.informat.data(), std::min<size_t>(v.informat.size(), 32));
                d.infmtlen = (uint8_t)std::min<size_t>(v.informat.size(), 32);
            }
            int number = 0;
            // The offset is the one used for reading in compileStep, so a column that the step
            // leaves unchanged goes from input to output through the same bytes.
            if (data::putDefine(o.put, &d, v.offset, nullptr, d.length, &number) != 0)
                throw StepError{v.at, "The variable " + name + " cannot be stored in " + o.name + ".", ZRC_FAIL};
        }
        data::putEnd(o.put);
    }
}

}  // namespace zavh::datastep
