// Every estimator against R on real and adversarial samples (fixtures made by
// tests/oracles/stdize/make_fixtures.R): each case gives the expected location and scale with
// absolute tolerances; the iterative L(p) cases allow for its convergence criterion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stdize_fixture.h"

namespace {

using stdz::Ask;

// Splits at each separator and keeps empty fields. getline yields nothing after a final separator,
// so "a|b|" would lose its last field; the check on the last character adds it back. An empty
// string gives no parts.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) parts.push_back(part);
    if (!s.empty() && s.back() == sep) parts.push_back("");
    return parts;
}

double number(const std::string& t) {
    if (t == ".") return stdz::miss();
    if (t == "inf") return INFINITY;
    if (t == "-inf") return -INFINITY;
    return std::strtod(t.c_str(), nullptr);   // subnormal tolerances are numbers too
}

std::vector<double> numbers(const std::string& t) {
    std::vector<double> v;
    std::istringstream in(t);
    std::string w;
    while (in >> w) v.push_back(number(w));
    return v;
}

struct Case {
    std::string id;
    Ask ask;
    std::string vardef;
    double loc, scale, tolloc, tolscale;
};

std::vector<Case> loadCases() {
    std::ifstream in(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/stdize/cases.txt");
    std::vector<Case> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto f = split(line, '|');
        if (f.size() != 11) {
            ADD_FAILURE() << "malformed fixture line: " << line;
            continue;
        }
        Case c;
        c.id = f[0];
        c.ask.method = (uint32_t)std::stoi(f[1]);
        c.ask.tune = number(f[2]);
        c.ask.option = (uint32_t)std::stoi(f[3]);
        c.vardef = f[4];
        c.ask.values = numbers(f[5]);
        // A dash leaves the optional weights unset, which run() passes on as a null pointer, not
        // as an empty array.
        if (f[6] != "-") c.ask.weights = numbers(f[6]);
        c.loc = number(f[7]);
        c.scale = number(f[8]);
        c.tolloc = number(f[9]);
        c.tolscale = number(f[10]);
        cases.push_back(c);
    }
    return cases;
}

void expectClose(const char* what, double got, double want, double tol) {
    // The difference of two equal infinities is NaN, which no tolerance covers, so an infinite
    // expectation is compared exactly.
    if (std::isinf(want)) {
        EXPECT_EQ(got, want) << what;
        return;
    }
    EXPECT_NEAR(got, want, tol) << what;
}

TEST(StdizeOracle, EveryEstimatorMatchesR) {
    auto cases = loadCases();
    // A fixture file that can't be opened gives an empty list, and the loop below would then pass
    // without checking anything.
    ASSERT_GT(cases.size(), 400u);
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Ask holds only a pointer, so it is set here, once the cases rest in their final vector.
        // Set in loadCases, it would point into the local Case whose copy is stored, and dangle
        // afterwards.
        c.ask.vardef = c.vardef.c_str();
        stdz::Got g = stdz::run(c.ask);
        EXPECT_EQ(g.status, 0) << g.all();
        expectClose("location", g.loc, c.loc, c.tolloc);
        expectClose("scale", g.scale, c.scale, c.tolscale);
    }
}

}  // namespace
