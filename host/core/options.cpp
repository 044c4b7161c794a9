/*
 * Holds the system options and macro variables of the run in one State behind one mutex. A fixed
 * table describes the options; setOption finds the entry, has checkValue test the value and bring
 * it to its kept form, and only then stores it. Readers go through optionText, which falls back on
 * the table's default, and optionNumber converts that text. Macro variables share the lock and the
 * reset but are not checked against anything.
 */
#include "host/core/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <span>
#include <thread>

#include "host/core/closest.h"
#include "host/core/strings.h"

namespace zavh {

namespace {

// The values map holds only options that were set or read since the last reset; for the others the
// table's default stands.
struct State {
    std::mutex mu;
    std::map<std::string, std::string> values;    // by upper-case name
    std::map<std::string, std::string> symbols;   // macro variables, by upper-case name
};

State& state() {
    static State s;
    return s;
}

// A name, when given, decides alone; the number counts only with an empty name. So "" with 4291
// finds MSGLEVEL, while "LINESIZE" with 4291 finds LINESIZE. Number 0 never matches, because many
// options carry it to mean they have none.
const OptionDef* findDef(std::string_view name, int number) {
    std::string u = upperCase(name);
    for (const auto& d : optionDefs())
        if ((!u.empty() && u == d.name) || (u.empty() && number != 0 && d.number == number)) return &d;
    return nullptr;
}

// A value as messages show it: cut after 40 characters.
std::string shown(std::string_view v) {
    return v.size() <= 40 ? std::string(v) : std::string(v.substr(0, 40)) + "...";
}

// A whole number written in decimal digits with an optional sign (no blanks, no exponent).
std::optional<long long> wholeNumber(std::string_view v) {
    long long x = 0;
    const char* b = v.data();
    const char* e = v.data() + v.size();
    // from_chars takes a minus sign but not a plus, so the plus is stepped over here.
    if (b != e && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, x);
    // Refuses an empty text, a number too large for long long, and trailing characters: "12x"
    // stops at the x, short of the end.
    if (b == e || ec != std::errc() || p != e) return std::nullopt;
    return x;
}

// Whether a value suits the option's kind; on success *v holds the value as it is kept.
bool checkValue(const OptionDef& d, std::string* v) {
    // The folded copy serves the comparisons only; Character, Name and Text values keep their
    // case. On a refusal *v is left as it came.
    std::string u = upperCase(*v);
    switch (d.kind) {
    case OptionKind::YesNo:
        if (u == "YES" || u == "1") *v = "YES";
        else if (u == "NO" || u == "0") *v = "NO";
        else return false;
        return true;
    case OptionKind::CpuCount:
        if (u == "ACTUAL") {
            *v = "ACTUAL";
            return true;
        }
        // Anything but ACTUAL must be a number within the same kind of range as a Whole option.
        [[fallthrough]];
    case OptionKind::Whole: {
        auto x = wholeNumber(*v);
        // The kept text is written anew from the number, so "+0132" for LINESIZE is stored as
        // "132".
        if (!x || *x < d.low || *x > d.high) return false;
        *v = std::to_string(*x);
        return true;
    }
    case OptionKind::Keyword: {
        // An empty value is accepted only where the default is empty too: SQLGENERATION takes it,
        // MSGLEVEL does not.
        if (u.empty()) return *d.deflt == 0;
        std::string_view w = d.values;
        while (!w.empty()) {
            size_t b = w.find(' ');
            // Whole words are compared, so "V" does not pass for "V7". At the last word b is npos
            // and substr takes all that is left.
            if (w.substr(0, b) == u) {
                *v = u;
                return true;
            }
            w = b == std::string_view::npos ? std::string_view() : w.substr(b + 1);
        }
        return false;
    }
    case OptionKind::Character:
        // One byte from blank to tilde; a character that needs several bytes in UTF-8 fails the
        // size test.
        return v->size() == 1 && (*v)[0] >= ' ' && (*v)[0] <= '~';
    case OptionKind::Name:
        if (v->empty()) return true;
        // The high field is the longest length here: 8 for USER, 32 for SQLMAPPUTTO.
        if ((long long)v->size() > d.high || std::isdigit((unsigned char)(*v)[0])) return false;
        for (char c : *v)
            if (!(std::isalnum((unsigned char)c) || c == '_')) return false;
        return true;
    case OptionKind::Text:
        return true;
    }
    return false;
}

}  // namespace

int cpuCount() {
    // The library may return 0 when it cannot tell; callers then get 1, never 0.
    unsigned n = std::thread::hardware_concurrency();
    return n ? (int)n : 1;
}

const std::vector<OptionDef>& optionDefs() {
    using K = OptionKind;
    constexpr long long kInt32 = 2147483647;
    // Each row follows the field order of OptionDef. A default must already be in the form
    // checkValue would keep, upper-case words for instance, since optionText stores it unchecked.
    static const std::vector<OptionDef> defs = {
        {"THREADS", 0, "YES", K::YesNo, 0, 0, "", false, "whether procedures may use threads"},
        {"CPUCOUNT", 0, "ACTUAL", K::CpuCount, 1, 1024, "", false, "processors procedures may use (ACTUAL: all of them)"},
        {"VALIDVARNAME", 0, "V7", K::Keyword, 0, 0, "V7 ANY V6", false, "rules for generated names (V6: 8 characters)"},
        {"LINESIZE", 0, "132", K::Whole, 64, 256, "", false, "characters per listing line"},
        {"PAGESIZE", 0, "60", K::Whole, 15, 32767, "", false, "lines per listing page"},
        {"MISSING", 0, ".", K::Character, 0, 0, "", false, "the character that prints for an ordinary missing value"},
        {"JSONDIR", 0, "", K::Text, 0, 0, "", false, "directory that receives one JSON file per result table"},
        {"ENCODING", 0, "UTF-8", K::Keyword, 0, 0, "UTF-8 LATIN1", false, "session encoding"},
        {"STRICTFMT", 4207, "1", K::Whole, 0, 1, "", false, "1: formats of database columns are checked strictly"},
        {"MSGLEVEL", 4291, "N", K::Keyword, 0, 0, "N I", false, "how much procedures write to the log (I: more notes)"},
        {"UBUFNO", 4416, "0", K::Whole, 0, kInt32, "", false, "utility-file buffers (0: the procedure's own choice)"},
        {"UBUFSIZE", 4417, "0", K::Whole, 0, kInt32, "", false,
         "utility-file buffer size in bytes (0: the procedure's own choice)"},
        {"UTILPATH", 0, "", K::Text, 0, 0, "", false, "directory of the procedures' utility page files (empty: the WORK library)"},
        {"USER", 4420, "", K::Name, 0, 8, "", false, "library of one-level catalog names (empty: WORK)"},
        {"SQLMAPPUTTO", 4429, "", K::Name, 0, 32, "", false, "database function set that formats values in the database"},
        {"SQLGENERATION", 4549, "", K::Keyword, 0, 0, "NONE DBMS DBMUST ALL", false,
         "where data passes may run (empty: NONE)"},
        {"INDBMINROWS", 0, "0", K::Whole, 0, 1000000000000000LL, "", false,
         "rows below which a likelihood fit reads a database table rather than pass over it in the database per point "
         "(0: never; not under SQLGENERATION=DBMUST)"},
        {"DSBLOCKROWS", 0, "128", K::Whole, 1, 65536, "", false,
         "observations the DATA step runs its statements over at once (1: one at a time)"},
        {"DEBUG", 0, "", K::Text, 0, 0, "", true, "parser traces: words containing SYN (tokens), SEM (actions)"},
        {"DBGOPT", 4163, "", K::Text, 0, 0, "", true, "internal debug switches (name, name*, name=value)"},
        {"SQL_IP_TRACE", 4516, "", K::Text, 0, 0, "", true, "in-database trace: words NOTE, SOURCE, ALL"},
    };
    return defs;
}

std::string optionAllowed(const OptionDef& d) {
    switch (d.kind) {
    case OptionKind::YesNo:
        return "YES or NO";
    case OptionKind::Whole:
        // A range of just two values reads better as a choice: STRICTFMT gives "0 or 1", LINESIZE
        // "a whole number from 64 to 256".
        if (d.high == d.low + 1) return std::to_string(d.low) + " or " + std::to_string(d.high);
        return "a whole number from " + std::to_string(d.low) + " to " + std::to_string(d.high);
    case OptionKind::CpuCount:
        return "a whole number from " + std::to_string(d.low) + " to " + std::to_string(d.high) + ", or ACTUAL";
    case OptionKind::Keyword: {
        std::vector<std::string> w;
        std::string_view v = d.values;
        while (!v.empty()) {
            size_t b = v.find(' ');
            w.emplace_back(v.substr(0, b));
            v = b == std::string_view::npos ? std::string_view() : v.substr(b + 1);
        }
        std::string s;
        // The last word is joined with "or", those before it with commas: "V7 ANY V6" becomes "V7,
        // ANY or V6", and "N I" becomes "N or I".
        for (size_t i = 0; i < w.size(); ++i) s += (i == 0 ? "" : i + 1 == w.size() ? " or " : ", ") + w[i];
        return *d.deflt ? s : s + ", or nothing";
    }
    case OptionKind::Character:
        return "a single character (a letter, digit, blank or ASCII punctuation)";
    case OptionKind::Name:
        return "a name (up to " + std::to_string(d.high) + " letters, digits or underscores) or nothing";
    case OptionKind::Text:
        break;
    }
    return "any text";
}

bool setOption(std::string_view name, std::string_view value, std::string* error) {
    const OptionDef* d = findDef(name, 0);
    if (!d) {
        if (error) {
            std::vector<std::string_view> names;
            for (const auto& o : optionDefs()) names.push_back(o.name);
            // An empty result means no name was close enough, and the message then makes no
            // suggestion.
            std::string near = closestWord(name, std::span<const std::string_view>(names));
            *error = "Unknown system option " + shown(name) + (near.empty() ? "." : "; did you mean " + near + "?");
        }
        return false;
    }
    // Checked on a copy, because checkValue rewrites it: THREADS=1 ends up stored as "YES".
    std::string v(value);
    if (!checkValue(*d, &v)) {
        if (error) *error = "Option " + std::string(d->name) + "=" + shown(value) + " is not valid: " + d->name +
                            " takes " + optionAllowed(*d) + ".";
        return false;
    }
    std::lock_guard<std::mutex> g(state().mu);
    // Keyed by the table's spelling rather than the caller's, so "linesize" and "LINESIZE" share
    // one entry.
    state().values[d->name] = v;
    return true;
}

void resetOptions() {
    std::lock_guard<std::mutex> g(state().mu);
    // Clearing is enough, since optionText puts the default back at the next read. It also ends
    // the life of every string that optionText or symbolValue has pointed to.
    state().values.clear();
    state().symbols.clear();
}

// The pointer outlives the lock: setting the option again changes the text behind it, and
// resetOptions makes it invalid. A caller that needs the value for longer should copy it.
const std::string* optionText(std::string_view name, int number) {
    const OptionDef* d = findDef(name, number);
    if (!d) return nullptr;
    std::lock_guard<std::mutex> g(state().mu);
    auto it = state().values.find(d->name);
    // The default is stored on first read, so that the result points into the map just as it does
    // for an option that was set.
    if (it == state().values.end()) it = state().values.emplace(d->name, d->deflt).first;
    return &it->second;
}

// Takes no lock itself, as optionText does so and the mutex cannot be taken twice by one thread.
std::optional<double> optionNumber(std::string_view name, int number) {
    const OptionDef* d = findDef(name, number);
    const std::string* t = optionText(name, number);
    if (!d || !t) return std::nullopt;
    if (d->kind == OptionKind::YesNo) return *t == "YES" ? 1.0 : 0.0;
    // ACTUAL is kept as a word and turned into a count at each read.
    if (d->kind == OptionKind::CpuCount && *t == "ACTUAL") return (double)cpuCount();
    char* end = nullptr;
    double x = std::strtod(t->c_str(), &end);
    // The whole text must be a number: "60" gives 60, "V7" gives nothing. Empty text needs its own
    // test, because strtod then stops at the terminator just as it does after a full number.
    if (t->empty() || *end) return std::nullopt;
    return x;
}

void setSymbol(std::string_view name, std::string_view value) {
    std::lock_guard<std::mutex> g(state().mu);
    state().symbols[upperCase(name)] = std::string(value);
}

// Null means the variable was never set, which differs from one set to empty text. The pointer has
// the same lifetime as one from optionText.
const std::string* symbolValue(std::string_view name) {
    std::lock_guard<std::mutex> g(state().mu);
    auto it = state().symbols.find(upperCase(name));
    return it == state().symbols.end() ? nullptr : &it->second;
}

}  // namespace zavh
