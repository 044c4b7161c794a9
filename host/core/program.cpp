#include "host/core/program.h"

#include <cctype>
#include <chrono>
#include <map>

#include "host/core/strings.h"

#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/modules.h"
#include "host/core/options.h"
#include "host/core/source.h"
#include "host/core/step.h"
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

bool readProgram(std::string_view p, std::vector<ProgramItem>* items, std::string* error) {
    std::vector<Stmt> stmts;
    if (!splitStatements(p, &stmts, error)) return false;
    ProgramItem* step = nullptr;
    size_t stepBegin = 0;   // offset of the open step's procedure name in the program
    for (const Stmt& s : stmts) {
        std::string_view text = p.substr(s.begin, s.end - s.begin);
        std::string w = firstWord(text);
        if (w == "PROC") {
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
        if (w == "RUN" || w == "QUIT") {
            step = nullptr;
            continue;
        }
        if (w == "LIBNAME" || w == "OPTIONS" || w == "%LET" || (!step && globals().count(w))) {
            step = nullptr;
            items->push_back({false, w, std::string(text), s.line, s.column});
            continue;
        }
        if (step) {
            // The step's text runs from its procedure name through this statement, with the
            // program's own text in between, so positions inside it map back to the program.
            step->text = std::string(p.substr(stepBegin, s.end - stepBegin)) + ";";
            continue;
        }
        items->push_back({false, w, std::string(text), s.line, s.column});
    }
    return true;
}

void registerGlobalStatement(std::string_view keyword, GlobalHandler fn) { globals()[upperCase(keyword)] = std::move(fn); }

namespace {

// OPTIONS name=value ... ; a bare name sets a YES/NO option to YES, NOname to NO.
bool runOptions(const ProgramItem& it) {
    std::string_view t = std::string_view(it.text).substr(7);
    size_t i = 0;
    bool ok = true;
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
            size_t vb = i;
            if (i < t.size() && (t[i] == '\'' || t[i] == '"')) {
                char q = t[i++];
                while (i < t.size() && t[i] != q) ++i;
                if (i < t.size()) ++i;
            } else {
                while (i < t.size() && !std::isspace((unsigned char)t[i])) ++i;
            }
            value = std::string(t.substr(vb, i - vb));
        } else {
            std::string u = upperCase(name);
            value = "YES";
            if (u.size() > 2 && u.rfind("NO", 0) == 0 && !optionText(u, 0)) {
                name = u.substr(2);
                value = "NO";
            }
        }
        std::string err;
        if (!setOption(name, value, &err)) {
            theLog().write(format("%%1zline %i: %s", it.line, err.c_str()));
            ok = false;
        }
    }
    return ok;
}

bool runLet(const ProgramItem& it) {
    std::string_view t = std::string_view(it.text).substr(4);
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        theLog().write(format("%%1zline %i: %%LET needs a name, an equals sign and a value.", it.line));
        return false;
    }
    std::string_view name = trim(t.substr(0, eq));
    if (name.empty()) {
        theLog().write(format("%%1zline %i: %%LET needs a name.", it.line));
        return false;
    }
    setSymbol(name, trim(t.substr(eq + 1)));
    return true;
}

int runOneStep(const ProgramItem& it, const std::string& file) {
    const ProcedureEntry* pe = findProcedure(it.keyword);
    if (!pe) {
        theLog().write(format("%%1zline %i, column %i: Procedure %s not found.", it.line, it.column,
                              it.keyword.c_str()));
        return ZRC_SYNTAX;
    }
    setStepSource({it.text, file, it.line, it.column});
    auto t0 = std::chrono::steady_clock::now();
    int rc;
    if (pe->module.empty()) {
        rc = runStep(it.keyword, pe->hostMain);
    } else {
        std::string error;
        ProcModule* m = loadProcModule(pe->module, &error);
        if (!m) {
            theLog().write("%1z" + error);
            return ZRC_FAIL;
        }
        rc = runStep(it.keyword, [m] { m->desc->main(nullptr, nullptr); });
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    theLog().write(format("%sPROCEDURE %s ended with completion code %i (%.2f seconds).",
                          rc == 0 ? "%3z" : rc <= 4 ? "%2z" : "%1z", it.keyword.c_str(), rc, secs));
    return rc;
}

}  // namespace

RunResult runProgram(std::string_view program, const std::string& file) {
    RunResult r;
    std::vector<ProgramItem> items;
    std::string error;
    if (!readProgram(program, &items, &error)) {
        theLog().write("%1z" + file + ", " + error);
        r.highest = ZRC_SYNTAX;
        return r;
    }
    for (const ProgramItem& it : items) {
        if (it.isStep) {
            int rc = runOneStep(it, file);
            ++r.steps;
            if (rc > r.highest) r.highest = rc;
            continue;
        }
        bool ok = true;
        if (it.keyword == "OPTIONS") ok = runOptions(it);
        else if (it.keyword == "%LET") ok = runLet(it);
        else if (auto g = globals().find(it.keyword); g != globals().end()) ok = g->second(it);
        else {
            theLog().write(format("%%1zline %i, column %i: Statement %s is not valid outside a procedure step.",
                                  it.line, it.column, it.keyword.empty() ? "(empty)" : it.keyword.c_str()));
            ok = false;
        }
        if (!ok && ZRC_SYNTAX > r.highest) r.highest = ZRC_SYNTAX;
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
