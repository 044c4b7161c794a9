#include "host/core/options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "host/core/strings.h"
#include <mutex>
#include <thread>

namespace zavh {

namespace {


struct State {
    std::mutex mu;
    std::map<std::string, std::string> values;    // by upper-case name
    std::map<std::string, std::string> symbols;   // macro variables, by upper-case name
};

State& state() {
    static State s;
    return s;
}

const OptionDef* findDef(std::string_view name, int number) {
    std::string u = upperCase(name);
    for (const auto& d : optionDefs())
        if ((!u.empty() && u == d.name) || (u.empty() && number != 0 && d.number == number)) return &d;
    return nullptr;
}

}  // namespace

int cpuCount() {
    unsigned n = std::thread::hardware_concurrency();
    return n ? (int)n : 1;
}

const std::vector<OptionDef>& optionDefs() {
    static const std::vector<OptionDef> defs = {
        {"THREADS", 0, "YES", 'Y', "YES or NO: whether procedures may use threads"},
        {"CPUCOUNT", 0, "ACTUAL", 'C', "number of processors procedures may use, or ACTUAL"},
        {"DEBUG", 0, "", 'T', "parser traces: SYN (tokens), SEM (actions)"},
        {"VALIDVARNAME", 0, "V7", 'T', "V7, ANY or V6 (8-character names): rules for generated names"},
        {"LINESIZE", 0, "132", 'N', "characters per listing line (64 to 256)"},
        {"PAGESIZE", 0, "60", 'N', "lines per listing page"},
        {"MISSING", 0, ".", 'T', "the character that prints for an ordinary missing value"},
        {"JSONDIR", 0, "", 'T', "directory that receives one JSON file per result table"},
        {"ENCODING", 0, "UTF-8", 'T', "session encoding: UTF-8 or LATIN1"},
        {"DBGOPT", 4163, "", 'T', "internal debug switches (names, name*, name=value)"},
        {"STRICTFMT", 4207, "1", 'N', "1: formats of database columns are checked strictly"},
        {"MSGLEVEL", 4291, "N", 'T', "N or I: how much procedures write to the log"},
        {"UBUFNO", 4416, "0", 'N', "utility-file buffers (0: the procedure's own choice)"},
        {"UBUFSIZE", 4417, "0", 'N', "utility-file buffer size in bytes (0: the procedure's own choice)"},
        {"UTILPATH", 0, "", 'T', "directory of the procedures' utility page files (empty: the WORK library)"},
        {"USER", 4420, "", 'T', "library of one-level catalog names (empty: WORK)"},
        {"SQLMAPPUTTO", 4429, "", 'T', "database function set that formats values in the database"},
        {"SQL_IP_TRACE", 4516, "", 'T', "in-database trace settings"},
        {"SQLGENERATION", 4549, "", 'T', "NONE, DBMS, DBMUST or ALL: where data passes may run"},
    };
    return defs;
}

bool setOption(std::string_view name, std::string_view value, std::string* error) {
    const OptionDef* d = findDef(name, 0);
    if (!d) {
        if (error) *error = "Unknown system option " + std::string(name) + ".";
        return false;
    }
    std::string v(value);
    if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    std::string u = upperCase(v);
    switch (d->kind) {
    case 'Y':
        if (u == "YES" || u == "1") v = "YES";
        else if (u == "NO" || u == "0") v = "NO";
        else {
            if (error) *error = "Option " + std::string(d->name) + " must be YES or NO.";
            return false;
        }
        break;
    case 'C':
    case 'N': {
        if (d->kind == 'C' && u == "ACTUAL") { v = "ACTUAL"; break; }
        char* end = nullptr;
        double x = std::strtod(v.c_str(), &end);
        if (v.empty() || *end != '\0' || (d->kind == 'C' && (x < 1 || x > 1024 || x != (int)x))) {
            if (error) *error = "Option " + std::string(d->name) + " has an invalid value " + v + ".";
            return false;
        }
        if (std::string(d->name) == "LINESIZE" && (x < 64 || x > 256)) {
            if (error) *error = "Option LINESIZE must be between 64 and 256.";
            return false;
        }
        break;
    }
    default:
        break;
    }
    std::lock_guard<std::mutex> g(state().mu);
    state().values[d->name] = v;
    return true;
}

void resetOptions() {
    std::lock_guard<std::mutex> g(state().mu);
    state().values.clear();
    state().symbols.clear();
}

const std::string* optionText(std::string_view name, int number) {
    const OptionDef* d = findDef(name, number);
    if (!d) return nullptr;
    std::lock_guard<std::mutex> g(state().mu);
    auto it = state().values.find(d->name);
    if (it == state().values.end()) it = state().values.emplace(d->name, d->deflt).first;
    return &it->second;
}

std::optional<double> optionNumber(std::string_view name, int number) {
    const OptionDef* d = findDef(name, number);
    const std::string* t = optionText(name, number);
    if (!d || !t) return std::nullopt;
    if (d->kind == 'Y') return *t == "YES" ? 1.0 : 0.0;
    if (d->kind == 'C' && *t == "ACTUAL") return (double)cpuCount();
    char* end = nullptr;
    double x = std::strtod(t->c_str(), &end);
    if (t->empty() || *end) return std::nullopt;
    return x;
}

void setSymbol(std::string_view name, std::string_view value) {
    std::lock_guard<std::mutex> g(state().mu);
    state().symbols[upperCase(name)] = std::string(value);
}

const std::string* symbolValue(std::string_view name) {
    std::lock_guard<std::mutex> g(state().mu);
    auto it = state().symbols.find(upperCase(name));
    return it == state().symbols.end() ? nullptr : &it->second;
}

}  // namespace zavh
