// PROC TIRN's statement reader (see tirn_reader.h).
#include "host/tirn/tirn_reader.h"

#include <cctype>

namespace zavh::tirn {

namespace {

struct Stmt {
    std::string text;              // without the semicolon, comments removed (kept as blanks)
    std::vector<Place> at;         // the place of every character of text
};

// A text in upper case.
std::string upper(std::string s) {
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

// Split a step text into statements (comments dropped, places kept).
bool split(const std::string& t, int line, int column, std::vector<Stmt>* out, std::string* error) {
    Place p{line, column};
    Stmt cur;
    auto advance = [&](char c) {
        if (c == '\n') {
            ++p.line;
            p.column = 1;
        } else {
            ++p.column;
        }
    };
    bool stmtStart = true;
    for (size_t i = 0; i < t.size();) {
        char c = t[i];
        if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
            Place open = p;
            size_t e = t.find("*/", i + 2);
            if (e == std::string::npos) {
                *error = "line " + std::to_string(open.line) + ", column " + std::to_string(open.column) +
                         ": a comment is not closed.";
                return false;
            }
            for (size_t k = i; k < e + 2; ++k) advance(t[k]);
            cur.text.push_back(' ');
            cur.at.push_back(open);
            i = e + 2;
            continue;
        }
        if (stmtStart && c == '*') {
            size_t e = t.find(';', i);
            size_t end = e == std::string::npos ? t.size() : e + 1;
            for (size_t k = i; k < end; ++k) advance(t[k]);
            i = end;
            continue;
        }
        if (c == '\'' || c == '"') {
            Place open = p;
            size_t k = i + 1;
            while (k < t.size() && !(t[k] == c && !(k + 1 < t.size() && t[k + 1] == c))) k += (t[k] == c) ? 2 : 1;
            if (k >= t.size()) {
                *error = "line " + std::to_string(open.line) + ", column " + std::to_string(open.column) +
                         ": a quoted text is not closed.";
                return false;
            }
            for (size_t j = i; j <= k; ++j) {
                cur.text.push_back(t[j]);
                cur.at.push_back(p);
                advance(t[j]);
            }
            i = k + 1;
            stmtStart = false;
            continue;
        }
        if (c == ';') {
            out->push_back(cur);
            cur = Stmt{};
            advance(c);
            ++i;
            stmtStart = true;
            continue;
        }
        if (!std::isspace((unsigned char)c)) stmtStart = false;
        cur.text.push_back(c);
        cur.at.push_back(p);
        advance(c);
        ++i;
    }
    bool blank = true;
    for (char c : cur.text)
        if (!std::isspace((unsigned char)c)) blank = false;
    if (!blank) out->push_back(cur);
    return true;
}

// "line L, column C: " of a place.
std::string where(const Place& p) {
    return "line " + std::to_string(p.line) + ", column " + std::to_string(p.column) + ": ";
}

}  // namespace

// Read the statements of a TIRN step (see tirn_reader.h).
bool readTirnStep(const std::string& text, int line, int column, TirnSpec* spec, std::string* error) {
    std::vector<Stmt> stmts;
    if (!split(text, line, column, &stmts, error)) return false;
    bool first = true;
    for (const Stmt& s : stmts) {
        size_t i = 0;
        while (i < s.text.size() && std::isspace((unsigned char)s.text[i])) ++i;
        if (i >= s.text.size()) continue;
        size_t b = i;
        while (i < s.text.size() && (std::isalnum((unsigned char)s.text[i]) || s.text[i] == '_')) ++i;
        std::string kw = upper(s.text.substr(b, i - b));
        Place kwAt = s.at[b];
        if (first) {
            first = false;
            if (kw != "TIRN") {
                *error = where(kwAt) + "the step is not a TIRN step.";
                return false;
            }
            spec->procAt = kwAt;
            // Options: NAME=value, values up to the next blank.
            while (i < s.text.size()) {
                while (i < s.text.size() && std::isspace((unsigned char)s.text[i])) ++i;
                if (i >= s.text.size()) break;
                size_t ob = i;
                while (i < s.text.size() && (std::isalnum((unsigned char)s.text[i]) || s.text[i] == '_')) ++i;
                std::string opt = upper(s.text.substr(ob, i - ob));
                Place optAt = s.at[ob];
                while (i < s.text.size() && std::isspace((unsigned char)s.text[i])) ++i;
                if (opt.empty() || i >= s.text.size() || s.text[i] != '=') {
                    *error = where(optAt) + (opt.empty() ? "an option name is expected." : "the option " + opt + " needs \"=\" and a value.");
                    return false;
                }
                ++i;
                while (i < s.text.size() && std::isspace((unsigned char)s.text[i])) ++i;
                size_t vb = i;
                while (i < s.text.size() && !std::isspace((unsigned char)s.text[i])) ++i;
                std::string val = s.text.substr(vb, i - vb);
                if (val.empty()) {
                    *error = where(optAt) + "the option " + opt + " needs a value.";
                    return false;
                }
                Place valAt = s.at[vb];
                if (val.find('(') != std::string::npos) {
                    // data=d.t(where=(x > 1)) would be cut at its first blank into options.
                    *error = where(valAt) + "PROC TIRN takes no data-set options in " + opt +
                             "= (WHERE=, KEEP=, ...): give a data set name (libref.member).";
                    return false;
                }
                if (opt == "DATA") {
                    spec->data = val;
                    spec->dataAt = valAt;
                } else if (opt == "CATALOG" || opt == "CAT") {
                    spec->catalog = val;
                    spec->catalogAt = valAt;
                } else if (opt == "OUT") {
                    spec->out = val;
                    spec->outAt = valAt;
                } else {
                    *error = where(optAt) + "the option " + opt + " is not known to PROC TIRN (DATA=, CATALOG=, OUT=).";
                    return false;
                }
            }
            continue;
        }
        while (i < s.text.size() && std::isspace((unsigned char)s.text[i])) ++i;
        std::string rest = s.text.substr(i);
        Place restAt = i < s.at.size() ? s.at[i] : kwAt;
        auto take = [&](std::string* list, Place* at) {
            if (!list->empty()) {
                *error = where(kwAt) + "the " + kw + " statement is given twice.";
                return false;
            }
            bool blank = true;
            for (char c : rest)
                if (!std::isspace((unsigned char)c)) blank = false;
            if (blank) {
                *error = where(kwAt) + "the " + kw + " statement needs at least one variable.";
                return false;
            }
            *list = rest;
            *at = restAt;
            return true;
        };
        bool ok;
        if (kw == "CLASS") ok = take(&spec->classList, &spec->classAt);
        else if (kw == "VAR") ok = take(&spec->varList, &spec->varAt);
        else if (kw == "TARGET") ok = take(&spec->targetList, &spec->targetAt);
        else if (kw == "FREQ") ok = take(&spec->freqList, &spec->freqAt);
        else {
            *error = where(kwAt) + "the statement " + (kw.empty() ? s.text.substr(b, 1) : kw) +
                     " is not known to PROC TIRN (CLASS, VAR, TARGET, FREQ).";
            return false;
        }
        if (!ok) return false;
    }
    if (spec->data.empty()) {
        *error = where(spec->procAt) + "PROC TIRN needs DATA=.";
        return false;
    }
    if (spec->catalog.empty()) {
        *error = where(spec->procAt) + "PROC TIRN needs CATALOG=.";
        return false;
    }
    if (spec->targetList.empty()) {
        *error = where(spec->procAt) + "PROC TIRN needs a TARGET statement.";
        return false;
    }
    return true;
}

}  // namespace zavh::tirn
