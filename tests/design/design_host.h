// Test scaffolding for the design: the real host with a small data set and a token stream of
// the test's own, so that the effect-statement callback can be driven with the event sequences
// the statement parser sends, before a whole procedure runs.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "design/effect.h"
#include "frame/entry/korvamod_entry.h"
#include "frame/support/procenv.h"
#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/options.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "zav/calls.h"
#include "zav/calls_parse.h"

#include "../frame_entry/module_host.h"

struct ZQMARENA;

namespace dtest {

// Read the summary-database catalog T.<name> with its class variables and levels; null when a
// read fails.
ZQMARENA* readCatalog(const std::string& name);

// The module's globals on the real host, and the log capture, as the module's tests have them.
using ::LogCapture;
using ::useHost;

// A variable of the test data set.
struct Var {
    std::string name;
    uint8_t type = ZVT_NUM;   // 1 numeric, 2 character
    int32_t length = 8;
    std::string label{};
    std::string fmt{};        // format name, empty for none
    int32_t fwidth = 12;      // formatted width
};

// The data set and token stream the routine tables of a test answer from.
struct Fixture {
    std::vector<Var> vars;
    std::vector<std::unique_ptr<ZVARDESC>> descs;
    ZDATASET ds{};
    std::vector<ZPTOKEN> toks;
    std::vector<std::string> texts;
    int handedBack = 0;
};
Fixture& fx();

// Install the test's data and parser routines in place of the host's (restored by ~Tables);
// with fakeData false only the parser's token routines are replaced and effect lists resolve
// their variables in a real data set of the host.
struct Tables {
    explicit Tables(bool fakeData = true);
    ~Tables();
    void* oldData;
    void* oldParse;
    void* oldFmt;
};

// Define the data set's variables (names, types); descriptors numbered from 1.
void setVars(const std::vector<Var>& vars);
int varNumber(const std::string& name);   // 1-based, 0 when absent

// A statement node with option slots 0..8 (the procedure node: variable lists in slots 1 and
// 2, the MODEL effects in slot 5), from the step allocator.
ZSTMT* newNode();
// Register class variables in slot 2 of the node (numbers from the test's data set, or from the
// real data set ds when given).
void setClass(ZSTMT* node, const std::vector<std::string>& names, ZDATASET* ds = nullptr);

// Run the effect list as the parser would: lex it into the token stream and call effstmt with
// the event sequence of every item, looking variables up in the test's data set or in ds. The
// step's procedure environment must exist.
void parseEffects(const std::string& list, ZDATASET* ds = nullptr);

// The parsed effects attached to slot 5: their display names.
std::vector<std::string> effectNames(ZSTMT* node);
// The registry (variable numbers as names) of slot 1 or 2.
std::vector<std::string> registryNames(ZSTMT* node, int slot);

// Run body in a step with a procedure environment whose first statement is a fresh node with
// the given NAMELEN=; returns the step's completion code.
int inStep(const std::function<void(ZSTMT* node)>& body, int namelen = 20);

}  // namespace dtest
