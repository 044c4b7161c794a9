// The comparison of the scorer's values with OUT= and the golden documents of the PMML tests.
#include "tests/codegen_pmml/pmml_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

// Judges a PMML document either by running the scorer on a CSV file and matching its values, field
// by field and row by row, with an OUT= table, or by comparing its text with a stored golden file.
// Rows are paired by position, so both sides must keep the same order. Trailing blanks are cut
// from the table's texts before the comparison.
std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

void PmmlTest::compare(const std::string& id, const std::string& doc, const std::string& csv, const std::string& out,
                       const char* want) {
    const Scored got = scorePmml(doc, path(csv));
    const Table t = table(out);
    ASSERT_EQ(got.rows.size(), t.rows.size()) << id << " " << csv;
    EXPECT_NE(std::find(got.names.begin(), got.names.end(), want), got.names.end()) << id;
    for (size_t f = 0; f < got.names.size(); ++f) {
        const std::string& name = got.names[f];
        ASSERT_GE(t.col(name), 0) << id << ": OUT= has no " << name;
        for (size_t r = 0; r < got.rows.size(); ++r) {
            ASSERT_EQ(got.rows[r].size(), got.names.size()) << id << " row " << r + 1;
            const std::string& g = got.rows[r][f];
            const Cell& c = t.at(r, name);
            const std::string at = id + " " + csv + " row " + std::to_string(r + 1) + " " + name;
            if (c.isChar) {
                EXPECT_EQ(g, trimRight(c.str)) << at;
            } else if (std::isnan(c.num)) {
                EXPECT_EQ(g, ".") << at;
            } else {
                // strtod turns "." into 0, which would pass for an expected value near 0.
                ASSERT_NE(g, ".") << at;
                // The tolerance is relative above 1 and absolute below it: 2500 allows 2.5e-7, 0.3
                // allows 1e-10.
                EXPECT_NEAR(std::strtod(g.c_str(), nullptr), c.num, 1e-10 * std::max(1.0, std::fabs(c.num))) << at;
            }
        }
    }
}

void PmmlTest::matchesGolden(const std::string& id, const std::string& doc, const char* golden) {
    const std::string want = std::string(ZAV_SOURCE_DIR) + "/tests/codegen_pmml/expected/" + golden;
    // In this mode nothing is compared; the stored file is overwritten with the new document.
    if (std::getenv("ZAV_UPDATE_GOLDEN")) {
        std::filesystem::copy_file(doc, want, std::filesystem::copy_options::overwrite_existing);
        return;
    }
    EXPECT_EQ(slurp(doc), slurp(want)) << id;
}
