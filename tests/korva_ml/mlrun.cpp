/*
 * Supplies the korva_ml tests with their input data and reference values. Fixture text is read
 * from the source tree and copied into a scratch library, where the programs under test read it;
 * expected numbers come from CSV tables parsed on first use and then searched row by row.
 */
#include "mlrun.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace mltest {

// Parallel arrays: index 3 is race1 in one and raceBLACK in the other, so reorder both together.
const char* const kRNames[6] = {"(Intercept)", "age", "lwt", "race1", "race2", "smoke1"};
const char* const kEstCols[6] = {"Intercept", "age", "lwt", "raceBLACK", "raceOTHER", "smokeNO"};

// A file that cannot be opened yields an empty string, not a test failure.
std::string oracleText(const std::string& file) {
    std::ifstream f(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/korva_ml/" + file, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

Lib::Lib() { write("lowbw.csv", oracleText("lowbw.csv")); }

void Lib::writeNoOther() const {
    std::istringstream f(oracleText("lowbw.csv"));
    std::string line, text;
    // The header line stays, since its fields do not include the value other.
    while (std::getline(f, line))
        if (line.find(",other,") == std::string::npos) text += line + "\n";
    write("nother.csv", text);
}

std::string withCatalog(const std::string& text) {
    return "proc tirn data=t.lowbw catalog=work.bw; class low race smoke; var age lwt; target low; run;\n" + text;
}

namespace {

const lstest::Table& binary() {
    static const lstest::Table t = lstest::readTable("korva_ml/expected_binary.csv");
    return t;
}

}  // namespace

double expected(const std::string& fit, const std::string& kind, const std::string& key, const char* col) {
    const lstest::Table& t = binary();
    for (size_t r = 0; r < t.size(); ++r)
        if (t.text(r, "link") == fit && t.text(r, "kind") == kind && t.text(r, "key") == key) return t.num(r, col);
    // The failure is non-fatal, so the caller goes on with NAN, which fails a near or equal
    // comparison too.
    ADD_FAILURE() << "no expected " << fit << " " << kind << " " << key;
    return NAN;
}

double expectedCov(const std::string& fit, const std::string& row, const std::string& col) {
    static const lstest::Table t = lstest::readTable("korva_ml/expected_binary_cov.csv");
    for (size_t r = 0; r < t.size(); ++r)
        if (t.text(r, "link") == fit && t.text(r, "row") == row && t.text(r, "col") == col) return t.num(r, "v");
    ADD_FAILURE() << "no expected covariance " << fit << " " << row << " " << col;
    return NAN;
}

}  // namespace mltest
