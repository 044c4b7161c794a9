// The threaded levelize pass gives exactly the calling thread's levels, frequencies, raw values
// and ranges, whether the host's threads read the records in blocks or the calling thread feeds
// the threads' record buffers: for 1, 2, 3 and 8 threads and data sizes around the buffer
// capacity (at least 20 records), the host's blocks (256 records at least), the node blocks (25
// cache nodes, 50 level nodes), the raw-value index's growth and the capacity rule's 200,000
// observations; and after a failure injected at each fall-back point (thread start, buffer
// allocation, a thread's raw-value index, a task notification, the merge at its
// start and later, when the threads have merged some class variables whole), with the messages
// of the threads' failure as warnings.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "design/lvfaults.h"
#include "host/core/options.h"
#include "lvfixture.h"
#include "zav/calls.h"
#include "zav/vqeavl.h"

using namespace lvtest;

namespace {

// Generated training data T.GEN: n observations; a numeric class n1 of l1 values (BEST12.); a
// numeric class n2 formatted 4.1 whose raw values come in pairs that format alike (the smaller
// after the larger in the data); a character class c1 of l2 values, some with leading blanks; a
// continuous x; a frequency f (0.5 every 9th observation, so that it takes no part).
void writeGen(int64_t n, int l1, int l2) {
    Table t;
    t.header = {"n1", "n2", "c1", "x", "f"};
    for (int64_t i = 0; i < n; ++i) {
        char b[64];
        std::vector<std::string> row;
        std::snprintf(b, sizeof b, "%.2f", (double)((i * 7919) % l1) + 0.25);
        row.push_back(b);
        std::snprintf(b, sizeof b, "%.3f", ((i * 31) % 17) / 10.0 + (i % 2 ? -0.012 : 0.012));
        row.push_back(b);
        int64_t k = (i * 104729) % l2;
        row.push_back(std::string(k % 5 == 0 ? " " : "") + "lev" + std::to_string(k));
        std::snprintf(b, sizeof b, "%.3f", std::sin((double)i) * 100);
        row.push_back(b);
        row.push_back(i % 9 == 4 ? "0.5" : std::to_string(1 + i % 3));
        t.rows.push_back(row);
    }
    writeData("T.GEN", {{"n1"}, {"n2", false, 8, "4.1"}, {"c1", true, 12}, {"x"}, {"f"}}, t);
}

Spec genSpec(int threads, bool freq = true) {
    Spec s{"T.GEN", {"n1", "n2", "c1"}, "n1 n2 c1 x"};
    if (freq) s.freq = "f";
    s.threads = threads;
    return s;
}

// Run with a thread count (0: the calling thread); buffers: the calling thread reads the records
// into the threads' buffers (else the host's threads read them in blocks).
Result run(Spec s, int threads, bool buffers = false) {
    s.threads = threads;
    if (threads)
        zavh::setOption("DBGOPT", "zlvthreads=" + std::to_string(threads) + (buffers ? " zlvnoblock=1" : ""), nullptr);
    else
        zavh::setOption("DBGOPT", "", nullptr);
    return countLevels(s);
}

// The two ways the threads get their records.
constexpr bool kPaths[] = {false, true};
std::string pathName(bool buffers) { return buffers ? "/buffers" : "/blocks"; }

void expectSame(const Result& a, const Result& b, const std::string& id) {
    EXPECT_EQ(a.rc, b.rc) << id;
    EXPECT_EQ(a.levels, b.levels) << id;
    EXPECT_EQ(a.ranges, b.ranges) << id;
    EXPECT_EQ(a.ref, b.ref) << id;
}

bool has(const Result& r, const std::string& text) { return r.logText().find(text) != std::string::npos; }

}  // namespace

// Sizes around every cut-off and every thread count give the calling thread's result.
TEST_F(LevelizeTest, ThreadsGiveTheCallingThreadsResult) {
    struct Size {
        int64_t n;
        int l1, l2;
    };
    // Besides the buffer and block cut-offs: the raw-value index's growth (16 slots hold 8 values,
    // then 32, 64, 128), and the merge's runs of 1024 raw values to format.
    const Size sizes[] = {{0, 3, 3},      {1, 3, 3},      {19, 24, 5},    {20, 25, 26},   {21, 26, 49},
                          {40, 49, 50},   {41, 50, 51},   {61, 51, 24},   {200, 101, 60}, {1000, 260, 130},
                          {18, 9, 8},     {34, 17, 16},   {66, 33, 32},   {130, 65, 64},  {300, 129, 128},
                          {255, 40, 30},  {256, 40, 30},  {257, 41, 31},  {4097, 300, 90},
                          {1100, 1024, 30}, {1100, 1025, 31}, {2100, 2049, 40}};
    for (const Size& z : sizes) {
        writeGen(z.n, z.l1, z.l2);
        Result plain = run(genSpec(0), 0);
        ASSERT_EQ(plain.stepcode, 0) << plain.logText();
        for (int threads : {1, 2, 3, 8})
            for (bool buffers : kPaths) {
                std::string id = "n=" + std::to_string(z.n) + "/l=" + std::to_string(z.l1) + "," +
                                 std::to_string(z.l2) + "/threads=" + std::to_string(threads) + pathName(buffers);
                Result r = run(genSpec(threads), threads, buffers);
                EXPECT_EQ(r.threadsUsed, 1) << id;
                EXPECT_EQ(r.blockRead, !buffers) << id;
                expectSame(r, plain, id);
                EXPECT_EQ(r.stepcode, 0) << id << "\n" << r.logText();
            }
    }
}

// The threaded cell count gives the calling thread's cells and design-column names on both paths,
// around the host's block (256 records), the cell node block (50 cells) and the buffers'
// capacity; observations of weight 0 (f 0.5) take no part.
TEST_F(LevelizeTest, ThreadedCellsGiveTheCallingThreadsCells) {
    for (int64_t n : {1, 20, 255, 256, 257, 4097}) {
        writeGen(n, 40, 30);
        Spec s{"T.GEN", {"n1", "n2", "c1"}, "n1*c1 n2 n1(c1)", "x", "f"};
        s.glm = true;
        zavh::setOption("DBGOPT", "", nullptr);
        Result plain = setUp(s);
        ASSERT_EQ(plain.rc, 0) << plain.logText();
        for (int threads : {1, 2, 3, 8})
            for (bool buffers : kPaths) {
                const std::string id = "n=" + std::to_string(n) + "/threads=" + std::to_string(threads) + pathName(buffers);
                s.threads = threads;
                zavh::setOption("DBGOPT", "zlvthreads=" + std::to_string(threads) + (buffers ? " zlvnoblock=1" : ""), nullptr);
                Result r = setUp(s);
                EXPECT_EQ(r.threadsUsed, 1) << id;
                EXPECT_EQ(r.blockRead, !buffers) << id;
                EXPECT_EQ(r.cells, plain.cells) << id;
                EXPECT_EQ(r.names, plain.names) << id;
                EXPECT_EQ(r.stepcode, 0) << id << "\n" << r.logText();
            }
        s.threads = 0;
    }
}

// The buffer capacity switches from n / 2t to n / 4t at 200,000 observations.
TEST_F(LevelizeTest, ThreadsAroundTheLargeDataCapacity) {
    for (int64_t n : {199999, 200000}) {
        writeGen(n, 300, 40);
        Result plain = run(genSpec(0), 0);
        for (int threads : {2, 3}) {
            Result r = run(genSpec(threads), threads, true);
            expectSame(r, plain, std::to_string(n) + "/" + std::to_string(threads));
        }
    }
}

// The smallest raw value of a level wins whichever thread saw it: pairs of values that format
// alike (n2) have their smaller value later in the data, in another buffer.
TEST_F(LevelizeTest, MergeKeepsTheSmallestRawValue) {
    writeGen(400, 10, 4);
    Result plain = run(genSpec(0), 0);
    for (int threads : {2, 8})
        for (bool buffers : kPaths) {
            Result r = run(genSpec(threads), threads, buffers);
            ASSERT_FALSE(r.levels["n2"].empty());
            EXPECT_EQ(r.levels["n2"], plain.levels["n2"]) << threads << pathName(buffers);
            for (const Level& l : r.levels["n2"]) {
                double raw = std::stod(l.raw), shown = std::stod(l.text);
                EXPECT_NEAR(raw, shown - 0.012, 1e-9) << l.text;
            }
        }
}

// Raw values that compare equal but differ in their bytes (-0 and 0) keep the one seen first, as
// in the calling thread, even when a later thread saw it: -0 lies in the host's second block
// (thread 1 of 2), 0 in the third (thread 0 again), and the merge once took thread 0's first.
TEST_F(LevelizeTest, MergeKeepsTheFirstOfEqualRawValues) {
    Table t;
    t.header = {"z", "x"};
    for (int i = 0; i < 700; ++i) t.rows.push_back({i == 300 ? "-0" : i == 600 ? "0" : std::to_string(1 + i % 3), "1"});
    writeData("T.ZERO", {{"z"}, {"x"}}, t);
    Spec s{"T.ZERO", {"z"}, "z x"};
    Result plain = run(s, 0);
    ASSERT_EQ(plain.rc, 0) << plain.logText();
    const std::vector<Level>& z = plain.levels["z"];
    EXPECT_NE(std::find(z.begin(), z.end(), Level{"0", 2, "-0"}), z.end());
    for (int threads : {2, 3, 8})
        for (bool buffers : kPaths) expectSame(run(s, threads, buffers), plain, "threads=" + std::to_string(threads) + pathName(buffers));
}

// A frequency is truncated to an integer; one missing or below 1 counts 0 but its observation
// still makes its levels (frequency 0) and counts in the ranges (it took no part at all), and
// frequencies beyond 2^31 are summed in 64 bits.
TEST_F(LevelizeTest, FrequencyRule) {
    Table t;
    t.header = {"g", "x", "f"};
    t.rows = {{"1", "5", "0.7"}, {"2", "6", "2.9"}, {"2", "7", "3000000000"}, {"3", "-100", ""}, {"3", "8", "1"},
              {"4", "9", "-2"}, {"3", "10", "2147483648"}};
    writeData("T.FREQ", {{"g"}, {"x"}, {"f"}}, t);
    for (int threads : {0, 2})
        for (bool buffers : kPaths) {
            Spec s{"T.FREQ", {"g"}, "g x", "", "f"};
            Result r = run(s, threads, buffers);
            ASSERT_EQ(r.rc, 0) << r.logText();
            std::vector<Level> want = {{"2", 3000000002LL, "2"}, {"3", 2147483649LL, "3"}, {"1", 0, "1"}, {"4", 0, "4"}};
            EXPECT_EQ(r.levels["g"], want) << threads << pathName(buffers);
            EXPECT_EQ(r.ranges["x"], std::make_pair(-100.0, 10.0)) << threads << pathName(buffers);
        }
}

// A failure at each fall-back point: the calling thread's result, with the messages the point
// gives (warnings: the pass was done again, the levels are whole) and no failure of the step.
TEST_F(LevelizeTest, FailuresFallBackToTheCallingThread) {
    writeGen(300, 120, 60);
    Result plain = run(genSpec(0), 0);
    struct Case {
        const char* id;
        const char* faults;
        std::vector<std::string> messages;   // log texts that must appear
        bool threaded;                       // the design context stays threaded
    };
    const Case cases[] = {
        {"first-thread", "korvamod.lvthread=1", {}, false},
        {"second-thread", "korvamod.lvthread=2", {}, false},
        {"buffers", "korvamod.lvbuffer", {}, false},
        {"index", "korvamod.lvindex=30",
         {"WARNING: A design thread ran out of memory.", "WARNING: The threaded design work ended with a failure; it was done again on the calling thread."},
         false},
        {"notification", "korvamod.lvnotify=5",
         {"WARNING: A design thread was stopped by its task (reason 4).", "WARNING: The threaded design work ended with a failure"},
         false},
        {"merge", "korvamod.lvmerge=3",
         {"WARNING: The levels or cells counted by the design threads could not be merged for want of memory; they were counted again on the calling thread."},
         false},
        // Later in the merge, while some threads have merged their variables whole.
        {"merge-late", "korvamod.lvmerge=150",
         {"WARNING: The levels or cells counted by the design threads could not be merged for want of memory; they were counted again on the calling thread."},
         false},
    };
    for (const Case& c : cases) {
        for (int threads : {2, 3})
            for (bool buffers : kPaths) {
                std::string id = std::string(c.id) + "/" + std::to_string(threads) + pathName(buffers);
                ASSERT_EQ(zlvfaults(c.faults), 0) << id;
                Result r = run(genSpec(threads), threads, buffers);
                zlvfaults("");
                expectSame(r, plain, id);
                EXPECT_EQ(r.threadsUsed, c.threaded ? 1 : 0) << id;
                for (const std::string& m : c.messages) EXPECT_TRUE(has(r, m)) << id << ": " << m << "\n" << r.logText();
                if (c.messages.empty()) {
                    EXPECT_EQ(r.logText().find("WARNING"), std::string::npos) << id << "\n" << r.logText();
                }
                EXPECT_EQ(r.desrc, c.messages.empty() ? 0 : 4) << id;
                // The warnings end the step with the warning code.
                EXPECT_EQ(r.stepcode, c.messages.empty() ? 0 : ZRC_WARN) << id << "\n" << r.logText();
            }
    }
}

// Trees that cannot be made (the balanced-tree extension's own test switch): the levelize threads
// make none (they count raw values), the cell count's set-up stops at the second cell tree, and
// the cells are counted on the calling thread, without a message.
TEST_F(LevelizeTest, TreeExtensionFailureFallsBack) {
    writeGen(100, 30, 10);
    Spec s{"T.GEN", {"n1", "n2", "c1"}, "n1*c1 n2", "x", "f"};
    s.glm = true;
    zavh::setOption("DBGOPT", "", nullptr);
    Result plain = setUp(s);
    ASSERT_EQ(plain.rc, 0) << plain.logText();
    VQTOOLKIT* tk = ztoolkit();
    void** ext = vqExtensionLoad(tk, u"vqeavl", 6, nullptr);
    ASSERT_NE(ext, nullptr);
    ASSERT_EQ(vqeavlTestFaults(ext, "vqeavl.create=2"), 0);
    s.threads = 2;
    zavh::setOption("DBGOPT", "zlvthreads=2", nullptr);
    Result r = setUp(s);
    vqeavlTestFaults(ext, "");
    vqExtensionUnload(ext);
    EXPECT_EQ(r.levels, plain.levels);
    EXPECT_EQ(r.cells, plain.cells);
    EXPECT_EQ(r.names, plain.names);
    EXPECT_EQ(r.logText().find("WARNING"), std::string::npos) << r.logText();
    EXPECT_EQ(r.stepcode, 0) << r.logText();
}

// THREADS off, a thread count of 0 (CPUCOUNT below 1 is refused, so the debug switch is not set
// and CPUCOUNT=1 gives two threads), and "_testthreadzlev" 0: the calling thread.
TEST_F(LevelizeTest, ThreadingSwitches) {
    writeGen(100, 30, 10);
    Result plain = run(genSpec(0), 0);
    zavh::setOption("THREADS", "NO", nullptr);
    Spec s = genSpec(2);
    Result off = countLevels(s);
    EXPECT_EQ(off.threadsUsed, 0);
    expectSame(off, plain, "threads-off");
    zavh::setOption("THREADS", "YES", nullptr);
    zavh::setOption("CPUCOUNT", "1", nullptr);
    Result two = countLevels(s);
    EXPECT_EQ(two.threadsUsed, 1);
    expectSame(two, plain, "cpucount-1");
    // The macro variables: the routine's own 0 turns threading off; "_testthread" 1 with the
    // routine's 0 turns it on (the larger wins), also for a design context that was not threaded.
    zavh::setSymbol("_testthreadzlev", "0");
    Result own = countLevels(s);
    EXPECT_EQ(own.threadsUsed, 0);
    expectSame(own, plain, "testthreadzlev-0");
    zavh::setSymbol("_testthread", "1");
    Spec notThreaded = genSpec(0);
    Result larger = countLevels(notThreaded);
    EXPECT_EQ(larger.threadsUsed, 1);
    expectSame(larger, plain, "testthread-1");
    zavh::setSymbol("_testthread", ".");
    zavh::setSymbol("_testthreadzlev", "");
    Result absent = countLevels(notThreaded);
    EXPECT_EQ(absent.threadsUsed, 0);
}
