// zav import keeps to the threads the options give it: with --set threads=no or --set
// cpucount=1 the whole import runs on one thread, with cpucount=3 on three at most; a step that
// reads a CSV member under OPTIONS THREADS=NO reads it on one thread. They used to read every file
// on all the machine's processors whatever the options said (4.5 to 5.6 s of processor for 1.3 to
// 2.4 s elapsed).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/error_status.h"

extern char** environ;

namespace {

// The threads a process has now (its /proc/PID/task entries); 0 once it is gone.
int threadsOf(pid_t pid) {
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!d) return 0;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// Runs a command (argv) to its end, its output and log in the file log, looking at its thread
// count every 200 microseconds; its exit status and the most threads seen.
struct Seen {
    int status = -1;
    int most = 0;
};
Seen runWatched(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    Seen s;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return s;
    int w = 0;
    while (waitpid(pid, &w, WNOHANG) == 0) {
        s.most = std::max(s.most, threadsOf(pid));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    s.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string command;
    for (const std::string& a : args) command += (command.empty() ? "" : " ") + a;
    zavcheck::errorMeansFailure(s.status, text, command);
    return s;
}

}  // namespace

TEST(ImportThreads, TheOptionsBoundTheThreadsOfAnImport) {
    const std::string dir = std::filesystem::temp_directory_path() / ("zav_import_threads_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // 300,000 rows of 8 numbers (about 20 MB): several blocks, each read on threads when allowed.
    {
        std::ofstream f(dir + "/d.csv");
        f << "a,b,c,d,e,f,g,h\n";
        std::mt19937_64 gen(7);
        std::string row;
        for (int i = 0; i < 300000; ++i) {
            row.clear();
            for (int j = 0; j < 8; ++j) row += (j ? "," : "") + std::to_string(gen() % 1000000) + ".25";
            f << row << '\n';
        }
    }
    const std::string zav = std::string(ZAV_BINARY_DIR) + "/bin/zav";
    struct Case {
        const char* id;
        const char* set;   // the option given with --set
        int most;          // threads the import may have at once
    };
    const Case cases[] = {
        {"threads-no", "threads=no", 1},
        {"cpucount-1", "cpucount=1", 1},
        {"cpucount-3", "cpucount=3", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::filesystem::remove(dir + "/d.zds");
        const Seen s = runWatched({zav, "--lib", "b=" + dir, "--set", c.set, "import", dir + "/d.csv", "b.d"}, dir + "/log.txt");
        EXPECT_EQ(s.status, 0);
        EXPECT_GE(s.most, 1);
        EXPECT_LE(s.most, c.most);
        EXPECT_TRUE(std::filesystem::exists(dir + "/d.zds"));
    }
    // A CSV member of a library read by a step keeps to the options of the run likewise.
    std::filesystem::copy_file(dir + "/d.csv", dir + "/m.csv");
    std::ofstream(dir + "/p.zav") << "options threads=no;\nlibname b '" << dir << "';\ndata b.out; set b.m; run;\n";
    const Seen s = runWatched({zav, "run", dir + "/p.zav"}, dir + "/log.txt");
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.most, 1) << "a step under OPTIONS THREADS=NO";
    EXPECT_TRUE(std::filesystem::exists(dir + "/out.zds"));
    std::filesystem::remove_all(dir);
}
