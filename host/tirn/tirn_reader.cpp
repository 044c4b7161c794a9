// PROC TIRN's statement reader (see tirn_reader.h).
#include "host/tirn/tirn_reader.h"

#include <cctype>

#include "host/core/closest.h"
#include "host/core/strings.h"
#include "host/data/step_statements.h"

namespace zavh::tirn {

using data::placeText;
using data::StepOption;
using data::StepStatement;

// Read the statements of a TIRN step (see tirn_reader.h).
bool readTirnStep(const std::string& text, int line, int column, TirnSpec* spec, std::string* error) {
    std::vector<StepStatement> stmts;
    // Statements are handled in source order and the first error ends the read, so after a false
    // return *spec may be partly filled.
    if (!data::splitStepStatements(text, line, column, &stmts, error)) return false;
    bool first = true;
    for (const StepStatement& s : stmts) {
        const std::string& kw = s.keyword;
        const Place kwAt = s.keywordAt;
        // Only the first statement may be TIRN, and it carries the options. A second one would
        // fall through to the keyword chain below and be rejected as unknown.
        if (first) {
            first = false;
            if (kw != "TIRN") {
                *error = placeText(kwAt) + "the step is not a TIRN step.";
                return false;
            }
            spec->procAt = kwAt;
            // Options: NAME=value, values up to the next blank.
            std::vector<StepOption> opts;
            if (!data::readStepOptions(s, {}, "PROC TIRN", &opts, error)) return false;
            for (const StepOption& o : opts) {
                // The missing-value check covers known names only, so a misspelt option without a
                // value is still reported as unknown, with the closest name suggested.
                const bool known = o.name == "DATA" || o.name == "CATALOG" || o.name == "CAT" || o.name == "OUT";
                if (known && !o.hasValue) {
                    *error = data::missingValueText(o);
                    return false;
                }
                // A repeated option overwrites the earlier one, and CAT and CATALOG share one
                // field, so the last of them wins. Repeated statements, by contrast, are refused
                // below.
                if (o.name == "DATA") {
                    spec->data = o.value;
                    spec->dataAt = o.valueAt;
                } else if (o.name == "CATALOG" || o.name == "CAT") {
                    spec->catalog = o.value;
                    spec->catalogAt = o.valueAt;
                } else if (o.name == "OUT") {
                    spec->out = o.value;
                    spec->outAt = o.valueAt;
                } else {
                    *error = placeText(o.nameAt) + "the option " + o.name +
                             " is not known to PROC TIRN (DATA=, CATALOG=, OUT=)" +
                             closestOrPeriod(o.name, {"DATA=", "CATALOG=", "CAT=", "OUT="});
                    return false;
                }
            }
            continue;
        }
        // s.rest is an offset into s.text, and s.at gives the place of a character by the same
        // index. With rest 5 and one blank there, i becomes 6, and both the list and its place
        // start at index 6.
        size_t i = s.rest;
        while (i < s.text.size() && std::isspace((unsigned char)s.text[i])) ++i;
        std::string rest = s.text.substr(i);
        // With nothing after the keyword, i can lie past the end of s.at; the keyword's place
        // stands in.
        Place restAt = i < s.at.size() ? s.at[i] : kwAt;
        // A non-empty list marks a statement as already seen, so the caller must pass a spec with
        // empty lists.
        auto take = [&](std::string* list, Place* at) {
            if (!list->empty()) {
                *error = placeText(kwAt) + "the " + kw + " statement is given twice.";
                return false;
            }
            bool blank = true;
            for (char c : rest)
                if (!std::isspace((unsigned char)c)) blank = false;
            // Refusing a blank list also keeps that mark reliable: a stored list is never empty.
            if (blank) {
                *error = placeText(kwAt) + "the " + kw + " statement needs at least one variable.";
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
            *error = placeText(kwAt) + "the statement " +
                     (kw.empty() ? shownCharacter(std::string_view(s.text).substr(s.rest)) : kw) +
                     " is not known to PROC TIRN (CLASS, VAR, TARGET, FREQ)" +
                     closestOrPeriod(kw, {"CLASS", "VAR", "TARGET", "FREQ"});
            return false;
        }
        // take has already written *error.
        if (!ok) return false;
    }
    // Checked after the loop because statements may come in any order. CLASS, VAR, FREQ and OUT=
    // may stay empty.
    if (spec->data.empty()) {
        *error = placeText(spec->procAt) + "PROC TIRN needs DATA=.";
        return false;
    }
    if (spec->catalog.empty()) {
        *error = placeText(spec->procAt) + "PROC TIRN needs CATALOG=.";
        return false;
    }
    if (spec->targetList.empty()) {
        *error = placeText(spec->procAt) + "PROC TIRN needs a TARGET statement.";
        return false;
    }
    return true;
}

}  // namespace zavh::tirn
