// Buffer sizing of the utility files (zufsize, zufopts) against the host's limits (minimum
// supported 512, minimum optimal 16384, super optimal 131072, maximum optimal 1 MB, maximum
// supported 256 MB) or a page file's own: the size choices, an explicit size, a record longer
// than the largest buffer, too little memory, and the notes.
#include <cstring>
#include <string>

#include "frame/utilfile/ufsize.h"
#include "threads_fixture.h"
#include "zav/calls.h"
#include "zav/calls_cat.h"
#include "zav/vqiop.h"

namespace {

class UfSize : public ThreadsTest {};

struct Sized {
    int rc;
    int32_t size;
    int32_t count;
};

// Size req (with its outs) inside a step.
Sized size(ThreadsTest* t, ZUFOPT req) {
    Sized out{-1, -1, -1};
    req.bufsizeout = &out.size;
    req.nbufout = &out.count;
    t->step([&] { out.rc = zufsize(&req); });
    return out;
}

ZUFOPT request(int32_t reclen, int32_t bufsize, int32_t choice, int32_t nbuf = 4, int32_t need = 1) {
    ZUFOPT r{};
    r.reclen = reclen;
    r.bufsize = bufsize;
    r.sizechoice = choice;
    r.nbuf = nbuf;
    r.nbufneed = need;
    return r;
}

TEST_F(UfSize, SizeChoicesAndExplicitSizes) {
    struct Case {
        const char* id;
        ZUFOPT req;
        int32_t size;    // the size chosen
        int32_t count;   // the buffers chosen
    };
    const Case cases[] = {
        {"super-optimal", request(1000, 0, 0), 131000, 4},     // rounded down to records
        {"super-optimal-neg", request(1000, 0, -3), 131000, 4},
        {"minimum-supported", request(100, 0, 1), 600, 4},     // 512 rounded up
        {"minimum-optimal", request(1000, 0, 2), 17000, 4},    // 16384 rounded up
        {"minimum-optimal-neg", request(1000, 0, -1), 17000, 4},
        {"maximum-optimal", request(1000, 0, 3), 1048000, 4},
        {"maximum-supported", request(1000, 0, 4), 268435000, 4},
        {"ubufsize-2", request(1000, 2, 0), 17000, 4},          // a choice, not a 2-byte buffer
        {"ubufsize-4", request(1000, 4, 0), 268435000, 4},
        {"explicit", request(400, 5000, 0), 5000, 4},           // not rounded to records
        {"explicit-below-record", request(6000, 5000, 0), 6000, 4},
        {"no-record-length", request(0, 0, 1), 512, 4},
        {"buffers-needed", request(1000, 0, 0, 2, 7), 131000, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const Sized s = size(this, c.req);
        EXPECT_EQ(s.rc, 0);
        EXPECT_EQ(s.size, c.size);
        EXPECT_EQ(s.count, c.count);
    }
}

// A choice that is none of them is reported and taken as super optimal.
TEST_F(UfSize, AnUnknownChoiceIsSuperOptimal) {
    const Sized s = size(this, request(1000, 0, 7));
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.size, 131000);
    EXPECT_EQ(linesWith("Invalid value 7 for which buffer size in zufopts.").size(), 1u);
}

// A record longer than the largest buffer fails with the procedure's status and its message.
TEST_F(UfSize, ARecordLongerThanTheLargestBufferFails) {
    const Sized s = size(this, request(300000000, 0, 0));
    EXPECT_EQ(s.rc, ZUF_EBADSIZE);
    EXPECT_EQ(s.size, 0);
    EXPECT_EQ(s.count, 0);
    const auto lines = linesWith("exceeds");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ERROR: The record length for the utility file, 300000000 bytes or 292968.75 KB, exceeds  the "
                            "maximum buffer size, 268435456 bytes or 262144 KB, supported by your computer."),
              std::string::npos)
        << lines[0];
}

// With almost no memory the count falls to the buffers needed and the size to what is left,
// never below the record length or the smallest buffer.
TEST_F(UfSize, LittleMemoryLowersCountAndSize) {
    struct Case {
        const char* id;
        int32_t reclen;
        int32_t size;
    };
    const Case cases[] = {{"record-length", 1000, 1000}, {"smallest-buffer", 100, 512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ZUFOPT r = request(c.reclen, 0, 0, 50, 3);
        r.memdiv = 1e15;   // a few bytes of memory for this file
        const Sized s = size(this, r);
        EXPECT_EQ(s.rc, 0);
        EXPECT_EQ(s.count, 3);
        EXPECT_EQ(s.size, c.size);
    }
}

// A page file's limits replace the host's (the super optimal size stays the host's).
TEST_F(UfSize, APageFileBringsItsOwnLimits) {
    VQPFILE f{};
    f.minpage = 4096;
    f.maxpage = 1 << 22;
    f.minopt = 65536;
    f.maxopt = 1 << 21;
    struct Case {
        const char* id;
        int32_t choice;
        int32_t size;
    };
    const Case cases[] = {{"minimum", 1, 4100}, {"minimum-optimal", 2, 65600}, {"maximum-optimal", 3, 2097100},
                          {"maximum", 4, 4194300}, {"super-optimal", 0, 131000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ZUFOPT r = request(c.choice == 0 ? 1000 : 100, 0, c.choice);
        r.pagefile = &f;
        EXPECT_EQ(size(this, r).size, c.size);
    }
}

// zufopts opens a utility file of the size chosen; note level 1 notes the actual size, level 2
// the whole sizing as well.
TEST_F(UfSize, OpenWithNotes) {
    ZUFOPT r = request(1000, 0, 0);
    r.notelevel = 2;
    int32_t bsize = 0, count = 0;
    r.bufsizeout = &bsize;
    r.nbufout = &count;
    void* file = nullptr;
    step([&] {
        file = zufopts(&r);
        ASSERT_NE(file, nullptr);
        void* buf = nullptr;
        EXPECT_EQ(xcbget(file, 1, ZCB_NEW, &buf), 0);
        EXPECT_EQ(xcbput(file, 1), 0);
        xcbclose(file);
    });
    EXPECT_EQ(bsize, 131000);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(linesWith("Actual utility file buffer size    131000 bytes or 127.9296875 KB").size(), 1u);
    EXPECT_EQ(linesWith("Record Length                      1000 bytes or 0 KB").size(), 1u);
    EXPECT_EQ(linesWith("Rounded buffer size                131000 bytes or 127.9296875 KB").size(), 1u);
}

// A failed sizing opens nothing.
TEST_F(UfSize, AFailedSizingOpensNothing) {
    ZUFOPT r = request(300000000, 0, 0);
    void* file = reinterpret_cast<void*>(1);
    step([&] { file = zufopts(&r); });
    EXPECT_EQ(file, nullptr);
}

}  // namespace
