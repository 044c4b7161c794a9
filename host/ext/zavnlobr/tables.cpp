/*
 * Reports a run by sending coded requests to the output manager and notes to the log. Small label
 * and value tables are created, filled and delivered in one go, while data tables bind their
 * columns to memory cells, and each row request carries no values because the cells hold them. The
 * monitor starts the printer at iteration 0, which writes the start tables and opens the history,
 * and adds one history row per later call. The end of the run closes the history before the result
 * tables are written. Values come from the bridge's iteration record, which must be current at
 * each call.
 */
#include "host/ext/zavnlobr/tables.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/support/dispatch.h"
#include "zav/missing.h"

namespace nlob {

namespace {

// The two technique columns of the history and the last rows of IterStop: (name, label) pairs.
struct ExtraColumns {
    // Index 0 belongs to the first value that extraValues delivers, index 1 to the second.
    const char* name[2];
    const char* label[2];
};

// The cases must stay in step with extraValues, or a value appears under the wrong heading.
// NLB_TECH_DBLDOG, for example, has Lambda then Radius here, and lambda then radius there.
ExtraColumns extraColumns(int tech) {
    switch (tech) {
        case NLB_TECH_NRRIDG: return {{"Ridge", "RatioChange"}, {"Ridge", "Ratio Between Actual and Predicted Change"}};
        case NLB_TECH_TRUREG:
        case NLB_TECH_DBLDOG: return {{"Lambda", "Radius"}, {"Lambda", "Trust Region Radius"}};
        case NLB_TECH_LEVMAR: return {{"Lambda", "RatioChange"}, {"Lambda", "Ratio Between Actual and Predicted Change"}};
        case NLB_TECH_NMSIMP:
        case NLB_TECH_NMSIM2: return {{"StdDev", "SimplexSize"}, {"Std Dev of Values", "Simplex Size"}};
        default: return {{"StepSize", "Slope"}, {"Step Size", "Slope of Search Direction"}};
    }
}

// The two technique values of the iteration record, in the order of extraColumns.
void extraValues(const NLBITER& it, int tech, double* a, double* b) {
    switch (tech) {
        case NLB_TECH_NRRIDG: *a = it.lambda, *b = it.ratio; break;
        case NLB_TECH_TRUREG:
        case NLB_TECH_DBLDOG: *a = it.lambda, *b = it.radius; break;
        case NLB_TECH_LEVMAR: *a = it.lambda, *b = it.ratio; break;
        case NLB_TECH_NMSIMP:
        case NLB_TECH_NMSIM2: *a = it.simplexsd, *b = it.simplexsize; break;
        default: *a = it.step, *b = it.slope; break;
    }
}

const char* updateName(int upd) {
    switch (upd) {
        case NLB_UPD_DBFGS: return "Dual BFGS";
        case NLB_UPD_DDFP: return "Dual DFP";
        case NLB_UPD_BFGS: return "BFGS";
        case NLB_UPD_DFP: return "DFP";
        case NLB_UPD_PB: return "Automatic Restart (Powell-Beale)";
        case NLB_UPD_FR: return "Fletcher-Reeves";
        case NLB_UPD_PR: return "Polak-Ribiere";
        case NLB_UPD_CD: return "Conjugate Descent";
        default: return "";
    }
}

// One request; items of type 12 receive their objects in place.
int send(ZOUTOBJ* obj, int32_t code, std::vector<OUTITEM>& items) {
    if (!obj) return ZST_BADARG;
    return zudispatch(obj, nullptr, code, (int32_t)items.size(), items.data());
}
// Takes lists written in the call, which cannot bind to the non-const reference above. The named
// parameter is an lvalue, so this calls the other overload and not itself. A received object would
// be lost with the temporary, so requests that receive one use a named vector.
int send(ZOUTOBJ* obj, int32_t code, std::vector<OUTITEM>&& items) { return send(obj, code, items); }

// A factoid table on the manager, or null when refused.
ZOUTOBJ* factoid(ZOUTOBJ* mgr, const std::string& path, const char* name, const char* label) {
    std::vector<OUTITEM> it = {outText(OUTK_SYSTEM, "ulk"), outText(OUTK_KIND, "factoid"), outReceive(OUTK_RECEIVE),
                               outText(OUTK_PATH, path.c_str(), (int)path.size()), outText(OUTK_NAME, name),
                               outText(OUTK_LABEL, label)};
    if (send(mgr, OUTREQ_CREATE, it) < 0) return nullptr;
    // Index 2 is the position of the receive item in the list above; adding an item before it
    // means changing this index too.
    return static_cast<ZOUTOBJ*>(it[2].v.p);
}

// The value arrives with a placeholder key of 0 and gets its real key here, so callers choose only
// its type. It is a copy, and the caller's item stays unchanged.
void fact(ZOUTOBJ* t, const char* label, OUTITEM value) {
    value.key = OUTK_VALUE;
    send(t, OUTREQ_FACTROW, {outText(OUTK_LABEL, label), value});
}

// Deliver a factoid table (its own end routine).
void deliver(ZOUTOBJ* t) {
    if (t && t->end.routine) t->end.routine(t, t->end.ctx, OUTREQ_CLOSE);
}

// A data table with its columns; null when refused.
struct Col {
    int32_t type;         // 3 int32, 5 double, 6 characters
    std::string name;
    std::string label;
    // Must stay valid until the last row has been sent, since rows are read from here and not from
    // the request.
    void* cell;
    int32_t width;        // characters
};

// Columns appear in the order of cols, and the column list is sent off only after the last of
// them. One refused column gives up the whole table, so callers need to test only for null.
ZOUTOBJ* dataTable(ZOUTOBJ* mgr, const char* name, const char* label, const std::vector<Col>& cols) {
    std::vector<OUTITEM> it = {outText(OUTK_KIND, "data"), outReceive(OUTK_RECEIVE), outText(OUTK_NAME, name),
                               outText(OUTK_LABEL, label)};
    if (send(mgr, OUTREQ_CREATE, it) < 0) return nullptr;
    // Index 1 is the receive item of the list above.
    auto* t = static_cast<ZOUTOBJ*>(it[1].v.p);
    for (const Col& c : cols) {
        std::vector<OUTITEM> ci = {outInt(OUTK_COLTYPE, c.type), outText(OUTK_NAME, c.name.c_str(), (int)c.name.size()),
                                   outCell(c.cell)};
        if (!c.label.empty()) ci.push_back(outText(OUTK_LABEL, c.label.c_str(), (int)c.label.size()));
        if (c.type == 6) ci.push_back(outInt(OUTK_WIDTH, c.width));
        if (send(t, OUTREQ_COLUMN, ci) < 0) return nullptr;
    }
    if (send(t, OUTREQ_COLSEND, {}) < 0) return nullptr;
    return t;
}

// Open a data table under its path; the output handle or null.
ZOUTOBJ* openTable(ZOUTOBJ* mgr, ZOUTOBJ* t, const std::string& path) {
    std::vector<OUTITEM> it = {outObject(OUTK_TABLE, t), outReceive(OUTK_OBJECT),
                               outText(OUTK_PATH, path.c_str(), (int)path.size())};
    if (send(mgr, OUTREQ_TEMPLATE, it) < 0) return nullptr;
    return static_cast<ZOUTOBJ*>(it[1].v.p);
}

// The rows are ended on the table first, then the output handle goes to the manager.
void closeTable(ZOUTOBJ* mgr, ZOUTOBJ* t, ZOUTOBJ* out) {
    send(t, OUTREQ_ROWSEND, {outInt(OUTK_ENDROWS, 1)});
    send(mgr, OUTREQ_OUTPUT, {outObject(OUTK_OBJECT, out)});
}

std::string trimmed(const char* text, int len, int cap) {
    // The length comes from the caller's record, so it is forced into 0 to cap before any
    // character is read. With cap 8, a length of 12 reads 8 characters and a length of -1 gives an
    // empty string. Trailing blanks are then dropped.
    len = std::max(0, std::min(len, cap));
    while (len > 0 && text[len - 1] == ' ') --len;
    return std::string(text, (size_t)len);
}

// The text of a counted line.
std::string lineText(const NLBLINE* line) {
    if (!line) return "";
    return trimmed(line->text, line->len, (int)sizeof line->text);
}

// The status line of the current iteration: the caller's iteration-line callback writes it into
// the print record's line buffer; without one the bridge's own line (format: iteration and
// objective).
std::string statusLine(ZOPTBR* br, Bridge* b, const char* own) {
    if (br->linecb && b->print.line) {
        // Clearing the length first means that a callback that writes nothing yields an empty
        // line, which callers skip, and not the text of the call before.
        b->print.line->len = 0;
        br->linecb(br);
        return lineText(b->print.line);
    }
    char buf[128];
    // The format in own must take an int and then a double, in this order. Text beyond 127
    // characters is cut.
    std::snprintf(buf, sizeof buf, own, (int)b->iter.iteration, b->iter.f);
    return buf;
}

}  // namespace

Printer::Printer(Bridge& b, const Settings& s, const Box& box) : b_(b), s_(s), box_(box) {
    mgr_ = static_cast<ZOUTOBJ*>(b.names.outmgr);
    // Active when at least one table is wanted. Otherwise start opens no history, so row and
    // finish have nothing to do either.
    active_ = false;
    if (mgr_ && !s_.tablesoff && b.names.tablesoff == 0)
        for (int slot : {NLB_TAB_PROBLEM, NLB_TAB_ITERSTART, NLB_TAB_ITERHIST, NLB_TAB_ITERSTOP, NLB_TAB_CONVSTATUS,
                         NLB_TAB_PARMSTART, NLB_TAB_PARMRESULT})
            active_ = active_ || wanted(slot);
}

bool Printer::wanted(int slot) const {
    if (!mgr_ || s_.tablesoff || b_.names.tablesoff != 0) return false;
    const char* name = b_.names.names[slot];
    // A table without a name is switched off, whatever the print flags say.
    if (!name || !name[0]) return false;
    int f = s_.printflags;
    switch (slot) {
        case NLB_TAB_ITERSTOP:
        case NLB_TAB_CONVSTATUS: return true;
        // Shown by default; the summary flag removes it unless the long or all flag is set too.
        // The short flag alone keeps this table but drops the history and the problem table.
        case NLB_TAB_ITERSTART: return !(f & NLB_PR_SUMMARY) || (f & (NLB_PR_LONG | NLB_PR_ALL));
        case NLB_TAB_ITERHIST:
            // An explicit history flag wins over summary and short: summary with history shows the
            // history but not the start table.
            return (f & (NLB_PR_HISTORY | NLB_PR_LONG | NLB_PR_ALL)) || !(f & (NLB_PR_SUMMARY | NLB_PR_SHORT));
        case NLB_TAB_PROBLEM: return (f & (NLB_PR_LONG | NLB_PR_ALL)) || !(f & (NLB_PR_SUMMARY | NLB_PR_SHORT));
        case NLB_TAB_PARMSTART:
        case NLB_TAB_PARMRESULT: return (f & (NLB_PR_LONG | NLB_PR_ALL)) != 0;
        default: return false;
    }
}

// Joins the levels and the table name with dots; an empty level drops out with its dot, so levels
// "A" and "" with name "T" give "A.T". The name is not tested for null here, so call this only for
// a slot that wanted() accepts.
std::string Printer::path(int slot) const {
    std::string p;
    std::string l1 = trimmed(b_.names.level1, b_.names.level1len, (int)sizeof b_.names.level1);
    std::string l2 = trimmed(b_.names.level2, b_.names.level2len, (int)sizeof b_.names.level2);
    if (!l1.empty()) p += l1 + ".";
    if (!l2.empty()) p += l2 + ".";
    return p + b_.names.names[slot];
}

void Printer::start() {
    if (started_) return;
    // Set before the test of active_, so that a second call does nothing in either case.
    started_ = true;
    if (!active_) return;
    if (b_.obj->msgcb && b_.print.line) {
        b_.print.line->len = 0;
        b_.obj->msgcb(b_.obj);
        // The heading is copied out because the iteration-line callback writes into the same line
        // buffer.
        std::string heading = lineText(b_.print.line);
        if (!heading.empty())
            send(mgr_, OUTREQ_NOTE, {outInt(OUTK_SPACE, 2), outChar(OUTK_JUSTIFY, 'c'),
                                     outText(OUTK_TEXT, heading.c_str(), (int)heading.size())});
    }
    if (wanted(NLB_TAB_PROBLEM)) problemTable();
    if (wanted(NLB_TAB_PARMSTART)) parmTable(NLB_TAB_PARMSTART, "Parameter Estimates at the Start");
    if (wanted(NLB_TAB_ITERSTART)) startTable();
    // Opened last, since this table stays open until finish while the ones above are complete when
    // their calls return.
    if (wanted(NLB_TAB_ITERHIST)) openHistory();
}

void Printer::problemTable() {
    ZOUTOBJ* t = factoid(mgr_, path(NLB_TAB_PROBLEM), b_.names.names[NLB_TAB_PROBLEM], "Optimization Problem");
    if (!t) return;
    fact(t, "Optimization Technique", outText(0, techniqueName(s_.technique)));
    // The update and the line search are 0 for techniques without one, and their rows are then
    // left out.
    if (s_.update) fact(t, "Update Method", outText(0, updateName(s_.update)));
    if (s_.linesearch)
        fact(t, "Line Search Method", outText(0, s_.linesearch == 1 ? "Function values (backtracking)" : "Strong Wolfe conditions"));
    fact(t, "Number of Parameters", outInt(0, s_.n));
    fact(t, "Lower Bounds", outInt(0, box_.finiteLower()));
    fact(t, "Upper Bounds", outInt(0, box_.finiteUpper()));
    deliver(t);
}

void Printer::startTable() {
    ZOUTOBJ* t = factoid(mgr_, path(NLB_TAB_ITERSTART), b_.names.names[NLB_TAB_ITERSTART], "Optimization Start");
    if (!t) return;
    const NLBITER& it = b_.iter;
    fact(t, "Active Constraints", outInt(0, it.active));
    fact(t, "Objective Function", outDouble(0, it.f));
    // A NaN gradient maximum means there is no value to show, so the row is left out.
    if (!simplexTechnique(s_.technique) && !std::isnan(it.maxgrad))
        fact(t, "Max Abs Gradient Element", outDouble(0, it.maxgrad));
    if (s_.technique == NLB_TECH_TRUREG || s_.technique == NLB_TECH_DBLDOG) fact(t, "Radius", outDouble(0, it.radius));
    deliver(t);
}

// Serves both the start and the result table: it prints whatever xeval and grad hold at the time
// of the call. The cells are local variables, so the table has to be closed before this returns.
void Printer::parmTable(int slot, const char* label) {
    int32_t index = 0;
    double estimate = 0, gradient = 0;
    bool grad = !simplexTechnique(s_.technique) && s_.technique != NLB_TECH_NONE;
    std::vector<Col> cols = {{3, "Parameter", "", &index, 0}, {5, "Estimate", "", &estimate, 0}};
    if (grad) cols.push_back({5, "Gradient", "Gradient Objective Function", &gradient, 0});
    ZOUTOBJ* t = dataTable(mgr_, b_.names.names[slot], label, cols);
    ZOUTOBJ* out = t ? openTable(mgr_, t, path(slot)) : nullptr;
    if (!out) return;
    for (int j = 0; j < s_.n; ++j) {
        index = j + 1;
        estimate = b_.xeval[j];
        gradient = b_.grad[j];
        send(t, OUTREQ_ROW, {});
    }
    closeTable(mgr_, t, out);
}

// The columns point at members and not at locals, because rows are still sent long after this call
// has returned.
void Printer::openHistory() {
    ExtraColumns extra = extraColumns(s_.technique);
    std::vector<Col> cols = {{3, "Iter", "Iteration", &cIter_, 0},
                             {3, "Restarts", "Restarts", &cRestarts_, 0},
                             {3, "FuncCalls", "Function Calls", &cCalls_, 0},
                             {3, "ActiveConstraints", "Active Constraints", &cActive_, 0},
                             {5, "ObjFunc", "Objective Function", &cF_, 0},
                             {5, "ObjFuncChange", "Objective Function Change", &cDf_, 0}};
    if (!simplexTechnique(s_.technique)) cols.push_back({5, "MaxAbsGrad", "Max Abs Gradient Element", &cGrad_, 0});
    cols.push_back({5, extra.name[0], extra.label[0], &cA_, 0});
    cols.push_back({5, extra.name[1], extra.label[1], &cB_, 0});
    if (s_.printflags & NLB_PR_HISTPARMS) {
        // Sized before the addresses of its elements are handed out; a later resize would leave
        // the columns pointing at freed memory.
        cParms_.assign((size_t)s_.n, 0.0);
        for (int j = 0; j < s_.n; ++j) cols.push_back({5, "X" + std::to_string(j + 1), "", &cParms_[j], 0});
    }
    hist_ = dataTable(mgr_, b_.names.names[NLB_TAB_ITERHIST], "Iteration History", cols);
    histOut_ = hist_ ? openTable(mgr_, hist_, path(NLB_TAB_ITERHIST)) : nullptr;
    // Without an output handle the table is dropped as well, so row and finish need to test only
    // hist_.
    if (!histOut_) hist_ = nullptr;
}

void Printer::row() {
    if (!hist_) return;
    const NLBITER& it = b_.iter;
    cIter_ = (int32_t)it.iteration;
    cRestarts_ = it.restarts;
    cCalls_ = it.fcalls;
    cActive_ = it.active;
    cF_ = it.f;
    cDf_ = it.fchange;
    cGrad_ = it.maxgrad;
    extraValues(it, s_.technique, &cA_, &cB_);
    // cParms_ is empty unless the parameter columns were asked for, and the loop then does
    // nothing.
    for (size_t j = 0; j < cParms_.size(); ++j) cParms_[j] = b_.xeval[j];
    send(hist_, OUTREQ_ROW, {});
}

void Printer::stopTable() {
    ZOUTOBJ* t = factoid(mgr_, path(NLB_TAB_ITERSTOP), b_.names.names[NLB_TAB_ITERSTOP], "Optimization Results");
    if (!t) return;
    const NLBITER& it = b_.iter;
    fact(t, "Iterations", outInt(0, (int32_t)it.iteration));
    fact(t, "Function Calls", outInt(0, it.fcalls));
    if (!simplexTechnique(s_.technique)) fact(t, "Gradient Calls", outInt(0, it.gcalls));
    if (secondOrder(s_.technique)) fact(t, "Hessian Calls", outInt(0, it.hcalls));
    fact(t, "Active Constraints", outInt(0, it.active));
    fact(t, "Objective Function", outDouble(0, it.f));
    if (!simplexTechnique(s_.technique) && !std::isnan(it.maxgrad))
        fact(t, "Max Abs Gradient Element", outDouble(0, it.maxgrad));
    // Without a technique, extraValues would fall to its default and report a step and slope that
    // no search produced.
    if (s_.technique != NLB_TECH_NONE) {
        ExtraColumns extra = extraColumns(s_.technique);
        double a, b;
        extraValues(it, s_.technique, &a, &b);
        fact(t, extra.label[0], outDouble(0, a));
        fact(t, extra.label[1], outDouble(0, b));
    }
    deliver(t);
}

void Printer::statusTable(int code, const std::string& reason) {
    // The stopped code is tested before the sign, so it gives 1 either way. Other codes from 0 up
    // give 0, the iteration and other limits give 2, and the remaining negative codes give 3.
    int32_t status = code == NLB_RC_STOPPED ? 1 : code >= 0 ? 0 : (code == NLB_RC_MAXITER || code == NLB_RC_LIMIT) ? 2 : 3;
    char text[256];
    // The cell has a fixed width of 256 and no terminator, so it is padded with blanks; a longer
    // reason is cut at 256 characters.
    std::memset(text, ' ', sizeof text);
    std::memcpy(text, reason.data(), std::min(reason.size(), sizeof text));
    ZOUTOBJ* t = dataTable(mgr_, b_.names.names[NLB_TAB_CONVSTATUS], "Convergence Status",
                           {{3, "Status", "", &status, 0}, {6, "Reason", "", text, (int32_t)sizeof text}});
    ZOUTOBJ* out = t ? openTable(mgr_, t, path(NLB_TAB_CONVSTATUS)) : nullptr;
    if (!out) return;
    send(t, OUTREQ_ROW, {});
    closeTable(mgr_, t, out);
}

void Printer::finish(int code, const std::string& reason) {
    if (!active_) return;
    // The open history is closed before another table is started. Clearing both handles afterwards
    // turns any later row call into a no-op.
    if (hist_) closeTable(mgr_, hist_, histOut_);
    hist_ = histOut_ = nullptr;
    // These codes mean the run never got past its setup or start point, so there are no estimates
    // or results to print; the status table below still gives the reason.
    if (code != NLB_RC_NOSETUP && code != NLB_RC_TECHNIQUE && code != NLB_RC_START) {
        if (wanted(NLB_TAB_PARMRESULT)) parmTable(NLB_TAB_PARMRESULT, "Parameter Estimates");
        if (wanted(NLB_TAB_ITERSTOP)) stopTable();
    }
    if (wanted(NLB_TAB_CONVSTATUS)) statusTable(code, reason);
}

// The monitor of the bridge: the start tables at iteration 0, a history row afterwards, and
// the status line.
int nlbMonitor(ZOPTBR* br, NLBVALUES*, NLBMETHODS*) {
    Bridge* b = bridgeOf(br);
    if (!b) return 0;
    if (b->printer) {
        // Iteration 0 adds no history row: its values go into the start table. It must come first,
        // because row does nothing until start has opened the history.
        if (b->iter.iteration == 0) b->printer->start();
        else b->printer->row();
    }
    // Independent of the printer, so status lines reach the log even when no table is printed.
    if (b->options.statuslines || b->print.remote) {
        std::string line = statusLine(br, b, "Iteration %d: objective %.10g");
        if (!line.empty()) logNote(line);
    }
    return 0;
}

// The status line of the last run, printed after the caller's own output: the caller's
// iteration-line callback composes it.
int nlbStepLine(ZOPTBR* br) {
    Bridge* b = bridgeOf(br);
    if (!b) return NLB_RC_NOSETUP;
    std::string line = statusLine(br, b, "Iterations %d, objective %.10g");
    auto* mgr = static_cast<ZOUTOBJ*>(b->names.outmgr);
    // Unlike wanted(), this ignores the print flags, so the line can appear even when the history
    // table itself was not asked for.
    bool tables = mgr && b->options.tablesoff == 0 && b->names.tablesoff == 0 && b->names.names[NLB_TAB_ITERHIST];
    if (tables && !line.empty())
        send(mgr, OUTREQ_NOTE, {outInt(OUTK_SPACE, 2), outChar(OUTK_JUSTIFY, 'l'), outText(OUTK_TEXT, line.c_str(), (int)line.size())});
    return 0;
}

}  // namespace nlob
