// The DATA-step parser (grammar in parser.h).
#include "host/datastep/parser.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "host/core/closest.h"
#include "host/core/macros.h"
#include "host/core/program.h"
#include "host/core/step.h"
#include "host/core/strings.h"
#include "host/data/catalog_store.h"
#include "host/data/codefiles.h"
#include "host/data/where.h"
#include "host/datastep/lexer.h"
#include "zav/host.h"

namespace zavh::datastep {

namespace {

// Statements of other languages' DATA steps that this host does not run: named in the error.
const char* const kUnsupported[] = {"PUT",   "INPUT", "INFILE", "FILE",   "MERGE", "UPDATE", "MODIFY", "BY",
                                    "WHERE", "LINK",  "ATTRIB", "RENAME", "CALL",  "LEAVE",  "CONTINUE",
                                    "INFORMAT", "CARDS", "DATALINES", "ERROR", "LIST", "MISSING", "WINDOW"};

// The statements the DATA step runs, by their keyword: the names a misspelt keyword is matched with.
const std::vector<std::string> kStatementWords = {"IF",  "DO",  "SELECT", "ARRAY",  "LENGTH", "LABEL",
                                                  "FORMAT", "DROP", "KEEP", "RETAIN", "SET", "GOTO",
                                                  "RETURN", "DELETE", "OUTPUT", "STOP", "ABORT"};

// A recursive-descent parser that holds one token, cur_. A parse method is entered with cur_ on
// the first token of its construct and leaves with cur_ on the first token after it, so a method
// that consumes too much or too little upsets its caller. There is no recovery: the first error
// leaves as a StepError, and parseStep() drops the parser with it.
class Parser {
public:
    // The store takes the paths and resolved texts of included files. The lexers made for them are
    // handed a pointer to the path and read the text held there, so the store has to live as long
    // as these are used.
    Parser(SourceStore* store) : store_(store) {}

    // lx_ points at a lexer on this call's stack, so the parsing methods can run only while step()
    // does. line and column tell the lexer where text begins in its source, which lets errors name
    // places there and not in the extract.
    StepAst step(std::string_view text, int line, int column) {
        Lexer lx(text, nullptr, line, column);
        lx_ = &lx;
        advance();
        StepAst st;
        st.at = cur_.at;
        if (!isWord("DATA")) fail("A DATA step starts with the DATA statement.");
        advance();
        dataStatement(&st);
        while (true) {
            skipComments();
            if (cur_.kind == Tok::End) break;
            st.body.push_back(statement());
        }
        return st;
    }

private:
    // ---- tokens -----------------------------------------------------------------------------
    void advance() { cur_ = lx_->next(); }
    // The text has to match as a whole token: isP("*") is false on "**".
    bool isP(const char* p) const { return cur_.kind == Tok::Punct && cur_.text == p; }
    // Only plain names match, so a name literal such as 'end'n is not taken for a keyword.
    bool isWord(const char* w) const { return cur_.kind == Tok::Name && sameNoCase(cur_.text, w); }
    // The token after the current one, without taking it.
    Token peek() {
        // Reads one token and sets the lexer back to its start. cur_ stays as it was, and the next
        // advance() reads the same token again.
        Token n = lx_->next();
        lx_->rewind(n);
        return n;
    }
    bool peekIs(const char* p) {
        Token n = peek();
        return n.kind == Tok::Punct && n.text == p;
    }
    // Reports the place of cur_, so it has to be called before advance() passes the offending
    // token. Errors about something already consumed, such as an opening parenthesis with no
    // partner, go through failAt() with a place saved earlier.
    [[noreturn]] void fail(const std::string& msg) const { throw StepError{cur_.at, msg}; }
    [[noreturn]] void failAt(const Place& at, const std::string& msg) const { throw StepError{at, msg}; }
    // How an error names the current token.
    std::string found() const {
        // A quoted text is not repeated in the message; a name literal and a macro get back the
        // quotes with n, or the percent sign, that cur_.text does not hold.
        switch (cur_.kind) {
        case Tok::End: return "the end of the step";
        case Tok::String: return "a quoted text";
        case Tok::NameLit: return "'" + cur_.text + "'n";
        case Tok::Macro: return "%" + cur_.text;
        default: return "\"" + cur_.text + "\"";
        }
    }
    void expectP(const char* p, const std::string& what) {
        // what is the first half of a sentence that is completed here: "'=' is expected after
        // KEEP" becomes "'=' is expected after KEEP (found "x")."
        if (!isP(p)) fail(what + " (found " + found() + ").");
        advance();
    }
    void endOfStatement(const char* stmt) {
        if (!isP(";")) fail(std::string("The ") + stmt + " statement ends here with ';' (found " + found() + ").");
        advance();
    }
    // Comment statements where a statement starts.
    void skipComments() {
        // Call this only where a statement may start; inside an expression the star is a
        // multiplication. Both spellings are tested because two stars in a row arrive as one
        // token. The lexer already stands behind the star, so it is rewound to it before it skips
        // the comment. The loop takes comments that follow one another.
        while (isP("*") || isP("**")) {
            lx_->rewind(cur_);
            lx_->skipCommentStatement();
            advance();
        }
    }
    bool isName() const { return cur_.kind == Tok::Name || cur_.kind == Tok::NameLit; }
    // A variable name (a name or a name literal); its text.
    std::string varName(const char* what) {
        // The name is returned in the case it was written in; code that compares names has to
        // ignore case itself.
        if (!isName()) fail(std::string(what) + " (found " + found() + ").");
        std::string n = cur_.text;
        advance();
        return n;
    }

    // ---- depth limits -------------------------------------------------------------------------
    struct Depth {
        // Bounds the recursion of the parser, so that deeply nested input ends in a message and
        // not in an exhausted stack. With a limit of 3, the third level still passes and the
        // fourth throws.
        Depth(int* d, int limit, const Place& at, const char* what) : d_(d) {
            if (++*d_ > limit)
                throw StepError{at, std::string("The ") + what + " nests more than " + std::to_string(limit) +
                                        " levels deep; this host's DATA step reads at most that many."};
        }
        // Gives the level back on each way out of the guarded method, early returns included, so
        // constructs that stand side by side do not add up.
        ~Depth() { --*d_; }
        int* d_;
    };

    // ---- the DATA statement -------------------------------------------------------------------
    void dataStatement(StepAst* st) {
        // At the end of the text the loop does not spin: dataSetName() fails on any token that is
        // not a name. DATA with no name at all leaves outputs empty and noOutput false.
        while (!isP(";")) {
            OutputSpec o;
            o.at = cur_.at;
            o.name = dataSetName("A data-set name");
            if (sameNoCase(o.name, "_NULL_")) {
                st->noOutput = true;
            }
            if (isP("(")) dataSetOptions(&o.keep, &o.drop, &o.rename, nullptr, nullptr, nullptr, &o.label, &o.type);
            st->outputs.push_back(std::move(o));
        }
        // _NULL_ is put into outputs like any other name, which is why the limit is 1 and not 0.
        // Both "DATA _NULL_ a;" and "DATA a _NULL_;" give two entries and fail at the second.
        if (st->noOutput && st->outputs.size() > 1)
            failAt(st->outputs[1].at, "DATA _NULL_ writes no data set; it cannot stand with other names.");
        advance();
    }

    std::string dataSetName(const char* what) {
        if (cur_.kind != Tok::Name) fail(std::string(what) + " is expected here (found " + found() + ").");
        // As an ordinary token cur_ need not hold the whole of a dotted name lib.member. The lexer
        // is therefore set back to the start of the name and reads it again as one data-set name;
        // advance() then loads what follows.
        lx_->rewind(cur_);
        std::string n;
        lx_->tryDataSetName(&n);
        advance();
        return n;
    }

    // (option=value ...) after a data-set name; the pointers that are null are options the
    // place does not take.
    void dataSetOptions(std::vector<ListItem>* keep, std::vector<ListItem>* drop,
                        std::vector<std::pair<std::string, std::string>>* rename, long long* firstobs,
                        long long* obs, std::string* where, std::string* label, std::string* type = nullptr) {
        // Kept for the case that the closing parenthesis is missing: the error then points at the
        // opening one and not at the end of the step.
        Place open = cur_.at;
        advance();
        while (!isP(")")) {
            if (cur_.kind == Tok::End) failAt(open, "')' is missing after the data-set options.");
            if (cur_.kind != Tok::Name) fail("A data-set option is expected here (found " + found() + ").");
            std::string opt = upperCase(cur_.text);
            Place at = cur_.at;
            advance();
            expectP("=", "'=' is expected after " + opt);
            if ((opt == "KEEP" && keep) || (opt == "DROP" && drop)) {
                std::vector<ListItem>* l = opt == "KEEP" ? keep : drop;
                // The list is appended to, so an option given twice adds up, and the size before
                // tells whether this one brought any name. The names end at one followed by '=':
                // in (keep=a b drop=c) the word drop starts the next option and is not a third
                // variable.
                size_t before = l->size();
                while (isName() && !peekIs("=")) l->push_back(listItem());
                if (l->size() == before) failAt(at, opt + "= needs variable names.");
            } else if (opt == "RENAME" && rename) {
                // Without parentheses exactly one pair is taken, as in (rename=a=b keep=c), since
                // further names would be the next option. In parentheses pairs are read until
                // something other than a name stands there.
                bool paren = isP("(");
                if (paren) advance();
                size_t before = rename->size();
                while (isName()) {
                    std::string from = varName("A variable name is expected here");
                    expectP("=", "'=' is expected after " + from + " in RENAME=");
                    rename->push_back({from, varName("The new name is expected here")});
                    if (!paren) break;
                }
                if (rename->size() == before) failAt(at, "RENAME= needs old=new pairs.");
                if (paren) expectP(")", "')' is expected after the RENAME= pairs");
            } else if ((opt == "FIRSTOBS" && firstobs) || (opt == "OBS" && obs)) {
                // MAX is stored as -1, which no written count can give, because a minus sign is a
                // token of its own and the check below accepts only a number token.
                if (opt == "OBS" && isWord("MAX")) {
                    *obs = -1;
                    advance();
                    continue;
                }
                // The bound of 9.0e15 lies below 2 to the power 53 (about 9.007e15), so a whole
                // number that passes is held exactly by the double and the cast to long long
                // changes nothing. OBS=0 is accepted, FIRSTOBS=0 is not.
                if (cur_.kind != Tok::Number || cur_.num != std::floor(cur_.num) || cur_.num > 9.0e15 ||
                    (opt == "FIRSTOBS" && cur_.num < 1))
                    fail(opt + "= takes a whole number" + (opt == "FIRSTOBS" ? " of 1 or more" : "") + " (found " +
                         found() + ").");
                (opt == "OBS" ? *obs : *firstobs) = (long long)cur_.num;
                advance();
            } else if (opt == "WHERE" && where) {
                // The expression is not parsed into the step's own tree but cut out of the source
                // as text. b is the offset just behind the opening parenthesis and e that of its
                // partner.
                if (!isP("(")) fail("WHERE= needs its expression in parentheses (found " + found() + ").");
                Place wat = cur_.at;
                size_t b = cur_.end;
                int depth = 0;
                size_t e = b;
                // The first pass sees the opening parenthesis itself and makes depth 1. For
                // where=(x in (1,2)) depth goes 1, 2, 1, 0 and the text cut out is "x in (1,2)".
                // Counting tokens and not characters keeps a parenthesis inside a quoted text out
                // of the count.
                while (true) {
                    if (cur_.kind == Tok::End) failAt(wat, "')' is missing after the WHERE= expression.");
                    if (isP("(")) ++depth;
                    if (isP(")") && --depth == 0) {
                        e = cur_.offset;
                        advance();
                        break;
                    }
                    advance();
                }
                *where = std::string(lx_->text().substr(b, e - b));
                if (trim(*where).empty()) failAt(wat, "WHERE= needs an expression.");
                // The clause's form is checked here, so that a clause that cannot be read is a
                // rejected statement, as in every other step; its names are looked up at the open.
                std::string msg;
                size_t off = 0;
                if (!data::WhereClause::check(*where, &msg, &off)) {
                    // Turns the offset within the clause into a place in the source. The clause
                    // starts one column after its parenthesis: with that at column 20 and an
                    // offset of 3 on the same line, the error is put at column 24. Each line end
                    // passed moves to column 1 of the next line.
                    Place p{wat.file, wat.line, wat.column + 1};
                    for (size_t k = 0; k < off && k < where->size(); ++k) {
                        if ((*where)[k] == '\n') {
                            ++p.line;
                            p.column = 1;
                        } else {
                            ++p.column;
                        }
                    }
                    failAt(p, "WHERE clause: " + msg);
                }
            } else if (opt == "LABEL" && label) {
                if (cur_.kind != Tok::String) fail("LABEL= needs a quoted text (found " + found() + ").");
                *label = cur_.text;
                advance();
            } else if (opt == "TYPE" && type) {
                // A data set's type (PROFIT, LOSS, ...): a name of at most 8 characters, kept in upper case.
                if (cur_.kind != Tok::Name || cur_.text.size() > 8)
                    fail("TYPE= needs a name of at most 8 characters (found " + found() + ").");
                *type = upperCase(cur_.text);
                advance();
            } else {
                // A label pointer marks the call as coming from a DATA statement, its absence as
                // coming from SET. An option the other statement takes, such as OBS= on an output,
                // also ends here because its pointer is null, and the message lists what this
                // place accepts.
                const std::vector<std::string> known =
                    label ? std::vector<std::string>{"KEEP=", "DROP=", "RENAME=", "LABEL=", "TYPE="}
                          : std::vector<std::string>{"KEEP=", "DROP=", "RENAME=", "FIRSTOBS=", "OBS=", "WHERE="};
                failAt(at, opt + "= is not a data-set option " +
                               std::string(label ? "of a DATA statement's data set (KEEP=, DROP=, RENAME=, LABEL=, TYPE=)"
                                                 : "of SET (KEEP=, DROP=, RENAME=, FIRSTOBS=, OBS=, WHERE=)") +
                               closestOrPeriod(opt, known));
            }
        }
        // Takes the closing parenthesis, so the caller goes on with the token after the options.
        advance();
    }

    // An item of a variable list: name, name literal, a1-a5, or prefix:.
    ListItem listItem() {
        // The caller has made sure that cur_ is a name. A range or prefix is stored as written,
        // without a check that a1-a5 has numbers at its ends; expandRange() does that for the
        // statements that need the names one by one.
        ListItem it;
        it.at = cur_.at;
        // After a name literal a '-' or ':' is left for the caller, so it cannot begin a range or
        // a prefix.
        bool lit = cur_.kind == Tok::NameLit;
        it.first = cur_.text;
        advance();
        if (!lit && isP("-")) {
            advance();
            if (cur_.kind != Tok::Name) fail("The numbered range " + it.first + "- needs its last name (found " + found() + ").");
            it.kind = ListItem::Range;
            it.last = cur_.text;
            advance();
        } else if (!lit && isP(":")) {
            it.kind = ListItem::Prefix;
            advance();
        }
        return it;
    }

    // ---- statements ---------------------------------------------------------------------------
    StmtPtr make(SK k, const Place& at) {
        // The place is passed in because callers have often moved past the first token of the
        // statement by the time they build its node.
        auto s = std::make_unique<Stmt>();
        s->kind = k;
        s->at = at;
        return s;
    }

    // Chooses the statement by its first word and the token after it. The token after is looked at
    // first, so variables and labels may share names with keywords: "if = 3;" is an assignment and
    // "stop:" defines a label. Moving the keyword tests up would break such programs.
    StmtPtr statement() {
        skipComments();
        Place at = cur_.at;
        if (cur_.kind == Tok::End) fail("A statement is expected here (found the end of the step).");
        if (isP(";")) {
            // A lone ';' gives a node of its own, so that it can be the body of THEN, ELSE or
            // WHEN, where one statement has to stand.
            advance();
            return make(SK::Empty, at);
        }
        if (cur_.kind == Tok::Macro) return macroStatement();
        // A name literal cannot be a keyword, a label or an array, so '=' and '+' are the two
        // continuations it has.
        if (cur_.kind == Tok::NameLit) {
            Token n = peek();
            if (n.kind == Tok::Punct && n.text == "=") return assignment();
            if (n.kind == Tok::Punct && n.text == "+") return sumStatement();
            fail("A name literal at the start of a statement is assigned with '=' or summed with '+'.");
        }
        if (cur_.kind != Tok::Name) fail("A statement is expected here (found " + found() + ").");
        std::string w = upperCase(cur_.text);
        Token n = peek();
        bool np = n.kind == Tok::Punct;
        if (np && n.text == "=") return assignment();
        if (np && n.text == ":") {
            // The label ends with its colon and does not include the statement after it; that one
            // is read by the next call.
            auto s = make(SK::LabelDef, at);
            s->name = cur_.text;
            advance();
            advance();
            return s;
        }
        // Brackets and braces after a name can only be a subscript. A '(' is ambiguous, since "if
        // (x > 1)" and "select (k)" begin that way too, so it counts as a subscript only when an
        // ARRAY statement has already declared the name.
        if (np && (n.text == "[" || n.text == "{")) return assignment();
        if (np && n.text == "(" && arrays_.count(w)) return assignment();
        if (w == "IF") return ifStatement();
        if (w == "DO") return doStatement();
        if (w == "SELECT") return selectStatement();
        if (w == "ARRAY") return arrayStatement();
        if (w == "LENGTH") return lengthStatement();
        if (w == "LABEL") return labelStatement();
        if (w == "FORMAT") return formatStatement();
        if (w == "DROP" || w == "KEEP") return dropKeep(w == "DROP" ? SK::Drop : SK::Keep);
        if (w == "RETAIN") return retainStatement();
        if (w == "SET") return setStatement();
        // The label is written as GOTO x or GO TO x. The second word is checked before anything is
        // consumed, so a GO without TO goes on to the error for unknown statements.
        if (w == "GOTO" || (w == "GO" && n.kind == Tok::Name && sameNoCase(n.text, "TO"))) {
            advance();
            if (w == "GO") advance();
            auto s = make(SK::Goto, at);
            if (cur_.kind != Tok::Name) fail("GOTO needs the name of a label (found " + found() + ").");
            s->name = cur_.text;
            advance();
            endOfStatement("GOTO");
            return s;
        }
        static const std::pair<const char*, SK> simple[] = {{"RETURN", SK::Return}, {"DELETE", SK::Delete},
                                                            {"OUTPUT", SK::Output}, {"STOP", SK::Stop},
                                                            {"ABORT", SK::Abort}};
        // These words stand alone: anything but ';' after them is refused, which includes a
        // data-set name after OUTPUT.
        for (const auto& [word, kind] : simple)
            if (w == word) {
                advance();
                if (!isP(";"))
                    fail(std::string("The ") + word + " statement takes nothing more here; ';' is expected (found " +
                         found() + ").");
                advance();
                return make(kind, at);
            }
        // SUBSTR(...) may stand left of '=', and primary() reads it as a call. Another function at
        // the start of a statement gets no such route and falls through to the errors below.
        if (np && n.text == "(" && w == "SUBSTR") return assignment();
        // This test comes after the keywords, unlike the one for '='. A variable named SET can
        // therefore be assigned with "set = 1;", while "set + 1;" has already gone to
        // setStatement().
        if (np && n.text == "+") return sumStatement();
        // From here on there is no valid reading left, and the tests only choose the most helpful
        // message. They have to stay behind the test for '=', or "end = 1;" would be refused.
        if (w == "END") fail("END without a DO or SELECT statement to close.");
        if (w == "ELSE") fail("ELSE without an IF statement before it.");
        if (w == "WHEN" || w == "OTHERWISE") fail(w + " stands only inside a SELECT group.");
        if (w == "DATA") fail("A DATA statement cannot stand inside a DATA step; end the step with RUN; first.");
        if (w == "RUN")
            fail("RUN; ends a step in the program itself, standing alone; it cannot stand in an included file "
                 "or be followed by other text.");
        for (const char* u : kUnsupported)
            if (w == u) fail("The " + w + " statement is not supported by this host's DATA step.");
        fail("\"" + cur_.text + "\" does not start a DATA-step statement: an assignment needs '=' after the "
             "variable, and " + w + " is no statement of this host's DATA step" +
             closestOrPeriod(w, kStatementWords));
    }

    // target = expr;   target: name, element, or SUBSTR(name, p[, n]).
    StmtPtr assignment() {
        auto s = make(SK::Assign, cur_.at);
        // The target is read with primary() and not with expr(), because expr() would take the '='
        // of the assignment as a comparison and swallow the whole statement.
        s->target = primary();
        if (s->target->kind == EK::Call && !sameNoCase(s->target->str, "SUBSTR"))
            failAt(s->target->at, "A function cannot be assigned to; only SUBSTR can stand left of '='.");
        if (s->target->kind != EK::Var && s->target->kind != EK::Elem && s->target->kind != EK::Call)
            failAt(s->target->at, "A variable, an array element or SUBSTR(...) stands left of '='.");
        expectP("=", "'=' is expected after the variable of an assignment");
        s->value = expr();
        endOfStatement("assignment");
        return s;
    }

    // name + expr;   (the sum statement)
    StmtPtr sumStatement() {
        auto s = make(SK::Sum, cur_.at);
        // primary() stops before the '+', which expr() would read as an addition. The target is a
        // plain variable: statement() comes here only when '+' directly follows the name, and
        // "a[1] + 1;" goes to assignment(), where the missing '=' is an error.
        s->target = primary();
        expectP("+", "'+' is expected in a sum statement");
        s->value = expr();
        endOfStatement("sum");
        return s;
    }

    StmtPtr macroStatement() {
        Place at = cur_.at;
        std::string m = cur_.text;
        if (m == "INCLUDE" || m == "INC") {
            advance();
            if (cur_.kind == Tok::Name) {
                Place eat = cur_.at;
                // An unquoted entry name can have up to four parts joined by dots, so the lexer
                // goes back to its start and reads it as a unit, as dataSetName() does for data
                // sets.
                lx_->rewind(cur_);
                std::string entry;
                if (!lx_->tryEntryName(&entry)) fail("%INCLUDE needs a catalog entry name here (found " + found() + ").");
                advance();
                // The statement has to be ended before the source is opened. includeText() saves
                // cur_ and restores it afterwards, so cur_ must by then be the first token behind
                // the ';' of %INCLUDE.
                endOfStatement("%INCLUDE");
                return includeEntry(entry, eat);
            }
            if (cur_.kind != Tok::String)
                fail("%INCLUDE needs the path of a file in quotes or a catalog entry name (found " + found() + ").");
            std::string path = cur_.text;
            Place pat = cur_.at;
            advance();
            endOfStatement("%INCLUDE");
            return include(path, pat);
        }
        // The copying form names its source first and its target second: %QMNORMCP(a, b) gives
        // value a and target b. The one-variable form fills target alone. No ';' is consumed for
        // either, so one that follows is read as an empty statement.
        if (m == "QMNORMCP" || m == "QMNORMIP") {
            auto s = make(m == "QMNORMCP" ? SK::NormCopy : SK::NormInPlace, at);
            s->name = m;
            advance();
            expectP("(", "'(' is expected after %" + m);
            auto nameExpr = [&] {
                auto e = std::make_unique<Expr>();
                e->kind = EK::Var;
                e->at = cur_.at;
                e->str = varName("A variable name is expected here");
                return e;
            };
            if (m == "QMNORMCP") {
                s->value = nameExpr();
                expectP(",", "',' is expected between the two variables of %QMNORMCP");
                s->target = nameExpr();
            } else {
                s->target = nameExpr();
            }
            expectP(")", "')' is expected after the variable" + std::string(m == "QMNORMCP" ? "s" : "") + " of %" + m);
            return s;
        }
        fail("The macro %" + m + " is not available in the DATA step (it knows %INCLUDE, %QMNORMCP and %QMNORMIP).");
    }

    // The statements of an included file, as a block.
    StmtPtr include(const std::string& path, const Place& at) {
        // includes_ holds files and catalog entries alike, so the limit counts a chain that mixes
        // the two.
        if ((int)includes_.size() >= kMaxIncludeDepth)
            failAt(at, "%INCLUDE files nest more than " + std::to_string(kMaxIncludeDepth) + " levels deep.");
        std::error_code ec;
        std::filesystem::path p(path);
        // The path is made absolute and freed of "." and ".." so that two spellings of one file
        // compare equal. includes_ holds the whole chain being read, which catches a file that
        // comes back through another one, while including the same file twice in a row is allowed.
        // The weak form also accepts a path that does not exist; opening it reports that.
        std::string canon = std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec), ec).string();
        if (std::find(includes_.begin(), includes_.end(), canon) != includes_.end())
            failAt(at, "The file " + path + " includes itself.");
        // On some platforms a folder can be opened as a stream and fails only when it is read, so
        // it is told apart first to give a clear message.
        if (std::filesystem::is_directory(p, ec)) failAt(at, "%INCLUDE: " + path + " is a folder, not a file.");
        std::ifstream in(path, std::ios::binary);
        if (!in) failAt(at, "%INCLUDE cannot read the file " + path + ": " + std::strerror(errno) + ".");
        std::string raw;
        std::vector<char> buf(1 << 16);
        // The last read usually comes up short and sets the stream's fail state although it
        // delivered bytes; gcount() keeps those. A file of 70000 bytes gives 65536, then 4464,
        // then 0, which ends the loop. The size is checked per piece, so an oversized file is
        // given up at most one piece past the limit.
        while (in.read(buf.data(), (std::streamsize)buf.size()) || in.gcount() > 0) {
            raw.append(buf.data(), (size_t)in.gcount());
            if (raw.size() > kMaxIncludeBytes) failAt(at, "%INCLUDE: the file " + path + " is larger than 256 MB.");
        }
        // Reaching the end of the file also stops the loop and is normal; bad() is set only by a
        // real read error, which would otherwise pass as a shorter file.
        if (in.bad()) failAt(at, "%INCLUDE cannot read the file " + path + ".");
        return includeText(std::move(raw), path, canon, at);
    }

    // The statements of a catalog entry (lib.cat.entry or lib.cat.entry.type; the type SOURCE
    // when not given) or of the temporary code file of a fileref (a one-level name), as a block.
    StmtPtr includeEntry(const std::string& name, const Place& at) {
        std::vector<std::string> parts;
        // Splits the name at its dots: "lib.cat.entry" gives three parts. A part between two
        // neighbouring dots is kept as an empty text, so the number of parts is always one more
        // than the number of dots.
        for (size_t from = 0;;) {
            const size_t dot = name.find('.', from);
            parts.push_back(name.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
            if (dot == std::string::npos) break;
            from = dot + 1;
        }
        if (parts.size() == 1) {
            // A fileref: this host assigns none, so it is the temporary code file of that name
            // (what FILE=name of a CODE statement wrote in this run).
            std::string error;
            // An empty path is the failure sign here, with the reason in error. When the file
            // exists, include() takes over, so a code file passes the same depth and
            // self-inclusion checks as a quoted path.
            const std::string path = zavh::data::temporaryCodeFile(name, "txt", &error);
            if (path.empty()) failAt(at, "%INCLUDE " + name + ": " + error);
            std::error_code ec;
            if (!std::filesystem::exists(path, ec))
                failAt(at, "%INCLUDE " + name + ": no code was written to the fileref " + upperCase(name) +
                               " in this run (a quoted path names a file).");
            return include(path, at);
        }
        if (parts.size() == 2)
            failAt(at, "%INCLUDE " + name + ": a catalog entry is named library.catalog.entry or library.catalog.entry.type.");
        if (parts.size() == 3) parts.push_back("SOURCE");
        // With the default type filled in and all parts in upper case, lib.cat.x and
        // LIB.CAT.X.SOURCE become one key, so an entry that includes itself is found whichever way
        // it is written. The "catalog entry " prefix keeps such keys apart from the absolute file
        // paths in the same list.
        const std::string shown = upperCase(parts[0] + "." + parts[1] + "." + parts[2] + "." + parts[3]);
        if ((int)includes_.size() >= kMaxIncludeDepth)
            failAt(at, "%INCLUDE files nest more than " + std::to_string(kMaxIncludeDepth) + " levels deep.");
        if (std::find(includes_.begin(), includes_.end(), "catalog entry " + shown) != includes_.end())
            failAt(at, "The catalog entry " + shown + " includes itself.");
        std::vector<uint8_t> bytes;
        std::string error;
        if (!zavh::data::readCatalogEntry(parts[0], parts[1], parts[2], parts[3], &bytes, &error))
            failAt(at, "%INCLUDE " + shown + ": " + error);
        return includeText(std::string(bytes.begin(), bytes.end()), shown, "catalog entry " + shown, at);
    }

    // The statements of an included text (from the file or entry named by path; canon tells one
    // source from another), as a block.
    StmtPtr includeText(std::string raw, const std::string& path, const std::string& canon, const Place& at) {
        // The order matters: line ends are made uniform first, then macro references are resolved,
        // and the result is what the lexer reads. Lines and columns of errors inside an include
        // are thus counted in the resolved text.
        raw = programLines(std::move(raw));   // no byte-order mark, one kind of line end
        store_->paths.push_back(path);
        // The lexer keeps this pointer and reads from the stored text while nested includes append
        // to both lists. The store's containers must therefore leave their elements where they are
        // when they grow.
        const std::string* file = &store_->paths.back();
        std::string resolved;
        int rc = resolveMacros(raw, 1, 1, &resolved);
        // A code from ZRC_SYNTAX upwards stops the parse. A smaller positive one only raises the
        // code of the running step, if there is one, and the resolved text is used.
        if (rc >= ZRC_SYNTAX) failAt(at, "%INCLUDE: the macro references of " + path + " could not be resolved.");
        if (rc > 0 && inStep()) raiseStepCode(rc);
        store_->texts.push_back(std::move(resolved));
        auto block = make(SK::Block, at);
        Lexer lx(store_->texts.back(), file, 1, 1);
        Lexer* outer = lx_;
        // Token and lexer of the including text are put aside and restored as a pair; restoring
        // one without the other would lose or repeat a token. lx lives on this stack frame, so lx_
        // must not keep pointing at it after the return.
        Token saved = cur_;
        lx_ = &lx;
        includes_.push_back(canon);
        advance();
        // An included text has to be complete in itself: its end is Tok::End for the methods
        // called here, so a DO opened in a file cannot be closed by an END outside it. Arrays it
        // declares stay known afterwards, because arrays_ belongs to the parser.
        while (true) {
            skipComments();
            if (cur_.kind == Tok::End) break;
            block->body.push_back(statement());
        }
        includes_.pop_back();
        lx_ = outer;
        cur_ = saved;
        return block;
    }

    // IF expr THEN statement {ELSE IF expr THEN statement} [ELSE statement] | IF expr;
    StmtPtr ifStatement() {
        // IF, DO and SELECT share the counter block_, so the limit applies to their nesting taken
        // together.
        Depth d(&block_, kMaxBlockDepth, cur_.at, "statement");
        Place at = cur_.at;
        advance();
        ExprPtr c = expr();
        if (isP(";")) {
            auto s = make(SK::Subset, at);
            s->value = std::move(c);
            advance();
            return s;
        }
        // The branches are kept flat, conds[k] going with body[k]. "if a then s1; else if b then
        // s2; else s3;" gives conds {a, b}, body {s1, s2} and elseBody s3. A long ELSE IF chain
        // thus adds no nesting and does not run into the depth limit.
        auto s = make(SK::If, at);
        if (!isWord("THEN")) fail("THEN is expected after the condition of IF (found " + found() + ").");
        advance();
        s->conds.push_back(std::move(c));
        s->body.push_back(statement());
        while (true) {
            // A comment may stand between a branch and its ELSE, so comments are skipped before
            // the test. With nested IFs the inner one is still inside its statement() call and
            // gets to see the ELSE first, which ties it to the nearest IF.
            skipComments();
            if (!isWord("ELSE")) break;
            advance();
            // "else if = 3;" assigns to a variable named IF, so the word is taken as a condition
            // only when no '=' follows.
            if (isWord("IF") && !peekIs("=")) {
                advance();
                s->conds.push_back(expr());
                if (!isWord("THEN")) fail("THEN is expected after the condition of ELSE IF (found " + found() + ").");
                advance();
                s->body.push_back(statement());
                continue;
            }
            s->elseBody = statement();
            break;
        }
        return s;
    }

    // The statements of a DO group or SELECT up to its END; (END consumed).
    void blockUntilEnd(std::vector<StmtPtr>* body, const Place& open, const char* what, Place* endAt) {
        while (true) {
            skipComments();
            // The error is put at the opening statement, since the end of the step would not tell
            // which group was left open.
            if (cur_.kind == Tok::End) failAt(open, std::string("The ") + what + " has no END.");
            // A variable may be named END: "end = 5;" is a statement of the group and does not
            // close it.
            if (isWord("END") && !peekIs("=")) {
                *endAt = cur_.at;
                advance();
                endOfStatement("END");
                return;
            }
            body->push_back(statement());
        }
    }

    StmtPtr doStatement() {
        Depth d(&block_, kMaxBlockDepth, cur_.at, "statement");
        auto s = make(SK::Do, cur_.at);
        advance();
        // Called with cur_ still on the keyword; it takes that, the parentheses and the condition
        // between them.
        auto paren = [&](const char* kw) {
            advance();
            if (!isP("(")) fail(std::string(kw) + " needs its condition in parentheses (found " + found() + ").");
            advance();
            ExprPtr e = expr();
            expectP(")", "')' is expected after the condition of " + std::string(kw));
            return e;
        };
        if (isP(";")) {
            // The forms are tried from the most specific to the least. WHILE and UNTIL count as
            // keywords only before '(', so "do while = 1 to 3;" loops over a variable of that name
            // and reaches the iterative branch.
            s->doKind = DoKind::Simple;
        } else if (isWord("WHILE") && peekIs("(")) {
            s->doKind = DoKind::While;
            s->whileCond = paren("WHILE");
        } else if (isWord("UNTIL") && peekIs("(")) {
            s->doKind = DoKind::Until;
            s->untilCond = paren("UNTIL");
        } else if (isName()) {
            s->doKind = DoKind::Iterative;
            auto v = std::make_unique<Expr>();
            v->kind = EK::Var;
            v->at = cur_.at;
            v->str = cur_.text;
            advance();
            s->target = std::move(v);
            expectP("=", "'=' is expected after the index variable of DO");
            // expr() stops by itself at TO, BY, WHILE or UNTIL, since a name there is no operator.
            // "do i = 1 to 10 by 2 while (x < 5);" gives from 1, to 10, by 2 and whileCond x < 5.
            // Without BY, by stays null, and at most one of the two conditions is set.
            s->from = expr();
            if (isP(",")) fail("DO with a list of values is not supported; use DO index = first TO last.");
            if (!isWord("TO")) fail("TO is expected in the iterative DO statement (found " + found() + ").");
            advance();
            s->to = expr();
            if (isWord("BY")) {
                advance();
                s->by = expr();
            }
            if (isWord("WHILE")) s->whileCond = paren("WHILE");
            else if (isWord("UNTIL")) s->untilCond = paren("UNTIL");
        } else {
            fail("DO is followed by ';', WHILE (...), UNTIL (...) or an index variable (found " + found() + ").");
        }
        endOfStatement("DO");
        blockUntilEnd(&s->body, s->at, "DO group", &s->endAt);
        return s;
    }

    StmtPtr selectStatement() {
        Depth d(&block_, kMaxBlockDepth, cur_.at, "statement");
        auto s = make(SK::Select, cur_.at);
        advance();
        // value stays null for a SELECT without parentheses, which is how the two forms are told
        // apart later.
        if (isP("(")) {
            advance();
            s->value = expr();
            expectP(")", "')' is expected after the value of SELECT");
        }
        endOfStatement("SELECT");
        while (true) {
            skipComments();
            if (cur_.kind == Tok::End) failAt(s->at, "The SELECT group has no END.");
            // No look at a following '=' is needed here, unlike in blockUntilEnd(): directly
            // inside SELECT there are no assignments, only WHEN, OTHERWISE and END.
            if (isWord("END")) {
                s->endAt = cur_.at;
                advance();
                endOfStatement("END");
                break;
            }
            // Once OTHERWISE has been read, END is the one thing accepted. This refuses a second
            // OTHERWISE as well as a WHEN placed after it.
            if (s->hasOtherwise) fail("Only END can follow the OTHERWISE statement of a SELECT group (found " + found() + ").");
            if (isWord("WHEN")) {
                WhenClause w;
                w.at = cur_.at;
                advance();
                expectP("(", "WHEN needs its values in parentheses");
                while (true) {
                    w.values.push_back(expr());
                    if (isP(",")) {
                        advance();
                        continue;
                    }
                    break;
                }
                expectP(")", "')' is expected after the values of WHEN");
                // The body is a single statement; several need a DO group, and a lone ';' gives an
                // empty one.
                w.body = statement();
                s->whens.push_back(std::move(w));
            } else if (isWord("OTHERWISE")) {
                advance();
                s->hasOtherwise = true;
                s->otherwise = statement();
            } else {
                fail("WHEN, OTHERWISE or END is expected in a SELECT group (found " + found() + ").");
            }
        }
        return s;
    }

    int wholeNumber(const char* what, int lo, int hi) {
        // The range is checked before the cast, because converting a double that does not fit an
        // int is undefined. A sign is a separate token, so negative numbers are refused whatever
        // lo is.
        if (cur_.kind != Tok::Number || cur_.num != std::floor(cur_.num) || cur_.num < lo || cur_.num > hi)
            fail(std::string(what) + " is a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                 " (found " + found() + ").");
        int v = (int)cur_.num;
        advance();
        return v;
    }

    // A constant: a number (with a sign), a missing value or a text.
    InitValue constant(const char* what) {
        InitValue v;
        v.at = cur_.at;
        double sign = 1;
        bool signed_ = false;
        // Signs are folded into the number, so "- -3" gives 3. After a sign, even a plus, a
        // missing value or a text is refused.
        while (isP("-") || isP("+")) {
            if (isP("-")) sign = -sign;
            signed_ = true;
            advance();
        }
        if (cur_.kind == Tok::Number) {
            v.num = sign * cur_.num;
        } else if (cur_.kind == Tok::Missing && !signed_) {
            v.num = cur_.num;
        } else if (cur_.kind == Tok::String && !signed_) {
            v.isChar = true;
            v.str = cur_.text;
        } else {
            fail(std::string(what) + " (found " + found() + ").");
        }
        advance();
        return v;
    }

    StmtPtr arrayStatement() {
        auto s = make(SK::Array, cur_.at);
        advance();
        if (cur_.kind != Tok::Name) fail("ARRAY needs the array's name (found " + found() + ").");
        s->name = cur_.text;
        Place nameAt = cur_.at;
        advance();
        // The closing character is fixed by the opening one, so "x[3)" is an error.
        const char* close = isP("[") ? "]" : isP("{") ? "}" : isP("(") ? ")" : nullptr;
        if (!close) fail("The array's dimensions follow its name in [ ], { } or ( ) (found " + found() + ").");
        advance();
        while (true) {
            if (isP("*")) {
                // 0 stands for '*'. It cannot be mistaken for a written size, because
                // wholeNumber() accepts nothing below 1 here.
                s->dims.push_back(0);
                advance();
            } else {
                s->dims.push_back(wholeNumber("An array dimension", 1, 100000000));
            }
            if (isP(",")) {
                advance();
                continue;
            }
            break;
        }
        expectP(close, std::string("'") + close + "' is expected after the array's dimensions");
        bool star = std::find(s->dims.begin(), s->dims.end(), 0) != s->dims.end();
        if (star && s->dims.size() > 1) failAt(nameAt, "An array of [*] has one dimension.");
        if (isP("$")) {
            s->isChar = true;
            advance();
            if (cur_.kind == Tok::Number) s->length = wholeNumber("The length of a character array", 1, 32767);
        } else if (cur_.kind == Tok::Number) {
            // This check exists for its message: wholeNumber() below would refuse the same numbers
            // with a less helpful text, and after the check it just takes the 8.
            if (cur_.num != 8) fail("Numbers take 8 bytes here; the length of a numeric array is 8 (found " + found() + ").");
            s->length = wholeNumber("The length of a numeric array", 8, 8);
        }
        if (isWord("_TEMPORARY_")) {
            s->temporary = true;
            advance();
        }
        // An array of temporary elements has no variables, so names after _TEMPORARY_ are not read
        // and end up as an error at the ';'.
        while (isName() && !s->temporary) {
            ListItem it = listItem();
            if (it.kind == ListItem::Prefix) failAt(it.at, "An array's elements are named one by one or as a1-a5.");
            if (it.kind == ListItem::Name) {
                // A single name is added as it stands and a range is expanded at once, so elements
                // holds one entry per variable in the order written: "a x1-x3" gives a, x1, x2,
                // x3.
                s->elements.push_back(nameItem(it.first, it.at));
                continue;
            }
            if (!expandRange(it, &s->elements)) failAt(it.at, "The range " + it.first + "-" + it.last + " is not a numbered range such as x1-x5.");
        }
        if (isP("(")) {
            advance();
            while (!isP(")")) {
                if (cur_.kind == Tok::End) fail("')' is missing after the array's initial values.");
                // Commas between the values are optional. How many values there are is not
                // compared with the dimensions here.
                s->inits.push_back(constant("An initial value (a number, a missing value or a quoted text) is expected here"));
                if (isP(",")) advance();
            }
            advance();
        }
        endOfStatement("ARRAY");
        // From this point on name(...) is read as an element of the array and not as a function
        // call, in statement() and in primary(). The same text before the ARRAY statement is still
        // a call, so the order of statements matters. The key is in upper case because both look
        // it up that way.
        arrays_.insert(upperCase(s->name));
        return s;
    }

    // x1-x5 into x1 x2 x3 x4 x5; false when it is no numbered range.
    static bool expandRange(const ListItem& it, std::vector<NameItem>* out) {
        // The names are collected aside, so out is unchanged when the range is refused.
        std::vector<std::string> names;
        if (!numberedRange(it.first, it.last, &names)) return false;
        for (std::string& n : names) out->push_back(nameItem(std::move(n), it.at));
        return true;
    }

    StmtPtr lengthStatement() {
        auto s = make(SK::Length, cur_.at);
        advance();
        // group is the index of the first variable that has no length yet. In "length a b $ 8 c
        // 8;" the first length goes to items 0 and 1 and moves group to 2, and the second goes to
        // item 2.
        size_t group = 0;
        while (!isP(";")) {
            if (isName()) {
                s->items.push_back(nameItem(cur_.text, cur_.at));
                advance();
                continue;
            }
            bool isChar = false;
            if (isP("$")) {
                isChar = true;
                advance();
            }
            // A length with no new names before it, such as the second one in "a 8 8", has nothing
            // to apply to.
            if (group == s->items.size()) fail("LENGTH names the variables before their length (found " + found() + ").");
            if (!isChar && cur_.kind == Tok::Number && cur_.num != 8)
                fail("Numbers take 8 bytes here; the length of a numeric variable is 8 (found " + found() + ").");
            int len = isChar ? wholeNumber("The length of a character variable", 1, 32767)
                             : wholeNumber("The length of a numeric variable", 8, 8);
            for (size_t k = group; k < s->items.size(); ++k) {
                s->items[k].isChar = isChar;
                s->items[k].length = len;
            }
            group = s->items.size();
        }
        // Names after the last length would stay without one, so group has to have caught up with
        // the list. An empty statement is refused by the second test.
        if (group != s->items.size() || s->items.empty()) fail("LENGTH ends with a length (such as $ 8 or 8) (found " + found() + ").");
        advance();
        return s;
    }

    // 'text' {|| 'text'}: a label's text.
    std::string labelText() {
        std::string t;
        while (true) {
            // The pieces are joined while parsing, so the tree holds one finished label. After
            // '||' the loop demands another text.
            if (cur_.kind != Tok::String) fail("A label is a quoted text (found " + found() + ").");
            t += cur_.text;
            advance();
            if (!isP("||")) return t;
            advance();
        }
    }

    StmtPtr labelStatement() {
        auto s = make(SK::Label, cur_.at);
        advance();
        while (!isP(";")) {
            NameItem it;
            it.at = cur_.at;
            it.name = varName("LABEL names a variable here");
            expectP("=", "'=' is expected after " + it.name + " in LABEL");
            it.text = labelText();
            if (it.text.size() > 256) failAt(it.at, "The label of " + it.name + " is longer than 256 characters.");
            s->items.push_back(std::move(it));
        }
        if (s->items.empty()) fail("LABEL needs name = 'label' pairs.");
        advance();
        return s;
    }

    StmtPtr formatStatement() {
        auto s = make(SK::Format, cur_.at);
        advance();
        // Works like the groups of LENGTH: a format goes to the names since the previous format,
        // and names left over at the end are an error.
        size_t group = 0;
        while (!isP(";")) {
            if (cur_.kind == Tok::End) fail("The FORMAT statement is not ended with ';'.");
            // A format is tried before a name, because its spelling, such as BEST12., is not one
            // ordinary token. The lexer has to stand at the start of the token for that.
            lx_->rewind(cur_);
            std::string f;
            Place fat = cur_.at;
            if (lx_->tryFormat(&f)) {
                advance();
                if (group == s->items.size()) failAt(fat, "FORMAT names the variables before their format.");
                for (size_t k = group; k < s->items.size(); ++k) s->items[k].text = f;
                group = s->items.size();
                continue;
            }
            // It was no format: the token that was rewound above is read again in the ordinary way
            // and has to be a variable name.
            advance();
            s->items.push_back(nameItem(varName("A variable name or a format is expected here"), fat));
        }
        if (group != s->items.size() || s->items.empty()) fail("FORMAT ends with a format (such as BEST12.) (found " + found() + ").");
        advance();
        return s;
    }

    StmtPtr dropKeep(SK k) {
        auto s = make(k, cur_.at);
        // Ranges and prefixes stay in the list as written, whereas ARRAY and RETAIN expand ranges
        // at once and refuse prefixes.
        advance();
        while (isName()) s->list.push_back(listItem());
        if (s->list.empty()) fail(std::string(k == SK::Drop ? "DROP" : "KEEP") + " needs variable names (found " + found() + ").");
        endOfStatement(k == SK::Drop ? "DROP" : "KEEP");
        return s;
    }

    StmtPtr retainStatement() {
        auto s = make(SK::Retain, cur_.at);
        advance();
        size_t group = 0;
        while (!isP(";")) {
            if (isName()) {
                ListItem it = listItem();
                if (it.kind == ListItem::Prefix) failAt(it.at, "RETAIN names its variables one by one or as a1-a5.");
                if (it.kind == ListItem::Range) {
                    std::vector<NameItem> v;
                    if (!expandRange(it, &v)) failAt(it.at, "The range " + it.first + "-" + it.last + " is not a numbered range.");
                    for (auto& n : v) s->items.push_back(std::move(n));
                } else {
                    s->items.push_back(nameItem(it.first, it.at));
                }
                continue;
            }
            // Parentheses are accepted around one value and change nothing: "retain a (0);" means
            // the same as "retain a 0;".
            bool paren = isP("(");
            if (paren) advance();
            if (group == s->items.size()) fail("RETAIN names the variables before their initial value (found " + found() + ").");
            InitValue v = constant("An initial value (a number, a missing value or a quoted text) is expected here");
            if (paren) expectP(")", "')' is expected after the initial value");
            // The value goes to all names since the previous value. In "retain a b 0 c;" a and b
            // start at 0, while c is retained without an initial value; unlike LENGTH, RETAIN
            // accepts such names at the end. The kind of the constant also sets the kind of the
            // variable.
            for (size_t k = group; k < s->items.size(); ++k) {
                s->items[k].hasInit = true;
                s->items[k].init = v;
                s->items[k].isChar = v.isChar;
            }
            group = s->items.size();
        }
        if (s->items.empty()) fail("RETAIN needs the names of the variables to retain.");
        advance();
        return s;
    }

    StmtPtr setStatement() {
        auto s = make(SK::Set, cur_.at);
        advance();
        if (cur_.kind == Tok::String)
            fail("SET reads a data set named lib.member, not a quoted file name; a CSV file is read as a member of "
                 "the library of its folder (LIBNAME d CSV 'folder'; then SET d.member;).");
        // Exactly one name is required; with none, the ';' is reported as the unexpected token.
        s->dataset = dataSetName("The name of the data set SET reads");
        if (isP("(")) dataSetOptions(&s->keep, &s->drop, &s->rename, &s->firstobs, &s->obs, &s->where, nullptr);
        if (cur_.kind == Tok::Name && !isP(";"))
            fail("SET reads one data set here; for several, use one step per data set (found " + found() + ").");
        endOfStatement("SET");
        return s;
    }

    // ---- expressions --------------------------------------------------------------------------
    ExprPtr node(EK k, const Place& at) {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->at = at;
        return e;
    }

    // A run of one operator level: the operand parser and the operators of the level.
    template <class Next, class IsOp>
    ExprPtr chain(EK kind, Next next, IsOp isOp) {
        // Builds one flat node for a run of operators of the same level, with one more kid than
        // operators: "a + b - c" has kids a, b, c and ops +, -. Operand k + 1 belongs to operator
        // k. A long sum therefore costs no depth. A lone operand is returned as it is, without a
        // node around it.
        Place at = cur_.at;
        ExprPtr first = (this->*next)();
        std::string op;
        if (!isOp(&op)) return first;
        ExprPtr c = node(kind, at);
        c->kids.push_back(std::move(first));
        // isOp only looks at cur_ and does not consume it, so the first operator can be tested
        // twice and opAt still gets the place of the operator.
        while (isOp(&op)) {
            c->ops.push_back(op);
            c->opAt.push_back(cur_.at);
            advance();
            c->kids.push_back((this->*next)());
        }
        return c;
    }

    // The loosest level. Below it come AND, NOT, comparisons and IN, '||', '+' and '-', '*' and
    // '/', signs, '**' and the primaries, each level calling the next for its operands. Spellings
    // of an operator are reduced to one here, so the tree holds "OR" for '|' and '!' as well.
    ExprPtr expr() {
        return chain(EK::Or, &Parser::andExpr, [this](std::string* op) {
            if (isWord("OR") || isP("|") || isP("!")) return *op = "OR", true;
            return false;
        });
    }
    ExprPtr andExpr() {
        return chain(EK::And, &Parser::notExpr, [this](std::string* op) {
            if (isWord("AND") || isP("&")) return *op = "AND", true;
            return false;
        });
    }
    ExprPtr notExpr() {
        // NOT binds more loosely than a comparison: "not a = b" negates the result of a = b.
        // Repeated NOTs recurse, hence the depth guard.
        if (isWord("NOT") || isP("^")) {
            Depth d(&expr_, kMaxExprDepth, cur_.at, "expression");
            ExprPtr n = node(EK::Not, cur_.at);
            advance();
            n->kids.push_back(notExpr());
            return n;
        }
        return compare();
    }
    bool cmpOp(std::string* op) {
        static const std::pair<const char*, const char*> words[] = {{"EQ", "="}, {"NE", "^="}, {"LT", "<"},
                                                                    {"LE", "<="}, {"GT", ">"},  {"GE", ">="}};
        // Words and symbols end in the same symbol, so later code has six operators to know: "x ge
        // 3" and "x >= 3" both store ">=". The token is left in place for the caller, as chain()
        // expects of its operator tests.
        if (cur_.kind == Tok::Punct) {
            for (const char* p : {"=", "^=", "<", "<=", ">", ">="})
                if (cur_.text == p) return *op = p, true;
            if (cur_.text == "<>" || cur_.text == "><")
                fail("The operator " + cur_.text + " is not supported; use MAX(...) or MIN(...), or ^= for not equal.");
        }
        if (cur_.kind == Tok::Name)
            for (const auto& [w, p] : words)
                if (sameNoCase(cur_.text, w)) return *op = p, true;
        return false;
    }
    ExprPtr compare() {
        Place at = cur_.at;
        ExprPtr first = concat();
        // NOT after an operand has a meaning only in front of IN, so one token more is looked at
        // before it is taken.
        bool notIn = isWord("NOT") && peek().kind == Tok::Name && sameNoCase(peek().text, "IN");
        if (notIn || isWord("IN")) {
            ExprPtr in = node(EK::In, cur_.at);
            in->negated = notIn;
            if (notIn) advance();
            advance();
            // kids[0] is the value that is looked for and the constants follow from kids[1], which
            // is why fewer than two kids means an empty list. Commas between constants are
            // optional.
            in->kids.push_back(std::move(first));
            expectP("(", "IN needs its values in parentheses");
            while (!isP(")")) {
                if (cur_.kind == Tok::End) fail("')' is missing after the values of IN.");
                InitValue v = constant("IN takes constants (numbers, missing values, quoted texts)");
                ExprPtr c = node(v.isChar ? EK::Str : EK::Num, v.at);
                c->num = v.num;
                c->str = v.str;
                in->kids.push_back(std::move(c));
                if (isP(",")) advance();
            }
            if (in->kids.size() < 2) fail("IN needs at least one value.");
            advance();
            return in;
        }
        std::string op;
        if (!cmpOp(&op)) return first;
        ExprPtr c = node(EK::Compare, at);
        c->kids.push_back(std::move(first));
        // A chained comparison stays one node: "a < b < c" has kids a, b, c and two operators, and
        // is not nested as (a < b) < c.
        while (cmpOp(&op)) {
            c->ops.push_back(op);
            c->opAt.push_back(cur_.at);
            advance();
            c->kids.push_back(concat());
        }
        return c;
    }
    ExprPtr concat() {
        return chain(EK::Concat, &Parser::sum, [this](std::string* op) {
            if (isP("||")) return *op = "||", true;
            return false;
        });
    }
    ExprPtr sum() {
        return chain(EK::Arith, &Parser::product, [this](std::string* op) {
            if (isP("+") || isP("-")) return *op = cur_.text, true;
            return false;
        });
    }
    ExprPtr product() {
        // '+' and '-' use the same node kind, but a node never mixes the two levels: "a + b * c"
        // is a sum whose second kid is a product node of its own.
        return chain(EK::Arith, &Parser::unary, [this](std::string* op) {
            if (isP("*") || isP("/")) return *op = cur_.text, true;
            return false;
        });
    }
    // Prefix signs, then what follows.
    ExprPtr signs(ExprPtr (Parser::*then)()) {
        // then is the level that follows the signs. unary() passes power(), so "-a ** 2" is the
        // negative of a ** 2; behind '**' it is primary(), so that "2 ** -1" can be read without
        // parentheses.
        if (isP("-") || isP("+")) {
            Depth d(&expr_, kMaxExprDepth, cur_.at, "expression");
            ExprPtr n = node(isP("-") ? EK::Neg : EK::Pos, cur_.at);
            advance();
            n->kids.push_back(signs(then));
            return n;
        }
        return (this->*then)();
    }
    ExprPtr unary() { return signs(&Parser::power); }
    ExprPtr power() {
        Place at = cur_.at;
        ExprPtr first = primary();
        if (!isP("**")) return first;
        ExprPtr c = node(EK::Power, at);
        c->kids.push_back(std::move(first));
        // Powers are kept flat too. In "2 ** -3 ** 2" the sign takes only the 3, since it goes on
        // with primary(), and the node gets the kids 2, -3 and 2.
        while (isP("**")) {
            c->opAt.push_back(cur_.at);
            c->ops.push_back("**");
            advance();
            c->kids.push_back(signs(&Parser::primary));
        }
        return c;
    }

    ExprPtr primary() {
        Place at = cur_.at;
        switch (cur_.kind) {
        case Tok::Number:
        case Tok::Missing: {
            // A missing value is a number constant like any other; which one it is lies in num.
            ExprPtr e = node(EK::Num, at);
            e->num = cur_.num;
            advance();
            return e;
        }
        case Tok::String: {
            ExprPtr e = node(EK::Str, at);
            e->str = cur_.text;
            advance();
            return e;
        }
        case Tok::NameLit: {
            // A name literal is always a variable here, even with a parenthesis or bracket behind
            // it, so it names no function and no array.
            ExprPtr e = node(EK::Var, at);
            e->str = cur_.text;
            advance();
            return e;
        }
        case Tok::Name: {
            std::string name = cur_.text;
            std::string u = upperCase(name);
            // FIRST.x and LAST.x: the variables of BY-group reading, which this DATA step does
            // not do (otherwise ".x" would be read as a missing value).
            if ((u == "FIRST" || u == "LAST") && lx_->text().size() > cur_.end + 1 &&
                lx_->text()[cur_.end] == '.' && nameStartChar(lx_->text()[cur_.end + 1]))
                failAt(at, u + ". variables are not supported by this host's DATA step: it reads no BY groups.");
            advance();
            // Decides between element, call and variable. '[' and '{' make an element even of an
            // undeclared name, while '(' does so only for a declared array, which then hides a
            // function of the same name.
            const char* close = isP("[") ? "]" : isP("{") ? "}" : (isP("(") && arrays_.count(u)) ? ")" : nullptr;
            if (close) {
                Depth d(&expr_, kMaxExprDepth, at, "expression");
                ExprPtr e = node(EK::Elem, at);
                e->str = name;
                advance();
                while (true) {
                    e->kids.push_back(expr());
                    if (isP(",")) {
                        advance();
                        continue;
                    }
                    break;
                }
                expectP(close, std::string("'") + close + "' is expected after the subscripts of " + name);
                return e;
            }
            if (isP("(")) {
                Depth d(&expr_, kMaxExprDepth, at, "expression");
                ExprPtr e = node(EK::Call, at);
                e->str = name;
                advance();
                // OF lists (sum(of x1-x9), nmiss(of a[*])): a name right after OF, with no operator
                // between them.
                if (cur_.kind == Tok::Name && upperCase(cur_.text) == "OF") {
                    // Looks at the raw characters behind OF, because a variable may have that name
                    // too: "sum(of x1-x3)" has a name there and is refused, while "sum(of, 1)" and
                    // "sum(of + 1)" go on as ordinary arguments.
                    size_t k = cur_.end;
                    std::string_view t = lx_->text();
                    while (k < t.size() && std::isspace((unsigned char)t[k])) ++k;
                    if (k < t.size() && nameStartChar(t[k]))
                        failAt(cur_.at, "OF lists of arguments are not supported by this host's DATA step; name "
                                        "each argument (" + name + "(x1, x2, x3) for " + name + "(of x1-x3)).");
                }
                if (!isP(")")) {
                    while (true) {
                        e->kids.push_back(expr());
                        // The second argument of PUT is a format and not an expression. advance()
                        // passes the comma and loads a token, and the rewind sets the lexer back
                        // to that token's start so that it can read the format whole. The loop
                        // ends here, so a third argument runs into the missing ')'.
                        if (u == "PUT" && e->kids.size() == 1 && isP(",")) {
                            advance();
                            lx_->rewind(cur_);
                            e->formatAt = cur_.at;
                            e->format = lx_->readFormat();
                            advance();
                            break;
                        }
                        if (isP(",")) {
                            advance();
                            continue;
                        }
                        break;
                    }
                }
                expectP(")", "')' is expected after the arguments of " + name);
                return e;
            }
            ExprPtr e = node(EK::Var, at);
            e->str = name;
            return e;
        }
        case Tok::Punct:
            if (cur_.text == "(") {
                Depth d(&expr_, kMaxExprDepth, at, "expression");
                advance();
                // Parentheses leave no node behind; the grouping shows in the tree's shape. "(a +
                // b) + c" is a sum whose first kid is another sum, where "a + b + c" is one node
                // with three kids.
                ExprPtr e = expr();
                expectP(")", "')' is expected here");
                return e;
            }
            break;
        default:
            break;
        }
        fail("An expression is expected here (found " + found() + ").");
    }

    SourceStore* store_;
    // The lexer of the text being read now. It belongs to step() or includeText(), whose local
    // variable it is.
    Lexer* lx_ = nullptr;
    // Already taken from the lexer, which stands behind it; rewind(cur_) is needed before the
    // lexer reads the same place in another way.
    Token cur_;
    int expr_ = 0;                      // expression nesting
    int block_ = 0;                     // statement nesting
    std::set<std::string> arrays_;      // upper-case names of the arrays declared so far
    std::vector<std::string> includes_; // the files being included, outermost first
};

}  // namespace

bool numberedRange(const std::string& first, const std::string& last, std::vector<std::string>* names) {
    auto split = [](const std::string& n, std::string* stem, long long* num) {
        // Walks back over the digits at the end: for "x10" k goes from 3 to 1, giving the stem "x"
        // and the number 10.
        size_t k = n.size();
        while (k > 0 && std::isdigit((unsigned char)n[k - 1])) --k;
        // Refused are a name without digits at its end, one made of digits alone, and one with
        // more than 9 of them. The last bound keeps stoll() within its range.
        if (k == n.size() || k == 0 || n.size() - k > 9) return false;
        *stem = n.substr(0, k);
        *num = std::stoll(n.substr(k));
        return true;
    };
    std::string s1, s2;
    long long a, b;
    // Both stems have to be the same apart from case, and the range has to run upwards: x5-x1 is
    // refused, x3-x3 gives one name. The limit on the difference allows 100001 names at most.
    // names is touched only after these tests.
    if (!split(first, &s1, &a) || !split(last, &s2, &b) || !sameNoCase(s1, s2) || b < a || b - a > 100000) return false;
    // The new names take the spelling of the first stem: X1-x3 gives X1, X2, X3. They are added
    // behind what names already holds.
    for (long long k = a; k <= b; ++k) names->push_back(s1 + std::to_string(k));
    return true;
}

StepAst parseStep(std::string_view text, int line, int column, SourceStore* store) {
    // A new parser per step: the arrays declared, the include chain and the nesting counters start
    // empty, so nothing carries over from one step to the next.
    Parser p(store);
    return p.step(text, line, column);
}

}  // namespace zavh::datastep
