// The bridge's printed output: the tables of a run (problem, start, iteration history,
// results, convergence status, parameters) delivered through the caller's output manager, the
// monitor that adds the history rows, and the status lines.
#pragma once

#include <string>
#include <vector>

#include "host/ext/zavnlobr/box.h"
#include "host/ext/zavnlobr/bridge.h"
#include "host/ext/zavnlobr/settings.h"
#include "zav/rt_out.h"

namespace nlob {

class Printer {
public:
    Printer(Bridge& b, const Settings& s, const Box& box);
    // True when any table of the run is printed.
    bool active() const { return active_; }
    // At the start point: heading, ProblemDescription, ParameterEstimatesStart, IterStart, and
    // the history table opened.
    void start();
    // One history row from the iteration record.
    void row();
    // At the end: the history delivered, ParameterEstimatesResults, IterStop, ConvergenceStatus.
    void finish(int code, const std::string& reason);

private:
    bool wanted(int slot) const;
    std::string path(int slot) const;
    void problemTable();
    void startTable();
    void parmTable(int slot, const char* label);
    void openHistory();
    void stopTable();
    void statusTable(int code, const std::string& reason);

    Bridge& b_;
    Settings s_;
    Box box_;
    ZOUTOBJ* mgr_ = nullptr;
    bool active_ = false;
    bool started_ = false;
    // The history table and the cells its columns are bound to.
    ZOUTOBJ* hist_ = nullptr;
    ZOUTOBJ* histOut_ = nullptr;
    int32_t cIter_ = 0, cRestarts_ = 0, cCalls_ = 0, cActive_ = 0;
    double cF_ = 0, cDf_ = 0, cGrad_ = 0, cA_ = 0, cB_ = 0;
    std::vector<double> cParms_;
};

}  // namespace nlob
