// Running likelihood programs on the low-birth-weight data of tests/oracles/korva_ml, and the
// values R gave for them.
#pragma once

#include <string>

#include "../korva_e2e/zavrun.h"

namespace mltest {

// A scratch library holding lowbw.csv (id, low, age, lwt, race, smoke) besides the least-squares
// fixtures.
struct Lib : e2e::Scratch {
    Lib();
    // nother.csv: lowbw.csv without the observations of race "other" (an empty level of the
    // catalog made from lowbw).
    void writeNoOther() const;
};

// The text of a file of tests/oracles/korva_ml.
std::string oracleText(const std::string& file);

// The PROC TIRN step that summarizes t.lowbw into work.bw, then text (a KORVA step).
std::string withCatalog(const std::string& text);

// A value of expected_binary.csv: fit (kind), key and column.
double expected(const std::string& fit, const std::string& kind, const std::string& key, const char* col = "v1");
// An element of the covariance matrix of expected_binary_cov.csv (R's coefficient names).
double expectedCov(const std::string& fit, const std::string& row, const std::string& col);

// R's coefficient names in the order of the ParameterEstimates rows, and the OUTEST= columns.
extern const char* const kRNames[6];
extern const char* const kEstCols[6];

}  // namespace mltest
