// The bridge's own state behind a ZOPTBR: every record the object points at, the problem's
// vectors and the printer of the run, in one block that the entry makes and nlbTerm frees.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zav/nlobr.h"

namespace nlob {

class Printer;

struct Bridge {
    ZOPTBR* obj = nullptr;                // the object this state fills
    NLBCALLBACKS callbacks{};             // ZOPTBR +0
    NLBPRINT print{};                     // ZOPTBR +8
    NLBPRINTSUB printsub{};               // the print record's +96
    NLBLINE line{};                       // the bridge's own line buffer
    NLBHOLDER holder{};                   // ZOPTBR +24
    NLBTABNAMES names{};                  // the holder's +16
    NLBOPTIONS options{};                 // ZOPTBR +32
    NLBPROBLEM problem{};                 // ZOPTBR +72
    NLBVALUES values{};                   // problem +104
    NLBITER iter{};                       // problem +144
    NLBHESS hess{};                       // problem +160
    NLBMETHODS methods{};                 // ZOPTBR +96
    std::vector<double> grad;             // the gradient array (values +64)
    std::vector<double> hessian;          // the packed Hessian storage (Hessian record +24)
    std::vector<double> xeval;            // the evaluation point (iteration record +376)
    std::vector<double> scale;            // the scaling vector (iteration record +488)
    std::unique_ptr<Printer> printer;     // the tables of the current run, or null
    ~Bridge();
};

// The state of an object, or null when the object was not filled by the entry.
Bridge* bridgeOf(ZOPTBR* br);

// Log lines of the bridge: a note, a warning or an error (the text as it stands).
void logNote(const std::string& text);
void logWarning(const std::string& text);
void logError(const std::string& text);

// Defaults of the options record (the entry's and NLOPTIONS' starting point).
void defaultOptions(NLBOPTIONS* o);

// Name of a technique code, "" for a code the bridge does not know.
const char* techniqueName(int code);
// Short keyword of a technique code (TECHNIQUE= value), "" when unknown.
const char* techniqueKeyword(int code);
// True for a technique the bridge offers (every known code but the refused ones).
bool techniqueOffered(int code);
// The technique a run uses: the options' code, or the default for n parameters.
int techniqueInUse(int code, int n);

// Methods (the method table's entries).
int nlbTerm(ZOPTBR* br);
int nlbRun(ZOPTBR* br);
int nlbParse(ZOPTBR* br, void* options, const ZSTMT* node);
int nlbSetup(ZOPTBR* br);
int nlbStepLine(ZOPTBR* br);
int nlbMonitor(ZOPTBR* br, NLBVALUES* values, NLBMETHODS* methods);
int nlbFinish(ZOPTBR* br);

}  // namespace nlob
