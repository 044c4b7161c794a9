// The threaded orthogonalisation of the column elimination: for thread counts 1, 2, 3 and 8 and
// orders and active-row counts around the thresholds, the calling thread's rows and flags bit for
// bit; lists under 300 rows are not queued; a pool that cannot be made gives its message and the
// calling thread's result.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "design/type3.h"
#include "fitting/colelim.h"
#include "threads_fixture.h"

namespace {

// An elimination record over n rows of n doubles for one tested effect holding columns
// [first, first + count) among two effects.
struct Elim {
    int32_t n;
    std::vector<double> mat;
    std::vector<double*> rows;
    std::vector<int32_t> flags;
    ZELIMEFF effs[2];
    ZELIMTHR thr{};
    ZELIMCB rec{};
    static inline int32_t effCols[2][2];   // per effect: column count, first column

    Elim(const Elim&) = delete;
    Elim(int32_t n, int32_t active, int32_t testedCols) : n(n), mat((size_t)n * n), rows((size_t)n), flags((size_t)n) {
        for (int32_t i = 0; i < n; ++i) {
            rows[(size_t)i] = mat.data() + (size_t)i * n;
            flags[(size_t)i] = i < active ? 1 : 0;
            for (int32_t j = 0; j < n; ++j)
                mat[(size_t)i * n + j] = std::sin(0.37 * (i + 1) * (j + 2)) + (i == j ? 2.0 : 0.0) + 0.01 * std::cos(i * 1.7 + j);
        }
        effCols[0][0] = n - testedCols;
        effCols[0][1] = 0;
        effCols[1][0] = testedCols;
        effCols[1][1] = n - testedCols;
        for (int e = 0; e < 2; ++e)
            effs[e] = ZELIMEFF{[](ZELIMEFF* ent, int32_t sel) -> int32_t {
                                   int e = ent->meff ? 1 : 0;
                                   return sel == 1 ? effCols[e][1] : effCols[e][0];
                               },
                               e ? reinterpret_cast<ZMEFF*>(this) : nullptr};
        rec.flagacc = [](ZELIMCB* r) { return owner(r)->flags.data(); };
        rec.design = reinterpret_cast<ZDESREC*>(this);   // the way back from the record
        rec.tolacc = [](ZELIMCB*) { return 1e-8; };
        rec.rows = rows.data();
        rec.effs = effs;
        rec.desacc = [](ZELIMCB* r, int32_t sel) -> int32_t { return sel == 1 ? owner(r)->n : sel == 0 ? 2 : 0; };
        rec.nointacc = [](ZELIMCB*, int32_t) -> int32_t { return 0; };
        rec.relacc = [](ZELIMCB*, int32_t, int32_t) -> int32_t { return 0; };
    }
    static Elim* owner(ZELIMCB* r) { return reinterpret_cast<Elim*>(r->design); }
    void threads(int32_t T, int32_t minrows, uint8_t force) {
        thr.nthreads = T;
        thr.minrows = minrows;
        thr.force = force;
        rec.thr = &thr;
    }
};

struct Case {
    const char* id;
    int32_t n, active, minrows;
    uint8_t force;
    bool queued;   // lists long enough to be queued
};
const Case kCases[] = {
    {"order-below-cut", 299, 299, 300, 0, false},
    {"order-at-cut-list-short", 300, 299, 300, 0, false},
    {"order-at-cut-list-300", 310, 309, 300, 0, true},
    {"forced-small", 40, 40, 300, 1, false},
    {"forced-list-300", 330, 320, 400, 1, true},
};

TEST_F(ThreadsTest, TheOrthogonalisationGivesTheCallingThreadsBitsForEveryThreadCount) {
    for (const auto& c : kCases)
        for (int32_t T : {1, 2, 3, 8}) {
            SCOPED_TRACE(std::string(c.id) + " T=" + std::to_string(T));
            Elim want(c.n, c.active, 5), got(c.n, c.active, 5), again(c.n, c.active, 5);
            got.threads(T, c.minrows, c.force);
            again.threads(T, c.minrows, c.force);
            log.clear();
            // Queued items are refused: the warning (one per pool) tells which lists were queued.
            poolFaults("vqepdl.enqueue");
            int code = step([&] {
                zcolelim(3, &want.rec, 1);
                zcolelim(3, &got.rec, 1);
                zcolelim(3, &again.rec, 1);
            });
            EXPECT_EQ(got.flags, want.flags);
            ASSERT_EQ(std::memcmp(got.mat.data(), want.mat.data(), want.mat.size() * sizeof(double)), 0);
            ASSERT_EQ(std::memcmp(again.mat.data(), want.mat.data(), want.mat.size() * sizeof(double)), 0);
            const bool queued = T > 1 && c.queued;
            EXPECT_EQ(linesWith("puddleEnque failed").size(), queued ? 2u : 0u);
            EXPECT_EQ(code, queued ? 4 : 0);
        }
}

TEST_F(ThreadsTest, AThreadPoolThatCannotBeMadeGivesItsMessageAndTheCallingThreadsResult) {
    Elim want(320, 320, 3), got(320, 320, 3);
    got.threads(4, 300, 0);
    poolFaults("vqepdl.create");
    int code = step([&] {
        zcolelim(3, &want.rec, 1);
        zcolelim(3, &got.rec, 1);
    });
    EXPECT_EQ(code, 4);   // a warning: the work was done, the step ends with the warning code
    EXPECT_EQ(got.flags, want.flags);
    EXPECT_EQ(std::memcmp(got.mat.data(), want.mat.data(), want.mat.size() * sizeof(double)), 0);
    auto lines = linesWith("thread pool could not be created");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "WARNING: The thread pool could not be created; the work runs on the calling thread.");
}

// Singular and near-singular rows: a row twice an earlier one loses all of it (exactly 0: the
// coefficient 2 is exact), a row that differs from an earlier one by 1e-12 keeps only that
// difference, below the tolerance, so neither becomes a pivot; the same bits on the calling thread
// and on 2 or 8 threads, forced below the size cut-off or not.
TEST_F(ThreadsTest, DependentRowsAreProjectedAwayOnEveryThreadCount) {
    for (int32_t n : {12, 320})
        for (int32_t T : {1, 2, 8})
            for (uint8_t force : {0, 1}) {
                SCOPED_TRACE("n=" + std::to_string(n) + " T=" + std::to_string(T) + " force=" + std::to_string(force));
                Elim want(n, n, 3), got(n, n, 3);
                for (Elim* e : {&want, &got})
                    for (int32_t j = 0; j < n; ++j) {
                        e->mat[(size_t)n + j] = 2.0 * e->mat[(size_t)j];
                        e->mat[2 * (size_t)n + j] = e->mat[(size_t)j] + (j == 3 ? 1e-12 : 0.0);
                    }
                got.threads(T, 300, force);
                const int code = step([&] {
                    zcolelim(3, &want.rec, 1);
                    zcolelim(3, &got.rec, 1);
                });
                EXPECT_EQ(code, 0);
                EXPECT_EQ(got.flags, want.flags);
                ASSERT_EQ(std::memcmp(got.mat.data(), want.mat.data(), want.mat.size() * sizeof(double)), 0);
                double twice = 0, near = 0;
                for (int32_t j = 0; j < n; ++j) {
                    twice = std::max(twice, std::fabs(want.mat[(size_t)n + j]));
                    near = std::max(near, std::fabs(want.mat[2 * (size_t)n + j]));
                }
                EXPECT_EQ(twice, 0.0);
                EXPECT_LT(near, 1e-11);
                EXPECT_GT(near, 0.0);
            }
}

TEST_F(ThreadsTest, OperationsOtherThanZeroAndThreeLeaveTheRowsAlone) {
    for (int32_t op : {1, 2, 4, 7}) {
        Elim e(12, 12, 3), orig(12, 12, 3);
        e.threads(4, 1, 1);
        step([&] { zcolelim(op, &e.rec, 1); });
        EXPECT_EQ(e.mat, orig.mat) << op;
        EXPECT_EQ(e.flags, orig.flags) << op;
    }
}

}  // namespace
