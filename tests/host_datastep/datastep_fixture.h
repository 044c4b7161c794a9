// A scratch library T, a log capture, programs run as the runner runs them, and the values of
// the data sets they write.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

struct Cell {
    bool isChar = false;
    double num = 0;
    std::string str;      // at the variable's full length
};

struct Table {
    std::vector<std::string> names;                 // as stored
    std::vector<int> types, lengths;                // 1 numeric, 2 character; bytes
    std::vector<std::string> labels, formats;       // per variable
    std::vector<std::vector<Cell>> rows;
    int col(const std::string& name) const;         // case-blind; -1 when absent
    const Cell& at(size_t row, const std::string& name) const;
};

class DataStepTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Run a program; its highest completion code.
    int run(const std::string& program);
    // A data set of library T (member name), read whole; fails the test when it cannot be read.
    Table table(const std::string& member);
    bool exists(const std::string& member) const;
    void write(const std::string& file, const std::string& text) const;   // into the library folder
    std::string path(const std::string& file) const { return dir + "/" + file; }
    // Log lines that contain a text.
    bool logHas(const std::string& text) const;
    std::string allLog() const;
    // The lines beginning with "ERROR:".
    std::vector<std::string> errors() const;

    std::string dir;
    std::vector<std::string> log;
};

// The folder of the committed oracle fixtures of the DATA step.
std::string fixtureDir();
