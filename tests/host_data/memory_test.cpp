// Out of memory ends the step with "ran out of memory" and code 1016, wherever the allocation
// failed: the step's body, a clean-up callback, a worker of the block read, or a real process
// under a memory limit.
#include <new>
#include <thread>

#include "storage_fixture.h"
#include "zav/calls.h"

using namespace zavh::data;

namespace {

void throwBadAlloc(void*) { throw std::bad_alloc(); }

}  // namespace

TEST_F(DataTest, AllocationFailuresEndTheStepWith1016) {
    ASSERT_EQ(step([&] { writeRows("t.a", 3); }), 0);
    ASSERT_EQ(step([&] { writeRows("t.big", 20000); }), 0);
    std::string a = read("a.zds");
    struct Case {
        const char* id;
        std::function<void()> body;
    } cases[] = {
        {"body", [] { throw std::bad_alloc(); }},
        {"clean-up-callback", [] { zavh::addTermCallback(throwBadAlloc, nullptr); }},
        // A module that ends the step for want of memory itself (xsteprc 1016) once ended it with
        // no message, on the step's thread and on a worker alike.
        {"module-xsteprc", [] { xsteprc(ZRC_NOMEM, 0); }},
        {"module-xsteprc-on-a-worker",
         [] {
             std::thread([] { xsteprc(ZRC_NOMEM, 0); }).join();
             zavh::checkAfterJoin();
         }},
        {"block-read-worker",
         [] {
             std::string e;
             ZDATASET* ds = openDataSet("t.big", OpenMode::Input, {}, &e);
             ZBLKREQ req{};
             req.wanted = 3;
             ASSERT_EQ(xoblkopen(ds, &req), 0);
             std::vector<void*> items(3, nullptr);
             ZBLKCTX ctx{[](void*, ZBLKSPAN*) -> int { throw std::bad_alloc(); }, items.data()};
             xoblkrun(&req, &ctx);
             ADD_FAILURE() << "the step went on after the workers ran out of memory";
         }},
    };
    for (const Case& c : cases) {
        log.clear();
        int rc = step([&] {
            writeRows("t.a", 10);   // an output of the failing step: not put in place
            c.body();
        });
        EXPECT_EQ(rc, ZRC_NOMEM) << c.id << "\n" << allLog();
        EXPECT_NE(allLog().find("ERROR: Procedure TEST ran out of memory.\n"), std::string::npos) << c.id << allLog();
        EXPECT_EQ(allLog().find("ran out of memory"), allLog().rfind("ran out of memory")) << c.id << ": told twice";
        EXPECT_EQ(read("a.zds"), a) << c.id;
    }
}

// A real process under a memory limit: TIRN summarizes a class variable of 200,000 levels with
// a little more address space than it needs without that variable.
TEST_F(DataTest, AStepUnderAMemoryLimitEndsWith1016) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build reserves more address space than any limit would leave";
#endif
    std::string csv = "y,x1,x2\n";
    for (int i = 0; i < 200000; ++i) csv += std::to_string(i % 2) + "," + std::to_string(i * 7 % 200003) + ".5,1\n";
    write("big.csv", csv);
    ASSERT_EQ(runShell(dir, "zav --lib d=" + dir + " import " + path("big.csv") + " d.big").status, 0);
    write("light.zav", "libname d '" + dir + "';\nproc tirn data=d.big catalog=d.c; var x1 x2; target y;\nrun;\n");
    write("heavy.zav", "libname d '" + dir + "';\nproc tirn data=d.big catalog=d.c; class x1; var x2; target y;\nrun;\n");
    auto run = [&](const char* prog, int kb) { return runShell(dir, "ulimit -v " + std::to_string(kb) + "; zav run " + path(prog)); };
    // The smallest limit (to 4 MiB) under which the light step runs.
    int lo = 16 << 10, hi = 2 << 20;
    ASSERT_EQ(run("light.zav", hi).status, 0);
    while (hi - lo > (4 << 10)) {
        int mid = (lo + hi) / 2;
        (run("light.zav", mid).status == 0 ? hi : lo) = mid;
    }
    ZavRun r = run("heavy.zav", hi + (16 << 10));
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("ERROR: Procedure TIRN ran out of memory.\n"
                         "ERROR: PROCEDURE TIRN ended with completion code 1016"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("terminate"), std::string::npos) << r.out;
}
