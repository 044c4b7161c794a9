// The selection paths that the oracle rebuilt from R's add1 and drop1
// (tests/oracles/korva_select/path_<id>.csv), and the runs that replay them through zav.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../korva_e2e/zavrun.h"

namespace seltest {

// One row of a path file: kind, step, effect, df and three values (missing when empty).
struct PathRow {
    std::string kind;
    int step = -1;
    std::string effect;
    double df = 0, v1 = 0, v2 = 0, v3 = 0;
};

struct Path {
    std::vector<PathRow> rows;
    // The file <prefix><id>.csv: path_ the least-squares paths, mlpath_ the likelihood paths.
    explicit Path(const std::string& id, const std::string& prefix = "path_");
    std::vector<PathRow> of(const std::string& kind) const;            // rows of a kind
    std::vector<PathRow> of(const std::string& kind, int step) const;  // ... at a step
};

// The enter and remove rows of a path (its steps), in order.
std::vector<PathRow> stepsOf(const Path& p);

// The step numbers at which the path has rows of a kind, in order.
std::vector<int> stepsWith(const Path& p, const std::string& kind);

// A table text without its trailing blanks.
std::string trimmed(std::string s);

// The text holds part.
bool has(const std::string& text, const std::string& part);

// One step's EffectToEnter or EffectToRemove table of a likelihood selection against the oracle's
// candidates: names, DF, the chi-square column stat to rel and the p-values to relP.
void expectChiCandidates(const lstest::JsonTable& t, const std::vector<PathRow>& cand, const char* stat,
                         const std::string& what, double rel, double relP);

// A likelihood selection with DETAILS against the oracle's path: every EffectToEnter table (score
// chi-squares, the oracle's cand rows), every EffectToRemove table (Wald chi-squares, its rcand
// rows), the rows of the summary table named by its template, and the note that ends the
// selection.
void expectChiPath(const e2e::ZavRun& r, const Path& p, const std::string& summary, const std::string& note,
                   const std::string& what, double rel, double relP);

// A forward path over many inputs with DETAILS against the oracle's (its cand rows at four steps'
// models, its chi2 rows: every step's number of tests and their sum, its enter rows): every
// EffectToEnter table and the ForwardSummary table.
void expectForwardMany(const e2e::ZavRun& r, const Path& p, double rel, double relP);

// The step the oracle's criterion picks (its "chosen" row), -1 without one.
int oracleStep(const Path& p, const std::string& criterion);

// The PARMS rows of an OUTEST= data set that are marked as chosen: their _CHOSEN_ text (blanks
// trimmed) and _STEP_, in order.
std::vector<std::pair<std::string, int>> chosenRows(const lstest::Table& est);

// A scratch library with the data of the oracle (bw, bwf, bwt, bwv, mlbw, mlbwv, swap and xvmiss).
struct Library : e2e::Scratch {
    Library();
};

// KORVA's parameter (name, class value) of an R coefficient name of the oracle's data.
std::pair<std::string, std::string> korvaParm(const std::string& rname);

// Relative agreement with the oracle to rel (absolute below 1e-300).
::testing::AssertionResult closeTo(double got, double want, double rel, const std::string& what);

// The estimates of a ParameterEstimates table against the oracle's rows of a kind (every R
// coefficient found with its value to a relative rel, and no other row with an estimate).
void expectEstimates(const lstest::JsonTable& pe, const std::vector<PathRow>& est, const std::string& what,
                     double rel = 1e-8);

// The program prefix that builds the summary catalog of bw.csv.
std::string tirnBw();
// The program prefix that builds the summary catalog of mlbw.csv (target low).
std::string tirnMlBw();
// The program prefix that builds the summary catalog of swap.csv.
std::string tirnSwap();

}  // namespace seltest
