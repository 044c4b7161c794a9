// vqepdl, the thread pool, loaded by name through the toolkit as the procedures load it:
// items run once each in queue order, waits end only after every item, items queued from many
// threads, failures reported as statuses, shutdown and destroy with items pending, the pools a
// step leaves behind.
#include <atomic>
#include <cfenv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ext_fixture.h"
#include "zav/vqepdl.h"

namespace {

using namespace std::chrono_literals;

class PoolTest : public ExtTest {
public:
    void SetUp() override {
        ExtTest::SetUp();
        ext = load(u"vqepdl");
        ASSERT_NE(ext, nullptr);
        ASSERT_EQ(vqpdlTestFaults(ext, ""), 0);
        // A first pool and its ended worker, so that helper threads of the runtime (a
        // sanitizer's) are there before a test counts the threads of the process.
        VQPDLSPEC s = spec(1, [](VQPDL*, void*) {});
        VQPDL* p = nullptr;
        ASSERT_EQ(tpdlCreate(ext, &s, &p), 0);
        ASSERT_EQ(puddleEnque(p, nullptr), 0);
        ASSERT_EQ(puddleDestroy(p), 0);
    }
    void TearDown() override {
        if (ext) vqpdlTestFaults(ext, "");
        ExtTest::TearDown();
    }
    // The descriptor the procedures hand over: n, n, 1, worker, 0, 0, 0xa0000000.
    static VQPDLSPEC spec(int n, VQPDLWORKER w, void* context = nullptr) {
        VQPDLSPEC s{};
        s.threads = n;
        s.maxthreads = n;
        s.minthreads = 1;
        s.worker = w;
        s.context = context;
        s.flags = 0xa0000000;
        return s;
    }
    VQPDL* create(int n, VQPDLWORKER w, void* context = nullptr) {
        VQPDLSPEC s = spec(n, w, context);
        VQPDL* p = nullptr;
        EXPECT_EQ(tpdlCreate(ext, &s, &p), 0);
        return p;
    }
    void** ext = nullptr;
};

// Items of the counting tests: each counts its own runs and notes the thread it ran on.
struct Tally {
    std::vector<std::atomic<int>> runs;
    std::mutex mu;
    std::set<std::thread::id> threads;
    std::vector<int> order;
    VQPDL* seenPool = nullptr;
    explicit Tally(size_t n) : runs(n) {}
};
struct CountItem {
    Tally* tally;
    int index;
};
void countWorker(VQPDL* pool, void* it) {
    auto* item = static_cast<CountItem*>(it);
    Tally* t = item->tally;
    t->runs[(size_t)item->index].fetch_add(1);
    std::lock_guard<std::mutex> g(t->mu);
    t->threads.insert(std::this_thread::get_id());
    t->order.push_back(item->index);
    t->seenPool = pool;
}

// Wait on a toolkit event as a module does after puddleWait with an event.
int waitEvent(VQTOOLKIT* tk, VQEVENT* e) {
    int index = -1;
    int rc = taskWait(vqTaskCurrent(tk), 1, &e, &index, 0, -1);
    int status = -1;
    eventTest(e, &status);
    return rc != 0 ? rc : status;
}

}  // namespace

TEST_F(PoolTest, EveryItemRunsExactlyOnceOnAtMostNWorkers) {
    struct Case {
        const char* id;
        int threads;
        int items;
    };
    const Case cases[] = {{"one-worker", 1, 500}, {"two", 2, 5000}, {"three", 3, 5001}, {"eight", 8, 20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        int context = 0;
        VQPDL* p = create(c.threads, countWorker, &context);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->threads, c.threads);
        EXPECT_EQ(p->context, &context);
        Tally t((size_t)c.items);
        std::vector<CountItem> items((size_t)c.items);
        for (int i = 0; i < c.items; ++i) {
            items[(size_t)i] = {&t, i};
            ASSERT_EQ(puddleEnque(p, &items[(size_t)i], 0, nullptr, nullptr), 0);
        }
        ASSERT_EQ(puddleWait(p, nullptr), 0);
        for (int i = 0; i < c.items; ++i) ASSERT_EQ(t.runs[(size_t)i].load(), 1) << "item " << i;
        EXPECT_LE(t.threads.size(), (size_t)c.threads);
        EXPECT_EQ(t.threads.count(std::this_thread::get_id()), 0u) << "an item ran on the calling thread";
        EXPECT_EQ(t.seenPool, p) << "the worker receives the pool object";
        EXPECT_EQ(puddleShutdown(p, 0, nullptr, nullptr), 0);
        EXPECT_EQ(puddleDestroy(p), 0);
    }
}

TEST_F(PoolTest, OneWorkerRunsItemsInQueueOrder) {
    VQPDL* p = create(1, countWorker);
    ASSERT_NE(p, nullptr);
    Tally t(300);
    std::vector<CountItem> items(300);
    for (int i = 0; i < 300; ++i) {
        items[(size_t)i] = {&t, i};
        ASSERT_EQ(puddleEnque(p, &items[(size_t)i]), 0);
    }
    ASSERT_EQ(puddleWait(p, nullptr), 0);
    std::vector<int> expect(300);
    for (int i = 0; i < 300; ++i) expect[(size_t)i] = i;
    EXPECT_EQ(t.order, expect);
    EXPECT_EQ(puddleDestroy(p), 0);
}

namespace {

// Items that take a little time: the wait must not end while one of them still runs.
struct Busy {
    std::atomic<int> running{0};
    std::atomic<int> done{0};
};
void busyWorker(VQPDL*, void* it) {
    auto* b = static_cast<Busy*>(it);
    b->running.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    b->running.fetch_sub(1);
    b->done.fetch_add(1);
}

}  // namespace

TEST_F(PoolTest, WaitEndsOnlyAfterEveryItemHasReturned) {
    VQPDL* p = create(4, busyWorker);
    ASSERT_NE(p, nullptr);
    Busy b;
    for (int cycle = 0; cycle < 40; ++cycle) {
        SCOPED_TRACE(cycle);
        int before = b.done.load();
        for (int i = 0; i < 9; ++i) ASSERT_EQ(puddleEnque(p, &b), 0);
        if (cycle % 2 == 0) {
            ASSERT_EQ(puddleWait(p, nullptr), 0);
        } else {
            // As zpudlwt does: an event that the pool posts at the end of the cycle.
            VQEVENT* e = vqEventCreate(tk, 0);
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(puddleWait(p, e), 0);
            EXPECT_EQ(waitEvent(tk, e), 0);
            eventFree(e);
        }
        EXPECT_EQ(b.running.load(), 0) << "the wait ended while an item was still running";
        EXPECT_EQ(b.done.load(), before + 9);
        ASSERT_EQ(puddleReset(p), 0);
        // Now and then the workers have gone to sleep before the next cycle (they watch the
        // queue only a while): its items must wake them.
        if (cycle % 5 == 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Nothing queued: the event is posted at once.
    VQEVENT* e = vqEventCreate(tk, 0);
    ASSERT_EQ(puddleWait(p, e), 0);
    int status = -1;
    EXPECT_EQ(eventTest(e, &status), 1);
    EXPECT_EQ(status, 0);
    eventFree(e);
    EXPECT_EQ(puddleDestroy(p), 0);
}

namespace {

// A tree of items: every item below the last level queues two more from its worker thread.
struct Tree {
    VQPDL* pool = nullptr;
    std::atomic<int> nodes{0};
    std::atomic<int> refused{0};
    int depth = 0;
};
struct TreeItem {
    Tree* tree;
    int level;
};
void treeWorker(VQPDL* pool, void* it) {
    auto* item = static_cast<TreeItem*>(it);
    Tree* t = item->tree;
    t->nodes.fetch_add(1);
    if (item->level < t->depth)
        for (int k = 0; k < 2; ++k)
            if (puddleEnque(pool, new TreeItem{t, item->level + 1}) != 0) t->refused.fetch_add(1);
    delete item;
}

}  // namespace

TEST_F(PoolTest, ItemsQueuedFromWorkersAndOtherThreadsBelongToTheCycle) {
    VQPDL* p = create(3, treeWorker);
    ASSERT_NE(p, nullptr);
    Tree t;
    t.pool = p;
    t.depth = 7;   // 255 nodes per root
    std::vector<std::thread> feeders;
    for (int f = 0; f < 4; ++f)
        feeders.emplace_back([&] {
            for (int r = 0; r < 5; ++r) EXPECT_EQ(puddleEnque(p, new TreeItem{&t, 0}), 0);
        });
    for (auto& th : feeders) th.join();
    ASSERT_EQ(puddleWait(p, nullptr), 0);
    EXPECT_EQ(t.nodes.load(), 20 * 255) << "the wait ended before the items queued by items";
    EXPECT_EQ(t.refused.load(), 0);
    EXPECT_EQ(puddleDestroy(p), 0);
}

TEST_F(PoolTest, AFailedCreateIsReportedAndLeavesNoThreadBehind) {
    int threadsBefore = processThreads();
    struct Case {
        const char* id;
        const char* fault;
        int threads;
        int status;
    };
    const Case cases[] = {
        {"create", "vqepdl.create", 4, VQPDL_E_THREAD},
        {"third-worker", "vqepdl.thread=3", 8, VQPDL_E_THREAD},
        {"first-worker", "vqepdl.thread", 2, VQPDL_E_THREAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(vqpdlTestFaults(ext, c.fault), 0);
        VQPDLSPEC s = spec(c.threads, countWorker);
        VQPDL* p = reinterpret_cast<VQPDL*>(1);
        EXPECT_EQ(tpdlCreate(ext, &s, &p), c.status);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(settledThreads(threadsBefore), threadsBefore) << "workers of a failed pool are still running";
    }
    ASSERT_EQ(vqpdlTestFaults(ext, ""), 0);
    VQPDL* p = create(2, countWorker);
    ASSERT_NE(p, nullptr) << "the switch cleared, pools are made again";
    EXPECT_EQ(puddleDestroy(p), 0);
}

TEST_F(PoolTest, DescriptorsThePoolCannotTakeAreRefused) {
    struct Case {
        const char* id;
        void (*edit)(VQPDLSPEC&);
    };
    const Case cases[] = {
        {"no-threads", [](VQPDLSPEC& s) { s.threads = 0; }},
        {"too-many", [](VQPDLSPEC& s) { s.threads = s.maxthreads = VQPDL_MAX_THREADS + 1; }},
        {"min-above-n", [](VQPDLSPEC& s) { s.minthreads = s.threads + 1; }},
        {"min-zero", [](VQPDLSPEC& s) { s.minthreads = 0; }},
        {"max-below-n", [](VQPDLSPEC& s) { s.maxthreads = s.threads - 1; }},
        {"no-worker", [](VQPDLSPEC& s) { s.worker = nullptr; }},
        {"no-valid-flag", [](VQPDLSPEC& s) { s.flags = VQPDL_F_FPENV; }},
        {"unknown-flag", [](VQPDLSPEC& s) { s.flags |= 1; }},
        {"reserved-40", [](VQPDLSPEC& s) { s.reserved40 = 1; }},
        {"reserved-56", [](VQPDLSPEC& s) { s.reserved1 = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        VQPDLSPEC s = spec(3, countWorker);
        c.edit(s);
        VQPDL* p = nullptr;
        EXPECT_EQ(tpdlCreate(ext, &s, &p), VQ_BADARG);
        EXPECT_EQ(p, nullptr);
    }
    VQPDL* p = nullptr;
    EXPECT_EQ(tpdlCreate(ext, nullptr, &p), VQ_BADARG);
}

TEST_F(PoolTest, AFailedEnqueueIsReportedAndTheItemNeverRuns) {
    VQPDL* p = create(2, countWorker);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(vqpdlTestFaults(ext, "vqepdl.enqueue=2"), 0);
    Tally t(4);
    std::vector<CountItem> items(4);
    std::vector<int> status;
    for (int i = 0; i < 4; ++i) {
        items[(size_t)i] = {&t, i};
        status.push_back(puddleEnque(p, &items[(size_t)i]));
    }
    EXPECT_EQ(status, (std::vector<int>{0, VQ_NOMEM, 0, 0}));
    ASSERT_EQ(puddleWait(p, nullptr), 0);
    EXPECT_EQ(t.runs[0].load(), 1);
    EXPECT_EQ(t.runs[1].load(), 0) << "a refused item ran";
    EXPECT_EQ(t.runs[2].load(), 1);
    EXPECT_EQ(t.runs[3].load(), 1);
    // Arguments the call does not take, and a pool that is shut down.
    EXPECT_EQ(puddleEnque(p, &items[0], 1, nullptr, nullptr), VQ_BADARG);
    EXPECT_EQ(puddleShutdown(p), 0);
    EXPECT_EQ(puddleEnque(p, &items[0]), VQPDL_E_SHUTDOWN);
    EXPECT_EQ(puddleDestroy(p), 0);
    EXPECT_EQ(t.runs[0].load(), 1);
}

TEST_F(PoolTest, AWaitThatCannotBeMadeIsReported) {
    VQPDL* p = create(1, busyWorker);
    ASSERT_NE(p, nullptr);
    Busy b;
    ASSERT_EQ(vqpdlTestFaults(ext, "vqepdl.wait=1"), 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(puddleEnque(p, &b), 0);
    EXPECT_EQ(puddleWait(p, nullptr), VQ_NOMEM);
    EXPECT_EQ(puddleWait(p, nullptr), 0) << "the second wait is a real one";
    EXPECT_EQ(b.done.load(), 5);
    EXPECT_EQ(puddleDestroy(p), 0);
}

namespace {

// An item that holds its worker until the gate opens.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> entered{false};
    void pass() {
        entered.store(true);
        std::unique_lock<std::mutex> lk(mu);
        cv.wait(lk, [this] { return open; });
    }
    void release() {
        std::lock_guard<std::mutex> g(mu);
        open = true;
        cv.notify_all();
    }
    void awaitEntered() {
        while (!entered.load()) std::this_thread::sleep_for(1ms);
    }
};
struct GateItem {
    Gate* gate;             // null: an ordinary item
    std::atomic<int>* ran;  // counts every item that ran
};
void gateWorker(VQPDL*, void* it) {
    auto* item = static_cast<GateItem*>(it);
    if (item->gate) item->gate->pass();
    item->ran->fetch_add(1);
}

// A pool's one worker held by a gated item with further items queued behind it. The gate opens
// once the pool refuses items from other threads, that is once its shutdown has begun (and, with
// the cancel flag, has dropped what was queued), so what the shutdown does with the queued items
// does not depend on timing.
struct Blocked {
    Gate gate;
    std::atomic<int> ran{0};
    std::atomic<int> probes{0};     // probe items that ran
    std::atomic<int> accepted{0};   // probe items the pool took
    GateItem first{&gate, &ran}, other{nullptr, &ran}, probe{nullptr, &probes};
    std::thread opener;
    // Queue the gated item and n others; return once the gated item runs.
    void queue(VQPDL* p, int n) {
        ASSERT_EQ(puddleEnque(p, &first), 0);
        for (int i = 0; i < n; ++i) ASSERT_EQ(puddleEnque(p, &other), 0);
        gate.awaitEntered();
    }
    // Open the gate, from another thread, once p takes no further items.
    void openWhenShut(VQPDL* p) {
        opener = std::thread([this, p] {
            while (puddleEnque(p, &probe) == 0) {
                accepted.fetch_add(1);
                std::this_thread::sleep_for(1ms);
            }
            gate.release();
        });
    }
    ~Blocked() {
        if (opener.joinable()) opener.join();
    }
};

}  // namespace

TEST_F(PoolTest, DestroyWithItemsPendingRunsThemAllFirst) {
    VQPDL* p = create(1, gateWorker);
    ASSERT_NE(p, nullptr);
    Blocked b;
    b.queue(p, 50);
    b.openWhenShut(p);
    EXPECT_EQ(puddleDestroy(p), 0);
    EXPECT_EQ(b.ran.load(), 51) << "destroy returned before every queued item had run";
}

TEST_F(PoolTest, ShutdownWithCancelDropsQueuedItemsButWaitsForTheRunningOne) {
    int threadsBefore = processThreads();
    VQPDL* p = create(1, gateWorker);
    ASSERT_NE(p, nullptr);
    {
        Blocked b;
        b.queue(p, 30);
        b.openWhenShut(p);
        int64_t dropped = -1;
        EXPECT_EQ(puddleShutdown(p, VQPDL_SHUT_CANCEL, &dropped, nullptr), 0);
        EXPECT_EQ(dropped, 30 + b.accepted.load());
        EXPECT_EQ(b.probes.load(), 0);
        EXPECT_EQ(b.ran.load(), 1) << "shutdown returned before the running item ended, or ran dropped items";
    }
    EXPECT_EQ(puddleWait(p, nullptr), 0) << "nothing is left to wait for";
    EXPECT_EQ(puddleShutdown(p), 0) << "a second shutdown does nothing";
    EXPECT_EQ(puddleDestroy(p), 0);
    EXPECT_EQ(settledThreads(threadsBefore), threadsBefore);
}

namespace {

struct SelfItem {
    std::atomic<int> wait{0}, reset{0}, shut{0}, destroy{0};
};
void selfWorker(VQPDL* pool, void* it) {
    auto* s = static_cast<SelfItem*>(it);
    s->wait = puddleWait(pool, nullptr);
    s->reset = puddleReset(pool);
    s->shut = puddleShutdown(pool);
    s->destroy = puddleDestroy(pool);
}
void throwingWorker(VQPDL*, void* it) {
    if (it) throw std::runtime_error("item failed");
}

}  // namespace

TEST_F(PoolTest, AWorkerCannotWaitForOrEndItsOwnPool) {
    VQPDL* p = create(2, selfWorker);
    ASSERT_NE(p, nullptr);
    SelfItem s;
    ASSERT_EQ(puddleEnque(p, &s), 0);
    ASSERT_EQ(puddleWait(p, nullptr), 0);
    EXPECT_EQ(s.wait.load(), VQPDL_E_SELF);
    EXPECT_EQ(s.reset.load(), VQPDL_E_SELF);
    EXPECT_EQ(s.shut.load(), VQPDL_E_SELF);
    EXPECT_EQ(s.destroy.load(), VQPDL_E_SELF);
    EXPECT_EQ(puddleDestroy(p), 0);
}

TEST_F(PoolTest, AnItemThatThrowsFailsItsCycleUntilReset) {
    VQPDL* p = create(2, throwingWorker);
    ASSERT_NE(p, nullptr);
    int bad = 1;
    ASSERT_EQ(puddleEnque(p, nullptr), 0);
    ASSERT_EQ(puddleEnque(p, &bad), 0);
    ASSERT_EQ(puddleEnque(p, nullptr), 0);
    EXPECT_EQ(puddleWait(p, nullptr), VQPDL_E_ITEM);
    VQEVENT* e = vqEventCreate(tk, 0);
    ASSERT_EQ(puddleWait(p, e), 0);
    EXPECT_EQ(waitEvent(tk, e), VQPDL_E_ITEM) << "the event carries the cycle's status";
    eventFree(e);
    ASSERT_EQ(puddleReset(p), 0);
    ASSERT_EQ(puddleEnque(p, nullptr), 0);
    EXPECT_EQ(puddleWait(p, nullptr), 0);
    EXPECT_EQ(puddleDestroy(p), 0);
}

TEST_F(PoolTest, ResetWhileItemsRemainIsRefused) {
    VQPDL* p = create(1, gateWorker);
    ASSERT_NE(p, nullptr);
    Blocked b;
    b.queue(p, 0);
    EXPECT_EQ(puddleReset(p), VQPDL_E_BUSY);
    b.gate.release();
    ASSERT_EQ(puddleWait(p, nullptr), 0);
    EXPECT_EQ(puddleReset(p), 0);
    EXPECT_EQ(puddleDestroy(p), 0);
}

namespace {

void roundingWorker(VQPDL*, void* it) { *static_cast<int*>(it) = std::fegetround(); }

}  // namespace

TEST_F(PoolTest, WorkersTakeTheCreatorsFloatingPointEnvironmentWhenAsked) {
    std::fenv_t saved;
    std::fegetenv(&saved);
    std::fesetround(FE_DOWNWARD);
    struct Case {
        const char* id;
        uint32_t flags;
        int rounding;
    };
    const Case cases[] = {{"inherited", VQPDL_F_VALID | VQPDL_F_FPENV, FE_DOWNWARD},
                          {"default", VQPDL_F_VALID, FE_TONEAREST}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        VQPDLSPEC s = spec(1, roundingWorker);
        s.flags = c.flags;
        VQPDL* p = nullptr;
        ASSERT_EQ(tpdlCreate(ext, &s, &p), 0);
        int seen = -1;
        ASSERT_EQ(puddleEnque(p, &seen), 0);
        ASSERT_EQ(puddleWait(p, nullptr), 0);
        EXPECT_EQ(seen, c.rounding);
        EXPECT_EQ(puddleDestroy(p), 0);
    }
    std::fesetenv(&saved);
}

TEST_F(PoolTest, TheTestSwitchTakesOnlyWellFormedListsOfItsOwnPoints) {
    struct Case {
        const char* id;
        const char* list;
        int status;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"every-call", "vqepdl.enqueue", 0},
        {"nth-call", "vqepdl.enqueue=3", 0},
        {"from-nth-on", " vqepdl.create=2+ , vqepdl.wait ", 0},
        {"other-library", "vqiop.write=1,kaldera.anything", 0},
        {"unknown-point", "vqepdl.sleep", VQ_BADARG},
        {"zero-count", "vqepdl.enqueue=0", VQ_BADARG},
        {"bad-count", "vqepdl.enqueue=x", VQ_BADARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(vqpdlTestFaults(ext, c.list), c.status);
    }
    // "=2+": the second create and every later one fail.
    ASSERT_EQ(vqpdlTestFaults(ext, "vqepdl.create=2+"), 0);
    VQPDLSPEC s = spec(1, countWorker);
    std::vector<int> got;
    for (int i = 0; i < 4; ++i) {
        VQPDL* p = nullptr;
        got.push_back(tpdlCreate(ext, &s, &p));
        if (p) puddleDestroy(p);
    }
    EXPECT_EQ(got, (std::vector<int>{0, VQPDL_E_THREAD, VQPDL_E_THREAD, VQPDL_E_THREAD}));
}

TEST_F(PoolTest, PoolsAStepLeavesBehindEndWithIt) {
    int threadsBefore = processThreads();
    struct Case {
        const char* id;
        int failWith;   // 0: a clean step
        int ranAfter;   // items that ran by the end of the step
    };
    const Case cases[] = {{"clean", 0, 11}, {"failed", 1012, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto b = std::make_unique<Blocked>();
        int rc = step([&] {
            VQPDL* p = create(1, gateWorker);
            ASSERT_NE(p, nullptr);
            b->queue(p, 10);
            b->openWhenShut(p);
            if (c.failWith) core()->xsteprc(c.failWith, 0);
        });
        EXPECT_EQ(rc, c.failWith);
        EXPECT_EQ(b->ran.load(), c.ranAfter);
        b.reset();
        EXPECT_EQ(settledThreads(threadsBefore), threadsBefore) << "the pool's worker outlived its step";
    }
}
