// What the thread-pool and page-file tests share: the host, the extensions loaded by name
// through the toolkit as a module loads them, a scratch directory and a log capture.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/options.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "zav/rt_cat.h"
#include "zav/rt_core.h"
#include "zav/toolkit.h"

class ExtTest : public ::testing::Test {
public:
    void SetUp() override {
        zavh::hostInit();
        tk = zavh::toolkit();
        char t[] = "/tmp/zavpooltestXXXXXX";
        dir = mkdtemp(t);
        zavh::theLog().setObserver([this](const std::string& l) { log.push_back(l); }, false);
    }
    void TearDown() override {
        for (void** e : loaded) vqExtensionUnload(e);
        zavh::theLog().setObserver(nullptr, true);
        std::string e;
        zavh::setOption("UTILPATH", "", &e);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Load an extension by its 16-bit name, as a module does; released at the end of the test.
    void** load(const std::u16string& name) {
        void** e = vqExtensionLoad(tk, name.data(), (int)name.size(), nullptr);
        if (e) loaded.push_back(e);
        return e;
    }
    // Run body as a step; its completion code.
    int step(const std::function<void()>& body) { return zavh::runStep("TEST", body); }
    static ZRTCORE* core() { return static_cast<ZRTCORE*>(zavh::hostVector()->rtn[ZRT_CORE]); }
    static ZRTCAT* cat() { return static_cast<ZRTCAT*>(zavh::hostVector()->rtn[ZRT_CAT]); }

    VQTOOLKIT* tk = nullptr;
    std::string dir;
    std::vector<std::string> log;
    std::vector<void**> loaded;
};

// The descriptors this process holds open on files in directory d.
inline std::vector<int> fdsIn(const std::string& d) {
    std::vector<int> fds;
    DIR* p = opendir("/proc/self/fd");
    if (!p) return fds;
    while (dirent* e = readdir(p)) {
        if (e->d_name[0] == '.') continue;
        char target[PATH_MAX];
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if (std::string(target).rfind(d + "/", 0) == 0) fds.push_back(std::atoi(e->d_name));
    }
    closedir(p);
    return fds;
}

// The entries of directory d (names only).
inline std::vector<std::string> entriesOf(const std::string& d) {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::directory_iterator(d)) v.push_back(e.path().filename().string());
    return v;
}

// The number of threads of this process.
inline int processThreads() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "Threads:") {
            int n = 0;
            in >> n;
            return n;
        }
        std::string rest;
        std::getline(in, rest);
    }
    return -1;
}

// The number of threads of this process once it is want, or after 2 seconds. A joined thread
// is still counted for a moment: the join returns when the thread has let go of its stack, a
// little before the system takes it out of the process.
inline int settledThreads(int want) {
    int n = processThreads();
    for (int i = 0; i < 200 && n != want; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = processThreads();
    }
    return n;
}
