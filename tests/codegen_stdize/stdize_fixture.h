// Runs the standardisation estimators in the real host and collects what they leave: location,
// scale, status and the log lines they wrote.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codegen/stdize.h"

namespace stdz {

// A request's inputs.
struct Ask {
    uint32_t method;
    double tune = 0;
    std::vector<double> values;
    std::optional<std::vector<double>> weights = std::nullopt;
    const char* vardef = "N";
    uint32_t option = 0;
};

// What came back.
struct Got {
    double loc;
    double scale;
    int status;
    double tune;                   // the request's tune after the call
    std::vector<std::string> log;  // log lines
    std::string all() const;       // the log lines, one per line
};

// Run the dispatcher on one request; the column is named "X1".
Got run(const Ask& a);

// The host's ordinary missing value.
double miss();
// Whether v is the host's ordinary missing value.
bool isMiss(double v);

// The log lines written while f runs (host in use first).
template <class F> std::vector<std::string> logOf(F f);

// Use the real host as the module's host.
void useTheHost();

}  // namespace stdz

#include "tests/frame_entry/module_host.h"

template <class F>
std::vector<std::string> stdz::logOf(F f) {
    useTheHost();
    LogCapture log;
    f();
    return log.lines;
}
