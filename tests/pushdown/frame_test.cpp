// The push-down frame without a server: transported numbers, the sum of partial results,
// packed value lists, CASE texts, the checks every result row passes and the extension object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <immintrin.h>

#include <algorithm>

#include "host/core/commands.h"
#include "host/core/format.h"
#include "frame/support/capture.h"
#include "frame/support/modglobals.h"
#include "host/core/vector.h"
#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "pushdown/frame/pushframe.h"
#include "zav/host.h"
#include "zav/missing.h"

// Declared by hand for the fixture's SetUp, which calls it on the host's toolkit before the
// extension is loaded.
extern "C" int vqextent(VQTOOLKIT* tk);

namespace {

// A transported double from its bytes, most significant first.
double fromTop(std::initializer_list<uint8_t> top) {
    // The given bytes fill the array from index 7 down, so on a little-endian machine the first is
    // the most significant; those not given stay 0. {0x3F, 0xF0} becomes 0x3FF0000000000000, which
    // is 1.0.
    uint8_t b[8] = {};
    int i = 7;
    for (uint8_t v : top) b[i--] = v;
    return pushgetd(b);
}

// Patterns such as FF FF FD are NaNs, which compare unequal even to themselves, so the tests
// compare the bit patterns instead of the doubles.
uint64_t bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

// Gives each test its own extension and statement instance over a zeroed connection. No server
// answers: the tests fill in the column count and column lengths of q->stmt themselves, as a fetch
// would leave them.
class Frame : public ::testing::Test {
protected:
    // The order matters: the host must be up before its toolkit is used, and the globals zav_host
    // and zav_toolkit are set before the extension is loaded and an instance made. The 9 is the
    // length of the name "qrywright".
    void SetUp() override {
        zavh::hostInit();
        vqextent(zavh::toolkit());
        zav_host = zavh::hostVector();
        zav_toolkit = zav_host->toolkit;
        qw = vqExtensionLoad(zavh::toolkit(), u"qrywright", 9, nullptr);
        ASSERT_NE(qw, nullptr);
        conn.encid = 0;
        q = reinterpret_cast<QWNEWFN>(qw[QW_EXT_NEW])(qw, &conn);
        ASSERT_NE(q, nullptr);
        qwBegin(q);
    }
    // The instance goes first, since it was made by a function of the extension that is unloaded
    // next.
    void TearDown() override {
        qwFree(&q);
        vqExtensionUnload(qw);
    }
    // The statement built so far.
    std::string text() {
        // The finished text is copied into a std::string before the pool it was finished into is
        // destroyed. A test that builds another statement calls qwBegin again first.
        VQPOOL* p = pushpool();
        char16_t* t = qwFinish(q, p);
        std::string s = zavh::toUtf8(std::u16string_view(t));
        poolDestroy(p);
        return s;
    }
    // The errors the instance's journal holds, as text.
    std::string reason() {
        // n goes in as the room in buf and comes back as the length of the text. A capture that
        // fails also gives "", the same as an empty journal.
        char buf[2000] = {};
        int64_t n = sizeof buf - 1;
        if (zucapture(q->stmt->jnl[0], buf, &n, nullptr, nullptr, ZUCAP_UTF8) != 0) return "";
        return std::string(buf, (size_t)n);
    }
    void** qw = nullptr;
    ZSQLCONN conn{};
    QWINST* q = nullptr;
};

}  // namespace

// Two top bytes FF mark a missing value, and the third counts down from FF: underscore is FF, dot
// FE, A FD, and so on to Z at E4 (FF less 27). A third byte outside that range becomes a plain
// dot, while FF FE at the top is not a missing value and must come through bit for bit.
TEST(PushValues, TransportedMissingValues) {
    struct Case {
        const char* id;
        std::initializer_list<uint8_t> top;
        uint64_t expect;
    } cases[] = {
        {"FD-is-A", {0xFF, 0xFF, 0xFD}, bits(zavmiss::value('A'))},
        {"FC-is-B", {0xFF, 0xFF, 0xFC}, bits(zavmiss::value('B'))},
        {"E4-is-Z", {0xFF, 0xFF, 0xE4}, bits(zavmiss::value('Z'))},
        {"FF-is-underscore", {0xFF, 0xFF, 0xFF}, bits(zavmiss::value('_'))},
        {"FE-is-dot", {0xFF, 0xFF, 0xFE}, bits(zavmiss::value('.'))},
        {"00-blank-is-dot", {0xFF, 0xFF, 0x00}, bits(zavmiss::value('.'))},
        {"E0-beyond-Z-is-dot", {0xFF, 0xFF, 0xE0}, bits(zavmiss::value('.'))},
        {"FF-FE-is-a-value", {0xFF, 0xFE, 0x12, 0x34}, 0xFFFE123400000000ull},
        {"one", {0x3F, 0xF0}, bits(1.0)},
    };
    for (const Case& c : cases) EXPECT_EQ(bits(fromTop(c.top)), c.expect) << c.id;
}

// A minus stands for the underscore missing value, a lower-case letter counts as its capital, and
// a character that names no missing value gives the dot.
TEST(PushValues, MissingByCharacter) {
    EXPECT_EQ(bits(pushmiss(u'.')), bits(zavmiss::value('.')));
    EXPECT_EQ(bits(pushmiss(u'-')), bits(zavmiss::value('_')));
    EXPECT_EQ(bits(pushmiss(u'q')), bits(zavmiss::value('Q')));
    EXPECT_EQ(bits(pushmiss(u'?')), bits(zavmiss::value('.')));
}

TEST(PushValues, SwapReversesBytes) {
    uint8_t b[5] = {1, 2, 3, 4, 5};
    pushswap(b, 5);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{5, 4, 3, 2, 1}));
}

// 1e308 + 1e308 is beyond the largest double, so the first sum overflows. The call reports this by
// its return value and must leave the caller's exception masks unchanged.
TEST(PushValues, VectorAddInPlaceSignalsOverflowAndKeepsTheState) {
    const unsigned before = _mm_getcsr();
    double a[3] = {1e308, 1, 2}, b[3] = {1e308, 2, 3};
    EXPECT_EQ(pushvadd(a, a, b, 3), ZFP_OVERFLOW);
    EXPECT_EQ(_mm_getcsr() & 0x1F80u, before & 0x1F80u);   // the masks as the caller had them
    double c[3] = {1, 2, 3}, d[3] = {4, 5, 6}, r[3];
    EXPECT_EQ(pushvadd(c, c, d, 3), 0);
    EXPECT_EQ(c[2], 9);
    // c already holds 5, 7, 9 from the sum in place, so r[0] is 5 + 4 = 9. A count of 0 adds
    // nothing and reports no error.
    EXPECT_EQ(pushvadd(r, c, d, 3), 0);
    EXPECT_EQ(r[0], 9);
    EXPECT_EQ(pushvadd(r, c, d, 0), 0);
}

TEST(PushValues, EncodingClasses) {
    EXPECT_EQ(pushencclass(0), 0);
    EXPECT_NE(pushencclass(20), 0);
    EXPECT_NE(pushencclass(1), 0);
    EXPECT_NE(pushencclass(206), 0);
    EXPECT_EQ(pushencclass(28), 0);
    EXPECT_EQ(pushencclass(163), 0);
    EXPECT_EQ(pushencclass(230), 0);
    EXPECT_EQ(pushencclass(-1), 0);
}

// A call takes at most 124 values, and several calls are wrapped in one zav_joinvbs. 249 values
// make calls of 124, 124 and 1.
TEST_F(Frame, PackingGroupsOf124) {
    struct Case {
        const char* id;
        int total;
        int calls;
        bool joined;
    } cases[] = {{"one", 1, 1, false}, {"124-one-call", 124, 1, false}, {"125-two-calls-joined", 125, 2, true},
                 {"248-two-calls", 248, 2, true}, {"249-three", 249, 3, true}};
    for (const Case& c : cases) {
        qwBegin(q);
        PUSHPACK p;
        ASSERT_EQ(pushpackbegin(&p, q, c.total, true), 0) << c.id;
        for (int i = 0; i < c.total; ++i) {
            ASSERT_EQ(pushpacknext(&p), 0);
            pushappend(q, u"1.0");
        }
        ASSERT_EQ(pushpackend(&p), 0) << c.id;
        std::string t = text();
        int calls = 0;
        for (size_t at = t.find("zav_tovbs("); at != std::string::npos; at = t.find("zav_tovbs(", at + 1)) ++calls;
        EXPECT_EQ(calls, c.calls) << c.id;
        // Position 0 is meant: the joining call must open the statement, not merely occur in it.
        EXPECT_EQ(t.find("zav_joinvbs(") == 0, c.joined) << c.id << ": " << t;
        EXPECT_EQ(std::count(t.begin(), t.end(), '('), std::count(t.begin(), t.end(), ')')) << c.id;
        EXPECT_EQ(t.find(", )"), std::string::npos) << c.id << ": " << t;
        // Commas between values and between calls add up to one less than the values, however they
        // are grouped: 125 values give 123 in the first call, none in the second and 1 between
        // them.
        EXPECT_EQ(std::count(t.begin(), t.end(), ','), c.total - 1) << c.id;
    }
}

// Mended: more values than a packed row holds were sent all the same.
TEST_F(Frame, PackingRefusesMoreValuesThanARowHolds) {
    // The limit itself, 1996, is still accepted; one more returns 1 and leaves the reason in the
    // journal.
    PUSHPACK p;
    EXPECT_EQ(pushpackbegin(&p, q, PUSH_ROWVALUES + 1, true), 1);
    EXPECT_EQ(reason(), "INDB: The model needs 1997 values per row; a row of the database holds at most 1996.\n");
    EXPECT_EQ(pushpackbegin(&p, q, PUSH_ROWVALUES, true), 0);
}

// A double quote in the name and a single quote in the format are doubled inside their own kind of
// quotes, and fmtwidth becomes the length given to substr.
TEST_F(Frame, CaseHeaderQuotesNameAndFormat) {
    ZVARNODE v{};
    v.name = u"Ab\"c";
    v.namelen = 4;
    v.format = u"$F'8.";
    v.formatlen = 5;
    v.fmtwidth = 8;
    ASSERT_EQ(pushcase(q, &v), 0);
    EXPECT_EQ(text(), " case substr(zav_qmnorm(zav_put(\"Ab\"\"c\",'$F''8.')),1,8) ");
    // This encoding is of a nonzero class (see EncodingClasses), which adds the argument 1 to
    // zav_qmnorm.
    conn.encid = 20;
    qwBegin(q);
    ASSERT_EQ(pushcase(q, &v), 0);
    EXPECT_EQ(text(), " case substr(zav_qmnorm(zav_put(\"Ab\"\"c\",'$F''8.'),1),1,8) ");
    ZVARSTAT s{};
    // Levels lie end to end, each levwidth characters wide: "O'N " and then " A  ". Leading and
    // trailing blanks belong to the level and stay in the literal.
    std::u16string levels = u"O'N  A  ";
    s.levels = levels.data();
    s.levwidth = 4;
    s.nlevels = 2;
    EXPECT_EQ(zavh::toUtf8(pushlevel(&s, 0)), "'O''N '");
    EXPECT_EQ(zavh::toUtf8(pushlevel(&s, 1)), "' A  '");
}

namespace {

// A result row: header words (n, offset, kind) and doubles, in this machine's order or
// reversed as a server of the other byte order sends it.
std::vector<uint8_t> resRow(int32_t kind, int32_t offset, std::vector<double> v, bool reversed) {
    std::vector<uint8_t> r(64 + 8 * v.size());
    int32_t h[16] = {};
    h[PUSHRES_COUNT] = (int32_t)v.size();
    h[PUSHRES_OFFSET] = offset;
    h[PUSHRES_KIND] = kind;
    // Each header word is reversed by itself, and below each double, because the other byte order
    // changes the bytes within a number but not the order of the numbers.
    if (reversed)
        for (int32_t& w : h) pushswap(&w, 4);
    std::memcpy(r.data(), h, 64);
    for (size_t i = 0; i < v.size(); ++i) {
        std::memcpy(r.data() + 64 + 8 * i, &v[i], 8);
        if (reversed) pushswap(r.data() + 64 + 8 * i, 8);
    }
    return r;
}

}  // namespace

TEST_F(Frame, ResultRowsBothByteOrders) {
    for (bool rev : {false, true}) {
        auto r = resRow(32, 1, {1.5, -2.25}, rev);
        // The row itself is column 5 and collen counts from 1. The four integer columns before it
        // need a length that is not negative, as a negative one means NULL.
        q->stmt->ncols = 5;
        for (int i = 1; i <= 4; ++i) q->stmt->collen[i] = 4;
        q->stmt->collen[5] = (int64_t)r.size();
        PUSHROW row{};
        ASSERT_EQ(pushrowread(q, r.data(), 1000, rev, &row), 0);
        EXPECT_EQ(row.kind, 32);
        EXPECT_EQ(row.offset, 1);
        ASSERT_EQ(row.n, 2);
        EXPECT_EQ(pushrowd(row, 1), -2.25);
        // The offset counts from 0 and the values are added, not stored: with offset 1, target[1]
        // is 10 + 1.5 and target[2] is 10 - 2.25, while target[0] stays 10.
        double target[4] = {10, 10, 10, 10};
        ASSERT_EQ(pushrowadd(q, row, target, 4), 0);
        EXPECT_EQ(target[0], 10);
        EXPECT_EQ(target[1], 11.5);
        EXPECT_EQ(target[2], 7.75);
    }
}

// Mended: rows whose lengths, counts or offsets did not fit were used to write into arrays.
TEST_F(Frame, MalformedResultRowsAreRejected) {
    // The read can check a row only against itself and its buffer; whether it fits the target is
    // known only to the add. Two values at offset 6 end exactly at 8 and are accepted, at offset 7
    // they are refused.
    struct Case {
        const char* id;
        int ncols;
        int64_t nullcol;
        int64_t len;      // -1: the row's own length
        int64_t bufsize;
        int32_t offset;
        int64_t target;   // size of the target array
        int step;         // 0 rejected by the read, 1 by the add, 2 accepted
        const char* message;
    } cases[] = {
        {"four-columns", 4, 0, -1, 1000, 0, 8, 0, "The result of the function has fewer than 5 columns."},
        {"null-cell", 5, 3, -1, 1000, 0, 8, 0, "A result row has a NULL in column 3."},
        {"one-double-short", 5, 0, 64 + 8, 1000, 0, 8, 0, "A result row of 72 bytes announces 2 values."},
        {"longer-than-buffer", 5, 0, -1, 70, 0, 8, 0, "A result row is 80 bytes; its buffer holds 70."},
        {"shorter-than-header", 5, 0, 40, 1000, 0, 8, 0, "A result row is shorter than its 64-byte header."},
        {"offset-past-end", 5, 0, -1, 1000, 7, 8, 1, "A result row places 2 values at offset 7 of an array of 8."},
        {"negative-offset", 5, 0, -1, 1000, -1, 8, 1, "A result row places 2 values at offset -1 of an array of 8."},
        {"fits-exactly", 5, 0, -1, 1000, 6, 8, 2, ""},
    };
    for (const Case& c : cases) {
        // Without this, reason() would also return the messages of earlier cases.
        jnlClear(q->stmt->jnl[0]);
        auto r = resRow(32, c.offset, {1, 2}, false);
        q->stmt->ncols = c.ncols;
        for (int i = 1; i <= 4; ++i) q->stmt->collen[i] = i == c.nullcol ? -1 : 4;
        q->stmt->collen[5] = c.len < 0 ? (int64_t)r.size() : c.len;
        // The memory is padded to the 1000 bytes that most cases announce as the buffer size;
        // collen, set above, keeps the length under test.
        r.resize(std::max<size_t>(r.size(), 1000));
        PUSHROW row{};
        int rc = pushrowread(q, r.data(), c.bufsize, 0, &row);
        EXPECT_EQ(rc, c.step == 0 ? 1 : 0) << c.id;
        if (rc) {
            EXPECT_EQ(reason(), std::string("INDB: ") + c.message + "\n") << c.id;
            continue;
        }
        std::vector<double> target((size_t)c.target, 0.0);
        rc = pushrowadd(q, row, target.data(), c.target);
        EXPECT_EQ(rc, c.step == 1 ? 1 : 0) << c.id;
        EXPECT_EQ(reason(), rc ? std::string("INDB: ") + c.message + "\n" : "") << c.id;
    }
    PUSHROW empty{};
    auto r = resRow(1, 0, {}, false);
    q->stmt->ncols = 5;
    for (int i = 1; i <= 4; ++i) q->stmt->collen[i] = 4;
    q->stmt->collen[5] = 64;
    EXPECT_EQ(pushrowread(q, r.data(), 64, 0, &empty), 0) << "a header alone is a row of no values";
}

// A feed hands out the blob itself, not a copy, then returns 2 when nothing is left. The token
// starts at -1, which no call here passes, so the first call begins at the start of the blob.
TEST(PushFeed, WholeBlobInOnePiece) {
    uint8_t blob[10] = {};
    PUSHFEEDCTX f{};
    f.blob = blob;
    f.size = 10;
    f.token = -1;
    const void* d = nullptr;
    int64_t n = 0;
    EXPECT_EQ(pushfeed(1, &f, &d, &n), 0);
    EXPECT_EQ(d, blob);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(pushfeed(1, &f, &d, &n), 2);
    EXPECT_EQ(pushfeed(2, &f, &d, &n), 0) << "a new token starts over";
}

// Mended: a blob larger than its table's column was sent all the same.
TEST_F(Frame, UploadRefusesABlobLargerThanItsTable) {
    // One byte over the capacity, which repeats the column size written in the create statement.
    std::vector<uint8_t> blob(60001, 0);
    PUSHUPLOAD u{};
    u.create = u"create volatile table zav_t (b blob(60000), k integer) on commit preserve rows;";
    u.insert = u"insert into zav_t values(?,?);";
    u.read = u"sel zav_buildvars(b,1) from zav_t where k=1;";
    u.capacity = 60000;
    EXPECT_EQ(pushupload(q, u, blob.data(), (int64_t)blob.size(), nullptr), 1);
    EXPECT_EQ(reason(), "INDB: The information for the database is 60001 bytes; its table holds at most 60000.\n")
        << "refused before any statement ran";
}
