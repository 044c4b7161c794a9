#include "host/core/program.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>

#include "host/core/blasthreads.h"
#include "host/core/closest.h"
#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/macros.h"
#include "host/core/modules.h"
#include "host/core/options.h"
#include "host/core/source.h"
#include "host/core/step.h"
#include "host/core/strings.h"
#include "zav/host.h"

namespace zavh {

namespace {

std::map<std::string, GlobalHandler>& globals() {
    static std::map<std::string, GlobalHandler> m;
    return m;
}

struct Stmt {
    size_t begin;   // first non-blank character
    size_t end;     // the ';' (or the end of the text)
    int line, column;
};

// The first word of a statement (letters, digits, underscores and a leading %).
std::string firstWord(std::string_view s) {
    size_t i = 0;
    std::string w;
    if (i < s.size() && s[i] == '%') w.push_back(s[i++]);
    while (i < s.size() && (std::isalnum((unsigned char)s[i]) || s[i] == '_')) w.push_back(s[i++]);
    return upperCase(w);
}

// The first character of a statement after its first word of n characters, skipping blanks and
// /* */ comments; '\0' when nothing follows.
char afterWord(std::string_view s, size_t n) {
    size_t i = n;
    while (i < s.size()) {
        if (std::isspace((unsigned char)s[i])) {
            ++i;
        } else if (s.compare(i, 2, "/*") == 0) {
            size_t e = s.find("*/", i + 2);
            if (e == std::string_view::npos) return '\0';
            i = e + 2;
        } else {
            return s[i] == '\0' ? ' ' : s[i];
        }
    }
    return '\0';
}

// True when a statement whose first word is a statement keyword (DATA, PROC, LIBNAME, OPTIONS and
// the other global statements) is that statement: the keyword is followed by a name, a quoted
// text, a macro reference or nothing. `data = 1;` or `options + 1;` in a DATA step are an
// assignment and a sum statement of variables named so.
bool keywordStatement(std::string_view s, size_t n) {
    char c = afterWord(s, n);
    return c == '\0' || std::isalpha((unsigned char)c) || c == '_' || c == '\'' || c == '"' || c == '&' || c == '%';
}

// True when a statement is RUN; or QUIT; (the word alone): the end of a step. `run = run + x;`
// is an assignment of a DATA step, and `run xyz;` in a procedure step is a statement of that step
// (which its procedure refuses).
bool endsStep(std::string_view s, const std::string& w) { return (w == "RUN" || w == "QUIT") && afterWord(s, w.size()) == '\0'; }

// A macro call that stands as a statement (%NAME( ... ) other than %LET, %PUT and %INCLUDE) ends
// at its closing parenthesis, without a ';': the index after that parenthesis, or npos when no
// such call starts at i (or it is not closed).
size_t macroCallEnd(std::string_view p, size_t i) {
    if (i + 1 >= p.size() || p[i] != '%' || !(std::isalpha((unsigned char)p[i + 1]) || p[i + 1] == '_')) return std::string_view::npos;
    size_t j = i + 1;
    while (j < p.size() && (std::isalnum((unsigned char)p[j]) || p[j] == '_')) ++j;
    std::string name = upperCase(p.substr(i + 1, j - i - 1));
    if (name == "LET" || name == "PUT" || name == "INCLUDE" || name == "INC") return std::string_view::npos;
    while (j < p.size() && std::isspace((unsigned char)p[j])) ++j;
    if (j >= p.size() || p[j] != '(') return std::string_view::npos;
    int depth = 0;
    for (; j < p.size(); ++j) {
        char c = p[j];
        if (c == '\'' || c == '"') {
            for (++j; j < p.size(); ++j)
                if (p[j] == c) {
                    if (j + 1 < p.size() && p[j + 1] == c) ++j;
                    else break;
                }
            if (j >= p.size()) return std::string_view::npos;
        } else if (c == '/' && j + 1 < p.size() && p[j + 1] == '*') {
            size_t e = p.find("*/", j + 2);
            if (e == std::string_view::npos) return std::string_view::npos;
            j = e + 1;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return j + 1;
        } else if (c == ';') {
            return std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

bool splitStatements(std::string_view p, std::vector<Stmt>* out, std::string* error) {
    size_t i = 0;
    int line = 1, col = 1;
    auto advance = [&](size_t n) {
        for (size_t k = 0; k < n && i < p.size(); ++k, ++i) {
            if (p[i] == '\n') { ++line; col = 1; }
            else ++col;
        }
    };
    // Step over a /* */ comment at i; false with an error when it never ends.
    auto skipComment = [&] {
        size_t e = p.find("*/", i + 2);
        if (e == std::string_view::npos) {
            *error = format("line %i, column %i: the comment is not terminated.", line, col);
            return false;
        }
        advance(e + 2 - i);
        return true;
    };
    while (true) {
        // Skip blanks and comments between statements.
        while (i < p.size()) {
            if (std::isspace((unsigned char)p[i])) { advance(1); continue; }
            if (p.compare(i, 2, "/*") == 0) {
                if (!skipComment()) return false;
                continue;
            }
            break;
        }
        if (i >= p.size()) return true;
        Stmt s{i, 0, line, col};
        if (size_t e = macroCallEnd(p, i); e != std::string_view::npos) {
            advance(e - i);
            s.end = i;
            out->push_back(s);
            continue;
        }
        bool commentStmt = p[i] == '*';
        while (i < p.size() && p[i] != ';') {
            if (!commentStmt && p.compare(i, 2, "/*") == 0) {
                if (!skipComment()) return false;
                continue;
            }
            if (!commentStmt && (p[i] == '\'' || p[i] == '"')) {
                char q = p[i];
                int l0 = line, c0 = col;
                advance(1);
                while (true) {
                    if (i >= p.size()) {
                        *error = format("line %i, column %i: the quoted text is not terminated.", l0, c0);
                        return false;
                    }
                    if (p[i] == q) {
                        if (i + 1 < p.size() && p[i + 1] == q) { advance(2); continue; }
                        advance(1);
                        break;
                    }
                    advance(1);
                }
                continue;
            }
            advance(1);
        }
        s.end = i;
        if (i < p.size()) advance(1);   // the ';'
        if (!commentStmt) out->push_back(s);
    }
}

}  // namespace

// The program's text with one kind of line end and no byte-order mark.
std::string programLines(std::string t) {
    if (t.compare(0, 3, "\xEF\xBB\xBF") == 0) t.erase(0, 3);
    if (t.find('\r') == std::string::npos) return t;
    size_t out = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '\r') {
            t[out++] = t[i];
        } else {
            t[out++] = '\n';
            if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
        }
    }
    t.resize(out);
    return t;
}

bool readProgram(std::string_view p, std::vector<ProgramItem>* items, std::string* error) {
    std::vector<Stmt> stmts;
    if (!splitStatements(p, &stmts, error)) return false;
    ProgramItem* step = nullptr;
    size_t stepBegin = 0, stepEnd = 0;   // the open step's statements: [stepBegin, stepEnd) of p
    bool stepGrew = false;               // a statement after the step's first one
    // The open step's text is taken once, when the step closes (not per statement: long steps).
    auto closeStep = [&] {
        if (step && stepGrew) step->text = std::string(p.substr(stepBegin, stepEnd - stepBegin)) + ";";
        step = nullptr;
        stepGrew = false;
    };
    auto global = [](const std::string& w, std::string_view text, const Stmt& s) {
        ProgramItem g;
        g.keyword = w;
        g.text = std::string(text);
        g.line = s.line;
        g.column = s.column;
        return g;
    };   // offset of the open step's procedure name in the program
    for (const Stmt& s : stmts) {
        std::string_view text = p.substr(s.begin, s.end - s.begin);
        std::string w = firstWord(text);
        if (w == "DATA" && keywordStatement(text, w.size())) {
            closeStep();
            ProgramItem it;
            it.isStep = it.dataStep = true;
            it.keyword = w;
            it.text = std::string(text) + ";";
            stepBegin = s.begin;
            it.line = s.line;
            it.column = s.column;
            items->push_back(std::move(it));
            step = &items->back();
            continue;
        }
        if (w == "PROC" && keywordStatement(text, w.size())) {
            closeStep();
            ProgramItem it;
            it.isStep = true;
            size_t k = 4;
            int line = s.line, col = s.column + 4;
            while (k < text.size() && std::isspace((unsigned char)text[k])) {
                if (text[k] == '\n') { ++line; col = 1; } else ++col;
                ++k;
            }
            it.keyword = firstWord(text.substr(k));
            it.text = std::string(text.substr(k)) + ";";
            stepBegin = s.begin + k;
            it.line = line;
            it.column = col;
            items->push_back(std::move(it));
            step = &items->back();
            continue;
        }
        if (endsStep(text, w)) {
            closeStep();
            continue;
        }
        if (step && (w == "%LET" || w == "%PUT")) {
            ProgramItem m = global(w, text, s);
            m.at = s.begin - stepBegin;
            m.length = (s.end < p.size() ? s.end + 1 : s.end) - s.begin;
            step->inner.push_back(std::move(m));
            continue;
        }
        if (w == "%LET" || w == "%PUT" ||
            ((w == "LIBNAME" || w == "OPTIONS" || (!step && globals().count(w))) && keywordStatement(text, w.size()))) {
            closeStep();
            items->push_back(global(w, text, s));
            continue;
        }
        if (step) {
            // The step's text runs from its procedure name through this statement, with the
            // program's own text in between, so positions inside it map back to the program.
            stepEnd = s.end;
            stepGrew = true;
            continue;
        }
        items->push_back(global(w, text, s));
    }
    closeStep();
    return true;
}

void registerGlobalStatement(std::string_view keyword, GlobalHandler fn) { globals()[upperCase(keyword)] = std::move(fn); }

namespace {
std::function<void()>& dataStepMain() {
    static std::function<void()> f;
    return f;
}
}  // namespace

void registerDataStep(std::function<void()> main) { dataStepMain() = std::move(main); }

namespace {

// OPTIONS name=value ... ; a bare name sets a YES/NO option to YES, NOname to NO. A quoted
// value loses its quotes (a doubled quote inside stands for one).
bool runOptions(const ProgramItem& it) {
    std::string_view t = std::string_view(it.text).substr(7);
    size_t i = 0;
    bool ok = true;
    auto refuse = [&](const std::string& msg) {
        theLog().write(format("%%1zline %i: %s", it.line, msg.c_str()));
        ok = false;
    };
    while (i < t.size()) {
        while (i < t.size() && std::isspace((unsigned char)t[i])) ++i;
        if (i >= t.size()) break;
        size_t b = i;
        while (i < t.size() && !std::isspace((unsigned char)t[i]) && t[i] != '=') ++i;
        std::string name(t.substr(b, i - b));
        while (i < t.size() && std::isspace((unsigned char)t[i])) ++i;
        std::string value;
        if (i < t.size() && t[i] == '=') {
            ++i;
            while (i < t.size() && std::isspace((unsigned char)t[i])) ++i;
            if (i < t.size() && (t[i] == '\'' || t[i] == '"')) {
                if (!readQuoted(t, i, &value)) {
                    refuse("The quoted value of option " + name + " is not closed.");
                    break;
                }
            } else {
                size_t vb = i;
                while (i < t.size() && !std::isspace((unsigned char)t[i])) ++i;
                value = std::string(t.substr(vb, i - vb));
            }
        } else {
            std::string u = upperCase(name);
            value = "YES";
            if (u.size() > 2 && u.rfind("NO", 0) == 0 && !optionText(u, 0)) {
                name = u.substr(2);
                value = "NO";
            }
        }
        if (name.empty()) {
            refuse("An option name is expected before \"=\".");
            continue;
        }
        std::string err;
        if (!setOption(name, value, &err)) refuse(err);
    }
    return ok;
}

// %LET name = value; the value (its references already resolved) without its outer blanks.
bool runLet(const ProgramItem& it) {
    std::string_view t = std::string_view(it.text).substr(4);
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        theLog().write(format("%%1zline %i: %%LET needs a name, an equals sign and a value.", it.line));
        return false;
    }
    std::string_view name = trim(t.substr(0, eq));
    if (!validMacroName(name)) {
        theLog().write(format("%%1zline %i: %%LET needs a macro variable name (a letter or underscore, then letters, "
                              "digits or underscores, 32 characters at most) before \"=\"%s%.*s%s.",
                              it.line, name.empty() ? "" : "; \"", (int)std::min<size_t>(name.size(), 40), name.data(),
                              name.empty() ? "" : "\" is not one"));
        return false;
    }
    std::string value(trim(t.substr(eq + 1)));
    if (value.size() > kMacroValueLimit) {
        theLog().write(format("%%1zline %i: The value of macro variable %s would be longer than %llu characters; "
                              "the variable keeps its value.",
                              it.line, upperCase(name).c_str(), (unsigned long long)kMacroValueLimit));
        return false;
    }
    // Line ends inside a value become blanks, so the places of later messages stay true.
    for (char& c : value)
        if (c == '\n' || c == '\r') c = ' ';
    setSymbol(name, value);
    return true;
}

// %PUT text; the text (its references resolved) as a line of the log.
bool runPut(const ProgramItem& it) {
    std::string text(trim(std::string_view(it.text).substr(4)));
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    theLog().write("\x01" + text);   // the mark keeps a leading "%1z" from being read as a level
    return true;
}

// The least completion code of a step that wrote an ERROR and went on (5 to 1007 are the errors
// a step survived: exit status 2).
constexpr int kErrorWentOn = 8;

int runOneStep(const ProgramItem& it, const std::string& file) {
    const ProcedureEntry* pe = it.dataStep ? nullptr : findProcedure(it.keyword);
    if (it.dataStep && !dataStepMain()) {
        theLog().write(format("%%1zline %i, column %i: The DATA step is not available.", it.line, it.column));
        return ZRC_SYNTAX;
    }
    if (!pe && !it.dataStep) {
        std::string near = closestWord(it.keyword, procedureNames());
        theLog().write(format("%%1zline %i, column %i: Procedure %s not found%s%s%s", it.line, it.column,
                              it.keyword.empty() ? "(no name)" : it.keyword.c_str(),
                              near.empty() ? "." : "; did you mean ", near.c_str(), near.empty() ? "" : "?"));
        return ZRC_SYNTAX;
    }
    setStepSource({it.text, file, it.line, it.column});
    auto t0 = std::chrono::steady_clock::now();
    const int errorsBefore = theLog().counts().errors;
    int rc;
    if (it.dataStep) {
        rc = runStep("DATA", dataStepMain());
    } else if (pe->module.empty()) {
        rc = runStep(it.keyword, pe->hostMain);
    } else {
        std::string error;
        bool outOfMemory = false;
        ProcModule* m = loadProcModule(pe->module, &error, &outOfMemory);
        if (!m) {
            // The module could not be loaded: the step ends before it began, as a failure (or
            // out of memory, when the loader was refused the address space it maps).
            theLog().write("%1z" + error);
            if (outOfMemory) theLog().write(format("%%1zProcedure %s ran out of memory.", it.keyword.c_str()));
            rc = outOfMemory ? ZRC_NOMEM : ZRC_FAIL;
        } else {
            blasThreadsForStep();
            rc = runStep(it.keyword, [m] { m->desc->main(nullptr, nullptr); });
        }
    }
    // A step that wrote an ERROR and went on (a push-down the database refused, the step then run
    // here) ends with at least 8, an error it survived: an ERROR line never leaves the run's exit
    // status 0.
    if (rc < kErrorWentOn && theLog().counts().errors > errorsBefore) rc = kErrorWentOn;
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::string what = it.dataStep ? "DATA step" : "PROCEDURE " + it.keyword;
    theLog().write(format("%s%s ended with completion code %i (%.2f seconds).",
                          rc == 0 ? "%3z" : rc <= 4 ? "%2z" : "%1z", what.c_str(), rc, secs));
    return rc;
}

}  // namespace

namespace {

// Why a statement outside a step is not one the program reader knows (written, as it stands in
// the program; resolved, with its macro variable references replaced).
std::string notAStatementText(std::string_view written, std::string_view resolved) {
    const std::string w = firstWord(written);
    if (w == "RUN" || w == "QUIT")
        return w + " ends a step when it stands alone (" + w + ";); here it is followed by other text.";
    if (!written.empty() && written[0] == '&') {
        size_t n = 1;
        while (n < written.size() && (std::isalnum((unsigned char)written[n]) || written[n] == '_')) ++n;
        const std::string ref(written.substr(0, n));
        const std::string r = firstWord(resolved);
        if (r == "OPTIONS" || r == "LIBNAME" || r == "DATA" || r == "PROC" || r == "RUN" || r == "QUIT" ||
            globals().count(r))
            return "The statement begins with the macro variable reference " + ref + ", which gives " + r +
                   ": the keyword of a statement cannot come from a macro variable (the program is cut into "
                   "steps and statements before references are resolved); write " + r + " itself.";
    }
    std::string shown;
    for (size_t i = 0; i < resolved.size() && shown.size() < 40;) {
        size_t k = 0;
        std::string c = shownCharacter(resolved.substr(i), &k);
        shown += c == "\\x0A" ? " " : c;
        i += std::max<size_t>(k, 1);
    }
    if (shown.size() < resolved.size()) shown += "...";
    return (w.empty() ? "The statement \"" + shown + "\"" : "Statement " + w) +
           " is not valid outside a procedure step.";
}

// Run a global statement with its references resolved; its completion code.
int runGlobal(const ProgramItem& it) {
    ProgramItem g = it;
    int code = resolveMacros(it.text, it.line, it.column, &g.text);
    if (code >= ZRC_SYNTAX) return code;
    bool ok = true;
    if (g.keyword == "OPTIONS") ok = runOptions(g);
    else if (g.keyword == "%LET") ok = runLet(g);
    else if (g.keyword == "%PUT") ok = runPut(g);
    else if (auto h = globals().find(g.keyword); h != globals().end()) ok = h->second(g);
    else if (g.text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) ok = true;   // a null statement
    else {
        theLog().write(format("%%1zline %i, column %i: %s", g.line, g.column, notAStatementText(it.text, g.text).c_str()));
        ok = false;
    }
    return ok ? code : ZRC_SYNTAX;
}

// Run a step: its text is resolved piece by piece, the %LET and %PUT statements inside it
// running where they stand (their text becomes blanks); its completion code.
int runStepItem(const ProgramItem& it, const std::string& file) {
    ProgramItem s = it;
    s.text.clear();
    s.inner.clear();
    int code = 0;
    bool grewTooMuch = false;
    size_t pos = 0;
    int line = it.line, column = it.column;   // the place of it.text[pos]
    auto walk = [&](size_t to) {              // move the place to it.text[to]
        for (; pos < to; ++pos) {
            if (it.text[pos] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
    };
    auto resolvePiece = [&](size_t to) {
        std::string piece;
        int rc = resolveMacros(std::string_view(it.text).substr(pos, to - pos), line, column, &piece);
        if (rc >= ZRC_SYNTAX) grewTooMuch = true;
        code = std::max(code, rc);
        s.text += piece;
        walk(to);
    };
    for (const ProgramItem& m : it.inner) {
        size_t at = std::min(m.at, it.text.size()), end = std::min(m.at + m.length, it.text.size());
        resolvePiece(at);
        code = std::max(code, runGlobal(m));
        for (size_t k = at; k < end; ++k) s.text.push_back(it.text[k] == '\n' ? '\n' : ' ');
        walk(end);
    }
    resolvePiece(it.text.size());
    if (grewTooMuch) return code;   // the ERROR is written; the step does not run
    s.keyword = firstWord(s.text);
    return std::max(code, runOneStep(s, file));
}

}  // namespace

namespace {

struct Submitted {
    std::string text;      // the program
    bool quiet;            // its completion codes do not count
};
std::vector<Submitted>& submitted() {
    static std::vector<Submitted> q;
    return q;
}

// Run the programs submitted while a step ran: the highest completion code that counts.
int runSubmitted() {
    int highest = 0;
    while (!submitted().empty()) {
        Submitted s = std::move(submitted().front());
        submitted().erase(submitted().begin());
        const int rc = runProgram(s.text, "submitted").highest;
        if (!s.quiet) highest = std::max(highest, rc);
    }
    return highest;
}

}  // namespace

void submitProgram(std::string text, bool quiet) { submitted().push_back({std::move(text), quiet}); }

RunResult runProgram(std::string_view text, const std::string& file) {
    RunResult r;
    const std::string program = programLines(std::string(text));
    std::vector<ProgramItem> items;
    std::string error;
    if (!readProgram(program, &items, &error)) {
        theLog().write("%1z" + file + ", " + error);
        r.highest = ZRC_SYNTAX;
        return r;
    }
    for (const ProgramItem& it : items) {
        int rc;
        if (it.isStep) {
            rc = runStepItem(it, file);
            ++r.steps;
            rc = std::max(rc, runSubmitted());
        } else {
            rc = runGlobal(it);
        }
        r.highest = std::max(r.highest, rc);
    }
    return r;
}

int exitStatus(int rc) {
    if (rc <= 0) return 0;
    if (rc <= 4) return 1;
    if (rc < ZRC_ENDSTEP) return 2;
    if (rc < ZRC_SYNTAX) return 3;
    return 4;
}

}  // namespace zavh
