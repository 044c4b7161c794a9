// The statement helper the rows of the rewrite table share (host/db/rewrite.cpp), and the rows
// of Teradata's query and value forms (host/db/rewrite_dialect.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/core/strings.h"
#include "host/db/rewrite.h"
#include "host/db/sqltext.h"

namespace zavh::db {

inline constexpr size_t kNone = (size_t)-1;

inline bool significant(const Token& k) { return k.kind != TokKind::Space && k.kind != TokKind::Comment; }

// A statement's tokens with the small searches the rows share. Edits re-tokenize the changed
// text, so indexes after an edit are found again from the start of the edit.
struct Stmt {
    std::vector<Token>& t;

    size_t size() const { return t.size(); }
    // The next significant token after i (t.size() when none); first() from the start.
    size_t next(size_t i) const {
        for (size_t j = i + 1; j < t.size(); ++j)
            if (significant(t[j])) return j;
        return t.size();
    }
    size_t first() const {
        for (size_t j = 0; j < t.size(); ++j)
            if (significant(t[j])) return j;
        return t.size();
    }
    // The significant token before i (kNone when none).
    size_t prev(size_t i) const {
        while (i > 0 && i != kNone) {
            --i;
            if (significant(t[i])) return i;
        }
        return kNone;
    }
    size_t last() const { return prev(t.size()); }
    bool word(size_t i, std::string_view w) const {
        return i < t.size() && t[i].kind == TokKind::Word && sameNoCase(t[i].text, w);
    }
    bool punct(size_t i, std::string_view p) const {
        return i < t.size() && t[i].kind == TokKind::Punct && t[i].text == p;
    }
    bool name(size_t i) const { return i < t.size() && (t[i].kind == TokKind::Word || t[i].kind == TokKind::QuotedName); }
    // The ")" or "]" that closes the bracket at open (t.size() when it is not closed).
    size_t close(size_t open) const {
        int depth = 0;
        for (size_t j = open; j < t.size(); ++j) {
            if (punct(j, "(") || punct(j, "[")) ++depth;
            else if (punct(j, ")") || punct(j, "]")) {
                if (--depth == 0) return j;
            }
        }
        return t.size();
    }
    // The text of tokens [a, b).
    std::string text(size_t a, size_t b) const {
        std::string s;
        for (size_t j = a; j < b && j < t.size(); ++j) s += t[j].text;
        return s;
    }
    // Replace tokens [a, b) by the tokens of a text.
    void splice(size_t a, size_t b, std::string_view with) {
        std::vector<Token> n = tokenize(with);
        t.erase(t.begin() + (std::ptrdiff_t)a, t.begin() + (std::ptrdiff_t)std::min(b, t.size()));
        t.insert(t.begin() + (std::ptrdiff_t)a, n.begin(), n.end());
    }
    // A word not part of a qualified name (no "." on either side).
    bool bareWord(size_t i) const {
        size_t p = prev(i);
        return i < t.size() && t[i].kind == TokKind::Word && !(p != kNone && punct(p, ".")) && !punct(next(i), ".");
    }
};

// The name a name token stands for, as the server will see it (lower case, quotes removed).
inline std::string plainName(const Token& k) {
    if (k.kind == TokKind::Word) return asciiLower(k.text);
    std::string s;
    for (size_t i = 1; i + 1 < k.text.size(); ++i) {
        s += k.text[i];
        if (k.text[i] == '"' && i + 2 < k.text.size() && k.text[i + 1] == '"') ++i;
    }
    return s;
}

// ---- the row of host/db/rewrite_names.cpp --------------------------------------------------------
// The caller's lookup of a statement's names on the server (rewriteSql's argument).
extern thread_local const NameLookup* tNameLookup;
bool foldNames(std::vector<Token>& v, std::string* error);          // "Name" resolved, else folded

// ---- rows of host/db/rewrite_dialect.cpp ----------------------------------------------------------
// Each rewrites one statement's tokens in place; false with a message when the form cannot be
// carried over (the message names the form, never the statement's values).
bool sampleClause(std::vector<Token>& v, std::string* error);       // SAMPLE n, SAMPLE .25
bool qualifyClause(std::vector<Token>& v, std::string* error);      // QUALIFY condition
bool currentDate(std::vector<Token>& v, std::string* error);        // DATE as a value
bool formatPhrase(std::vector<Token>& v, std::string* error);       // (FORMAT '...'), AS DATE FORMAT '...'
bool nullFunctions(std::vector<Token>& v, std::string* error);      // ZEROIFNULL, NULLIFZERO
bool insertValues(std::vector<Token>& v, std::string* error);       // INS t (2): INSERT INTO t VALUES (2)

}  // namespace zavh::db
