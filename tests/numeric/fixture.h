// Reader of the reference-value fixtures made by tests/oracles/numeric/make_fixtures.py.
#pragma once

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zavtest {

// One reference case: routine, id, inputs and expected outputs.
struct OracleCase {
    std::string routine;       // routine under test
    std::string id;            // short case id
    std::vector<double> in;    // inputs
    std::vector<double> out;   // expected outputs
};

// Reads fixtures/<family>.txt of the oracle directory; an empty list when the file is missing.
inline std::vector<OracleCase> read_fixture(const std::string& family) {
    std::vector<OracleCase> cases;
    std::ifstream f(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/numeric/fixtures/" + family + ".txt");
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        OracleCase c;
        s >> c.routine >> c.id;
        std::string tok;
        bool outputs = false;
        while (s >> tok) {
            if (tok == "=") {
                outputs = true;
                continue;
            }
            (outputs ? c.out : c.in).push_back(std::stod(tok));
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

// Accepted error of a result: |got - want| <= max(rel |want|, abs).
struct Tolerance {
    double rel;  // relative part
    double abs;  // absolute floor
};

// Relative error with an absolute floor, as a multiple of the tolerance (<= 1 passes).
inline double tolerance_ratio(double got, double want, Tolerance t) {
    if (std::isnan(want)) return std::isnan(got) ? 0.0 : HUGE_VAL;
    if (got == want) return 0.0;
    if (std::isinf(want) || std::isnan(got)) return HUGE_VAL;
    double err = std::fabs(got - want);
    double allowed = std::fmax(t.rel * std::fabs(want), t.abs);
    return allowed > 0 ? err / allowed : HUGE_VAL;
}

}  // namespace zavtest
