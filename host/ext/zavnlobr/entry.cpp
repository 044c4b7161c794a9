// The module's entry: it fills a caller's ZOPTBR with the bridge's records and method table;
// nlbTerm takes them back. Also the log lines and the technique names the other files share.
#include <cstring>

#include "host/core/log.h"
#include "host/ext/zavnlobr/bridge.h"
#include "host/ext/zavnlobr/tables.h"

namespace nlob {

Bridge::~Bridge() = default;

// Takes an object for a live bridge only when priv is set and the Bridge behind it points back to
// the same address. A byte copy of a loaded ZOPTBR therefore gives null, because obj still holds
// the original's address. The cast checks nothing, so priv must be null or a pointer stored by
// wire().
Bridge* bridgeOf(ZOPTBR* br) {
    if (!br || !br->priv) return nullptr;
    auto* b = static_cast<Bridge*>(br->priv);
    return b->obj == br ? b : nullptr;
}

void logNote(const std::string& text) { zavh::theLog().write("%3z" + text); }
void logWarning(const std::string& text) { zavh::theLog().write("%2z" + text); }
void logError(const std::string& text) { zavh::theLog().write("%1z" + text); }

namespace {

struct TechInfo {
    int code;
    const char* keyword;
    const char* name;
    bool offered;
};

// Rows are found by code, so their order is free. A row with false still has a name and keyword
// for messages, but techniqueOffered() turns it down just as it does an unknown code.
constexpr TechInfo kTechs[] = {
    {NLB_TECH_NONE, "NONE", "None", true},
    {NLB_TECH_TRUREG, "TRUREG", "Trust Region", true},
    {NLB_TECH_NEWRAP, "NEWRAP", "Newton-Raphson", true},
    {NLB_TECH_NRRIDG, "NRRIDG", "Newton-Raphson Ridge", true},
    {NLB_TECH_OLDRAP, "OLDRAP", "Newton-Raphson with Step Halving", true},
    {NLB_TECH_LEVMAR, "LEVMAR", "Levenberg-Marquardt", true},
    {NLB_TECH_DBLDOG, "DBLDOG", "Double Dogleg", true},
    {NLB_TECH_QUANEW, "QUANEW", "Quasi-Newton", true},
    {NLB_TECH_HYQUAN, "HYQUAN", "Hybrid Quasi-Newton", false},
    {NLB_TECH_CONGRA, "CONGRA", "Conjugate Gradient", true},
    {NLB_TECH_NMSIMP, "NMSIMP", "Nelder-Mead Simplex", true},
    {NLB_TECH_NMSIM2, "NMSIM2", "Nelder-Mead Simplex (adaptive)", true},
    {NLB_TECH_QUADAS, "QUADAS", "Quadratic Active Set", false},
    {NLB_TECH_LICOMP, "LICOMP", "Linear Complementarity", false},
    {NLB_TECH_VMCWD, "VMCWD", "Powell's VMCWD", false},
};

const TechInfo* techInfo(int code) {
    for (const TechInfo& t : kTechs)
        if (t.code == code) return &t;
    return nullptr;
}

// Fill the records of a new state and point the object's words at them.
void wire(Bridge& b, ZOPTBR* br) {
    // The back pointer that bridgeOf() compares; without it nlbTerm would find no bridge and
    // return NLB_RC_NOSETUP.
    b.obj = br;
    // Both print records share the one line record, so a change made through either is seen by the
    // other.
    b.print.line = &b.line;
    b.print.sub = &b.printsub;
    b.printsub.line = &b.line;
    b.holder.names = &b.names;
    b.names.names[NLB_TAB_PROBLEM] = "ProblemDescription";
    b.names.names[NLB_TAB_ITERSTART] = "IterStart";
    b.names.names[NLB_TAB_ITERHIST] = "IterHist";
    b.names.names[NLB_TAB_ITERSTOP] = "IterStop";
    b.names.names[NLB_TAB_CONVSTATUS] = "ConvergenceStatus";
    // Must equal the number of table names set above.
    b.names.count = 5;
    // The level fields are padded with blanks and have no terminating zero from here; readers need
    // the lengths stored beside them, 3 for "Zav" and 9 for "Optimizer".
    std::memset(b.names.level1, ' ', sizeof b.names.level1);
    std::memset(b.names.level2, ' ', sizeof b.names.level2);
    std::memcpy(b.names.level1, "Zav", 3);
    b.names.level1len = 3;
    std::memcpy(b.names.level2, "Optimizer", 9);
    b.names.level2len = 9;
    defaultOptions(&b.options);
    // From here on the records point into their own Bridge, so it must stay at one address once
    // wired; a copy or move would leave these pointers aimed at the old one.
    b.problem.values = &b.values;
    b.problem.technique = &b.problem.techval;
    b.problem.iter = &b.iter;
    b.problem.hess = &b.hess;
    b.iter.fcell = &b.iter.fcellval;
    b.methods.nlbTerm = &nlbTerm;
    b.methods.nlbRun = &nlbRun;
    b.methods.nlbParse = &nlbParse;
    b.methods.nlbSetup = &nlbSetup;
    b.methods.nlbStepLine = &nlbStepLine;
    b.methods.nlbMonitor = &nlbMonitor;
    b.methods.nlbFinish = &nlbFinish;

    br->callbacks = &b.callbacks;
    br->print = &b.print;
    br->holder = &b.holder;
    br->options = &b.options;
    br->problem = &b.problem;
    br->printline = 1;
    br->methods = &b.methods;
    br->priv = &b;
}

}  // namespace

const char* techniqueName(int code) {
    const TechInfo* t = techInfo(code);
    return t ? t->name : "";
}

const char* techniqueKeyword(int code) {
    const TechInfo* t = techInfo(code);
    return t ? t->keyword : "";
}

bool techniqueOffered(int code) {
    const TechInfo* t = techInfo(code);
    return t && t->offered;
}

// A code of 1 or more is kept as given; a lower one is replaced by the size of the problem. For
// example, n = 39 gives NRRIDG, 40 and 399 give QUANEW, and 400 gives CONGRA.
int techniqueInUse(int code, int n) {
    if (code >= 1) return code;
    return n < 40 ? NLB_TECH_NRRIDG : n < 400 ? NLB_TECH_QUANEW : NLB_TECH_CONGRA;
}

int nlbTerm(ZOPTBR* br) {
    Bridge* b = bridgeOf(br);
    if (!b) return NLB_RC_NOSETUP;
    // Takes back the ownership that zav_modentry released; the Bridge is destroyed on return,
    // after the object's pointers into it are cleared.
    std::unique_ptr<Bridge> owned(b);
    br->callbacks = nullptr;
    br->print = nullptr;
    br->holder = nullptr;
    br->options = nullptr;
    br->problem = nullptr;
    br->printline = 0;
    // zav_modentry tests this pointer, so clearing it lets the same object be loaded again.
    br->methods = nullptr;
    br->linecb = nullptr;
    br->msgcb = nullptr;
    // With priv null a second nlbTerm returns NLB_RC_NOSETUP and does not delete twice.
    br->priv = nullptr;
    return 0;
}

}  // namespace nlob

// The entry of the host module: fill the bridge object; the options version stamp into *word.
extern "C" __attribute__((visibility("default"))) int zav_modentry(ZOPTBR* br, void* word) {
    if (!br) return NLB_RC_NOSETUP;
    // A non-null methods pointer is the mark of a loaded object, so a caller must hand in a new
    // object with this member null.
    if (br->methods) {
        nlob::logError("Server is already loaded: you only load once.");
        return NLB_RC_ALREADY;
    }
    auto b = std::make_unique<nlob::Bridge>();
    nlob::wire(*b, br);
    // From here br->priv is the only handle on the Bridge, and nlbTerm frees it.
    b.release();
    if (word) {
        int32_t v = NLB_VERSION;
        // Copied as bytes because word has no type and need not be aligned; the caller must
        // provide four bytes, or null to skip the stamp.
        std::memcpy(word, &v, sizeof v);
    }
    return 0;
}
