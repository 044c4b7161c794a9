/*
 * Copies program text from left to right and puts macro variable values in place of their
 * references. The position, line and column advance together, while the open quote and the
 * start-of-statement flag decide whether a character begins a reference, a comment or plain text.
 * Values go straight to the output without passing through the scanner. An undefined name is
 * reported and copied; excessive growth ends the run with an error.
 */
#include "host/core/macros.h"

#include <cctype>
#include <set>

#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/options.h"
#include "host/core/strings.h"
#include "zav/host.h"

namespace zavh {

namespace {

// The cast is needed because the character tests are undefined for negative char values.
bool nameStart(char c) { return std::isalpha((unsigned char)c) || c == '_'; }
bool nameChar(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

}  // namespace

bool validMacroName(std::string_view name) {
    if (name.empty() || name.size() > 32 || !nameStart(name[0])) return false;
    for (char c : name)
        if (!nameChar(c)) return false;
    return true;
}

// One pass over the text: quotes and comments are tracked so that only unquoted and
// double-quoted references are replaced.
int resolveMacros(std::string_view t, int line, int column, std::string* out) {
    out->clear();
    const size_t limit = t.size() + kResolvedGrowthLimit;
    int code = 0;
    std::set<std::string> warned;   // names already reported in this text
    char quote = 0;                 // the open quote, or 0
    bool stmtStart = true;          // only blanks since the start or the last ';'
    size_t i = 0;
    auto copy = [&](size_t n) {     // copy n characters, keeping count of the place
        for (size_t k = 0; k < n && i < t.size(); ++k, ++i) {
            if (t[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
            out->push_back(t[i]);
        }
    };
    // The distance from i to e, or to the end of the text when the search found nothing; copy
    // stops at the end, so adding the terminator's length does no harm.
    auto rest = [&](size_t e) { return e == std::string_view::npos ? t.size() - i : e - i; };
    while (i < t.size()) {
        char c = t[i];
        bool reference = c == '&' && quote != '\'' && i + 1 < t.size() && nameStart(t[i + 1]);
        if (!reference) {
            if (quote) {
                // A doubled quote closes the text and the next character opens it again, so the
                // state comes out right.
                if (c == quote) quote = 0;
                copy(1);
            } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
                copy(rest(t.find("*/", i + 2)) + 2);
            } else if (stmtStart && c == '*') {
                // Only at a statement start, so the star in "a * b" is not taken for a comment.
                // stmtStart stays true for the statement that follows.
                copy(rest(t.find(';', i)) + 1);
            } else {
                if (c == '\'' || c == '"') quote = c;
                if (c == ';') stmtStart = true;
                else if (!std::isspace((unsigned char)c)) stmtStart = false;
                copy(1);
            }
            continue;
        }
        size_t e = i + 1;
        while (e < t.size() && nameChar(t[e])) ++e;
        std::string name = upperCase(t.substr(i + 1, e - i - 1));
        // With lib set to WORK, "&lib..x" becomes "WORK.x": the first dot goes, the second is
        // copied.
        if (e < t.size() && t[e] == '.') ++e;   // the dot that ends the name
        const std::string* v = name.size() <= 32 ? symbolValue(name) : nullptr;
        if (!v) {
            // The doubled percent sign leaves "%2z" in the text, which the log turns into the
            // WARNING prefix and counts.
            if (warned.insert(name).second)
                theLog().write(format("%%2zline %i, column %i: The macro variable %s is not defined; the reference "
                                      "is left as written.",
                                      line, column, name.c_str()));
            code = ZRC_WARN;
            copy(e - i);
            continue;
        }
        std::string value = *v;
        if (quote == '"') {
            std::string doubled;
            for (char ch : value) {
                doubled.push_back(ch);
                if (ch == '"') doubled.push_back('"');
            }
            value.swap(doubled);
        }
        if (out->size() + value.size() > limit) {
            theLog().write(format("%%1zline %i, column %i: The statement would grow by more than %llu characters "
                                  "when its macro variables are resolved.",
                                  line, column, (unsigned long long)kResolvedGrowthLimit));
            return ZRC_SYNTAX;
        }
        out->append(value);
        // Moves by the width of the reference, not of the value, so later messages give places in
        // the source: "&a." at column 5 leads to column 8.
        column += (int)(e - i);
        i = e;
        // An empty value leaves the flag alone: in "&x* note;" with x empty, the star still opens
        // a comment statement.
        if (!quote && !value.empty()) stmtStart = false;
    }
    return code;
}

}  // namespace zavh
