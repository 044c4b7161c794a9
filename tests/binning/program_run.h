// MORVEN steps run as programs by the host, with their tables written as CSV files: the tables'
// builders, the run and what it wrote.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fixture.h"

using Row = std::map<std::string, std::string>;

// A CSV file of the data services (header line, fields quoted when needed): its rows. *exists
// (when given) tells whether the file could be opened.
std::vector<Row> readCsv(const std::string& path, bool* exists = nullptr);

// A variable of the DATA= table: fine bins [r, r + 1), weights of evidence of the counts.
struct FineVar {
    std::string name;
    std::vector<int> G, B;
    std::vector<double> trend;   // empty: rising
};

// The DATA= table of the variables, as CSV text.
std::string fineTable(const std::vector<FineVar>& vars);

// The DATA= table of test variables (their lows, highs, counts, woe and woetrend as they are),
// as CSV text whose numbers read back to the same doubles.
std::string fineTableOf(const std::vector<TestVar>& vars);

// A PARAM= row; 0 means "the default" as the table reader has it.
struct ParamRow {
    std::string name;
    std::string minBinG = "0", minBinB = "0", minBinTol = "0", maxBinTol = "0", minBinWidth = "0", maxBinWidth = "0",
                minBinDiff = "0", minnumbin = "0", maxnumbin = "0", woeTrend = "0";
};

// The PARAM= table of the rows, as CSV text.
std::string paramTable(const std::vector<ParamRow>& rows);

// One program run in this process, with its tables in a directory of its own (library T) and
// its outputs in library O (the same directory).
struct ProgramRun {
    int highest = -1;
    LogLines* log = nullptr;
    std::vector<Row> bins, status;
    bool binsWritten = false, statusWritten = false;
    std::string dir;
};

// The whole of a file ("" when it cannot be read).
std::string readFile(const std::string& path);

// A directory of the current test's own, empty.
std::string testDir();

// Write the tables (fine.csv, param.csv; an empty text writes no file), run
// "libname t csv DIR; libname o csv DIR; <program>" and read O.BINS and O.STATUS back.
ProgramRun runProgram(const std::string& fine, const std::string& param, const std::string& program, LogLines& log);

// The MORVEN step over T.FINE and T.PARAM, writing O.BINS and O.STATUS (ADJUSTFACTOR=0.5).
extern const char* const kStep;

// The STATUS= text of a variable ("" when it has no row), and its number of OUTPUT= rows.
std::string statusOf(const ProgramRun& r, const std::string& name);
int binsOf(const ProgramRun& r, const std::string& name);

// Two small variables: x of five fine bins, y of three.
extern const FineVar kX;
extern const FineVar kY;
