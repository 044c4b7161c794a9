// WHERE= clauses: tokenizer, parser, evaluation and SQL text.
#include "host/data/where.h"

#include "host/core/strings.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "host/core/format.h"
#include "host/data/dsutil.h"
#include "zav/missing.h"

namespace zavh::data {

enum class Op { Num, Str, Col, Neg, Add, Sub, Mul, Div, Eq, Ne, Lt, Le, Gt, Ge, And, Or, Not, In, IsMiss, Between };

struct WhereNode {
    Op op;
    double num = 0;                 // Num
    std::string str;                // Str
    int col = -1;                   // Col: index into the bound columns
    int type = 1;                   // result type: 1 number, 2 text
    std::vector<std::unique_ptr<WhereNode>> kids;
};

namespace {

struct Token {
    enum Kind { End, Name, Number, String, Missing, Sym } kind = End;
    std::string text;   // name (upper case), symbol, or string value
    double num = 0;
    size_t pos = 0;     // 0-based position in the clause
};

class Parser {
public:
    Parser(std::string_view t, const std::vector<WhereColumn>& cols) : t_(t), cols_(cols) { next(); }

    std::unique_ptr<WhereNode> parse(std::string* error) {
        auto n = orExpr();
        if (ok_ && tok_.kind != Token::End) fail("unexpected \"" + tokText() + "\"");
        if (ok_ && n && n->type != 1) fail("the clause is a text, not a condition");
        if (!ok_) {
            *error = err_;
            return nullptr;
        }
        return n;
    }

private:
    std::string tokText() const {
        if (tok_.kind == Token::String) return "'" + tok_.text + "'";
        if (tok_.kind == Token::Number) return std::string(t_.substr(tok_.pos, end_ - tok_.pos));
        return tok_.text;
    }
    void fail(const std::string& m) { failAt(tok_.pos, m); }
    void failAt(size_t pos, const std::string& m) {
        if (!ok_) return;
        ok_ = false;
        err_ = "WHERE clause, column " + std::to_string(pos + 1) + ": " + m + ".";
    }
    bool isSym(const char* s) const { return tok_.kind == Token::Sym && tok_.text == s; }
    bool isWord(const char* s) const { return tok_.kind == Token::Name && tok_.text == s; }

    void next() {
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
                end_ = i + 1;
                fail(std::string("the character \"") + c + "\" is not valid here");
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

    std::unique_ptr<WhereNode> orExpr() {
        auto a = andExpr();
        while (ok_ && (isWord("OR") || isSym("|"))) {
            next();
            auto b = andExpr();
            if (!ok_) return nullptr;
            a = binary(Op::Or, std::move(a), std::move(b), 1);
        }
        return a;
    }
    std::unique_ptr<WhereNode> andExpr() {
        auto a = notExpr();
        while (ok_ && (isWord("AND") || isSym("&"))) {
            next();
            auto b = notExpr();
            if (!ok_) return nullptr;
            a = binary(Op::And, std::move(a), std::move(b), 1);
        }
        return a;
    }
    std::unique_ptr<WhereNode> notExpr() {
        if (isWord("NOT") || isSym("^") || isSym("~")) {
            next();
            auto a = notExpr();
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
            if (a->type != b->type) {
                failAt(opPos, "a number is compared with a text");
                return nullptr;
            }
            return binary(op, std::move(a), std::move(b), 1);
        }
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
                    fail("a constant is expected in the IN list");
                    return nullptr;
                }
                if (c->type != r->kids[0]->type) {
                    fail("the IN list mixes numbers and texts");
                    return nullptr;
                }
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
            if (lo->type != a->type || hi->type != a->type) {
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
    std::unique_ptr<WhereNode> sum() {
        auto a = prod();
        while (ok_ && (isSym("+") || isSym("-"))) {
            Op op = isSym("+") ? Op::Add : Op::Sub;
            next();
            auto b = prod();
            if (!ok_) return nullptr;
            if (a->type != 1 || b->type != 1) {
                fail("arithmetic needs numbers");
                return nullptr;
            }
            a = binary(op, std::move(a), std::move(b), 1);
        }
        return a;
    }
    std::unique_ptr<WhereNode> prod() {
        auto a = unary();
        while (ok_ && (isSym("*") || isSym("/"))) {
            Op op = isSym("*") ? Op::Mul : Op::Div;
            next();
            auto b = unary();
            if (!ok_) return nullptr;
            if (a->type != 1 || b->type != 1) {
                fail("arithmetic needs numbers");
                return nullptr;
            }
            a = binary(op, std::move(a), std::move(b), 1);
        }
        return a;
    }
    std::unique_ptr<WhereNode> unary() {
        if (isSym("-") || isSym("+")) {
            bool neg = isSym("-");
            next();
            auto a = unary();
            if (!ok_) return nullptr;
            if (a->type != 1) {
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
            for (size_t i = 0; i < cols_.size(); ++i)
                if (sameName(cols_[i].name, tok_.text)) {
                    auto n = make(Op::Col, cols_[i].type);
                    n->col = (int)i;
                    next();
                    return n;
                }
            fail("the variable " + tok_.text + " is not in the data set");
            return nullptr;
        }
        if (isSym("(")) {
            next();
            auto a = orExpr();
            if (!ok_) return nullptr;
            if (!isSym(")")) {
                fail("\")\" is expected");
                return nullptr;
            }
            next();
            return a;
        }
        if (tok_.kind == Token::End) fail("the clause ends too early");
        else fail("unexpected \"" + tokText() + "\"");
        return nullptr;
    }

    std::string_view t_;
    const std::vector<WhereColumn>& cols_;
    Token tok_;
    size_t end_ = 0;
    bool ok_ = true;
    std::string err_;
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
    case Op::Add: case Op::Sub: case Op::Mul: case Op::Div: {
        double a = num(0), b = num(1);
        if (std::isnan(a) || std::isnan(b)) v.num = kMiss;
        else if (n->op == Op::Add) v.num = a + b;
        else if (n->op == Op::Sub) v.num = a - b;
        else if (n->op == Op::Mul) v.num = a * b;
        else v.num = b == 0 ? kMiss : a / b;
        break;
    }
    case Op::Eq: v.num = cmp(n->kids[0].get(), n->kids[1].get()) == 0; break;
    case Op::Ne: v.num = cmp(n->kids[0].get(), n->kids[1].get()) != 0; break;
    case Op::Lt: v.num = cmp(n->kids[0].get(), n->kids[1].get()) < 0; break;
    case Op::Le: v.num = cmp(n->kids[0].get(), n->kids[1].get()) <= 0; break;
    case Op::Gt: v.num = cmp(n->kids[0].get(), n->kids[1].get()) > 0; break;
    case Op::Ge: v.num = cmp(n->kids[0].get(), n->kids[1].get()) >= 0; break;
    case Op::And: v.num = truth(0) && truth(1); break;
    case Op::Or: v.num = truth(0) || truth(1); break;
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

// A name for SQL: as it is when plain, else quoted.
std::string sqlName(std::string_view s) {
    if (isPlainName(s)) return std::string(s);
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

// The SQL text of a clause node.
std::string sql(const WhereNode* n, const std::vector<WhereColumn>& cols) {
    auto k = [&](size_t i) { return sql(n->kids[i].get(), cols); };
    auto rel = [&](const char* op) -> std::string {
        const WhereNode* a = n->kids[0].get();
        const WhereNode* b = n->kids[1].get();
        if ((n->op == Op::Eq || n->op == Op::Ne) && (isMissingConst(a) || isMissingConst(b))) {
            const WhereNode* other = isMissingConst(a) ? b : a;
            return "(" + sql(other, cols) + (n->op == Op::Eq ? " IS NULL)" : " IS NOT NULL)");
        }
        return "(" + k(0) + " " + op + " " + k(1) + ")";
    };
    switch (n->op) {
    case Op::Num: return std::isnan(n->num) ? "NULL" : sqlNum(n->num);
    case Op::Str: return quoteSqlText(n->str);
    case Op::Col: return sqlName(cols[(size_t)n->col].name);
    case Op::Neg: return "(-" + k(0) + ")";
    case Op::Add: return "(" + k(0) + " + " + k(1) + ")";
    case Op::Sub: return "(" + k(0) + " - " + k(1) + ")";
    case Op::Mul: return "(" + k(0) + " * " + k(1) + ")";
    case Op::Div: return "(" + k(0) + " / " + k(1) + ")";
    case Op::Eq: return rel("=");
    case Op::Ne: return rel("<>");
    case Op::Lt: return rel("<");
    case Op::Le: return rel("<=");
    case Op::Gt: return rel(">");
    case Op::Ge: return rel(">=");
    case Op::And: return "(" + k(0) + " AND " + k(1) + ")";
    case Op::Or: return "(" + k(0) + " OR " + k(1) + ")";
    case Op::Not: return "(NOT " + k(0) + ")";
    case Op::In: {
        std::string s = "(" + k(0) + " IN (";
        for (size_t i = 1; i < n->kids.size(); ++i) s += (i > 1 ? ", " : "") + k(i);
        return s + "))";
    }
    case Op::Between: return "(" + k(0) + " BETWEEN " + k(1) + " AND " + k(2) + ")";
    case Op::IsMiss: return "(" + k(0) + " IS NULL)";
    }
    return "";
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
    Parser p(text_, cols_);
    root_ = p.parse(error);
    return root_ != nullptr;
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
    std::string s = sql(root_.get(), cols_);
    if (s.empty() || s.front() != '(') s = "(" + s + ")";
    return s;
}

}  // namespace zavh::data
