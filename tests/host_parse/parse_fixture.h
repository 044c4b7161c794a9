// Test fixture of the statement parser: an in-memory data link, a recording effect-statement
// callback, and a helper that parses a step's text inside a step and hands the results over.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/parse/datalink.h"
#include "zav/rt_parse.h"

namespace parsetest {

// An in-memory data set: variable names with their types (true: character).
struct FakeDs {
    std::string name;                                    // "WORK.TRAIN"
    std::vector<std::pair<std::string, bool>> vars;      // in data-set order
    zavh::data::DataSetOptions opts;                     // the options it was opened with
    bool output = false;
};

class FakeLink : public zavh::parse::DataLink {
public:
    FakeLink();
    void* open(std::string_view name, bool output, const zavh::data::DataSetOptions& opts,
               std::string* error, int* failure) override;
    std::string name(void* ds) override;
    int find(void* ds, std::string_view var) override;
    bool expand(void* ds, int kind, std::string_view first, std::string_view second, std::vector<int>* out,
                std::string* error) override;
    bool exists(std::string_view name) override;
    std::vector<std::string> variableNames(void* ds) override;

    std::map<std::string, std::vector<std::pair<std::string, bool>>> known;   // input data sets
    std::vector<std::unique_ptr<FakeDs>> opened;                              // in open order
};

// One event the recording callback received.
struct Event {
    int code;
    int operand;
    std::string token;   // the current token's text
    std::string next;    // at events 1 and 2: the token after it (xpitem), handed back
    bool operator==(const Event&) const = default;
};

struct Result {
    int status = 0;                    // xparse's answer
    int parsestat = 0;
    std::vector<std::string> log;      // log lines (with their prefixes)
    std::vector<Event> events;         // effect-statement callback events
    int stmtendCalls = 0;              // statement-callback calls
};

enum class Which { Korva, Morven };

// Parse a step's text (from the procedure name on) and call check inside the step, while the
// nodes live. The fake data link stands in for the data services.
Result parse(const std::string& text, Which which = Which::Korva,
             const std::function<void(ZPROCENV*)>& check = nullptr, int mode = 0, bool withCallback = true);

FakeLink& link();

// The node of a statement by its 8-character name (blank-padded), or null.
ZSTMT* node(ZPROCENV* env, const char* name8);
// Log lines that begin with "ERROR: ".
std::vector<std::string> errors(const Result& r);

}  // namespace parsetest
