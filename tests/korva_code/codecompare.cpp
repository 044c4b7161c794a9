// What the scoring-code tests share: comparing OUT= with the code's data, and saved code.
#include "tests/korva_code/codecompare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace codetest {

// Checks two tables against each other cell by cell, and a written file against its saved copy.
// compareTables passes numbers through close and texts through rtrim, while expectGolden compares
// whole file contents.
bool close(double a, double b, double tol) {
    // A comparison with NaN is false, so without this line two missing values would count as
    // different.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // The bound scales with b alone, so the reference value goes second: for b = 1000 and tol
    // 1e-12 it is 1e-9.
    return std::fabs(a - b) <= tol * std::max(1.0, std::fabs(b));
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void compareTables(DataStepTest& t, const std::string& id, const std::string& out, const std::string& coded,
                   const std::vector<std::string>& names) {
    const Table a = t.table(out), b = t.table(coded);
    ASSERT_EQ(a.rows.size(), b.rows.size()) << id;
    for (const std::string& n : names) {
        EXPECT_GE(a.col(n), 0) << id << " " << out << " lacks " << n;
        EXPECT_GE(b.col(n), 0) << id << " " << coded << " lacks " << n;
    }
    for (size_t c = 0; c < a.names.size(); ++c) {
        const std::string& v = a.names[c];
        // Columns absent from coded are passed over silently, which is why names is checked first.
        if (b.col(v) < 0 || v == "_STEP_") continue;
        for (size_t r = 0; r < a.rows.size(); ++r) {
            const Cell &x = a.rows[r][c], &y = b.at(r, v);
            if (x.isChar)
                EXPECT_EQ(rtrim(y.str), rtrim(x.str)) << id << " " << coded << " row " << r + 1 << " " << v;
            else
                EXPECT_TRUE(close(y.num, x.num)) << id << " " << coded << " row " << r + 1 << " " << v << ": code "
                                                  << y.num << ", OUT= " << x.num;
        }
    }
}

void expectGolden(const std::string& file, const std::string& golden) {
    std::ifstream in(file);
    std::stringstream got;
    got << in.rdbuf();
    const std::string saved = std::string(ZAV_SOURCE_DIR) + "/tests/korva_code/expected/" + golden;
    // The temporary stream closes at the end of this statement, so the read below sees the
    // complete new text.
    if (std::getenv("ZAV_UPDATE_GOLDEN")) std::ofstream(saved) << got.str();
    std::ifstream want(saved);
    std::stringstream w;
    w << want.rdbuf();
    EXPECT_EQ(got.str(), w.str()) << saved;
}

}  // namespace codetest
