// Temporary files and WORK folders carry their process's mark: those of killed runs are removed
// when a library is next written (or WORK is next made), never those of a live process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "host/data/dsfile.h"
#include "host/data/library.h"
#include "host/data/tempmark.h"
#include "storage_fixture.h"

using namespace zavh::data;

namespace {

// Run fn in a child process that is then killed with SIGKILL (as a crashed run); what fn
// printed to the pipe comes back.
std::string inKilledChild(const std::function<std::string()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string s = fn();
        if (write(fds[1], s.data(), s.size()) < 0) _exit(3);
        close(fds[1]);
        kill(getpid(), SIGKILL);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st)) << st;
    return out;
}

// A temporary file of this process in a folder; its name.
std::string tempHere(const std::string& dir, const std::string& stem) {
    std::string p, e;
    int fd = makeTempFile(dir, stem, &p, &e);
    EXPECT_GE(fd, 0) << e;
    close(fd);
    return p.substr(p.rfind('/') + 1);
}

}  // namespace

TEST_F(DataTest, TemporariesOfKilledRunsGoWhenTheLibraryIsNextWritten) {
    std::filesystem::create_directory(path("summ.zcat"));
    // A killed run's data-set and catalog temporaries.
    std::string dead = inKilledChild([&] { return tempHere(dir, "big") + " " + tempHere(path("summ.zcat"), "qm_info.info"); });
    std::string deadData = dead.substr(0, dead.find(' ')), deadEntry = dead.substr(dead.find(' ') + 1);
    ASSERT_TRUE(exists(deadData) && exists("summ.zcat/" + deadEntry)) << dead;
    // A live process's, this process's, one without a mark and one of another host.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t live = fork();
    if (live == 0) {
        close(fds[1]);
        std::string n = tempHere(dir, "live");
        if (::write(ready[1], n.data(), n.size()) < 0) _exit(3);
        close(ready[1]);
        char c;
        while (::read(fds[0], &c, 1) < 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(fds[0]);
    char buf[256];
    ssize_t got = ::read(ready[0], buf, sizeof buf);
    ASSERT_GT(got, 0);
    std::string liveName(buf, (size_t)got);
    std::string mine = tempHere(dir, "mine");
    write(".x.AbC123", "");
    std::string mark = processMark();
    std::string foreign = ".y.zt" + std::string(mark[2] == '0' ? "1" : "0") + mark.substr(3) + ".Q1w2E3";
    write(foreign, "");

    ASSERT_EQ(step([&] { writeRows("t.small", 2); }), 0) << allLog();
    EXPECT_FALSE(exists(deadData));
    EXPECT_FALSE(exists("summ.zcat/" + deadEntry));
    for (const std::string& kept : {liveName, mine, std::string(".x.AbC123"), foreign}) EXPECT_TRUE(exists(kept)) << kept;
    // Once the live process ends, its temporary goes too.
    close(fds[1]);
    int st = 0;
    waitpid(live, &st, 0);
    EXPECT_EQ(removeDeadTemporaries(dir), 1);
    EXPECT_FALSE(exists(liveName));
    EXPECT_TRUE(exists(mine));
    close(ready[0]);
    unlink(path(mine).c_str());
}

TEST(ProcessMark, DeadLiveAndReusedProcesses) {
    std::string m = processMark();
    // zt<host>-<boot>-<pid>-<start>
    size_t d1 = m.find('-'), d2 = m.find('-', d1 + 1), d3 = m.find('-', d2 + 1);
    ASSERT_TRUE(m.rfind("zt", 0) == 0 && d1 == 10 && d2 == 19 && d3 != std::string::npos) << m;
    std::string host = m.substr(2, 8), boot = m.substr(11, 8), pid = m.substr(20, d3 - 20), start = m.substr(d3 + 1);
    std::string otherBoot = std::string(boot[0] == 'a' ? "b" : "a") + boot.substr(1);
    struct {
        const char* id;
        std::string name;
        bool dead;
    } cases[] = {
        {"this-process", ".a.zds." + m + ".x1Y2z3", false},
        {"pid-reused", ".a.zt" + host + "-" + boot + "-" + pid + "-" + std::to_string(std::stoll(start) + 1) + ".x", true},
        {"earlier-boot", ".a.zt" + host + "-" + otherBoot + "-" + pid + "-" + start + ".x", true},
        {"no-such-pid", ".a.zt" + host + "-" + boot + "-999999999-5.x", true},
        {"other-host", ".a.zt" + otherBoot + "-" + boot + "-999999999-5.x", false},
        {"no-mark", ".a.zds.Xy12Z3", false},
        {"bad-mark", ".a.zt" + host + "-" + boot + "--5.x", false},
        {"work-folder", "zavwork-zt" + host + "-" + boot + "-999999999-5-AbCdEf", true},
    };
    for (auto& c : cases) EXPECT_EQ(nameOfDeadProcess(c.name), c.dead) << c.id << " " << c.name;
}

// Marks of processes that end while they are looked at: whatever the moment, the answer is dead
// or alive and nothing throws. (The start time was read through a stream buffer, which throws
// when the process is reaped between the open and the read: a run aborted while another test's
// process ended.) A thread reaps each child while this one looks at its mark.
TEST(ProcessMark, ProcessesEndingWhileLookedAtAreNoFault) {
    const std::string m = processMark();
    const std::string prefix = ".a.zt" + m.substr(2, 8) + "-" + m.substr(11, 8) + "-";
    for (int i = 0; i < 400; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(0);
        const std::string name = prefix + std::to_string(child) + "-1.x";
        std::atomic<bool> reaped{false};
        std::thread reaper([&] {
            int status = 0;
            waitpid(child, &status, 0);
            reaped = true;
        });
        bool threw = false;
        while (!reaped && !threw) {
            try {
                nameOfDeadProcess(name);
            } catch (...) {
                threw = true;
            }
        }
        reaper.join();
        ASSERT_FALSE(threw) << name;
        EXPECT_TRUE(nameOfDeadProcess(name)) << name;
    }
}

TEST_F(DataTest, WorkFoldersOfKilledRunsGoWhenWorkIsNextMade) {
    std::string tmp = path("tmp");
    std::filesystem::create_directory(tmp);
    // A run killed while its WORK folder held a file.
    std::string deadWork = inKilledChild([&] {
        std::string e, w = makeWorkFolder(tmp, &e);
        putFileBytes(w + "/x.zds", "left behind");
        return w;
    });
    ASSERT_TRUE(std::filesystem::exists(deadWork + "/x.zds")) << deadWork;
    std::string liveWork = tmp + "/zavwork-" + processMark() + "-AbCdEf";
    std::string oldStyle = tmp + "/zavwork-Qw3rTy";
    std::filesystem::create_directory(liveWork);
    std::filesystem::create_directory(oldStyle);
    write("train.csv", "y,x\n1,2\n0,3\n");
    write("p.zav", "libname d '" + dir + "';\nproc tirn data=d.train catalog=summ; var x; target y;\nrun;\n");
    ZavRun r = runShell(dir, "TMPDIR=" + tmp + " zav run " + path("p.zav"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(std::filesystem::exists(deadWork));
    EXPECT_TRUE(std::filesystem::exists(liveWork));
    EXPECT_TRUE(std::filesystem::exists(oldStyle));
    // The run's own WORK folder went when it ended.
    EXPECT_EQ(listDir(tmp), (std::vector<std::string>{"zavwork-Qw3rTy", liveWork.substr(tmp.size() + 1)}));
}

TEST_F(DataTest, WhyWorkCouldNotBeMade) {
    write("p.zav", "libname d '" + dir + "';\nproc tirn data=d.train catalog=summ; var x; target y;\nrun;\n");
    write("train.csv", "y,x\n1,2\n");
    ZavRun r = runShell(dir, "TMPDIR=" + dir + "/none zav run " + path("p.zav"));
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("ERROR: line 2, column 32: The WORK library could not be made: No such file or directory (" +
                         dir + "/none).\n"),
              std::string::npos)
        << r.out;
}

// An export writes a hidden temporary file beside its destination and renames it into place:
// one that was killed left that file behind for good, mode 0600, and the next export to the same
// file did not remove it. Now the next export removes the temporaries of that file whose process
// is dead, and no others (of a live process, of another file, of another host, without a mark).
TEST_F(DataTest, TemporariesOfAKilledExportGoWithTheNextExport) {
    ASSERT_EQ(step([&] { writeRows("t.big", 400000); }), 0) << allLog();
    const std::string out = path("out");
    std::filesystem::create_directory(out);
    const std::string bin = std::string(ZAV_BINARY_DIR) + "/bin/zav";
    const std::string exportCmd = bin + " --lib t=" + dir + " export t.big " + out + "/o.csv";
    auto hidden = [&] {
        std::vector<std::string> v;
        for (const std::string& n : listDir(out))
            if (n[0] == '.') v.push_back(n);
        return v;
    };
    // A real export killed while it writes (retried when it ended before it could be killed).
    bool killed = false;
    for (int attempt = 0; attempt < 5 && !killed; ++attempt) {
        ZavRun r = runShell(dir, exportCmd + " >/dev/null 2>&1 & pid=$!\n"
                                 "while kill -0 $pid 2>/dev/null; do\n"
                                 "  if ls -A " + out + " | grep -q '^\\.o\\.csv\\.'; then kill -9 $pid; echo KILLED; break; fi\n"
                                 "done\n"
                                 "wait $pid 2>/dev/null; exit 0",
                        false);
        killed = r.out.find("KILLED") != std::string::npos;
        std::filesystem::remove(out + "/o.csv");
    }
    ASSERT_TRUE(killed) << "every export ended before it could be killed";
    std::vector<std::string> left = hidden();
    ASSERT_EQ(left.size(), 1u) << testing::PrintToString(left);
    EXPECT_EQ(fileMode(out + "/" + left[0]), 0600u);
    // One more killed export's temporary of the same file, and those that must stay.
    const std::string dead = inKilledChild([&] { return tempHere(out, "o.csv"); });
    const std::string other = inKilledChild([&] { return tempHere(out, "p.csv"); });
    const std::string mine = tempHere(out, "o.csv");
    const std::string mark = processMark();
    const std::string foreign = ".o.csv.zt" + std::string(mark[2] == '0' ? "1" : "0") + mark.substr(3) + ".Q1w2E3";
    putFileBytes(out + "/" + foreign, "");
    putFileBytes(out + "/.o.csv.AbC123", "");

    ZavRun r = runShell(dir, exportCmd);
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> want = {".o.csv.AbC123", foreign, mine, other};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(hidden(), want) << dead << " " << left[0];
    EXPECT_TRUE(std::filesystem::exists(out + "/o.csv"));
    unlink((out + "/" + mine).c_str());
}
