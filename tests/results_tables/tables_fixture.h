// Runs table writers in a step of the real host and compares what they deliver (the listing and
// the JSON files) with the expected files under tests/results_tables/expected/<case>/.
// ZAV_REGENERATE=1 in the environment rewrites the expected files instead (review their diff).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "results/tabstate.h"

struct Delivered {
    std::string listing;                                   // what the step wrote to stdout
    std::vector<std::string> log;                          // its log lines
    std::vector<std::pair<std::string, std::string>> json; // (file name, content), in order
    int code = 0;                                          // the step's completion code
};

// Run body as a KORVA step with an output manager made as the procedure's set-up makes it;
// JSON files go to a fresh directory.
Delivered deliver(const std::function<void(ZOUTOBJ* mgr)>& body);

// Compare with (or, with ZAV_REGENERATE=1, write) the expected files of a case.
void expectFiles(const std::string& name, const Delivered& d);

// A zeroed table state with ten table cells, a 256-byte tabtext and the manager.
struct TableState {
    ZTABSTATE st{};
    double row[10] = {};
    char text[256] = {};
    TableState(ZOUTOBJ* mgr);
};

// Put the host missing value of a kind ('.', '_' or a letter) into a double.
double miss(char kind = '.');
