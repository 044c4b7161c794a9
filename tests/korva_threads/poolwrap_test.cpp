// The pool wrappers over vqepdl with the pool's failures injected: every item runs exactly
// once, the partial sums added in item order give the calling thread's bits, each failure is
// reported once with a warning, and a wait never returns while an item may still run.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "fitting/poolwrap.h"
#include "threads_fixture.h"
#include "zav/calls.h"

namespace {

// One item: the sum of a slice of the data, run a little slowly so that items overlap.
struct Slice;
struct Tally {
    std::vector<double> data;
    std::atomic<int> running{0};
    std::atomic<int> runs{0};
    std::atomic<int> onCaller{0};
    std::thread::id caller;
};
struct Slice {
    Tally* tally;
    size_t first, end;
    double sum;
    int runs;
};

void sliceWorker(VQPDL* pool, void* it) {
    auto* s = static_cast<Slice*>(it);
    Tally* t = static_cast<Tally*>(pool->context);
    t->running.fetch_add(1);
    double sum = 0;
    for (size_t i = s->first; i < s->end; ++i) sum += std::sin(t->data[i]) * t->data[i];
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    s->sum = sum;
    ++s->runs;
    t->runs.fetch_add(1);
    if (std::this_thread::get_id() == t->caller) t->onCaller.fetch_add(1);
    t->running.fetch_sub(1);
}

constexpr int kItems = 12;
constexpr size_t kPer = 997;

// Fill the data; the calling thread is this one.
void fill(Tally& t) {
    t.data.resize(kItems * kPer);
    for (size_t i = 0; i < t.data.size(); ++i) t.data[i] = std::fmod(0.37 * (double)i, 7.1) - 3.3;
    t.caller = std::this_thread::get_id();
}
double serialSum(const Tally& t) {
    double total = 0;
    for (int k = 0; k < kItems; ++k) {
        double sum = 0;
        for (size_t i = k * kPer; i < (k + 1) * kPer; ++i) sum += std::sin(t.data[i]) * t.data[i];
        total += sum;
    }
    return total;
}

struct Case {
    const char* id;
    const char* faults;     // the pool's fault list
    int32_t flags;          // zpudi's flags
    int32_t created;        // zpudi's result
    const char* warning;    // the failing operation named in the warning, or null
    int code;               // the step's completion code
    int minOnCaller;        // items run on the calling thread, at least
};
const Case kCases[] = {
    {"pooled", "", 1, 0, nullptr, 0, 0},
    {"create-reported", "vqepdl.create", 1, 2, "tpdlCreate failed in zpudi", 4, kItems},
    {"create-silent", "vqepdl.create", 0, 2, nullptr, 0, kItems},
    {"second-thread", "vqepdl.thread=2", 1, 2, "tpdlCreate failed in zpudi", 4, kItems},
    {"enqueue-fourth", "vqepdl.enqueue=4", 1, 0, "puddleEnque failed", 4, kItems - 3},
    {"enqueue-first", "vqepdl.enqueue=1", 1, 0, "puddleEnque failed", 4, kItems},
    {"wait-refused", "vqepdl.wait", 1, 0, "zpudlwt failed", 4, 0},
};

class PoolWrapTest : public ThreadsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PoolWrapTest, EveryItemRunsOnceAndTheSumHasTheCallingThreadsBits) {
    const Case& c = GetParam();
    poolFaults(c.faults);
    Tally t;
    fill(t);
    const double want = serialSum(t);
    std::vector<Slice> items(kItems);
    double cycles[2] = {0, 0};
    int code = step([&] {
        ZPUDL p{};
        EXPECT_EQ(zpudi(&p, 4, c.flags, &sliceWorker, &t), c.created);
        for (int cycle = 0; cycle < 2; ++cycle) {
            for (int k = 0; k < kItems; ++k) {
                items[k] = Slice{&t, k * kPer, (k + 1) * kPer, 0.0, 0};
                zpudleq(&p, &items[k]);
            }
            zpudlwt(&p);
            // Nothing of the pool runs once the wait has returned.
            EXPECT_EQ(t.running.load(), 0) << "cycle " << cycle;
            double total = 0;
            for (int k = 0; k < kItems; ++k) {
                EXPECT_EQ(items[k].runs, 1) << "cycle " << cycle << " item " << k;
                total += items[k].sum;
            }
            cycles[cycle] = total;
        }
        zpudlt(&p);
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(t.runs.load(), 2 * kItems);
    EXPECT_GE(t.onCaller.load(), c.minOnCaller);
    for (double got : cycles) EXPECT_EQ(got, want) << "not the calling thread's bits";
    auto warned = linesWith("the work of the threaded pass runs on the procedure's thread");
    if (c.warning) {
        ASSERT_EQ(warned.size(), 1u) << "one warning per pool";
        EXPECT_EQ(warned[0], std::string("WARNING: ") + c.warning +
                                 ": the work of the threaded pass runs on the procedure's thread.");
    } else {
        EXPECT_TRUE(warned.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, PoolWrapTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string s = info.param.id;
                             for (char& ch : s)
                                 if (ch == '-') ch = '_';
                             return s;
                         });

// A record whose pool failed, or that was ended, still runs its items (here) and ends cleanly.
TEST_F(ThreadsTest, AnEndedPoolRunsLaterItemsHereAndEndsTwiceWithoutHarm) {
    Tally t;
    fill(t);
    std::vector<Slice> items(2);
    int code = step([&] {
        ZPUDL p{};
        ASSERT_EQ(zpudi(&p, 2, 1, &sliceWorker, &t), 0);
        zpudlt(&p);
        EXPECT_EQ(p.pdlpool, nullptr);
        EXPECT_EQ(p.pdlext, nullptr);
        for (int k = 0; k < 2; ++k) {
            items[k] = Slice{&t, k * kPer, (k + 1) * kPer, 0.0, 0};
            EXPECT_EQ(zpudleq(&p, &items[k]), 1);
        }
        EXPECT_EQ(zpudlwt(&p), 0);
        zpudlt(&p);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(t.onCaller.load(), 2);
    EXPECT_TRUE(linesWith("WARNING").empty());
}

}  // namespace
