/*
 * Runs the Python PMML scorer on a document and a CSV file through a shell pipe and parses its
 * tab-separated output, first line as header.
 */
#include "pmmlscore.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "tests/codegen_pmml/pmml_check.h"

namespace e2e {

lstest::Table pmmlScores(const std::string& doc, const std::string& csv) {
    expectValid(doc, doc);
    lstest::Table t;
    // Stderr is merged in, so a Python error message shows up in the returned table.
    const std::string cmd =
        "python3 " + std::string(ZAV_SOURCE_DIR) + "/tests/codegen_pmml/score_pmml.py '" + doc + "' '" + csv + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return t;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        size_t b = 0;
        for (size_t e; (e = line.find('\t', b)) != std::string::npos; b = e + 1) f.push_back(line.substr(b, e - b));
        // The text after the last tab is a field too: "a\t\tb" gives a, empty, b.
        f.push_back(line.substr(b));
        if (first) t.header = f;
        else t.cells.push_back(f);
        first = false;
    }
    return t;
}

}  // namespace e2e
