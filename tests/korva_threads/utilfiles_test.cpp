// The per-thread page files of a fit (zutilfiles): the rows written in rotation over the files,
// dense and sparse, read back page by page as they were given (the active columns scaled, the
// intercept in front, level and weight behind); a later call rewrites them; a failure at the
// object, the open or a page write is reported, releases everything and leaves no file behind.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fitting/mlrows.h"
#include "frame/setup/setup.h"
#include "frame/state/zstate.h"
#include "frame/utilfile/ufrows.h"
#include "frame/utilfile/utilfiles.h"
#include "host/core/options.h"
#include "threads_fixture.h"
#include "zav/calls.h"
#include "zav/vqiop.h"

namespace {

// Entries of a directory besides . and .., or -1 when it cannot be read.
int entries(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    closedir(d);
    return n;
}

// Open file descriptors of the process.
int openFds() { return entries("/proc/self/fd"); }

// The permission bits of every open file of the process in dir.
std::vector<unsigned> modesIn(const std::string& dir) {
    std::vector<unsigned> modes;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = d ? readdir(d) : nullptr) {
        const std::string fd = std::string("/proc/self/fd/") + e->d_name;
        char target[4096];
        const ssize_t len = readlink(fd.c_str(), target, sizeof target - 1);
        struct stat sb;
        if (len <= 0 || std::string(target, (size_t)len).rfind(dir + "/", 0) != 0 || stat(fd.c_str(), &sb) != 0) continue;
        modes.push_back(sb.st_mode & 07777);
    }
    if (d) closedir(d);
    return modes;
}

class UtilFiles : public ThreadsTest {
protected:
    void SetUp() override {
        ThreadsTest::SetUp();
        char tmpl[] = "/tmp/zavuf.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::string e;
        ASSERT_TRUE(zavh::setOption("UTILPATH", dir_, &e)) << e;
    }
    void TearDown() override {
        std::string e;
        zavh::setOption("UTILPATH", "", &e);
        rmdir(dir_.c_str());
        ThreadsTest::TearDown();
    }
    std::string dir_;
};

// Rows of w design columns whose values are i + j / 10 (0 where (i + j) % 3 == 0, so that a
// third of them are zero), level i % 2 and weight 1 + i % 4.
ZMLROWS* makeRows(ZALLOC* pool, int32_t w, int64_t n, double shift = 0) {
    ZMLROWS* r = zmlrowsnew(pool, w, n);
    std::vector<double> x((size_t)w);
    for (int64_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < w; ++j) x[(size_t)j] = (i + j) % 3 == 0 ? 0.0 : shift + (double)i + j / 10.0;
        zmlrowadd(r, x.data(), (int32_t)(i % 2), 1.0 + (double)(i % 4));
    }
    return r;
}

// The rows expected in the files: the intercept, the active columns scaled, level and weight.
std::vector<std::vector<double>> expected(const ZUFSRC& src) {
    std::vector<std::vector<double>> out;
    const ZMLROWS* r = src.rows;
    for (int64_t i = 0; i < r->nobs; ++i) {
        std::vector<double> row;
        if (src.intercept) row.push_back(1.0);
        for (int32_t a = 0; a < src.m; ++a) {
            double v = r->x[i * r->width + src.act[a]];
            if (src.scale) v = (v - src.scale[2 * a]) * src.scale[2 * a + 1];
            row.push_back(v);
        }
        row.push_back(r->level[i]);
        row.push_back(r->freq[i]);
        out.push_back(row);
    }
    return out;
}

// Every row of the files, page g of the rotation being page g / F + 1 of file g % F; the stride
// of the dense rows into *stride.
std::vector<std::vector<double>> readBack(ZSTATE* st, int32_t n, int32_t* stride = nullptr) {
    std::vector<std::vector<double>> out;
    const int32_t F = st->ufnfiles;
    int64_t pages = 0;
    for (int32_t f = 0; f < F; ++f) pages += st->ufpages[f];
    for (int64_t g = 0; g < pages; ++g) {
        const int32_t f = (int32_t)(g % F);
        ZUFPAGEVIEW v{};
        EXPECT_TRUE(zufpage(st, f, g / F + 1, &v));
        const double* val = v.values;
        const int32_t* ix = v.index;
        for (int32_t r = 0; r < v.nrows; ++r) {
            std::vector<double> row((size_t)n, 0.0);
            if (v.sparse) {
                const int32_t k = *ix++;
                for (int32_t q = 0; q < k; ++q) row[(size_t)ix[q]] = val[q];
                ix += k;
                row.push_back(val[k]);
                row.push_back(val[k + 1]);
                val += k + 4;
            } else {
                row.assign(val, val + n + 2);
                val += n + 4;
                if (stride && r == 1) *stride = (int32_t)(val - v.values) / 2;
            }
            out.push_back(row);
        }
        zufpagedone(st, f);
    }
    return out;
}

// A state for F files with 4096-byte pages.
void setState(ZSTATE* st, int32_t F, bool sparse) {
    st->ufnfiles = F;
    st->ufnote = 1;
    st->ufsparse = sparse;
    st->ubufsize = 4096;
    st->ubufno = 2;
    st->perfdetails = 1;
}

TEST_F(UtilFiles, RowsComeBackAsWritten) {
    struct Case {
        const char* id;
        int32_t files;
        bool sparse;
        int64_t rows;
        bool intercept;
        bool scaled;
    };
    const Case cases[] = {
        {"dense-one-file", 1, false, 100, true, true},
        {"dense-three-files", 3, false, 500, true, true},
        {"dense-noint", 2, false, 77, false, false},
        {"sparse-one-file", 1, true, 100, true, true},
        {"sparse-three-files", 3, true, 500, true, false},
        {"no-rows", 2, false, 0, true, true},
    };
    const int32_t act[] = {0, 2, 3, 5, 6, 7, 8, 9, 10, 11};
    const double scale[] = {1, 0.5, 2, 0.25, 0, 1, -1, 2, 0.5, 0.5, 0, 1, 3, 1, 0, 2, 1, 1, 2, 0.1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const int fds = openFds();
        int rc = -1;
        std::vector<std::vector<double>> want, got;
        step([&] {
            ZSTATE st{};
            setState(&st, c.files, c.sparse);
            ZALLOC* pool = xpoolnew(0, 1024, 2);
            ZUFSRC src{makeRows(pool, 12, c.rows), act, 10, c.intercept, {}, c.scaled ? scale : nullptr};
            rc = zutilfiles(&st, &src);
            if (rc == 0) {
                EXPECT_EQ(st.ufrowlen, c.intercept ? 11 : 10);
                want = expected(src);
                got = readBack(&st, st.ufrowlen);
            }
            zufrelease(&st);
            xpooldel(pool);
        });
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(got, want);
        EXPECT_EQ(entries(dir_), 0);
        EXPECT_EQ(openFds(), fds);
    }
}

// A dense row of 10 values takes 14 doubles in its page; with 3 files and rows for one page the
// other two stay empty, which DETAILS notes.
TEST_F(UtilFiles, DenseStrideAndEmptyFiles) {
    int32_t stride = 0, used = -1;
    step([&] {
        ZSTATE st{};
        setState(&st, 3, false);
        ZALLOC* pool = xpoolnew(0, 1024, 2);
        const int32_t act[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        ZUFSRC src{makeRows(pool, 9, 20), act, 9, 1, {}, nullptr};
        ASSERT_EQ(zutilfiles(&st, &src), 0);
        used = st.ufused;
        readBack(&st, 10, &stride);
        zufrelease(&st);
        xpooldel(pool);
    });
    EXPECT_EQ(stride, 14);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(linesWith("There is only 1 non-empty utility file.").size(), 1u);
}

// A second call rewrites the files from the start with the rows it is given.
TEST_F(UtilFiles, ALaterCallRewritesTheFiles) {
    std::vector<std::vector<double>> want, got;
    int64_t pages = 0;
    step([&] {
        ZSTATE st{};
        setState(&st, 2, false);
        ZALLOC* pool = xpoolnew(0, 1024, 2);
        const int32_t act[] = {0, 1, 2};
        ZUFSRC big{makeRows(pool, 3, 900), act, 3, 1, {}, nullptr};
        ASSERT_EQ(zutilfiles(&st, &big), 0);
        ZUFSRC small{makeRows(pool, 3, 40, 0.5), act, 3, 1, {}, nullptr};
        ASSERT_EQ(zutilfiles(&st, &small), 0);
        pages = st.ufpages[0] + st.ufpages[1];
        want = expected(small);
        got = readBack(&st, 4);
        zufrelease(&st);
        xpooldel(pool);
    });
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(got, want);
}

// Turning threading off releases the page files with the utility pool: no object, extension,
// file or descriptor stays, and a second call finds nothing to release.
TEST_F(UtilFiles, ThreadingOffReleasesThePageFiles) {
    const int fds = openFds();
    bool released = false;
    step([&] {
        ZSTATE st{};
        setState(&st, 3, false);
        st.ufpool = xpoolnew(0, 1024, 4);
        ZALLOC* pool = xpoolnew(0, 1024, 2);
        const int32_t act[] = {0, 1, 2};
        ZUFSRC src{makeRows(pool, 3, 700), act, 3, 1, {}, nullptr};
        ASSERT_EQ(zutilfiles(&st, &src), 0);
        zthroff(&st);
        released = !st.uffiles && !st.ufiop && !st.ufeutil && !st.ufpaths && !st.ufpool && st.ufon == 0;
        zthroff(&st);
        xpooldel(pool);
    });
    EXPECT_TRUE(released);
    EXPECT_EQ(linesWith("NOTE: The fit runs on one thread instead of with 3 utility files.").size(), 1u);
    EXPECT_EQ(entries(dir_), 0);
    EXPECT_EQ(openFds(), fds);
}

// However many readers share the files, every page is read once: reader t reads the files t,
// t + T, ..., so that with fewer readers than files no file is left out, and readers beyond the
// files read nothing.
TEST_F(UtilFiles, ReadersShareEveryPage) {
    const int32_t readers[] = {1, 2, 3, 5, 8};
    for (int32_t T : readers) {
        SCOPED_TRACE("readers " + std::to_string(T));
        int64_t pages = 0, written = 0;
        std::vector<std::vector<double>> want, got;
        step([&] {
            ZSTATE st{};
            setState(&st, 5, false);
            ZALLOC* pool = xpoolnew(0, 1024, 2);
            const int32_t act[] = {0, 1, 2};
            ZUFSRC src{makeRows(pool, 3, 1500), act, 3, 1, {}, nullptr};
            ASSERT_EQ(zutilfiles(&st, &src), 0);
            for (int32_t f = 0; f < 5; ++f) written += st.ufpages[f];
            want = expected(src);
            for (int32_t t = 0; t < T; ++t) {
                ZUFCURSOR c;
                zufcursor(&c, t, T);
                ZUFPAGEVIEW v{};
                while (zufnext(&st, &c, &v)) {
                    ++pages;
                    for (int32_t r = 0; r < v.nrows; ++r) {
                        const double* row = v.values + (int64_t)r * 8;   // 4 values, level, weight, 2 more
                        got.emplace_back(row, row + 6);
                    }
                }
            }
            zufrelease(&st);
            xpooldel(pool);
        });
        EXPECT_GT(written, 5);
        EXPECT_EQ(pages, written);
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
    }
}

// A failure is reported, everything is released (no object, no extension, no file, no
// descriptor) and the result is 1. Files that cannot be made leave the rows in memory (the fit
// goes on without them): a WARNING says why; a page that cannot be written is an ERROR.
TEST_F(UtilFiles, AFailureReleasesEverything) {
    struct Case {
        const char* id;
        const char* faults;   // vqiop's fault list
        std::string message;  // the message written
    };
    const Case cases[] = {
        {"create", "vqiop.create", "WARNING: The utility files cannot be used: there is not enough memory for them."},
        {"open", "vqiop.open", "WARNING: The utility files cannot be made in the folder " + dir_ +
                                   " (the UTILPATH option): no file can be made in it."},
        {"info", "vqiop.info", "WARNING: The utility files cannot be made in the folder " + dir_ +
                                   " (the UTILPATH option): no file can be made in it."},
        {"write", "vqiop.write=2", "ERROR: A utility file could not be written: the disk is full."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        log.clear();
        void** iop = vqExtensionLoad(ztoolkit(), u"vqiop", 5, nullptr);
        ASSERT_NE(iop, nullptr);
        ASSERT_EQ(vqPTestFaults(iop, c.faults), 0);
        const int fds = openFds();
        int rc = -1;
        bool released = false;
        step([&] {
            ZSTATE st{};
            setState(&st, 2, false);
            ZALLOC* pool = xpoolnew(0, 1024, 2);
            const int32_t act[] = {0, 1, 2};
            ZUFSRC src{makeRows(pool, 3, 2000), act, 3, 1, {}, nullptr};
            rc = zutilfiles(&st, &src);
            released = !st.uffiles && !st.ufiop && !st.ufeutil && !st.ufpaths && st.ufnote == 1;
            xpooldel(pool);
        });
        vqPTestFaults(iop, "");
        vqExtensionUnload(iop);
        EXPECT_EQ(rc, 1);
        EXPECT_TRUE(released);
        EXPECT_EQ(linesWith(c.message).size(), 1u) << testing::PrintToString(log);
        EXPECT_EQ(entries(dir_), 0);
        EXPECT_EQ(openFds(), fds);
    }
}

// The row cache's overflow: with BUFNO=2 BUFSIZE=4096 the cache keeps 75 rows of 12 columns
// (108 bytes each) in memory and writes the others to the page files (mode 0600, unnamed), from
// which readers on several threads at once, in any order, read every row as it was added; the
// step leaves no file or descriptor behind.
TEST_F(UtilFiles, CacheOverflowReadsBackEveryRow) {
    struct Case {
        const char* id;
        int32_t files;
        bool sparse;
        int64_t rows;
    };
    const Case cases[] = {
        {"in-memory", 3, false, 75},   {"one-spilled", 3, false, 76},  {"one-file", 1, false, 900},
        {"three-files", 3, false, 2000}, {"sparse", 3, true, 2000},    {"eight-files", 8, false, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const int fds = openFds();
        int64_t allow = -1, spilled = -1, mismatches = 0;
        std::vector<unsigned> modes;
        const int rc = step([&] {
            ZSTATE st{};
            setState(&st, c.files, c.sparse);
            st.ufon = 1;
            st.nthreads = 4;   // the readers below: each may hold a page of the same file
            st.bypool = xpoolnew(0, 1024, 2);
            ZMLROWS* want = makeRows(st.bypool, 12, c.rows);
            ZMLROWS* r = zmlrowsnew(st.bypool, 12);
            ASSERT_TRUE(zufrowsover(&st, r));
            for (int64_t i = 0; i < c.rows; ++i) zmlrowadd(r, want->x + i * 12, want->level[i], want->freq[i]);
            zmlrowsseal(r);
            allow = r->allow;
            spilled = r->spilled;
            modes = modesIn(dir_);
            // Four readers on threads, each every fourth row from its end to its start.
            std::vector<std::thread> readers;
            std::vector<int64_t> bad(4, 0);
            for (int t = 0; t < 4; ++t)
                readers.emplace_back([&, t] {
                    ZMLROWREADER rd(r);
                    for (int64_t i = c.rows - 1 - t; i >= 0; i -= 4) {
                        const double* x;
                        int32_t level;
                        double freq;
                        if (!rd.row(i, &x, &level, &freq) || level != want->level[i] || freq != want->freq[i] ||
                            !std::equal(x, x + 12, want->x + i * 12))
                            ++bad[(size_t)t];
                    }
                });
            for (auto& th : readers) th.join();
            for (int64_t b : bad) mismatches += b;
            zufrelease(&st);
            xpooldel(st.bypool);
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(allow, 75);
        EXPECT_EQ(spilled, std::max<int64_t>(c.rows - 75, 0));
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(modes, std::vector<unsigned>(spilled > 0 ? (size_t)c.files : 0, 0600u));
        EXPECT_EQ(entries(dir_), 0);
        EXPECT_EQ(openFds(), fds);
    }
}

// A page of the overflow that cannot be written ends the step with 1020 after the message, and
// the step's end takes the files.
TEST_F(UtilFiles, CacheOverflowWriteFailureEndsTheStep) {
    void** iop = vqExtensionLoad(ztoolkit(), u"vqiop", 5, nullptr);
    ASSERT_NE(iop, nullptr);
    ASSERT_EQ(vqPTestFaults(iop, "vqiop.write=2"), 0);
    const int fds = openFds();
    int64_t kept = -1;
    const int rc = step([&] {
        ZSTATE st{};
        setState(&st, 2, false);
        st.ufon = 1;
        st.nthreads = 2;
        st.bypool = xpoolnew(0, 1024, 2);
        ZMLROWS* want = makeRows(st.bypool, 12, 400);
        ZMLROWS* r = zmlrowsnew(st.bypool, 12);
        ASSERT_TRUE(zufrowsover(&st, r));
        for (int64_t i = 0; i < 400; ++i) {
            zmlrowadd(r, want->x + i * 12, want->level[i], want->freq[i]);
            kept = r->nobs;
        }
        kept = -2;   // not reached: the step ends at the failed page
    });
    vqPTestFaults(iop, "");
    vqExtensionUnload(iop);
    EXPECT_EQ(rc, 1020);
    EXPECT_EQ(kept, 75 + 61);   // 31 rows of 16 doubles a page: the second page's last row failed
    EXPECT_EQ(linesWith("ERROR: A utility file could not be written: the disk is full.").size(), 1u)
        << testing::PrintToString(log);
    EXPECT_EQ(entries(dir_), 0);
    EXPECT_EQ(openFds(), fds);
}

}  // namespace
