// The statements of a host procedure's step (see step_statements.h).
#include "host/data/step_statements.h"

#include <algorithm>
#include <cctype>

#include "host/core/strings.h"

namespace zavh::data {

namespace {

// Turns a step's source text into statements and then a statement's words into options, keeping a
// source place for every character so that errors can point into the program. splitStepStatements
// runs first and has findKeyword fill in each statement's keyword and rest index. readStepOptions
// then starts at that index and relies on text and at having equal length. Both readers append to
// *out as they go, so after a false return it may hold the items read before the error.
bool isBlank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace((unsigned char)c) != 0; });
}

bool isWordChar(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

// The keyword of a statement: its first word, and where the rest begins.
void findKeyword(StepStatement* s) {
    size_t i = 0;
    while (i < s->text.size() && std::isspace((unsigned char)s->text[i])) ++i;
    size_t b = i;
    while (i < s->text.size() && isWordChar(s->text[i])) ++i;
    s->keyword = upperCase(s->text.substr(b, i - b));
    // With no word character left, b can equal the size of at, so the place falls back to the
    // default.
    s->keywordAt = b < s->at.size() ? s->at[b] : Place{};
    s->rest = i;
}

}  // namespace

std::string placeText(const Place& p) {
    return "line " + std::to_string(p.line) + ", column " + std::to_string(p.column) + ": ";
}

bool splitStepStatements(const std::string& t, int line, int column, std::vector<StepStatement>* out,
                         std::string* error) {
    Place p{line, column};
    StepStatement cur;
    auto advance = [&](char c) {
        if (c == '\n') {
            ++p.line;
            p.column = 1;
        } else {
            ++p.column;
        }
    };
    auto push = [&]() {
        if (!isBlank(cur.text)) {
            findKeyword(&cur);
            out->push_back(std::move(cur));
        }
        // The moved-from statement is replaced so that the next one starts with empty text and
        // places.
        cur = StepStatement{};
    };
    // Blanks and block comments leave this true, so a "*" after them still opens a comment
    // statement; elsewhere "*" is ordinary text.
    bool stmtStart = true;
    for (size_t i = 0; i < t.size();) {
        char c = t[i];
        if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
            Place open = p;
            size_t e = t.find("*/", i + 2);
            if (e == std::string::npos) {
                *error = placeText(open) + "a comment is not closed.";
                return false;
            }
            for (size_t k = i; k < e + 2; ++k) advance(t[k]);
            cur.text.push_back(' ');
            cur.at.push_back(open);
            i = e + 2;
            continue;
        }
        if (stmtStart && c == '*') {
            // A comment statement ends at the first semicolon, even one inside quotes, or at the
            // end of the text.
            size_t e = t.find(';', i);
            size_t end = e == std::string::npos ? t.size() : e + 1;
            for (size_t k = i; k < end; ++k) advance(t[k]);
            i = end;
            continue;
        }
        if (c == '\'' || c == '"') {
            Place open = p;
            // A doubled quote is content and is stepped over as a pair. In 'it''s' the pair at 3
            // and 4 moves k to 5, and the quote at 6 closes the text.
            size_t k = i + 1;
            while (k < t.size() && !(t[k] == c && !(k + 1 < t.size() && t[k + 1] == c))) k += (t[k] == c) ? 2 : 1;
            if (k >= t.size()) {
                *error = placeText(open) + "a quoted text is not closed.";
                return false;
            }
            // The quotes are copied too, and a semicolon between them does not end the statement.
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
            push();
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
    // The last statement may lack its semicolon.
    push();
    return true;
}

std::string missingValueText(const StepOption& o) {
    return placeText(o.nameAt) + "the option " + o.name + " needs \"=\" and a value.";
}

bool readStepOptions(const StepStatement& s, const std::vector<std::string>& bare, const std::string& proc,
                     std::vector<StepOption>* out, std::string* error) {
    const std::string& t = s.text;
    size_t i = s.rest;
    while (i < t.size()) {
        while (i < t.size() && std::isspace((unsigned char)t[i])) ++i;
        if (i >= t.size()) break;
        size_t ob = i;
        while (i < t.size() && isWordChar(t[i])) ++i;
        StepOption o;
        o.name = upperCase(t.substr(ob, i - ob));
        o.nameAt = s.at[ob];
        // Any character that cannot start a name, such as a stray "=", ends here; i has not moved,
        // so continuing would loop forever.
        if (o.name.empty()) {
            *error = placeText(o.nameAt) + "an option name is expected.";
            return false;
        }
        // Looks ahead with j, so "data = x" is read as a pair, while after a bare name i stays put
        // for the next round.
        size_t j = i;
        while (j < t.size() && std::isspace((unsigned char)t[j])) ++j;
        const bool isBare = std::find(bare.begin(), bare.end(), o.name) != bare.end();
        if (j >= t.size() || t[j] != '=') {   // a name alone: the caller knows whether it may be
            out->push_back(std::move(o));
            continue;
        }
        if (isBare) {
            *error = placeText(o.nameAt) + "the option " + o.name + " of " + proc + " takes no value.";
            return false;
        }
        i = j + 1;
        while (i < t.size() && std::isspace((unsigned char)t[i])) ++i;
        size_t vb = i;
        while (i < t.size() && !std::isspace((unsigned char)t[i])) ++i;
        o.value = t.substr(vb, i - vb);
        // Empty only when the text ends after "="; at has no entry for vb then, so the error uses
        // the name's place.
        if (o.value.empty()) {
            *error = placeText(o.nameAt) + "the option " + o.name + " needs a value.";
            return false;
        }
        o.hasValue = true;
        o.valueAt = s.at[vb];
        if (o.value.find('(') != std::string::npos) {
            // data=d.t(where=(x > 1)) would be cut at its first blank into options.
            *error = placeText(o.valueAt) + proc + " takes no data-set options in " + o.name +
                     "= (WHERE=, KEEP=, ...): give a data set name (libref.member).";
            return false;
        }
        out->push_back(std::move(o));
    }
    return true;
}

}  // namespace zavh::data
