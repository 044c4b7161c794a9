// The threaded sweep: the path zswpti chooses, the row split, and pivots swept through the pool
// (clean and with its failures injected) giving the host sweep's bits for every thread count and
// for orders around the threshold; zswpsolve's own record for large orders.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fitting/sweep.h"
#include "threads_fixture.h"
#include "zav/calls.h"

namespace {

// A packed positive definite matrix of order n (a Gram matrix of smooth, distinct columns plus a
// diagonal), its elements spread over several magnitudes.
std::vector<double> gram(int32_t n) {
    std::vector<double> a((size_t)n * (n + 1) / 2);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j) {
            double s = 0;
            for (int r = 0; r < 6; ++r) s += std::cos(0.7 * r * (i + 1) + 0.3 * j) * std::sin(0.5 * r + 0.11 * (i + j));
            // Row i starts at i(i + 1)/2 in the packed lower triangle, so element (2, 1) is a[4].
            // The diagonal gets n(1 + 0.01i) on top of s, which is 7.0 up to 7.42 for n = 7.
            a[(size_t)i * (i + 1) / 2 + j] = s + (i == j ? n * (1.0 + 0.01 * i) : 0.0);
        }
    return a;
}

// Sweep pivots 0, 3, 6, ... of a through the record, then pivot 3 back.
void sweepSome(std::vector<double>& a, std::string& stat, ZPUDL* p) {
    const int32_t n = p->pdlorder;
    for (int32_t k = 0; k < n; k += 3) sweep(a.data(), k, stat.data(), 1e-10, p);
    // For n = 7 the loop sweeps 0, 3 and 6, and this sweeps 3 a second time; pivot 3 exists, and
    // was swept by the loop, only when n > 3. stat carries each pivot's state from call to call.
    if (n > 3) sweep(a.data(), 3, stat.data(), 1e-10, p);
}
// The same with the host sweep alone.
void hostSweepSome(std::vector<double>& a, std::string& stat, int32_t n) {
    std::vector<double> w((size_t)n);
    // The pivots and their order must match sweepSome exactly, because rounding depends on the
    // order and the results are compared bit for bit.
    for (int32_t k = 0; k < n; k += 3) xsweep(a.data(), k, n, stat.data(), w.data(), 1e-10);
    if (n > 3) xsweep(a.data(), 3, n, stat.data(), w.data(), 1e-10);
}

struct PathCase {
    const char* id;
    // A threshold of 0 takes the default cut, which the cases place at 250: order 249 stays single
    // and 250 does not. A nonzero force takes the pool even with one thread or a small order.
    int32_t T, n, threshold;
    uint8_t force;
    bool single;
};
const PathCase kPaths[] = {
    {"one-thread", 1, 1000, 0, 0, true},
    {"one-thread-forced", 1, 40, 0, 1, false},
    {"below-default-cut", 8, 249, 0, 0, true},
    {"at-default-cut", 8, 250, 0, 0, false},
    {"below-own-cut", 4, 99, 100, 0, true},
    {"at-own-cut", 4, 100, 100, 0, false},
    {"small-forced", 3, 10, 0, 1, false},
};

TEST_F(ThreadsTest, TheSweepRecordTakesThePathOfTheThreadCountOrderAndForce) {
    for (const auto& c : kPaths) {
        SCOPED_TRACE(c.id);
        int code = step([&] {
            ZPUDL p{};
            // A failed ASSERT returns from the lambda alone, so the step still ends normally and
            // the loop goes on to the next case.
            ASSERT_EQ(zswpti(c.T, c.n, c.threshold, c.force, &p), 0);
            EXPECT_EQ(p.pdlsingle != 0, c.single);
            EXPECT_EQ(p.pdlorder, c.n);
            if (!c.single) {
                EXPECT_EQ(p.pdlthreads, c.T);
                EXPECT_NE(p.pdlpool, nullptr);
                EXPECT_EQ(p.pdlchunks[c.T - 1].end, (uint32_t)c.n);
            }
            zswpte(&p);
            // Both pointers must be null after zswpte on either path, the single one included.
            EXPECT_EQ(p.pdlwork, nullptr);
            EXPECT_EQ(p.pdlpool, nullptr);
        });
        EXPECT_EQ(code, 0);
    }
}

TEST_F(ThreadsTest, RowsAreSplitAtSquareRootBoundaries) {
    step([&] {
        ZPUDL p{};
        ASSERT_EQ(zswpti(8, 1000, 0, 0, &p), 0);
        // Row i of the packed triangle holds i + 1 elements, so equal row counts would give
        // unequal work. With these ends the first 353 rows hold 62,481 of the 500,500 elements and
        // the last 67 rows hold 64,789.
        const uint32_t want[8] = {353, 499, 611, 706, 789, 864, 933, 1000};
        for (int i = 0; i < 8; ++i) {
            // Chunks are half open: each starts at the end of the one before, so no row is skipped
            // or swept twice.
            EXPECT_EQ(p.pdlchunks[i].first, i ? want[i - 1] : 0u) << i;
            EXPECT_EQ(p.pdlchunks[i].end, want[i]) << i;
        }
        zswpte(&p);
    });
}

// Thread counts and orders around the threshold, through a clean pool and through pools whose
// create, enqueue or wait fail: the host sweep's bits every time.
struct SweepCase {
    const char* id;
    const char* faults;
    bool warned;
};
const SweepCase kSweeps[] = {
    {"pooled", "", false},
    {"create-fails", "vqepdl.create", true},
    {"enqueue-fails-later", "vqepdl.enqueue=5+", true},
    {"wait-fails", "vqepdl.wait=2", true},
};

TEST_F(ThreadsTest, ThreadedPivotsGiveTheHostSweepsBitsForEveryThreadCountAndOrder) {
    for (const auto& f : kSweeps)
        for (int32_t T : {1, 2, 3, 8})
            for (int32_t n : {7, 249, 250, 251, 400}) {
                SCOPED_TRACE(std::string(f.id) + " T=" + std::to_string(T) + " n=" + std::to_string(n));
                // Lines pile up over the whole test, so a warning left from an earlier combination
                // would be counted in this one.
                log.clear();
                poolFaults(f.faults);
                const std::vector<double> a0 = gram(n);
                std::vector<double> want = a0;
                std::string wantStat((size_t)n, '0');
                std::vector<double> got = a0, again = a0;
                std::string stat((size_t)n, '0'), stat2((size_t)n, '0');
                bool threaded = false;
                int code = step([&] {
                    hostSweepSome(want, wantStat, n);
                    ZPUDL p{};
                    // Order 7 lies under the default cut and is forced, so it is pooled even for T
                    // = 1; the other orders are pooled only from 250 up and with T > 1.
                    ASSERT_EQ(zswpti(T, n, 0, n == 7, &p), 0);
                    // Read before the first sweep, so it holds the path as zswpti left it.
                    threaded = !p.pdlsingle;
                    sweepSome(got, stat, &p);
                    // The second run starts from the same matrix on the same record, so a record
                    // whose pool failed during the first run must still give the right bits.
                    sweepSome(again, stat2, &p);
                    zswpte(&p);
                });
                EXPECT_EQ(stat, wantStat);
                EXPECT_EQ(stat2, wantStat);
                // memcmp allows no tolerance: even 0.0 and -0.0 count as different.
                ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0)
                    << "not the host sweep's bits";
                ASSERT_EQ(std::memcmp(again.data(), want.data(), got.size() * sizeof(double)), 0);
                const bool warned = !linesWith("runs on the procedure's thread").empty();
                EXPECT_EQ(warned, threaded && f.warned);
                // A pool failure costs only a warning, completion code 4, while the results above
                // must still match.
                EXPECT_EQ(code, warned ? 4 : 0);
            }
}

TEST_F(ThreadsTest, TheSolverMakesItsOwnRecordAboveOrder250WithTheSameResult) {
    for (int32_t n : {250, 251, 300})
        for (int32_t threads : {1, 3, -1}) {
            SCOPED_TRACE("n=" + std::to_string(n) + " threads=" + std::to_string(threads));
            std::vector<double> a = gram(n), b = a;
            std::string s1((size_t)n, '0'), s2((size_t)n, '0');
            std::vector<double> w((size_t)n), ref1((size_t)n), ref2((size_t)n);
            double ld1 = 0, ld2 = 0;
            int32_t c1 = 0, c2 = 0;
            step([&] {
                // With a null record zswpsolve decides for itself from n and threads; the call
                // below is handed a one-thread record and serves as the reference.
                c1 = zswpsolve(a.data(), 0, n - 1, n, s1.data(), ref1.data(), w.data(), 1e-9, &ld1, "0d", nullptr, threads);
                ZPUDL none{};
                ASSERT_EQ(zswpti(1, n, 0, 0, &none), 0);
                c2 = zswpsolve(b.data(), 0, n - 1, n, s2.data(), ref2.data(), w.data(), 1e-9, &ld2, "0d", &none, 1);
                zswpte(&none);
            });
            EXPECT_EQ(c1, n);
            EXPECT_EQ(c1, c2);
            EXPECT_EQ(s1, s2);
            // The two log sums are compared exactly, like the matrices, since both paths must do
            // the same arithmetic in the same order.
            EXPECT_EQ(ld1, ld2);
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
        }
}

}  // namespace
