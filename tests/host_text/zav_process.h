// The zav runner as a user runs it: a program or command in a folder of its own, its exit status,
// its log and its files.
#pragma once

#include <string>
#include <vector>

struct ZavResult {
    int status = -1;      // the exit status
    std::string out;      // standard output
    std::string log;      // standard error
    // The lines of the log that begin with a text ("ERROR:", "WARNING:").
    std::vector<std::string> lines(const std::string& prefix) const;
};

// A fresh folder under the build tree for one test, removed when the test passes.
class ZavFolder {
public:
    explicit ZavFolder(const std::string& name);
    ~ZavFolder();
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& file) const { return dir_ + "/" + file; }
    void write(const std::string& file, const std::string& text) const;
    std::string read(const std::string& file) const;
    bool exists(const std::string& file) const;
    // zav with the arguments, run in this folder (the folder is library D: --lib d=DIR).
    ZavResult zav(const std::string& args) const;
    // zav run of a program written to prog.zav ("libname d '&progdir';" is not added).
    ZavResult run(const std::string& program) const;

private:
    std::string dir_;
};

// A committed oracle fixture (tests/oracles/<path>), read whole.
std::string oracleFile(const std::string& path);

// The fields of a CSV text, row by row (quoted fields unquoted; "" inside stands for ").
std::vector<std::vector<std::string>> csvCells(const std::string& text);
