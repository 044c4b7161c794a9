// WHERE= clauses: tokenizer, parser, evaluation and SQL text.
#include "host/data/where.h"

#include "host/core/strings.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/core/format.h"
#include "host/data/dsutil.h"
#include "host/core/closest.h"
#include "zav/missing.h"

namespace zavh::data {

enum class Op { Num, Str, Col, Neg, Arith, Add, Sub, Mul, Div, Eq, Ne, Lt, Le, Gt, Ge, And, Or, Not, In, IsMiss, Between };

// A node of a parsed clause. Chains (a OR b OR c, a + b - c) are one node with a kid per
// operand, so that the depth of the tree follows the nesting of the clause, not its length.
struct WhereNode {
    Op op;
    double num = 0;                 // Num
    std::string str;                // Str
    int col = -1;                   // Col: index into the bound columns (-1: not bound)
    int type = 1;                   // result type: 1 number, 2 text, 0 not known (unbound name)
    std::vector<Op> ops;            // Arith: the operator before each kid (Add Sub Mul Div; ops[0] unused)
    std::vector<std::unique_ptr<WhereNode>> kids;
};

namespace {

// How compile's errors begin: the column follows.
const char kErrorHead[] = "WHERE clause, column ";

struct Token {
    enum Kind { End, Name, Number, String, Missing, Sym } kind = End;
    std::string text;   // name (upper case), symbol, or string value
    double num = 0;
    size_t pos = 0;     // 0-based position in the clause
};

class Parser {
public:
    // cols: the columns names bind to; null to check the clause's form only (names then stand
    // for values of either type).
    Parser(std::string_view t, const std::vector<WhereColumn>* cols) : t_(t), cols_(cols) { next(); }

    std::unique_ptr<WhereNode> parse() {
        auto n = orExpr();
        if (ok_ && tok_.kind != Token::End) unexpected();
        if (ok_ && n && n->type == 2) fail("the clause is a text, not a condition");
        if (!ok_) return nullptr;
        return n;
    }
    const std::string& message() const { return err_; }
    size_t errorOffset() const { return errPos_; }

private:
    std::string tokText() const {
        if (tok_.kind == Token::String) return "'" + tok_.text + "'";
        if (tok_.kind == Token::Number) return std::string(t_.substr(tok_.pos, end_ - tok_.pos));
        return tok_.text;
    }
    // Errors: the first one counts. Their texts are built in functions of their own, out of the
    // frames the reader recurses through, so that a level of nesting takes little stack.
    void fail(const char* m) { failAt(tok_.pos, m); }
    [[gnu::noinline, gnu::cold]] void failAt(size_t pos, const char* m) { failText(pos, m); }
    [[gnu::noinline, gnu::cold]] void failText(size_t pos, std::string m) {
        if (!ok_) return;
        ok_ = false;
        err_ = std::move(m);
        errPos_ = pos;
    }
    [[gnu::noinline, gnu::cold]] void unexpected() { failText(tok_.pos, "unexpected \"" + tokText() + "\""); }
    bool isSym(const char* s) const { return tok_.kind == Token::Sym && tok_.text == s; }
    bool isWord(const char* s) const { return tok_.kind == Token::Name && tok_.text == s; }

    // One more level of nesting (a parenthesis, NOT or a sign) at the current token; false past
    // the deepest the clause may nest.
    bool enter() {
        if (++depth_ <= kWhereMaxDepth) return true;
        tooDeep();
        return false;
    }
    [[gnu::noinline, gnu::cold]] void tooDeep() {
        failText(tok_.pos, "the clause is nested more than " + std::to_string(kWhereMaxDepth) + " levels deep");
    }
    void leave() { --depth_; }

    [[gnu::noinline]] void next() {
        size_t i = end_;
        while (i < t_.size() && std::isspace((unsigned char)t_[i])) ++i;
        tok_ = Token{};
        tok_.pos = i;
        if (i >= t_.size()) {
            end_ = i;
            return;
        }
        char c = t_[i];
        if (std::isalpha((unsigned char)c) || c == '_') {
            size_t b = i;
            while (i < t_.size() && (std::isalnum((unsigned char)t_[i]) || t_[i] == '_')) ++i;
            tok_.kind = Token::Name;
            tok_.text = upperName(t_.substr(b, i - b));
        } else if (c == '\'' || c == '"') {
            std::string v;
            if (!readQuoted(t_, i, &v)) {
                end_ = i;
                fail("the quoted text is not closed");
                tok_.kind = Token::End;
                return;
            }
            tok_.kind = Token::String;
            tok_.text = v;
        } else if (c == '.' && (i + 1 >= t_.size() || !std::isdigit((unsigned char)t_[i + 1]))) {
            ++i;
            char k = '.';
            if (i < t_.size() && (t_[i] == '_' || std::isalpha((unsigned char)t_[i])) &&
                (i + 1 >= t_.size() || !(std::isalnum((unsigned char)t_[i + 1]) || t_[i + 1] == '_'))) {
                k = (char)std::toupper((unsigned char)t_[i]);
                ++i;
            }
            tok_.kind = Token::Missing;
            tok_.num = zavmiss::value(k);
            tok_.text = k == '.' ? "." : std::string(".") + k;
        } else if (std::isdigit((unsigned char)c) || c == '.') {
            double v = 0;
            auto r = std::from_chars(t_.data() + i, t_.data() + t_.size(), v);
            if (r.ec != std::errc()) {
                end_ = i + 1;
                fail("a number cannot be read here");
                tok_.kind = Token::End;
                return;
            }
            tok_.kind = Token::Number;
            tok_.num = v;
            i = (size_t)(r.ptr - t_.data());
        } else {
            static const char* two[] = {"^=", "~=", "<>", "<=", ">=", "=="};
            tok_.kind = Token::Sym;
            for (const char* s : two)
                if (t_.substr(i, 2) == s) {
                    tok_.text = s;
                    i += 2;
                    end_ = i;
                    return;
                }
            if (std::strchr("=<>()+-*/,|&^~", c)) {
                tok_.text = std::string(1, c);
                ++i;
            } else {
                size_t n = 1;
                std::string shown = shownCharacter(t_.substr(i), &n);
                end_ = i + n;
                failText(tok_.pos, "the character \"" + shown + "\" is not valid here");
                tok_.kind = Token::End;
                return;
            }
        }
        end_ = i;
    }

    std::unique_ptr<WhereNode> make(Op op, int type) {
        auto n = std::make_unique<WhereNode>();
        n->op = op;
        n->type = type;
        return n;
    }
    std::unique_ptr<WhereNode> binary(Op op, std::unique_ptr<WhereNode> a, std::unique_ptr<WhereNode> b, int type) {
        auto n = make(op, type);
        n->kids.push_back(std::move(a));
        n->kids.push_back(std::move(b));
        return n;
    }
    // Two operand types that may meet (0, a name not bound, meets either).
    static bool sameType(int a, int b) { return a == 0 || b == 0 || a == b; }
    // The type of an operand of arithmetic: a number, or not known.
    static bool numeric(int t) { return t != 2; }

    // A chain of operands joined by one logical operator: one node, however long the chain.
    template <class Operand>
    std::unique_ptr<WhereNode> chain(Op op, const char* word, const char* sym, Operand operand) {
        auto a = (this->*operand)();
        if (!ok_ || !(isWord(word) || isSym(sym))) return a;
        auto n = make(op, 1);
        n->kids.push_back(std::move(a));
        while (ok_ && (isWord(word) || isSym(sym))) {
            next();
            auto b = (this->*operand)();
            if (!ok_) return nullptr;
            n->kids.push_back(std::move(b));
        }
        return n;
    }
    std::unique_ptr<WhereNode> orExpr() { return chain(Op::Or, "OR", "|", &Parser::andExpr); }
    std::unique_ptr<WhereNode> andExpr() { return chain(Op::And, "AND", "&", &Parser::notExpr); }
    std::unique_ptr<WhereNode> notExpr() {
        if (isWord("NOT") || isSym("^") || isSym("~")) {
            if (!enter()) return nullptr;
            next();
            auto a = notExpr();
            leave();
            if (!ok_) return nullptr;
            auto n = make(Op::Not, 1);
            n->kids.push_back(std::move(a));
            return n;
        }
        return compare();
    }
    bool compareOp(Op* op) {
        struct {
            const char* s;
            Op op;
        } ops[] = {{"=", Op::Eq}, {"==", Op::Eq}, {"EQ", Op::Eq}, {"^=", Op::Ne}, {"~=", Op::Ne}, {"<>", Op::Ne},
                   {"NE", Op::Ne}, {"<", Op::Lt}, {"LT", Op::Lt}, {"<=", Op::Le}, {"LE", Op::Le}, {">", Op::Gt},
                   {"GT", Op::Gt}, {">=", Op::Ge}, {"GE", Op::Ge}};
        for (auto& o : ops)
            if ((tok_.kind == Token::Sym || tok_.kind == Token::Name) && tok_.text == o.s) {
                *op = o.op;
                return true;
            }
        return false;
    }
    std::unique_ptr<WhereNode> compare() {
        auto a = sum();
        if (!ok_) return nullptr;
        Op op;
        if (compareOp(&op)) {
            size_t opPos = tok_.pos;
            next();
            auto b = sum();
            if (!ok_) return nullptr;
            if (!sameType(a->type, b->type)) {
                failAt(opPos, "a number is compared with a text");
                return nullptr;
            }
            return binary(op, std::move(a), std::move(b), 1);
        }
        return predicate(std::move(a));
    }
    // What may follow the operand of a comparison other than an operator: [NOT] IN (...),
    // [NOT] BETWEEN ... AND ..., IS [NOT] MISSING; else the operand itself.
    [[gnu::noinline]] std::unique_ptr<WhereNode> predicate(std::unique_ptr<WhereNode> a) {
        bool neg = false;
        if (isWord("NOT")) {
            neg = true;
            next();
            if (!isWord("IN") && !isWord("BETWEEN")) {
                fail("IN or BETWEEN is expected after NOT");
                return nullptr;
            }
        }
        std::unique_ptr<WhereNode> r;
        if (isWord("IN")) {
            next();
            if (!isSym("(")) {
                fail("a parenthesised list is expected after IN");
                return nullptr;
            }
            next();
            r = make(Op::In, 1);
            r->kids.push_back(std::move(a));
            int listType = r->kids[0]->type;
            while (ok_ && !isSym(")")) {
                std::unique_ptr<WhereNode> c;
                if (tok_.kind == Token::Number || tok_.kind == Token::Missing) {
                    c = make(Op::Num, 1);
                    c->num = tok_.num;
                } else if (isSym("-") ) {
                    next();
                    if (tok_.kind != Token::Number) {
                        fail("a number is expected");
                        return nullptr;
                    }
                    c = make(Op::Num, 1);
                    c->num = -tok_.num;
                } else if (tok_.kind == Token::String) {
                    c = make(Op::Str, 2);
                    c->str = tok_.text;
                } else {
                    fail(tok_.kind == Token::End ? "the IN list is not closed" : "a constant is expected in the IN list");
                    return nullptr;
                }
                if (!sameType(c->type, listType)) {
                    fail("the IN list mixes numbers and texts");
                    return nullptr;
                }
                listType = c->type;
                r->kids.push_back(std::move(c));
                next();
                if (isSym(",")) next();
            }
            if (!ok_) return nullptr;
            if (r->kids.size() < 2) {
                fail("the IN list is empty");
                return nullptr;
            }
            next();
        } else if (isWord("BETWEEN")) {
            next();
            auto lo = sum();
            if (!ok_) return nullptr;
            if (!isWord("AND")) {
                fail("AND is expected in BETWEEN");
                return nullptr;
            }
            next();
            auto hi = sum();
            if (!ok_) return nullptr;
            if (!sameType(lo->type, a->type) || !sameType(hi->type, a->type) || !sameType(lo->type, hi->type)) {
                fail("BETWEEN mixes numbers and texts");
                return nullptr;
            }
            r = make(Op::Between, 1);
            r->kids.push_back(std::move(a));
            r->kids.push_back(std::move(lo));
            r->kids.push_back(std::move(hi));
        } else if (!neg && isWord("IS")) {
            next();
            bool isnot = false;
            if (isWord("NOT")) {
                isnot = true;
                next();
            }
            if (!isWord("MISSING") && !isWord("NULL")) {
                fail("MISSING or NULL is expected after IS");
                return nullptr;
            }
            next();
            r = make(Op::IsMiss, 1);
            r->kids.push_back(std::move(a));
            neg = isnot;
        } else {
            return a;
        }
        if (neg) {
            auto n = make(Op::Not, 1);
            n->kids.push_back(std::move(r));
            return n;
        }
        return r;
    }
    // A chain of arithmetic operands of one precedence (+ - or * /): one node, however long.
    template <class Operand>
    std::unique_ptr<WhereNode> arith(const char* s1, Op op1, const char* s2, Op op2, Operand operand) {
        auto a = (this->*operand)();
        if (!ok_ || !(isSym(s1) || isSym(s2))) return a;
        auto n = make(Op::Arith, 1);
        n->ops.push_back(op1);
        n->kids.push_back(std::move(a));
        while (ok_ && (isSym(s1) || isSym(s2))) {
            Op op = isSym(s1) ? op1 : op2;
            next();
            auto b = (this->*operand)();
            if (!ok_) return nullptr;
            if (!numeric(n->kids.back()->type) || !numeric(b->type)) {
                fail("arithmetic needs numbers");
                return nullptr;
            }
            n->ops.push_back(op);
            n->kids.push_back(std::move(b));
        }
        return n;
    }
    std::unique_ptr<WhereNode> sum() { return arith("+", Op::Add, "-", Op::Sub, &Parser::prod); }
    std::unique_ptr<WhereNode> prod() { return arith("*", Op::Mul, "/", Op::Div, &Parser::unary); }
    std::unique_ptr<WhereNode> unary() {
        if (isSym("-") || isSym("+")) {
            bool neg = isSym("-");
            if (!enter()) return nullptr;
            next();
            auto a = unary();
            leave();
            if (!ok_) return nullptr;
            if (!numeric(a->type)) {
                fail("a sign needs a number");
                return nullptr;
            }
            if (!neg) return a;
            auto n = make(Op::Neg, 1);
            n->kids.push_back(std::move(a));
            return n;
        }
        return primary();
    }
    std::unique_ptr<WhereNode> primary() {
        if (tok_.kind == Token::Number || tok_.kind == Token::Missing) {
            auto n = make(Op::Num, 1);
            n->num = tok_.num;
            next();
            return n;
        }
        if (tok_.kind == Token::String) {
            auto n = make(Op::Str, 2);
            n->str = tok_.text;
            next();
            return n;
        }
        if (tok_.kind == Token::Name) {
            return name();
        }
        if (isSym("(")) {
            if (!enter()) return nullptr;
            size_t open = tok_.pos;
            next();
            auto a = orExpr();
            leave();
            if (!ok_) return nullptr;
            if (!isSym(")")) {
                if (tok_.kind == Token::End) failAt(open, "\")\" is missing for this \"(\"");
                else fail("\")\" is expected");
                return nullptr;
            }
            next();
            return a;
        }
        if (tok_.kind == Token::End) fail("the clause ends too early");
        else unexpected();
        return nullptr;
    }
    // A name: a bound column (of either type while only the form is checked).
    [[gnu::noinline]] std::unique_ptr<WhereNode> name() {
        if (!cols_) {
            auto n = make(Op::Col, 0);
            next();
            return n;
        }
        for (size_t i = 0; i < cols_->size(); ++i)
            if (sameName((*cols_)[i].name, tok_.text)) {
                auto n = make(Op::Col, (*cols_)[i].type);
                n->col = (int)i;
                next();
                return n;
            }
        ClosestWord near(tok_.text);
        for (const WhereColumn& c : *cols_) near.consider(c.name);
        failText(tok_.pos, "the variable " + tok_.text + " is not in the data set" +
                               (near.best().empty() ? "" : " (did you mean " + near.best() + "?)"));
        return nullptr;
    }

    std::string_view t_;
    const std::vector<WhereColumn>* cols_;
    Token tok_;
    size_t end_ = 0;
    int depth_ = 0;       // levels of nesting open at the current token
    bool ok_ = true;
    std::string err_;     // the first error
    size_t errPos_ = 0;   // where it is (0-based offset in the clause)
};

struct Value {
    double num = 0;
    std::string_view str;
};

// Order of two numbers with missing values below every number.

// Order of two texts with trailing blanks ignored.
int cmpStr(std::string_view a, std::string_view b) {
    size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = i < a.size() ? (unsigned char)a[i] : ' ';
        unsigned char y = i < b.size() ? (unsigned char)b[i] : ' ';
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

const double kMiss = zavmiss::value('.');

// The value of a clause node for a record.
Value eval(const WhereNode* n, const std::vector<WhereColumn>& cols, const uint8_t* rec) {
    Value v;
    auto num = [&](size_t k) { return eval(n->kids[k].get(), cols, rec).num; };
    auto truth = [&](size_t k) {
        double x = num(k);
        return !std::isnan(x) && x != 0;
    };
    auto cmp = [&](const WhereNode* a, const WhereNode* b) {
        Value x = eval(a, cols, rec), y = eval(b, cols, rec);
        return a->type == 2 ? cmpStr(x.str, y.str) : zavmiss::compare(x.num, y.num);
    };
    switch (n->op) {
    case Op::Num: v.num = n->num; break;
    case Op::Str: v.str = n->str; break;
    case Op::Col: {
        const WhereColumn& c = cols[(size_t)n->col];
        if (c.type == 1) std::memcpy(&v.num, rec + c.offset, 8);
        else v.str = std::string_view((const char*)rec + c.offset, (size_t)c.length);
        break;
    }
    case Op::Neg: {
        double x = num(0);
        v.num = std::isnan(x) ? x : -x;
        break;
    }
    case Op::Arith: {
        // Left to right; a missing operand (or a division by zero) makes the rest missing.
        double a = num(0);
        for (size_t k = 1; k < n->kids.size(); ++k) {
            if (std::isnan(a)) break;
            double b = num(k);
            Op op = n->ops[k];
            if (std::isnan(b)) a = kMiss;
            else if (op == Op::Add) a = a + b;
            else if (op == Op::Sub) a = a - b;
            else if (op == Op::Mul) a = a * b;
            else a = b == 0 ? kMiss : a / b;
        }
        v.num = std::isnan(a) ? kMiss : a;
        break;
    }
    case Op::Add: case Op::Sub: case Op::Mul: case Op::Div: break;   // only as operators of Arith
    case Op::Eq: v.num = cmp(n->kids[0].get(), n->kids[1].get()) == 0; break;
    case Op::Ne: v.num = cmp(n->kids[0].get(), n->kids[1].get()) != 0; break;
    case Op::Lt: v.num = cmp(n->kids[0].get(), n->kids[1].get()) < 0; break;
    case Op::Le: v.num = cmp(n->kids[0].get(), n->kids[1].get()) <= 0; break;
    case Op::Gt: v.num = cmp(n->kids[0].get(), n->kids[1].get()) > 0; break;
    case Op::Ge: v.num = cmp(n->kids[0].get(), n->kids[1].get()) >= 0; break;
    case Op::And: {
        bool all = true;
        for (size_t k = 0; k < n->kids.size() && all; ++k) all = truth(k);
        v.num = all;
        break;
    }
    case Op::Or: {
        bool any = false;
        for (size_t k = 0; k < n->kids.size() && !any; ++k) any = truth(k);
        v.num = any;
        break;
    }
    case Op::Not: v.num = !truth(0); break;
    case Op::In: {
        bool hit = false;
        for (size_t k = 1; k < n->kids.size() && !hit; ++k)
            hit = cmp(n->kids[0].get(), n->kids[k].get()) == 0;
        v.num = hit;
        break;
    }
    case Op::Between:
        v.num = cmp(n->kids[0].get(), n->kids[1].get()) >= 0 && cmp(n->kids[0].get(), n->kids[2].get()) <= 0;
        break;
    case Op::IsMiss: {
        Value x = eval(n->kids[0].get(), cols, rec);
        if (n->kids[0]->type == 2) v.num = trimBlanks(x.str).empty();
        else v.num = std::isnan(x.num);
        break;
    }
    }
    return v;
}

// A text as an SQL literal, quotes doubled.
std::string quoteSqlText(std::string_view s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'') r.push_back('\'');
        r.push_back(c);
    }
    return r + "'";
}

// A name for SQL, quoted (the server then finds a column whose name has capitals as well).
std::string sqlName(std::string_view s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '"') r.push_back('"');
        r.push_back(c);
    }
    return r + "\"";
}

// A number in the shortest text that reads back to it.
std::string sqlNum(double v) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// True for a missing-value constant.
bool isMissingConst(const WhereNode* n) { return n->op == Op::Num && std::isnan(n->num); }

// ---- the clause as SQL ------------------------------------------------------------------------
// The SQL has the host's meaning whatever the database does with NULL: a condition's text is
// never NULL (each comparison says itself what a missing value does), and a number's text is
// NULL exactly where the host has the ordinary missing value, which is what a NULL of the
// table reads as. Missing values order below every number (._ < . < .A ... < .Z); a missing
// constant is known when the text is made, so its comparisons are written out. Texts compare
// with trailing blanks ignored, byte by byte, a NULL as a blank text; a division by zero is
// missing.

std::string sqlCond(const WhereNode* n, const std::vector<WhereColumn>& cols);
std::string sqlValue(const WhereNode* n, const std::vector<WhereColumn>& cols);

const char kTrue[] = "(1 = 1)";
const char kFalse[] = "(1 = 0)";

// A number that is a missing constant (or its negation): its value.
bool staticMissing(const WhereNode* n, double* v) {
    while (n->op == Op::Neg) n = n->kids[0].get();
    if (!isMissingConst(n)) return false;
    *v = n->num;
    return true;
}

// A number that is a constant and not missing.
bool plainConstant(const WhereNode* n) { return n->op == Op::Num && !std::isnan(n->num); }

bool isCondition(const WhereNode* n);

// Does a value hold a condition (a comparison used as a number)?
bool hasCondition(const WhereNode* n) {
    if (isCondition(n)) return true;
    for (const auto& k : n->kids)
        if (hasCondition(k.get())) return true;
    return false;
}

bool isCondition(const WhereNode* n) {
    switch (n->op) {
    case Op::Eq: case Op::Ne: case Op::Lt: case Op::Le: case Op::Gt: case Op::Ge:
    case Op::And: case Op::Or: case Op::Not: case Op::In: case Op::IsMiss: case Op::Between:
        return true;
    default:
        return false;
    }
}

// Does the order c (-1, 0, 1) of two values satisfy a comparison?
bool holds(Op op, int c) {
    switch (op) {
    case Op::Eq: return c == 0;
    case Op::Ne: return c != 0;
    case Op::Lt: return c < 0;
    case Op::Le: return c <= 0;
    case Op::Gt: return c > 0;
    case Op::Ge: return c >= 0;
    default: return false;
    }
}

// The same comparison with its operands swapped.
Op swapped(Op op) {
    switch (op) {
    case Op::Lt: return Op::Gt;
    case Op::Le: return Op::Ge;
    case Op::Gt: return Op::Lt;
    case Op::Ge: return Op::Le;
    default: return op;
    }
}

const char* opText(Op op) {
    switch (op) {
    case Op::Eq: return " = ";
    case Op::Ne: return " <> ";
    case Op::Lt: return " < ";
    case Op::Le: return " <= ";
    case Op::Gt: return " > ";
    default: return " >= ";
    }
}

// A condition on a number a whose truth is whenMissing for a NULL and whenNumber otherwise.
std::string byPresence(const std::string& a, bool whenMissing, bool whenNumber) {
    if (whenMissing == whenNumber) return whenMissing ? kTrue : kFalse;
    return "(" + a + (whenMissing ? " IS NULL)" : " IS NOT NULL)");
}

// A text as compared: a NULL as a blank text, trailing blanks dropped, ordered by bytes.
std::string textOperand(const WhereNode* n, const std::vector<WhereColumn>& cols) {
    if (n->op == Op::Str) {
        std::string_view t = n->str;
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        return quoteSqlText(t);
    }
    return "COALESCE(RTRIM(" + sqlValue(n, cols) + "), '')";
}

// A comparison of two operands with the host's order.
std::string compareSql(Op op, const WhereNode* a, const WhereNode* b, const std::vector<WhereColumn>& cols) {
    if (a->type == 2 || b->type == 2)
        return "(" + textOperand(a, cols) + " COLLATE \"C\"" + opText(op) + textOperand(b, cols) + ")";
    double ma = 0, mb = 0;
    const bool sa = staticMissing(a, &ma), sb = staticMissing(b, &mb);
    if (sa && sb) return holds(op, zavmiss::compare(ma, mb)) ? kTrue : kFalse;
    if (sa) return compareSql(swapped(op), b, a, cols);
    const std::string x = sqlValue(a, cols);
    // A NULL of x is the ordinary missing value; a number is above every missing value.
    if (sb) return byPresence(x, holds(op, zavmiss::compare(kMiss, mb)), holds(op, 1));
    const std::string y = sqlValue(b, cols);
    if ((plainConstant(b) && !hasCondition(a)) || (plainConstant(a) && !hasCondition(b))) {
        // One side is never missing: the other's NULL orders below it.
        const std::string bare = "(" + x + opText(op) + y + ")";
        const bool nullSide = plainConstant(b) ? holds(op, -1) : holds(op, 1);
        const std::string& other = plainConstant(b) ? x : y;
        return nullSide ? "(" + bare + " OR (" + other + " IS NULL))" : "(" + bare + " AND (" + other + " IS NOT NULL))";
    }
    // Each operand written once (a text holding comparisons is never doubled, however deep they
    // nest): arrays compare a NULL element above every number and equal to a NULL, so with the
    // numbers negated a NULL orders below every number, as the missing value does.
    return "(ARRAY[-CAST(" + x + " AS FLOAT)]" + opText(swapped(op)) + "ARRAY[-CAST(" + y + " AS FLOAT)])";
}

// The SQL text of a chain, each operator grouping what stands left of it: ((a + b) - c).
std::string chainSql(const std::vector<std::string>& parts, const std::vector<const char*>& ops) {
    std::string s(parts.size() - 1, '(');
    s += parts[0];
    for (size_t i = 1; i < parts.size(); ++i) {
        s += ops[i - 1];
        s += parts[i];
        s += ')';
    }
    return s;
}

// The SQL text of a value (a number that is NULL where the host's is missing, or a text).
std::string sqlValue(const WhereNode* n, const std::vector<WhereColumn>& cols) {
    if (isCondition(n)) return "(CASE WHEN " + sqlCond(n, cols) + " THEN 1 ELSE 0 END)";
    switch (n->op) {
    case Op::Num: return std::isnan(n->num) ? "NULL" : sqlNum(n->num);
    case Op::Str: return quoteSqlText(n->str);
    case Op::Col: return sqlName(cols[(size_t)n->col].name);
    case Op::Neg: return "(-" + sqlValue(n->kids[0].get(), cols) + ")";
    case Op::Arith: {
        // In floating point, as the host computes; a division by zero is missing.
        std::vector<std::string> parts;
        std::vector<const char*> ops;
        for (size_t i = 0; i < n->kids.size(); ++i) {
            std::string v = sqlValue(n->kids[i].get(), cols);
            if (i == 0) {
                parts.push_back("CAST(" + v + " AS FLOAT)");
                continue;
            }
            const Op op = n->ops[i];
            ops.push_back(op == Op::Add ? " + " : op == Op::Sub ? " - " : op == Op::Mul ? " * " : " / ");
            parts.push_back(op == Op::Div ? "NULLIF(" + v + ", 0)" : v);
        }
        return chainSql(parts, ops);
    }
    default: return "NULL";
    }
}

// The SQL text of a condition: TRUE or FALSE, never NULL.
std::string sqlCond(const WhereNode* n, const std::vector<WhereColumn>& cols) {
    auto kid = [&](size_t i) { return n->kids[i].get(); };
    switch (n->op) {
    case Op::Eq: case Op::Ne: case Op::Lt: case Op::Le: case Op::Gt: case Op::Ge:
        return compareSql(n->op, kid(0), kid(1), cols);
    case Op::And:
    case Op::Or: {
        std::vector<std::string> parts;
        for (size_t i = 0; i < n->kids.size(); ++i) parts.push_back(sqlCond(kid(i), cols));
        return chainSql(parts, std::vector<const char*>(n->kids.size() - 1, n->op == Op::And ? " AND " : " OR "));
    }
    case Op::Not: return "(NOT " + sqlCond(kid(0), cols) + ")";
    case Op::In: {
        if (kid(0)->type == 2) {
            std::string s = "(" + textOperand(kid(0), cols) + " COLLATE \"C\" IN (";
            for (size_t i = 1; i < n->kids.size(); ++i) s += (i > 1 ? ", " : "") + textOperand(kid(i), cols);
            return s + "))";
        }
        std::string s;
        for (size_t i = 1; i < n->kids.size(); ++i) s += (i > 1 ? " OR " : "") + compareSql(Op::Eq, kid(0), kid(i), cols);
        return "(" + s + ")";
    }
    case Op::Between:
        return "(" + compareSql(Op::Ge, kid(0), kid(1), cols) + " AND " + compareSql(Op::Le, kid(0), kid(2), cols) + ")";
    case Op::IsMiss: {
        if (kid(0)->type == 2) return "(COALESCE(BTRIM(" + sqlValue(kid(0), cols) + ", E' \\t\\r\\n'), '') = '')";
        double m = 0;
        if (staticMissing(kid(0), &m)) return kTrue;
        if (plainConstant(kid(0))) return kFalse;
        return "(" + sqlValue(kid(0), cols) + " IS NULL)";
    }
    default: {
        // A number as a condition: true when it is neither missing nor 0.
        double m = 0;
        if (staticMissing(n, &m)) return kFalse;
        return "COALESCE(" + sqlValue(n, cols) + " <> 0, 1 = 0)";
    }
    }
}

}  // namespace

WhereClause::WhereClause() = default;
WhereClause::~WhereClause() = default;

// Parse a clause and bind it to the columns.
bool WhereClause::compile(std::string_view text, const std::vector<WhereColumn>& cols, std::string* error) {
    cols_ = cols;
    text_ = std::string(trimBlanks(text));
    if (text_.empty()) {
        *error = "The WHERE clause is empty.";
        return false;
    }
    Parser p(text_, &cols_);
    root_ = p.parse();
    if (!root_) *error = kErrorHead + std::to_string(p.errorOffset() + 1) + ": " + p.message() + ".";
    return root_ != nullptr;
}

// The place and text of an error of compile.
bool WhereClause::errorPlace(std::string_view message, size_t* offset, std::string* rest) {
    if (message.substr(0, sizeof kErrorHead - 1) != kErrorHead) return false;
    message.remove_prefix(sizeof kErrorHead - 1);
    size_t column = 0;
    auto r = std::from_chars(message.data(), message.data() + message.size(), column);
    if (r.ec != std::errc() || column < 1 || r.ptr + 2 > message.data() + message.size() || r.ptr[0] != ':') return false;
    *offset = column - 1;
    *rest = std::string(r.ptr + 2, message.data() + message.size());
    return true;
}

// Check the form of a clause without binding its names.
bool WhereClause::check(std::string_view text, std::string* message, size_t* offset) {
    std::string_view t = trimBlanks(text);
    size_t lead = t.empty() ? 0 : (size_t)(t.data() - text.data());
    if (t.empty()) {
        *message = "the clause is empty";
        *offset = 0;
        return false;
    }
    Parser p(t, nullptr);
    if (p.parse()) return true;
    *message = p.message();
    *offset = lead + p.errorOffset();
    return false;
}

// True when the record satisfies the clause.
bool WhereClause::matches(const uint8_t* record) const {
    if (!root_) return true;
    double x = eval(root_.get(), cols_, record).num;
    return !std::isnan(x) && x != 0;
}

// The clause as parenthesised SQL text.
std::string WhereClause::sqlText() const {
    if (!root_) return "";
    std::string s = sqlCond(root_.get(), cols_);
    if (s.empty() || s.front() != '(') s = "(" + s + ")";
    return s;
}

}  // namespace zavh::data
