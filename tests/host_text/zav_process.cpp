/*
 * Runs the built zav binary through the shell in a folder per test and returns its exit status
 * with both output streams. A test creates a folder, writes its inputs, then calls zav or run;
 * files the program leaves there can be read until the folder is destroyed. Two free functions
 * load oracle fixtures and split CSV text for comparing.
 */
#include "tests/host_text/zav_process.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/command_output.h"
#include "tests/support/error_status.h"

// A backward search from position 0 can match only at the start of the line, which makes it a
// prefix test; an empty prefix returns every line.
std::vector<std::string> ZavResult::lines(const std::string& prefix) const {
    std::vector<std::string> r;
    std::istringstream in(log);
    std::string l;
    while (std::getline(in, l))
        if (l.rfind(prefix, 0) == 0) r.push_back(l);
    return r;
}

// What an earlier run left is cleared first, so two live folders must not share a name: the second
// would wipe the first.
ZavFolder::ZavFolder(const std::string& name) : dir_(std::string(ZAV_BINARY_DIR) + "/host_text_" + name) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
}

ZavFolder::~ZavFolder() {
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir_);
}

void ZavFolder::write(const std::string& file, const std::string& text) const {
    std::ofstream o(path(file), std::ios::binary);
    o << text;
}

std::string ZavFolder::read(const std::string& file) const {
    std::ifstream i(path(file), std::ios::binary);
    std::stringstream s;
    s << i.rdbuf();
    return s.str();
}

bool ZavFolder::exists(const std::string& file) const { return std::filesystem::exists(path(file)); }

ZavResult ZavFolder::zav(const std::string& args) const {
    // Standard error goes to a file so that it stays apart from the output returned by runCommand.
    // It is read before the file is removed.
    const std::string err = path(".stderr");
    const std::string cmd = "cd '" + dir_ + "' && " + std::string(ZAV_BINARY_DIR) + "/bin/zav --lib d='" + dir_ +
                            "' " + args + " 2>'" + err + "'";
    const zavcheck::CommandOutput c = zavcheck::runCommand(cmd);
    ZavResult r;
    r.status = c.status;
    r.out = c.out;
    r.log = read(".stderr");
    std::filesystem::remove(err);
    zavcheck::errorMeansFailure(r.status, r.out + r.log, "zav " + args);
    return r;
}

ZavResult ZavFolder::run(const std::string& program) const {
    write("prog.zav", program);
    return zav("run prog.zav");
}

std::string oracleFile(const std::string& p) {
    std::ifstream i(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/" + p, std::ios::binary);
    std::stringstream s;
    s << i.rdbuf();
    return s.str();
}

std::vector<std::vector<std::string>> csvCells(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote must be tested before a closing one: "b,""c""" gives the single cell
            // b,"c" and its comma splits nothing.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(cell);
            cell.clear();
        } else if (c == '\n') {
            row.push_back(cell);
            rows.push_back(row);
            row.clear();
            cell.clear();
        } else {
            cell.push_back(c);
        }
    }
    // Keeps a last row that has no newline; after a final newline both are empty and no extra row
    // appears.
    if (!cell.empty() || !row.empty()) {
        row.push_back(cell);
        rows.push_back(row);
    }
    return rows;
}
