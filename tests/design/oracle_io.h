// Reading the committed oracle fixtures (CSV files made by the scripts in tests/oracles/).
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dtest {

struct Csv {
    std::vector<std::string> header;
    std::vector<std::vector<double>> rows;
};

inline std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) {
        if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') cell = cell.substr(1, cell.size() - 2);
        out.push_back(cell);
    }
    return out;
}

// A fixture of tests/oracles/<rel>: the header and rows of numbers.
inline Csv readCsv(const std::string& rel) {
    Csv c;
    std::ifstream f(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/" + rel);
    std::string line;
    if (!std::getline(f, line)) return c;
    c.header = splitCsv(line);
    while (std::getline(f, line)) {
        if (line.empty()) continue;
        std::vector<double> r;
        for (auto& s : splitCsv(line)) r.push_back(std::stod(s));
        c.rows.push_back(r);
    }
    return c;
}

inline int column(const Csv& c, const std::string& name) {
    for (size_t i = 0; i < c.header.size(); ++i)
        if (c.header[i] == name) return (int)i;
    return -1;
}

}  // namespace dtest
