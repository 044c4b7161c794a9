// A scratch library, a log capture and helpers shared by the data-service tests.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/data/dataset_api.h"
#include "zav/rt_cat.h"

extern ZAVHOST* zav_host;

// A directory of its own, assigned as library T, removed at the end.
class DataTest : public ::testing::Test {
public:
    void SetUp() override {
        zavh::hostInit();
        zav_host = zavh::hostVector();
        char t[] = "/tmp/zavdatatestXXXXXX";
        dir = mkdtemp(t);
        std::string e;
        ASSERT_TRUE(zavh::data::assignLibrary("T", dir, zavh::data::Engine::Base, &e)) << e;
        zavh::theLog().setObserver([this](const std::string& l) { log.push_back(l); }, false);
    }
    void TearDown() override {
        zavh::theLog().setObserver(nullptr, true);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string path(const std::string& f) const { return dir + "/" + f; }
    void write(const std::string& f, const std::string& text) const {
        std::ofstream o(path(f), std::ios::binary);
        o << text;
    }
    std::string read(const std::string& f) const {
        std::ifstream i(path(f), std::ios::binary);
        std::stringstream s;
        s << i.rdbuf();
        return s.str();
    }
    bool exists(const std::string& f) const { return std::filesystem::exists(path(f)); }
    std::string allLog() const {
        std::string r;
        for (auto& l : log) r += l + "\n";
        return r;
    }
    // Run body as a step; its completion code.
    int step(const std::function<void()>& body, const std::string& proc = "TEST") {
        return zavh::runStep(proc, body);
    }
    std::string dir;
    std::vector<std::string> log;
};

// The files of a directory (names only).
inline std::vector<std::string> listDir(const std::string& d) {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::directory_iterator(d)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// The name record of the catalog T.MYCAT, to be opened for reading.
inline ZCATNAME mycatForReading() {
    ZCATNAME n{};
    std::memcpy(n.libref, "T       ", 8);
    n.namelen = 5;
    std::memcpy(n.name, "MYCAT", 5);
    n.access = 1;
    return n;
}

// The request for the entry ENT of type DATA of the open catalog cat.
inline ZCATENT entDataOf(void* cat) {
    ZCATENT d{};
    d.catalog = cat;
    d.typelen = 4;
    std::memcpy(d.type, "DATA", 4);
    std::memcpy(d.name, "ENT     ", 8);
    d.one = 1;
    return d;
}
