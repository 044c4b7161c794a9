// Running a program through the zav runner (bin/zav run PROGRAM --json DIR) in a scratch library
// that holds the end-to-end data sets, and reading back what it wrote.
#pragma once

#include <string>
#include <vector>

#include "../korva_ls/json_table.h"
#include "../korva_ls/ls_fixture.h"

namespace e2e {

// A scratch directory with copies of tests/oracles/korva_e2e/birthwt_{train,valid,test}.csv,
// removed at the end of the test.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& dir() const { return dir_; }
    void write(const std::string& file, const std::string& text) const;   // a file in dir()

private:
    std::string dir_;
};

// What one run left: the exit status, standard output (the listing) and error (the log), and the
// tables of the JSON directory in the order they were delivered.
struct ZavRun {
    int status = -1;
    std::string listing;
    std::string log;
    std::vector<std::string> jsonFiles;           // file names, in order
    std::vector<std::string> jsonTexts;           // their contents
    std::vector<lstest::JsonTable> tables;
    // The tables of one template, in order.
    std::vector<const lstest::JsonTable*> all(const std::string& templ) const;
};

// Run a program (its text; "libname t csv '<dir>';" is put before it) with --json.
ZavRun runZav(const Scratch& s, const std::string& program);

// An output data set the run wrote as t.<name> (a CSV file of the scratch library).
lstest::Table outData(const Scratch& s, const std::string& name);

// The bytes of a file ("" when it cannot be read).
std::string readFile(const std::string& path);

// The log's lines that start with ERROR.
std::vector<std::string> errorLines(const std::string& log);

// The completion code of the first KORVA step in a log (-1: none ended).
int korvaCode(const std::string& log);

// s in lower case (ASCII letters).
std::string lower(std::string s);

// The key of a ParameterEstimates row, in lower case: the parameter and its class levels joined
// by "|", the response level (of a nominal target) after "#".
std::string parameterKey(const lstest::JsonTable& pe, size_t row);

// A value of an expected_<coding>_g<group>.csv row: kind and key select the row.
struct Expected {
    lstest::Table t;
    explicit Expected(const std::string& file);
    bool has(const std::string& kind, const std::string& key) const;
    double num(const std::string& kind, const std::string& key, const std::string& col) const;
    std::vector<std::string> keys(const std::string& kind) const;
};

}  // namespace e2e
