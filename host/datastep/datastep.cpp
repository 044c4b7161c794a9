// The DATA step's driver: read, compile, open, run, report.
#include "host/datastep/datastep.h"

#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/strings.h"
#include "host/core/options.h"
#include "host/core/program.h"
#include "host/core/source.h"
#include "host/core/step.h"
#include "host/datastep/compiler.h"
#include "host/datastep/machine.h"
#include "host/datastep/parser.h"
#include "host/parse/datalink.h"
#include "zav/host.h"

namespace zavh::datastep {

void installDataStep() {
    if (!symbolValue("QMNORLEN")) setSymbol("QMNORLEN", kNormLengthDefault);
    registerDataStep(&runDataStep);
}

// Parsing, compiling, opening and running share one try block, so a StepError from whichever stage
// ends the step through the same path: notes first, then the placed error message and its code.
void runDataStep() {
    if (!symbolValue("QMNORLEN")) setSymbol("QMNORLEN", kNormLengthDefault);
    const StepSource& src = stepSource();
    Program prog;
    std::unique_ptr<Machine> m;
    // Called on both the success and the error path. While m is still null, the step failed before
    // running, so only the compile notes are written.
    auto writeNotes = [&] {
        for (const std::string& n : prog.notes) {
            theLog().write(n);
            // Notes carry their level as a prefix; one starting with %2z also raises the step's
            // code to a warning.
            if (n.rfind("%2z", 0) == 0) raiseStepCode(ZRC_WARN);
        }
        prog.notes.clear();
        if (!m) return;
        for (const std::string& n : m->notes()) theLog().write(n);
        // Without an input plan there is no read count to report.
        if (prog.input)
            theLog().write(format("%%3z%s %s read from the data set %s.",
                                  countOf(m->observationsRead(), "observation").c_str(),
                                  m->observationsRead() == 1 ? "was" : "were", prog.input->name.c_str()));
    };
    try {
        prog.ast = parseStep(src.text, src.line, src.column, &prog.sources);
        compileStep(&prog);
        openOutputs(&prog);
        m = std::make_unique<Machine>(prog);
        m->run();
    } catch (const StepError& e) {
        writeNotes();
        theLog().write("%1z" + placeText(e.at) + ": " + e.message);
        if (e.code == ZRC_NOMEM) raiseOutOfMemory();
        raiseStepCode(e.code);
        return;
    }
    writeNotes();
    // Reached only after a clean run, since the catch returns. With several outputs, the last in
    // the list becomes the last data set.
    if (!prog.outputs.empty()) parse::setLastDataSet(prog.outputs.back().name);
}

}  // namespace zavh::datastep
