// vqiop and vqeutil, the page files behind the procedures' per-thread utility files, loaded by
// name through the toolkit: pages written and read back, files of mode 0600 without a name,
// removed at the end of a step whether it failed or not, the UTILPATH look-up, and a missing,
// unwritable or full directory reported.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "ext_fixture.h"
#include "host/core/format.h"
#include "host/data/library.h"
#include "zav/vqepdl.h"
#include "zav/vqeutil.h"
#include "zav/vqiop.h"

namespace {

// Drives page files through their whole life by way of the two loaded extensions. A test takes a
// handle with made(), which sets the directory and then the page size, because an open is refused
// until a size is set. It then writes pages after openOutput, closes while keeping them, and reads
// them back after openInput. The handle carries the state: the helpers put the access mode and
// buffer limit straight into its fields before vqPOpen reads them, and the tests look at its page
// count, size and name afterwards. writePage and checkPage use the same formula, so a page that
// lands in the wrong place shows up as wrong doubles.
class PageTest : public ExtTest {
public:
    // The base set-up has to come first because it fills tk, which load() passes to the toolkit.
    // Both extensions are then released by the base tear-down.
    void SetUp() override {
        ExtTest::SetUp();
        iop = load(u"vqiop");
        util = load(u"vqeutil");
        ASSERT_NE(iop, nullptr);
        ASSERT_NE(util, nullptr);
        ASSERT_EQ(vqPTestFaults(iop, ""), 0);
    }
    void TearDown() override {
        // This runs before the base tear-down, which unloads the extension that iop points to. The
        // test for null is needed because GoogleTest still calls TearDown after a fatal failure in
        // SetUp.
        if (iop) vqPTestFaults(iop, "");
        ExtTest::TearDown();
    }
    // A page file in directory d, checked, with pages of size bytes.
    VQPFILE* made(const std::string& d, int size) {
        // EXPECT is used here because the ASSERT macros need a function returning void. Only a
        // null handle ends the helper early; after other failures the handle is still returned,
        // and callers test it for null themselves.
        VQPFILE* f = vqPGetMemHandle(iop, nullptr);
        EXPECT_NE(f, nullptr);
        if (!f) return nullptr;
        std::u16string p = zavh::toUtf16(d);
        EXPECT_EQ(vqPSetPath(f, p.data(), (int)p.size()), 0);
        EXPECT_EQ(vqPInfo(f), 0);
        // Equal minimum and maximum ask for exactly size bytes, so a size that has to be adjusted
        // gives a nonzero status and fails the check.
        VQPSIZE want{size, size, 0};
        EXPECT_EQ(vqPSetPageSize(f, &want), 0);
        return f;
    }
    // Set the object for output as the procedures do and open it.
    static int openOutput(VQPFILE* f, int buffers) {
        f->disposition = VQP_DISP_OUTPUT;
        f->readaccess = 0;
        f->writeaccess = 1;
        f->fresh = 1;
        // The number of buffers that may be lent at one time. openInput leaves it alone, so a file
        // written with one buffer is also read with one.
        f->maxpages = buffers;
        return vqPOpen(f);
    }
    static int openInput(VQPFILE* f) {
        f->disposition = VQP_DISP_INPUT;
        f->readaccess = 1;
        f->writeaccess = 0;
        f->flags += 6;
        return vqPOpen(f);
    }
    // Write page n filled with doubles n * 1000 + k.
    static int writePage(VQPFILE* f, int64_t n) {
        // The buffer is borrowed before the page number is set, since for output the number
        // matters only to the write. vqPWritePage takes the buffer back even when it refuses the
        // page, so nothing is released here and one buffer is enough for any number of pages.
        VQPPAGE rec{};
        if (int s = vqPGetPage(f, &rec)) return s;
        auto* d = static_cast<double*>(rec.buffer);
        // With 4096-byte pages there are 512 doubles, so page 2 holds 2000 to 2511.
        for (int k = 0; k < rec.size / 8; ++k) d[k] = (double)n * 1000 + k;
        rec.page = n;
        return vqPWritePage(f, &rec);
    }
    // Read page n and check its doubles; the status of the read.
    static int checkPage(VQPFILE* f, int64_t n) {
        // For input the page number must be in the record before vqPGetPage, which reads that page
        // into the buffer it lends. Unlike a write, a read leaves the buffer with the caller, so
        // it has to be released below.
        VQPPAGE rec{};
        rec.page = n;
        if (int s = vqPGetPage(f, &rec)) return s;
        auto* d = static_cast<double*>(rec.buffer);
        for (int k = 0; k < rec.size / 8; ++k)
            if (d[k] != (double)n * 1000 + k) {
                ADD_FAILURE() << "page " << n << " double " << k << " is " << d[k];
                // Leaves the loop rather than the function: one report per page is enough, and the
                // buffer still has to go back or later reads would run out.
                break;
            }
        EXPECT_EQ(vqPRelPage(f, &rec), 0);
        EXPECT_EQ(rec.buffer, nullptr);
        return 0;
    }
    void** iop = nullptr;
    void** util = nullptr;
};

}  // namespace

// One handle goes through write, read, write and read again, which shows that a closed file can be
// reopened in either mode.
TEST_F(PageTest, PagesWrittenAreReadBackInAnyOrder) {
    VQPFILE* f = made(dir, 8192);
    ASSERT_NE(f, nullptr);
    // The limits were filled in by vqPInfo inside made().
    EXPECT_GT(f->multiple, 0);
    EXPECT_LE(f->minpage, f->minopt);
    EXPECT_LE(f->minopt, f->maxopt);
    EXPECT_LE(f->maxopt, f->maxpage);
    EXPECT_GT(f->transfer, 0);
    EXPECT_EQ(f->pagesize, 8192);
    ASSERT_EQ(openOutput(f, 2), 0);
    for (int n = 1; n <= 5; ++n) ASSERT_EQ(writePage(f, n), 0);
    EXPECT_EQ(f->npages, 5);
    EXPECT_EQ(f->filesize, 5 * 8192);
    // A second argument of 0 keeps the pages for a later read, while 1 discards them.
    ASSERT_EQ(vqPClose(f, 0), 0);
    ASSERT_EQ(openInput(f), 0);
    // Page 3 comes up twice, so reading a page must not use it up.
    for (int n : {3, 1, 5, 2, 4, 3}) EXPECT_EQ(checkPage(f, n), 0) << "page " << n;
    VQPPAGE rec{};
    // Pages are numbered from 1 to npages, so with five pages both 6 and 0 are out of range.
    rec.page = 6;
    EXPECT_EQ(vqPGetPage(f, &rec), VQP_E_NOPAGE);
    rec.page = 0;
    EXPECT_EQ(vqPGetPage(f, &rec), VQP_E_NOPAGE);
    EXPECT_EQ(rec.buffer, nullptr);
    // The next write pass starts from an empty file.
    ASSERT_EQ(vqPClose(f, 0), 0);
    ASSERT_EQ(openOutput(f, 2), 0);
    EXPECT_EQ(f->npages, 0);
    ASSERT_EQ(writePage(f, 1), 0);
    ASSERT_EQ(vqPClose(f, 0), 0);
    ASSERT_EQ(openInput(f), 0);
    EXPECT_EQ(f->npages, 1);
    EXPECT_EQ(checkPage(f, 1), 0);
    EXPECT_EQ(vqPDestroy(f), 0);
}

TEST_F(PageTest, TheFileHasModeSixHundredAndNoNameInItsDirectory) {
    VQPFILE* f = made(dir, 4096 * 2);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(fdsIn(dir).empty()) << "the file is made at the first open";
    ASSERT_EQ(openOutput(f, 1), 0);
    ASSERT_EQ(writePage(f, 1), 0);
    // The descriptor is found through its link in /proc/self/fd. That works for a file without a
    // directory entry, because the link still starts with the directory's path.
    std::vector<int> fds = fdsIn(dir);
    ASSERT_EQ(fds.size(), 1u);
    struct stat st;
    ASSERT_EQ(fstat(fds[0], &st), 0);
    // The mask keeps the set-id and sticky bits as well as the permissions, so any extra bit fails
    // the comparison.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(entriesOf(dir).empty()) << "the page file has a name in the directory";
    // The handle still reports a path below the directory, although no entry of that name exists
    // there.
    std::string name = zavh::toUtf8(std::u16string_view(f->name, (size_t)f->namelen));
    EXPECT_EQ(name.rfind(dir + "/", 0), 0u) << name;
    // Discarded: the descriptor is closed and the space given back.
    ASSERT_EQ(vqPClose(f, 1), 0);
    EXPECT_TRUE(fdsIn(dir).empty());
    EXPECT_EQ(f->npages, 0);
    EXPECT_EQ(openInput(f), VQP_E_STATE) << "nothing to read after a discard";
    EXPECT_EQ(vqPDestroy(f), 0);
}

TEST_F(PageTest, BuffersAreLentUpToTheLimit) {
    VQPFILE* f = made(dir, 4096);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(openOutput(f, 2), 0);
    VQPPAGE a{}, b{}, c{};
    ASSERT_EQ(vqPGetPage(f, &a), 0);
    // Both buffers are now out, so the third request has to fail until one is released.
    ASSERT_EQ(vqPGetPage(f, &b), 0);
    EXPECT_NE(a.buffer, b.buffer);
    EXPECT_EQ(a.size, 4096);
    EXPECT_EQ(vqPGetPage(f, &c), VQP_E_NOBUFFER);
    ASSERT_EQ(vqPRelPage(f, &a), 0);
    EXPECT_EQ(vqPGetPage(f, &c), 0);
    VQPPAGE stranger{};
    double x = 0;
    // The address of a local double was never lent by this file. Both calls must recognise that
    // and refuse it.
    stranger.buffer = &x;
    EXPECT_EQ(vqPRelPage(f, &stranger), VQ_BADARG);
    EXPECT_EQ(vqPWritePage(f, &stranger), VQ_BADARG);
    b.page = 0;
    EXPECT_EQ(vqPWritePage(f, &b), VQP_E_NOPAGE);
    EXPECT_EQ(b.buffer, nullptr) << "a refused write still takes the buffer back";
    // A limit below 1 lends one buffer.
    ASSERT_EQ(vqPClose(f, 1), 0);
    ASSERT_EQ(openOutput(f, 0), 0);
    ASSERT_EQ(vqPGetPage(f, &a), 0);
    EXPECT_EQ(vqPGetPage(f, &b), VQP_E_NOBUFFER);
    EXPECT_EQ(vqPDestroy(f), 0);
}

TEST_F(PageTest, PageSizesAreMultiplesWithinTheLimits) {
    VQPFILE* f = vqPGetMemHandle(iop, nullptr);
    ASSERT_NE(f, nullptr);
    std::u16string p = zavh::toUtf16(dir);
    ASSERT_EQ(vqPSetPath(f, p.data(), (int)p.size()), 0);
    ASSERT_EQ(vqPInfo(f), 0);
    const int m = f->multiple;
    struct Case {
        const char* id;
        VQPSIZE req;
        int size;     // 0: refused
        int status;
    };
    // The size chosen is the smallest multiple of m at or above the requested minimum, kept within
    // minpage and maxpage. For "range", 3m - 5 rounds up to 3m although 9m would be allowed. For
    // "rounded-up", m + 1 becomes 2m, which exceeds the requested maximum, so the size is set but
    // the status is a warning. The third field narrows the choice further: 3 turns a request
    // starting at m into 3m.
    const Case cases[] = {
        {"exact", {4 * m, 4 * m, 0}, 4 * m, 0},
        {"range", {3 * m - 5, 9 * m, 0}, 3 * m, 0},
        {"rounded-up", {m + 1, m + 1, 0}, 2 * m, VQP_W_SIZE},
        {"below-minimum", {1, 1, 0}, f->minpage, VQP_W_SIZE},
        {"above-maximum", {f->maxpage + 1, f->maxpage + 1, 0}, f->maxpage, VQP_W_SIZE},
        {"request-multiple", {m, 10 * m, 3}, 3 * m, 0},
        {"min-above-max", {2 * m, m, 0}, 0, VQ_BADARG},
        {"zero", {0, m, 0}, 0, VQ_BADARG},
        {"negative-multiple", {m, m, -8}, 0, VQ_BADARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A value no call would set, so a refused request can be seen to leave pagesize unchanged.
        f->pagesize = -1;
        EXPECT_EQ(vqPSetPageSize(f, &c.req), c.status);
        EXPECT_EQ(f->pagesize, c.size ? c.size : -1);
    }
    EXPECT_EQ(vqPDestroy(f), 0);
}

TEST_F(PageTest, CallsOutOfOrderAreRefused) {
    VQPFILE* f = vqPGetMemHandle(iop, nullptr);
    ASSERT_NE(f, nullptr);
    std::u16string p = zavh::toUtf16(dir);
    ASSERT_EQ(vqPSetPath(f, p.data(), (int)p.size()), 0);
    VQPPAGE rec{};
    // vqPInfo is left out on purpose in this test; the page size below is accepted without it.
    EXPECT_EQ(openOutput(f, 1), VQP_E_STATE) << "no page size";
    VQPSIZE want{4096, 4096, 0};
    ASSERT_EQ(vqPSetPageSize(f, &want), 0);
    EXPECT_EQ(vqPGetPage(f, &rec), VQP_E_STATE) << "not open";
    EXPECT_EQ(openInput(f), VQP_E_STATE) << "nothing written";
    // The fields are set by hand because the helpers cannot make these bad combinations: first an
    // unknown disposition, then output without write access. Neither may open the file, since the
    // openOutput that follows has to succeed.
    f->disposition = 3;
    EXPECT_EQ(vqPOpen(f), VQ_BADARG);
    f->disposition = VQP_DISP_OUTPUT;
    f->writeaccess = 0;
    EXPECT_EQ(vqPOpen(f), VQ_BADARG);
    ASSERT_EQ(openOutput(f, 1), 0);
    EXPECT_EQ(vqPOpen(f), VQP_E_STATE) << "open already";
    EXPECT_EQ(vqPSetPageSize(f, &want), VQP_E_STATE);
    EXPECT_EQ(vqPSetPath(f, p.data(), (int)p.size()), VQP_E_STATE) << "the file is made";
    ASSERT_EQ(writePage(f, 1), 0);
    ASSERT_EQ(vqPClose(f, 0), 0);
    ASSERT_EQ(openInput(f), 0);
    rec.page = 1;
    ASSERT_EQ(vqPGetPage(f, &rec), 0);
    EXPECT_EQ(vqPWritePage(f, &rec), VQP_E_STATE) << "open for input";
    EXPECT_EQ(vqPClose(f, 2), VQ_BADARG);
    EXPECT_EQ(vqPClose(f, 0), 0);
    EXPECT_EQ(vqPClose(f, 0), 0) << "closing a closed file does nothing";
    // Slots that page files do not have answer with a status instead of a crash.
    EXPECT_EQ(f->ops->unused0_21[0](f, nullptr), VQP_E_METHOD);
    EXPECT_EQ(f->ops->unused24_25[1](f, nullptr), VQP_E_METHOD);
    EXPECT_EQ(vqPDestroy(f), 0);
}

TEST_F(PageTest, UtilpathIsLookedUpAndHonoured) {
    // The blank inside the name shows that only the blanks around the option's value are trimmed,
    // not those within it.
    std::string sub = dir + "/util area";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    std::string e;
    // Both results start with values that a failed look-up must replace, so null and 0 below prove
    // that they were written.
    char16_t* path = reinterpret_cast<char16_t*>(1);
    int len = -1;
    EXPECT_EQ(vquPathGet(util, u"UTILPATH", 8, -1, &path, &len, 0), VQ_NOTFOUND);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(len, 0);
    ASSERT_TRUE(zavh::setOption("UTILPATH", "  " + sub + " ", &e)) << e;
    struct Case {
        const char* id;
        std::u16string name;
        int which;
        uint32_t flags;
        int status;
    };
    const Case cases[] = {
        {"upper", u"UTILPATH", -1, 0, 0},
        {"lower", u"utilpath", -1, 0, 0},
        {"other-name", u"WORKPATH", -1, 0, VQ_NOTFOUND},
        {"which", u"UTILPATH", 0, 0, VQ_BADARG},
        {"flags", u"UTILPATH", -1, 1, VQ_BADARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        path = nullptr;
        EXPECT_EQ(vquPathGet(util, c.name.data(), (int)c.name.size(), c.which, &path, &len, c.flags), c.status);
        if (c.status == 0) {
            EXPECT_EQ(zavh::toUtf8(std::u16string_view(path, (size_t)len)), sub);
            EXPECT_EQ(vquPathFree(util, path), 0);
            // The second call passes a pointer that is no longer valid, so it must be refused by
            // its address, without reading the memory behind it.
            EXPECT_EQ(vquPathFree(util, path), VQ_BADARG) << "freed twice";
        }
    }
    // The page file goes where the look-up says, as the procedures set it.
    ASSERT_EQ(vquPathGet(util, u"UTILPATH", 8, -1, &path, &len, 0), 0);
    VQPFILE* f = vqPGetMemHandle(iop, nullptr);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(vqPSetPath(f, path, len), 0);
    // The path is freed before the file is made. The open below must still find the directory, so
    // the handle may not depend on the caller's string.
    ASSERT_EQ(vquPathFree(util, path), 0);
    ASSERT_EQ(vqPInfo(f), 0);
    VQPSIZE want{4096, 4096, 0};
    ASSERT_EQ(vqPSetPageSize(f, &want), 0);
    ASSERT_EQ(openOutput(f, 1), 0);
    EXPECT_EQ(fdsIn(sub).size(), 1u);
    // Destroying an open file must also close its descriptor; no vqPClose comes first.
    EXPECT_EQ(vqPDestroy(f), 0);
    EXPECT_TRUE(fdsIn(sub).empty());
}

TEST_F(PageTest, WithoutAPathTheFileGoesToTheWorkLibrary) {
    zavh::data::Library work;
    std::string e;
    ASSERT_TRUE(zavh::data::findLibrary("WORK", &work, &e)) << e;
    // Both ways must lead to the same directory: a path of length 0, and xpinfo, which fills in
    // the handle's name and limits itself.
    for (bool viaXpinfo : {false, true}) {
        SCOPED_TRACE(viaXpinfo ? "xpinfo" : "empty path");
        VQPFILE* f = vqPGetMemHandle(iop, nullptr);
        ASSERT_NE(f, nullptr);
        if (viaXpinfo) {
            ASSERT_EQ(cat()->xpinfo(0, f), 0);
            EXPECT_EQ(zavh::toUtf8(std::u16string_view(f->name, (size_t)f->namelen)), work.dir);
            EXPECT_GT(f->maxpage, 0) << "xpinfo fills the limits";
        } else {
            ASSERT_EQ(vqPSetPath(f, u"", 0), 0);
        }
        VQPSIZE want{4096, 4096, 0};
        ASSERT_EQ(vqPSetPageSize(f, &want), 0);
        ASSERT_EQ(openOutput(f, 1), 0);
        EXPECT_EQ(fdsIn(work.dir).size(), 1u);
        EXPECT_EQ(vqPDestroy(f), 0);
        EXPECT_TRUE(fdsIn(work.dir).empty());
    }
    // The host routine answers with its own ZST code, not with one of the extension's.
    EXPECT_EQ(cat()->xpinfo(0, nullptr), ZST_BADARG);
}

TEST_F(PageTest, PageFilesAreRemovedWhenTheirStepEndsCleanOrFailed) {
    struct Case {
        const char* id;
        int failWith;
    };
    const Case cases[] = {{"clean", 0}, {"failed", 1012}, {"ended-by-1020", 1020}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        size_t during = 0;
        bool after = false;
        // The body never destroys its handles, so the clean-up checked below is the work of the
        // step's end. An ASSERT that fails in here leaves only the lambda, not the test.
        int rc = step([&] {
            for (int i = 0; i < 3; ++i) {
                VQPFILE* f = made(dir, 4096);
                ASSERT_NE(f, nullptr);
                ASSERT_EQ(openOutput(f, 1), 0);
                ASSERT_EQ(writePage(f, 1), 0);
            }
            // Counted while the step is still running, to show that three files were really open
            // before they disappeared.
            during = fdsIn(dir).size();
            // A nonzero code ends the step at this call without returning to the body, so after
            // stays false.
            if (c.failWith) core()->xsteprc(c.failWith, 0);
            after = true;
        });
        EXPECT_EQ(rc, c.failWith);
        EXPECT_EQ(after, c.failWith == 0);
        EXPECT_EQ(during, 3u);
        EXPECT_TRUE(fdsIn(dir).empty()) << "a page file outlived its step";
        EXPECT_TRUE(entriesOf(dir).empty());
    }
}

TEST_F(PageTest, AMissingOrUnusableDirectoryIsReported) {
    // A plain file used as a directory, and as the parent of one, makes the system calls fail
    // differently from a missing path. All three cases must still give the same status.
    std::string file = dir + "/plain";
    { std::ofstream(file) << "x"; }
    struct Case {
        const char* id;
        std::string path;
        int status;
    };
    const Case cases[] = {
        {"missing", dir + "/nowhere", VQP_E_NODIR},
        {"a-file", file, VQP_E_NODIR},
        {"below-a-file", file + "/sub", VQP_E_NODIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        VQPFILE* f = vqPGetMemHandle(iop, nullptr);
        ASSERT_NE(f, nullptr);
        std::u16string p = zavh::toUtf16(c.path);
        // Setting the path does not check it; the directory is first examined by vqPInfo.
        ASSERT_EQ(vqPSetPath(f, p.data(), (int)p.size()), 0);
        EXPECT_EQ(vqPInfo(f), c.status);
        VQPSIZE want{4096, 4096, 0};
        EXPECT_EQ(vqPSetPageSize(f, &want), c.status) << "the size needs the directory's limits";
        EXPECT_EQ(vqPDestroy(f), 0);
    }
}

// The check runs in a child because root ignores file modes and dropping the privilege cannot be
// undone. The child gives up its group before its user, as it could not change the group
// afterwards. It exits with 3 if that fails, 1 for an unexpected status and 0 for the expected
// one.
TEST_F(PageTest, ADirectoryThatCannotBeWrittenIsReported) {
    // This style starts the test program afresh for the child instead of continuing from a fork,
    // which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string ro = dir + "/readonly";
    ASSERT_EQ(mkdir(ro.c_str(), 0555), 0);
    // mkdtemp makes the directory with mode 0700. Without this the unprivileged child could not
    // even reach the subdirectory, and its own mode would not be what is tested.
    chmod(dir.c_str(), 0755);
    // In a child process without the privilege to override file modes.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            VQPFILE* f = vqPGetMemHandle(iop, nullptr);
            std::u16string p = zavh::toUtf16(ro);
            vqPSetPath(f, p.data(), (int)p.size());
            _exit(vqPInfo(f) == VQP_E_NOACCESS ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The file-size limit of the process (ulimit -f) fails a write with its own status, which the
// caller reports as a file too large (it was once reported as a full disk).
TEST_F(PageTest, AFileSizeLimitIsReportedAsSuch) {
    VQPFILE* f = made(dir, 4096);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(openOutput(f, 1), 0);
    ASSERT_EQ(writePage(f, 1), 0);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that can be turned into a status.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The limit is 12288 bytes: page 2 ends at 8192 and page 3 exactly at the limit, so page 4 is
    // the first that cannot be written. Only the soft limit is lowered, so it can be raised again.
    small.rlim_cur = 3 * 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The statuses are only collected here and checked after the limit and handler are restored,
    // so a failed check cannot leave the process restricted.
    int s2 = writePage(f, 2), s3 = writePage(f, 3), s4 = writePage(f, 4);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(s2, 0);
    EXPECT_EQ(s3, 0);
    EXPECT_EQ(s4, VQP_E_TOOBIG);
    EXPECT_EQ(f->npages, 3) << "the page that did not fit is not counted";
    EXPECT_EQ(vqPDestroy(f), 0);
}

TEST_F(PageTest, InjectedFaultsGiveTheStatusOfTheRealFailure) {
    // The number picks the call that fails: with 2, the first handle is made and the second is
    // refused.
    ASSERT_EQ(vqPTestFaults(iop, "vqiop.create=2"), 0);
    VQPFILE* f = vqPGetMemHandle(iop, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vqPGetMemHandle(iop, nullptr), nullptr) << "the second object is refused";
    EXPECT_EQ(vqPDestroy(f), 0);

    ASSERT_EQ(vqPTestFaults(iop, "vqiop.info"), 0);
    f = vqPGetMemHandle(iop, nullptr);
    std::u16string p = zavh::toUtf16(dir);
    ASSERT_EQ(vqPSetPath(f, p.data(), (int)p.size()), 0);
    EXPECT_EQ(vqPInfo(f), VQP_E_NOACCESS);
    EXPECT_EQ(vqPDestroy(f), 0);

    // Each point counts its own calls, so the first open, the second write and the first read fail
    // within one run of the test.
    ASSERT_EQ(vqPTestFaults(iop, "vqiop.open=1,vqiop.write=2,vqiop.read=1"), 0);
    f = made(dir, 4096);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(openOutput(f, 1), VQP_E_NOACCESS);
    // A failed open must leave the handle closed but usable, with its path and page size intact.
    ASSERT_EQ(openOutput(f, 1), 0) << "only the first open fails";
    EXPECT_EQ(writePage(f, 1), 0);
    EXPECT_EQ(writePage(f, 2), VQP_E_FULL);
    // The failed page is not counted, so the read pass finds page 1 only.
    EXPECT_EQ(f->npages, 1);
    ASSERT_EQ(vqPClose(f, 0), 0);
    ASSERT_EQ(openInput(f), 0);
    VQPPAGE rec{};
    rec.page = 1;
    EXPECT_EQ(vqPGetPage(f, &rec), VQP_E_IO);
    EXPECT_EQ(rec.buffer, nullptr);
    // The file has one buffer. Had the failed read kept it, this read would be refused for want of
    // a buffer.
    EXPECT_EQ(checkPage(f, 1), 0) << "the buffer of the failed read was not kept lent";
    EXPECT_EQ(vqPDestroy(f), 0);
    EXPECT_EQ(vqPTestFaults(iop, "vqiop.flush"), VQ_BADARG);
}

namespace {

// One item per thread: sum the doubles of every page of its own file, as a threaded pass reads
// its utility file.
struct ReadItem {
    // The file is borrowed from the test, which destroys it after the pool is gone. Only the
    // worker given the item writes to sum and status, so they need no lock, but they may be read
    // only after puddleWait.
    VQPFILE* file;
    double sum = 0;
    int status = 0;
};
// Reports through the item's status and stops at the first failure. Each page is released before
// the next is requested, as the files are opened with a single buffer.
void readWorker(VQPDL*, void* it) {
    auto* r = static_cast<ReadItem*>(it);
    for (int64_t b = 1; b <= r->file->npages; ++b) {
        VQPPAGE rec{};
        rec.page = b;
        if ((r->status = vqPGetPage(r->file, &rec)) != 0) return;
        const double* d = static_cast<const double*>(rec.buffer);
        for (int k = 0; k < rec.size / 8; ++k) r->sum += d[k];
        if ((r->status = vqPRelPage(r->file, &rec)) != 0) return;
    }
}

}  // namespace

TEST_F(PageTest, PoolThreadsReadTheirOwnFilesAtOnce) {
    void** pdl = load(u"vqepdl");
    ASSERT_NE(pdl, nullptr);
    constexpr int T = 4, pagesPerFile = 6, size = 8192;
    std::vector<VQPFILE*> files;
    double expect[T] = {};
    int64_t page[T] = {};
    // Pages in rotation over the files, as the write pass spreads rows.
    for (int t = 0; t < T; ++t) {
        files.push_back(made(dir, size));
        ASSERT_EQ(openOutput(files.back(), 1), 0);
    }
    for (int n = 0; n < T * pagesPerFile; ++n) {
        // Row n = 5 goes to file 1 and becomes its page 2, so after 24 writes each of the four
        // files holds pages 1 to 6.
        int t = n % T;
        ASSERT_EQ(writePage(files[t], ++page[t]), 0);
        // The terms are whole numbers and a file's total is 24646656, far below the point where a
        // double loses exactness, so the sums can be compared for equality.
        for (int k = 0; k < size / 8; ++k) expect[t] += (double)page[t] * 1000 + k;
    }
    for (VQPFILE* f : files) {
        ASSERT_EQ(vqPClose(f, 0), 0);
        ASSERT_EQ(openInput(f), 0);
    }
    VQPDLSPEC s{T, T, 1, readWorker, nullptr, 0, 0xa0000000, 0, 0};
    VQPDL* pool = nullptr;
    ASSERT_EQ(tpdlCreate(pdl, &s, &pool), 0);
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<ReadItem> items;
        for (VQPFILE* f : files) items.push_back({f});
        // Queued only once the vector is complete, because the pool is given the items' addresses
        // and a growing vector could move them.
        for (auto& it : items) ASSERT_EQ(puddleEnque(pool, &it), 0);
        // The wait must finish before the sums are read and before items goes out of scope. The
        // reset then readies the pool for the next pass.
        ASSERT_EQ(puddleWait(pool, nullptr), 0);
        ASSERT_EQ(puddleReset(pool), 0);
        for (int t = 0; t < T; ++t) {
            EXPECT_EQ(items[(size_t)t].status, 0);
            EXPECT_EQ(items[(size_t)t].sum, expect[t]) << "file " << t << " pass " << pass;
        }
    }
    // The pool is shut down and destroyed before the files, so no worker can still be using a
    // handle when it goes.
    EXPECT_EQ(puddleShutdown(pool), 0);
    EXPECT_EQ(puddleDestroy(pool), 0);
    for (VQPFILE* f : files) EXPECT_EQ(vqPDestroy(f), 0);
}
