// Running a compiled DATA step (see machine.h).
#include "host/datastep/machine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/core/format.h"
#include "host/data/dataset.h"
#include "host/data/formats.h"
#include "host/data/getput.h"
#include "host/datastep/functions.h"
#include "zav/host.h"
#include "zav/missing.h"

namespace zavh::datastep {

namespace {

// Executes a compiled DATA step one observation at a time. runRows resets the variables, then lets
// step carry out instructions from a program counter until one of them ends the observation; the
// outcome decides whether it is written and whether another follows. Values lie in a flat byte
// image reached through base_, and num and text evaluate expression trees over it recursively.
// Doubtful operations give a missing value and are counted per place for notes(), while fatal ones
// throw through fail. initialise must come first, because storage, loop slots and row pointers are
// set up there.
const double kMiss = zavmiss::value('.');

// Order of two texts, the shorter padded with blanks (bytes compared unsigned).
int cmpText(std::string_view a, std::string_view b) {
    // The common part decides first. The length test also keeps memcmp from being called with the
    // null pointer an empty view may hold.
    size_t n = std::min(a.size(), b.size());
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    std::string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
    // The first non-blank byte of the longer text is compared with the blank that pads the other.
    // So "ab" equals "ab  ", comes before "abc", and comes after "ab" followed by a tab, since a
    // tab is less than a blank.
    for (char ch : rest)
        if ((unsigned char)ch != ' ') {
            bool aLonger = a.size() > n;
            return ((unsigned char)ch < ' ') == aLonger ? -1 : 1;
        }
    return 0;
}

// A value for a message: a number as the log prints it, a text in quotes.
std::string shown(double v) { return zavh::formatNumber(v); }
// Trailing blanks go first, so the padding of a variable does not count towards the 60 bytes after
// which the text is cut and marked with dots.
std::string shown(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return "'" + std::string(s.substr(0, std::min<size_t>(s.size(), 60))) + (s.size() > 60 ? "...'" : "'");
}

// The normalised text of a value: without leading blanks, in upper case, cut to at most n.
std::string normalised(std::string_view s, int n) {
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    // The cut counts from the first non-blank: with n = 4, "  abcdef" gives "ABCD".
    std::string t = upcaseText(s.substr(b, std::min<size_t>(s.size() - b, (size_t)n)));
    return t;
}

}  // namespace

Machine::Machine(Program& p) : p_(p) {}

// ---- storage ------------------------------------------------------------------------------------

double Machine::getNum(int var) const {
    double v;
    // Numbers are kept as 8 raw bytes in a byte buffer, so they are copied in and out instead of
    // being read through a double pointer, which would assume alignment.
    std::memcpy(&v, at(var), 8);
    return v;
}

void Machine::setNum(int var, double v) { std::memcpy(at(var), &v, 8); }

// The view covers the full declared length, padding included, and points into the row itself, so a
// later assignment to the variable changes what it shows.
std::string_view Machine::getText(int var) const {
    const Var& v = p_.vars[(size_t)var];
    return std::string_view((const char*)at(var), (size_t)v.length);
}

// A text into a fixed-length place: cut or padded with blanks (the source may overlap it).
static void putText(uint8_t* dst, size_t len, std::string_view s) {
    size_t n = std::min(s.size(), len);
    std::memmove(dst, s.data(), n);
    if (n < len) std::memset(dst + n, ' ', len - n);
}

void Machine::setText(int var, std::string_view s) {
    const Var& v = p_.vars[(size_t)var];
    putText(at(var), (size_t)v.length, s);
}

void Machine::initialise() {
    stride_ = (size_t)p_.pdvSize;
    width_.reserve(p_.vars.size());
    for (const Var& v : p_.vars) width_.push_back(v.type == 1 ? 8 : (size_t)v.length);
    // Blanks everywhere make a text variable without an initial value blank; numbers need the
    // explicit missing value set below. base_ points at this image while setNum and setText fill
    // it.
    image_.assign(stride_, ' ');
    base_ = image_.data();
    for (size_t k = 0; k < p_.vars.size(); ++k) {
        const Var& v = p_.vars[k];
        if (v.type == 1) setNum((int)k, v.hasInit ? v.initNum : kMiss);
        else if (v.hasInit) setText((int)k, v.initStr);
    }
    temps_.assign((size_t)p_.tempSize, ' ');
    // Elements of a temporary array lie one after another in temps_, outside the row. Since
    // resetObservation does not touch temps_, they keep their values from one observation to the
    // next.
    for (const ArrayDef& a : p_.arrays) {
        if (!a.temporary) continue;
        uint8_t* base = temps_.data() + a.offset;
        for (int64_t i = 0; i < a.count; ++i) {
            uint8_t* e = base + i * a.length;
            // An initial list may be shorter than the array; the remaining elements become blank
            // or missing.
            bool given = i < (int64_t)a.inits.size();
            if (a.isChar) {
                putText(e, (size_t)a.length, given ? a.inits[(size_t)i].str : std::string());
            } else {
                double v = given ? a.inits[(size_t)i].num : kMiss;
                std::memcpy(e, &v, 8);
            }
        }
    }
    // The rows start as a copy of the finished image, and the loop and select slots get their size
    // before setRow takes pointers into them. Resizing these vectors later would leave base_,
    // rowLoops_ and rowSelected_ dangling until setRow is called again.
    rows_ = image_;
    loops_.assign((size_t)p_.loopSlots, Loop{});
    selected_.assign((size_t)p_.selectSlots, Selected{});
    setRow(0);
}

void Machine::setRow(int i) {
    base_ = rows_.data();
    row_ = (size_t)i;
    // Each row has its own block of slots: with 3 loop slots, row 2 starts at loop 6.
    rowLoops_ = loops_.data() + (size_t)i * (size_t)p_.loopSlots;
    rowSelected_ = selected_.data() + (size_t)i * (size_t)p_.selectSlots;
}

void Machine::resetObservation() {
    // Only the variables listed in p_.reset are cleared; the others carry their value over from
    // the previous observation.
    for (int k : p_.reset) {
        const Var& v = p_.vars[(size_t)k];
        if (v.type == 1) setNum(k, kMiss);
        else std::memset(at(k), ' ', (size_t)v.length);
    }
}

bool Machine::readObservation() {
    data::Dataset* d = data::datasetOf(p_.input->ds);
    int64_t idx;
    // Record numbers already waiting in fetched_ are used up, in order, before the data set is
    // asked for the next one; otherwise records would be skipped or come out of order.
    if (nextFetched_ < fetched_.size()) {
        idx = fetched_[nextFetched_++];
    } else if (!d->nextRecord(&idx)) {
        d->rec.curobs = nullptr;
        return false;
    }
    // The values come from the checked bytes the read gave; the current observation then names
    // the record in the data set's image, which stays valid while the data set is open.
    d->rec.curobs = d->recordAt(idx);
    ++d->rec.nread;
    int rc = data::transferObservation(static_cast<data::GetRequest*>(p_.input->get->host), base_);
    d->rec.curobs = d->data->record(idx);
    if (rc != 0) fail(p_.ast.at, "The data set " + p_.input->name + " could not be read.");
    ++nread_;
    return true;
}

void Machine::writeObservation(const uint8_t* pdv) {
    // Each output takes the same row. The values are first moved into the output's own row buffer
    // and then added, and a failure is reported at the place belonging to that output.
    for (OutputPlan& o : p_.outputs) {
        data::moveToRow(static_cast<data::PutRequest*>(o.put->host), const_cast<uint8_t*>(pdv));
        std::string err;
        if (!data::datasetOf(o.ds)->addRow(&err)) fail(o.at, err);
    }
}

// ---- notes and errors --------------------------------------------------------------------------

void Machine::note(NoteKind k, const Place* at, const char* fn, long long times) {
    // One counter per place and kind, so an operation that fails in a million observations gives
    // one note with a count. The key is the address of the place, so callers must pass a place
    // that stays in the compiled program, not a temporary copy.
    auto key = std::make_pair(at, (int)k);
    auto it = notes_.find(key);
    if (it == notes_.end()) it = notes_.emplace(key, NoteCount{k, *at, fn, 0}).first;
    it->second.count += times;
}

void Machine::fail(const Place& at, const std::string& msg) { throw StepError{at, msg, ZRC_FAIL}; }

std::vector<std::string> Machine::notes() const {
    std::vector<const NoteCount*> v;
    for (const auto& [at, n] : notes_) v.push_back(&n);
    // The map is ordered by address, which says nothing about the source, so the notes are sorted
    // by their position in the text and then by kind.
    std::stable_sort(v.begin(), v.end(), [](const NoteCount* a, const NoteCount* b) {
        if (placeBefore(a->at, b->at)) return true;
        if (placeBefore(b->at, a->at)) return false;
        return (int)a->kind < (int)b->kind;
    });
    std::vector<std::string> out;
    for (const NoteCount* n : v) {
        std::string what;
        std::string fn = n->fn ? n->fn : "";
        switch (n->kind) {
        case NoteKind::MissingOp:
            what = "Missing values were generated as a result of performing an operation on missing values";
            break;
        case NoteKind::DivZero: what = "Division by zero; the result was set to missing"; break;
        case NoteKind::Invalid:
            what = n->fn ? "Invalid argument to function " + fn + "; the result was set to missing"
                         : "Invalid operation (a negative number to a fractional power); the result was set to missing";
            break;
        case NoteKind::Overflow:
            what = n->fn ? "The result of function " + fn + " is too large for a number; it was set to missing"
                         : "The result of an operation is too large for a number; it was set to missing";
            break;
        }
        out.push_back("%3z" + placeText(n->at) + ": " + what + " (" + std::to_string(n->count) +
                      (n->count == 1 ? " time)." : " times)."));
    }
    if (!endNote_.empty()) out.push_back(endNote_);
    return out;
}

// ---- values -------------------------------------------------------------------------------------

bool Machine::truth(const Expr* e) {
    double x = num(e);
    // A missing value counts as false, and so does 0; other values are true, negative ones
    // included.
    return !std::isnan(x) && x != 0;
}

double Machine::arith(double a, double b, char op, const Place* at) {
    // arithValue leaves k at -1 when there is nothing to report; otherwise k is the number of a
    // NoteKind, so its values and that enumeration must agree.
    int k = -1;
    double r = arithValue(a, b, op, &k);
    if (k >= 0) note((NoteKind)k, at);
    return r;
}

uint8_t* Machine::element(const Expr* e) {
    const ArrayDef& a = p_.arrays[(size_t)e->array];
    int64_t idx = 0;
    // Kept only to show the subscripts in the error message; subscripts past the eighth are
    // checked and used but not listed. The range test comes before the conversion to an integer,
    // which is undefined for a missing or huge value.
    double subs[8];
    size_t nd = a.dims.size();
    for (size_t d = 0; d < nd; ++d) {
        double s = num(e->kids[d].get());
        if (d < 8) subs[d] = s;
        // Out of range or not whole (a missing value fails the first test).
        if (!(s >= 1 && s <= a.dims[d]) || s != (double)(int64_t)s) {
            std::string list;
            for (size_t k = 0; k <= d && k < 8; ++k) list += (k ? "," : "") + shown(subs[k]);
            std::string dims;
            for (size_t k = 0; k < nd; ++k) dims += (k ? "," : "") + std::to_string(a.dims[k]);
            fail(e->at, "Array subscript out of range: " + a.name + "[" + list + (d + 1 < nd ? ",..." : "") +
                            "] of an array of dimension [" + dims + "], at observation " + std::to_string(nobs_) + ".");
        }
        // The last subscript varies fastest. In an array of dimension [2,3], subscript [2,1] gives
        // 0 * 2 + 1 = 1, then 1 * 3 + 0 = 3, the fourth element.
        idx = idx * a.dims[d] + (int64_t)s - 1;
    }
    if (a.temporary) return temps_.data() + a.offset + idx * a.length;
    // The elements of other arrays are ordinary variables that need not be neighbours, so the
    // index goes through the list of variables.
    return at(a.vars[(size_t)idx]);
}

double Machine::num(const Expr* e) {
    switch (e->kind) {
    case EK::Num: return e->num;
    case EK::Var: return getNum(e->var);
    case EK::Elem: {
        double v;
        std::memcpy(&v, element(e), 8);
        return v;
    }
    case EK::Call: return callNum(e);
    case EK::Neg: {
        double x = num(e->kids[0].get());
        if (std::isnan(x)) {
            note(NoteKind::MissingOp, &e->at);
            // The operand itself is returned, not kMiss.
            return x;
        }
        return -x;
    }
    case EK::Pos: return num(e->kids[0].get());
    // NOT of a missing value is 1, because truth takes missing as false.
    case EK::Not: return truth(e->kids[0].get()) ? 0.0 : 1.0;
    case EK::Arith: {
        // Operators of equal rank are applied from left to right: 10 - 4 - 3 is 6 - 3 = 3. Each
        // has its own place, so a note points at the operator concerned.
        double acc = num(e->kids[0].get());
        for (size_t i = 1; i < e->kids.size(); ++i)
            acc = arith(acc, num(e->kids[i].get()), e->ops[i - 1][0], &e->opAt[i - 1]);
        return acc;
    }
    case EK::Power: {
        size_t n = e->kids.size();
        // Powers group from the right: 2 ** 3 ** 2 starts with r = 2, becomes 3 ** 2 = 9, then 2
        // ** 9 = 512.
        double r = num(e->kids[n - 1].get());
        for (size_t i = n - 1; i-- > 0;) {
            double a = num(e->kids[i].get());
            const Place* at = &e->opAt[i];
            // This must come before pow, which returns 1 for a base of 1 or an exponent of 0 even
            // when the other argument is not a number.
            if (std::isnan(a) || std::isnan(r)) {
                note(NoteKind::MissingOp, at);
                r = kMiss;
                continue;
            }
            double v = std::pow(a, r);
            if (std::isnan(v)) {
                note(NoteKind::Invalid, at);
                v = kMiss;
            } else if (std::isinf(v) && std::isfinite(a) && std::isfinite(r)) {
                // An infinite result from finite operands has two causes: a zero base with a
                // negative exponent, as 0 ** -1, is a division by zero, and the rest, as 10 **
                // 400, is too large.
                note(a == 0 ? NoteKind::DivZero : NoteKind::Overflow, at);
                v = kMiss;
            }
            r = v;
        }
        return r;
    }
    case EK::And:
        // Evaluation stops at the first false operand, so later ones produce no notes and no
        // subscript errors. A test such as i <= 5 can therefore guard an array element after it.
        // OR stops at the first true operand in the same way.
        for (const ExprPtr& k : e->kids)
            if (!truth(k.get())) return 0.0;
        return 1.0;
    case EK::Or:
        for (const ExprPtr& k : e->kids)
            if (truth(k.get())) return 1.0;
        return 0.0;
    case EK::Compare: return compare(e);
    case EK::In: return inList(e);
    default: return kMiss;   // texts never reach here: the compiler checks types
    }
}

double Machine::compare(const Expr* e) {
    size_t n = e->kids.size();
    if (!e->kids[0]->isChar) {
        // A chain such as 1 < x < 5 holds when each neighbouring pair does. The middle operand is
        // evaluated once and carried over in a, and the chain ends at the first pair that fails.
        // The comparison goes through zavmiss because the plain operators give no order for
        // missing values.
        double a = num(e->kids[0].get());
        for (size_t i = 1; i < n; ++i) {
            double b = num(e->kids[i].get());
            if (!holds(e->ops[i - 1], zavmiss::compare(a, b))) return 0.0;
            a = b;
        }
        return 1.0;
    }
    std::string sa, sb;
    std::string_view a = text(e->kids[0].get(), &sa);
    if (n == 2) return holds(e->ops[0], cmpText(a, text(e->kids[1].get(), &sb))) ? 1.0 : 0.0;
    // The previous text needs a copy of its own, since the view may point into sb, which the next
    // operand overwrites. A single comparison returns above without that copy.
    std::string prev(a);
    for (size_t i = 1; i < n; ++i) {
        std::string_view b = text(e->kids[i].get(), &sb);
        if (!holds(e->ops[i - 1], cmpText(prev, b))) return 0.0;
        prev.assign(b);
    }
    return 1.0;
}

double Machine::inList(const Expr* e) {
    bool hit = false;
    if (e->kids[0]->isChar) {
        // The list values are read straight from their nodes without evaluation, so they must be
        // constants. The search ends at the first match.
        std::string s;
        std::string_view v = text(e->kids[0].get(), &s);
        for (size_t i = 1; i < e->kids.size() && !hit; ++i) hit = cmpText(v, e->kids[i]->str) == 0;
    } else {
        double v = num(e->kids[0].get());
        for (size_t i = 1; i < e->kids.size() && !hit; ++i) hit = zavmiss::compare(v, e->kids[i]->num) == 0;
    }
    // The negated form turns the result round: a hit gives 0 and no hit gives 1.
    return hit != e->negated ? 1.0 : 0.0;
}

// Constants and variables are returned as views without copying; computed texts are built in
// *scratch. The result is thus valid only until scratch is reused or the variable changes, and a
// caller that evaluates more in between must copy it or use another scratch.
std::string_view Machine::text(const Expr* e, std::string* scratch) {
    switch (e->kind) {
    case EK::Str: return e->str;
    case EK::Var: return getText(e->var);
    case EK::Elem: {
        const ArrayDef& a = p_.arrays[(size_t)e->array];
        return std::string_view((const char*)element(e), (size_t)a.length);
    }
    case EK::Concat: {
        scratch->clear();
        std::string part;
        for (const ExprPtr& k : e->kids) scratch->append(text(k.get(), &part));
        // A concatenation is cut to the longest text a character value can hold.
        if (scratch->size() > 32767) scratch->resize(32767);
        return *scratch;
    }
    case EK::Call: callText(e, scratch); return *scratch;
    default: scratch->clear(); return *scratch;
    }
}

double Machine::callNum(const Expr* e) {
    const Function* f = e->fn;
    // These two are handled first because applyNumeric takes only numbers, while their argument
    // may be a text. MISSING also has to look at a missing value without causing a note.
    switch (f->id) {
    case Fn::Missing: {
        const Expr* a = e->kids[0].get();
        if (!a->isChar) return std::isnan(num(a)) ? 1.0 : 0.0;
        std::string s;
        std::string_view v = text(a, &s);
        return v.find_first_not_of(' ') == std::string_view::npos ? 1.0 : 0.0;
    }
    case Fn::Length: {
        std::string s;
        return lengthOf(text(e->kids[0].get(), &s));
    }
    default: break;
    }
    // Up to 8 arguments need no allocation. The array is local to the call, so nested calls in the
    // arguments do not disturb it.
    double small[8];
    std::vector<double> big;
    size_t n = e->kids.size();
    double* args = small;
    if (n > 8) {
        big.resize(n);
        args = big.data();
    }
    for (size_t i = 0; i < n; ++i) args[i] = num(e->kids[i].get());
    MathStatus st;
    double r = applyNumeric(f->id, args, (int)n, &st);
    switch (st) {
    case MathStatus::Ok: break;
    case MathStatus::MissingArg: note(NoteKind::MissingOp, &e->at, f->name); break;
    case MathStatus::Invalid: note(NoteKind::Invalid, &e->at, f->name); break;
    case MathStatus::Overflow: note(NoteKind::Overflow, &e->at, f->name); break;
    }
    return r;
}

void Machine::callText(const Expr* e, std::string* out) {
    const Function* f = e->fn;
    const Expr* a = e->kids[0].get();
    std::string s;
    // PUT comes before the common evaluation below, as its argument may be a number, which text()
    // would turn into an empty text.
    if (f->id == Fn::Put) {
        if (a->isChar) {
            std::string_view v = text(a, &s);
            data::formatText(e->fmt, v.data(), v.size(), out);
        } else {
            data::formatNumber(e->fmt, num(a), out);
        }
        return;
    }
    std::string_view v = text(a, &s);
    switch (f->id) {
    case Fn::Upcase: *out = upcaseText(v); break;
    case Fn::Lowcase: *out = lowcaseText(v); break;
    case Fn::Left: *out = leftText(v); break;
    case Fn::Right: *out = rightText(v); break;
    case Fn::Trim: *out = trimText(v); break;
    case Fn::Strip: *out = stripText(v); break;
    case Fn::Dequote: *out = dequoteText(v); break;
    case Fn::Substr:
    case Fn::Ksubstr: {
        std::string copy(v);   // the arguments below may overwrite a scratch the view points into
        double pos = num(e->kids[1].get());
        bool hasLen = e->kids.size() > 2;
        double len = hasLen ? num(e->kids[2].get()) : 0;
        // A position or length outside the text gives a note, yet the part that lies inside is
        // still returned: SUBSTR of "abcdef" from 5 for 4 gives "ef".
        if (!substrText(copy, pos, hasLen, len, f->id == Fn::Ksubstr, out)) note(NoteKind::Invalid, &e->at, f->name);
        break;
    }
    default: out->clear(); break;
    }
}

// ---- statements ---------------------------------------------------------------------------------

void Machine::assign(const Stmt& s) {
    const Expr& t = *s.target;
    const Expr* v = s.value.get();
    switch (t.kind) {
    case EK::Var:
        if (t.isChar) {
            std::string sc;
            // The value may be a view of the target itself, as in x = x; putText moves the bytes
            // in a way that allows the overlap.
            setText(t.var, text(v, &sc));
        } else {
            setNum(t.var, num(v));
        }
        return;
    case EK::Elem: {
        const ArrayDef& a = p_.arrays[(size_t)t.array];
        if (!a.isChar) {
            double x = num(v);
            std::memcpy(element(&t), &x, 8);
            return;
        }
        std::string sc;
        // The value is evaluated and copied before the subscripts of the target, so evaluating
        // those cannot alter it.
        std::string val(text(v, &sc));
        putText(element(&t), (size_t)a.length, val);
        return;
    }
    default: {   // SUBSTR(variable, position [, length]) = text
        std::string sc;
        std::string val(text(v, &sc));
        int var = t.kids[0]->var;
        int len = p_.vars[(size_t)var].length;
        double pos = num(t.kids[1].get());
        bool hasLen = t.kids.size() > 2;
        // Without a length the range runs to the end of the variable: in a length of 8, position 3
        // gives 8 - 3 + 1 = 6.
        double n = hasLen ? num(t.kids[2].get()) : len - pos + 1;
        // Position and length must be whole and the position must lie in the variable, since both
        // become byte offsets below. Otherwise the variable stays unchanged. A length of 0 is
        // accepted and writes nothing.
        if (std::isnan(pos) || pos != std::floor(pos) || pos < 1 || pos > len || std::isnan(n) || n != std::floor(n) ||
            n < 0) {
            note(NoteKind::Invalid, &t.at, "SUBSTR");
            return;
        }
        // A range that runs over the end is shortened, with a note: with length 8, position 3 and
        // 10 characters, 3 + 10 - 1 = 12 exceeds 8, so n becomes 6.
        if (pos + n - 1 > len) {
            note(NoteKind::Invalid, &t.at, "SUBSTR");
            n = len - pos + 1;
        }
        // Only these n bytes change. A shorter text is padded within them, so storing "a" at
        // position 2 for 3 blanks positions 3 and 4.
        putText(at(var) + (int64_t)pos - 1, (size_t)n, val);
        return;
    }
    }
}

// Carries out the instruction at *pc. A case that breaks moves on to the next instruction at the
// end; a case that jumps sets *pc itself and must return at once, or the counter would be advanced
// past its target. Any result other than Flow::Next ends the observation.
Flow Machine::step(size_t* pc) {
    const Instr& in = p_.code[*pc];
    switch (in.op) {
    case Op::Assign: assign(*in.stmt); break;
    case Op::Sum: {
        double v = num(in.stmt->value.get()), cur = getNum(in.var);
        // A missing value is ignored without a note, and a missing total starts from the value. So
        // adding missing to 7 leaves 7, and after an overflow the total starts afresh with the
        // next value.
        if (!std::isnan(v)) {
            double r = std::isnan(cur) ? v : cur + v;
            if (std::isinf(r) && std::isfinite(cur) && std::isfinite(v)) {
                note(NoteKind::Overflow, &in.stmt->at);
                r = kMiss;
            }
            setNum(in.var, r);
        }
        break;
    }
    case Op::Jump: *pc = (size_t)in.target; return Flow::Next;
    case Op::JumpFalse:
        if (!truth(in.expr)) {
            *pc = (size_t)in.target;
            return Flow::Next;
        }
        break;
    case Op::JumpTrue:
        if (truth(in.expr)) {
            *pc = (size_t)in.target;
            return Flow::Next;
        }
        break;
    case Op::Subset:
        // A false condition has the same effect as DELETE: the rest is not run and no implicit
        // output follows.
        if (!truth(in.expr)) return Flow::Drop;
        break;
    case Op::Set:
        if (!readObservation()) return Flow::Eof;
        // Tells runRows that this observation made progress through the input.
        rowRead_ = true;
        break;
    case Op::Output: writeObservation(base_); break;
    case Op::Delete: return Flow::Drop;
    // Ends the observation normally, so the implicit output still takes place, unlike after Drop
    // or Stop.
    case Op::Return: return Flow::End;
    case Op::Stop: return Flow::Stop;
    case Op::Abort: fail(in.at, "The ABORT statement ended the DATA step at observation " + std::to_string(nobs_) + ".");
    case Op::DoInit: {
        const Stmt& s = *in.stmt;
        // Start, end and step are evaluated once, before the index is set. DO i = 1 TO i therefore
        // uses the old i as its end, and changes made in the body do not move the bounds.
        double from = num(s.from.get()), to = num(s.to.get()), by = s.by ? num(s.by.get()) : 1.0;
        if (std::isnan(from) || std::isnan(to) || std::isnan(by))
            fail(in.at, "The start, end or BY value of the DO loop is missing (observation " + std::to_string(nobs_) + ").");
        if (by == 0) fail(in.at, "The BY value of the DO loop is 0, so the loop would never end.");
        setNum(in.var, from);
        rowLoops_[in.slot] = {to, by};
        break;
    }
    case Op::DoTest: {
        const Loop& l = rowLoops_[in.slot];
        double x = getNum(in.var);
        // A missing index compares false with the end in both directions, so the loop would never
        // finish without this test.
        if (std::isnan(x)) fail(in.at, "The index variable " + p_.vars[(size_t)in.var].name + " of the DO loop became missing.");
        // The direction follows the sign of the step, and the test comes before the body. From 3
        // to 1 by -1 the body runs for 3, 2 and 1 and the index is left at 0; from 5 to 1 by 1 it
        // does not run.
        if (l.step > 0 ? x > l.stop : x < l.stop) {
            *pc = (size_t)in.target;
            return Flow::Next;
        }
        break;
    }
    case Op::DoNext:
        // The step is added to whatever the body left in the index, so an assignment to it there
        // changes the number of rounds.
        setNum(in.var, getNum(in.var) + rowLoops_[in.slot].step);
        *pc = (size_t)in.target;
        return Flow::Next;
    case Op::SelectInit: {
        Selected& sel = rowSelected_[in.slot];
        if (in.expr->isChar) {
            std::string sc;
            // The value is evaluated once and copied into the slot of this group, because the view
            // may point into sc or into a variable that changes before the WHEN tests.
            sel.str.assign(text(in.expr, &sc));
        } else {
            sel.num = num(in.expr);
        }
        break;
    }
    case Op::When: {
        bool hit = false;
        for (const ExprPtr& v : in.when->values) {
            // A SELECT without a value treats each WHEN item as a condition; otherwise items are
            // compared with the saved value. Items after the first match are not evaluated.
            if (!in.selectValue) {
                hit = truth(v.get());
            } else if (in.selectChar) {
                std::string sc;
                hit = cmpText(rowSelected_[in.slot].str, text(v.get(), &sc)) == 0;
            } else {
                hit = zavmiss::compare(rowSelected_[in.slot].num, num(v.get())) == 0;
            }
            if (hit) break;
        }
        if (!hit) {
            *pc = (size_t)in.target;
            return Flow::Next;
        }
        break;
    }
    case Op::NoWhen: {
        std::string v;
        // A negative slot means that the group has no saved value to show.
        if (in.slot >= 0)
            v = in.expr->isChar ? " " + shown(rowSelected_[in.slot].str) : " " + shown(rowSelected_[in.slot].num);
        fail(in.at, "No WHEN of the SELECT group matched" + (v.empty() ? std::string() : " the value" + v) +
                        ", and the group has no OTHERWISE (observation " + std::to_string(nobs_) + ").");
    }
    case Op::NormCopy: {
        const Expr* src = in.stmt->value.get();
        std::string sc, t;
        std::string_view v;
        if (src->isChar) {
            v = text(src, &sc);
        } else {
            // A number is first written as text in the default numeric format, so that numeric and
            // character sources go through the same normalisation.
            data::formatNumber(data::defaultFormat(1, 8), num(src), &sc);
            v = sc;
        }
        t = normalised(v, p_.normLength);
        setText(in.var, t);
        break;
    }
    case Op::NormInPlace: {
        std::string t = normalised(getText(in.var), p_.normLength);
        setText(in.var, t);
        break;
    }
    }
    ++*pc;
    return Flow::Next;
}

bool Machine::runRows(long long limit) {
    const size_t n = p_.code.size();
    for (long long done = 0; limit < 0 || done < limit; ++done) {
        // Counted before anything runs, so that messages name the observation in progress.
        ++nobs_;
        resetObservation();
        // Set from the counter after the reset, so an assignment to this variable in the step
        // lasts for one observation and does not disturb the count.
        setNum(p_.nVar, (double)nobs_);
        bool write = !p_.explicitOutput;
        rowRead_ = false;
        Flow f = Flow::End;
        size_t pc = 0;
        while (pc < n) {
            f = step(&pc);
            // Running past the last instruction leaves f at Next, which is treated below like a
            // normal end.
            if (f != Flow::Next) break;
        }
        // The pass that finds no more records writes nothing implicitly, even if statements before
        // SET have assigned values.
        if (f == Flow::Eof) return true;
        if (f == Flow::Drop || f == Flow::Stop) write = false;
        if (write) writeObservation(base_);
        // Without a SET statement the step runs for a single observation. A true result means that
        // the step is finished; false means that only the limit was reached and it may go on.
        if (f == Flow::Stop || !p_.hasSet) return true;
        if (!rowRead_) {
            // An observation that read nothing would be followed by others that read nothing.
            endNote_ = "%3zThe DATA step stopped after observation " + std::to_string(nobs_) +
                       ", which read no observation: SET did not run in it.";
            return true;
        }
    }
    return false;
}

void Machine::run() {
    initialise();
    // The row-by-row loop, here without a limit, runs only when runBlock returns false. Storage is
    // prepared before either of them.
    if (!runBlock()) runRows(-1);
}

}  // namespace zavh::datastep
