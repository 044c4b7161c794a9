// What the levelization tests share: data sets written with formats from the oracle fixtures, a
// design without a summary catalog set up inside a step from a MODEL effect list, and runs of the
// levelization whose results are copied out for comparison (levels with frequencies and raw
// values, ranges, cells, names, design rows, the log).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct ZSTATE;
struct ZDESREC;
struct ZDATASET;

namespace lvtest {

// A column of a test data set: numeric (length 8) or character, with an optional format.
struct Col {
    std::string name;
    bool character = false;
    int32_t length = 8;
    std::string format{};
};

// A text table: header and rows of cell texts (an empty cell is a missing number).
struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    int col(const std::string& name) const;
};
// A fixture of tests/oracles/<rel> (CSV, quoted fields, "NA" or nothing for missing).
Table readFixture(const std::string& rel);

// Write the data set lib.member (outside a step) from the columns of a table; a numeric cell
// "." ".A" etc. is that missing value.
void writeData(const std::string& name, const std::vector<Col>& cols, const Table& t);

// Coding options of one class variable.
struct ClassOpt {
    int32_t param = 0;          // parametrization code
    int32_t ref = -2;           // reference code (-1 first, -2 last, -3 quoted)
    std::string reftext{};      // the quoted reference level
};

// A design to set up.
struct Spec {
    std::string data;                        // "T.AQ"
    std::vector<std::string> classes;        // CLASS variables
    std::string effects;                     // MODEL effect list
    std::string response{};                  // interval response (none when empty)
    std::string freq{};                      // frequency variable (none when empty)
    bool glm = false;                        // less-than-full-rank coding
    int threads = 0;                         // 0: the calling thread; else this many threads
    std::map<std::string, ClassOpt> opts{};  // per class variable
    std::string catalog{};                   // the summary catalog T.<name> (empty: none)
};

// One level of a class variable as the levelization left it.
struct Level {
    std::string text;           // left-justified, trailing blanks removed
    int64_t freq = 0;           // frequency (from the levelize context)
    std::string raw;            // the smallest raw value ("%.17g" for numbers)
    bool operator==(const Level&) const = default;
};

// What a run copies out.
struct Result {
    int rc = -1;                                        // zlev / zdesprep result
    int stepcode = -1;                                  // the step's completion code
    std::map<std::string, std::vector<Level>> levels;   // per class variable, in model order
    std::map<std::string, int32_t> ref;                 // per class variable its reference index
    std::map<std::string, std::pair<double, double>> ranges;   // per continuous variable min, max
    std::vector<std::string> names;                     // design-column names
    std::vector<std::string> labels;                    // design-column labels
    std::vector<std::vector<int32_t>> cells;            // per model effect its cell table rows
    std::vector<int32_t> ncols;                         // per model effect its column count
    int32_t desrc = 0;                                  // the design's return code
    int threadsUsed = -1;                               // the design context's threaded flag after
    bool blockRead = false;                             // the threads read the records in blocks (the
                                                        // last threaded pass: the cell count after a set-up)
    std::vector<std::string> log;                       // log lines of the step
    std::string logText() const;
};

// Count the levels of a design without a catalog (the driver's counting and ordering steps,
// frequencies read from the levelize context before ordering).
Result countLevels(const Spec& s);
// Set the design up through the fitting set-up (no catalog, or the catalog the case names)
// and copy out names, cells and levels; with rows, also the design rows of the training data
// read by the state's reader and row builder (status and row per observation).
Result setUp(const Spec& s, std::vector<std::pair<int32_t, std::vector<double>>>* rows = nullptr);

// Set the design up through the fitting set-up inside a step and run body on its state and the
// training data set (when the set-up succeeded); the step's completion code. The log goes to
// *log when given.
int withSetUp(const Spec& s, const std::function<void(ZSTATE* st, ZDATASET* train)>& body,
              std::vector<std::string>* log = nullptr);
// Bind the design context of st to another data set of the running step (a data source of the
// design's kind without a catalog); the data set, read from its first observation with
// xoreadstep.
ZDATASET* bindOther(ZSTATE* st, const std::string& name);

// The test environment: the host, a library T in a scratch folder, options reset afterwards.
class LevelizeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir;
};

// The data sets of the oracle fixtures: T.AQ, T.ESOPH, T.BWT.
void writeOracleData();

}  // namespace lvtest
