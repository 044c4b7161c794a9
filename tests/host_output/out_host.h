// The real host for the output tests: module globals pointed at it, steps that collect the log
// and the listing, and an output manager made as the procedure's set-up makes it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zav/calls.h"

struct StepRun {
    std::string listing;              // what the step wrote to stdout
    std::vector<std::string> log;     // its log lines
    int code = 0;                     // its completion code
};

// Point the module globals at the host.
void useOutputHost();

// Run body as a step of procedure proc, collecting log and listing; options (name, value) are
// set for the step and reset afterwards.
StepRun runCollect(const std::function<void()>& body,
                   std::vector<std::pair<std::string, std::string>> options = {}, const char* proc = "TEST");

// A root object and an output manager on it (no heading text).
ZOUTOBJ* newManager();

// A data table on the manager with columns (type, name, width, cell); columns complete.
struct ColumnSpec {
    int32_t type;
    const char* name;
    int32_t width;
    void* cell;
};
ZOUTOBJ* newTable(ZOUTOBJ* mgr, const char* name, std::initializer_list<ColumnSpec> cols);

// A template request with the given items; the handle it returned (null when refused) and its status.
ZOUTOBJ* openTable(ZOUTOBJ* mgr, ZOUTOBJ* table, const char* path, int32_t* status = nullptr);

// A directory for JSON files of the running test, emptied.
std::string testDir();
