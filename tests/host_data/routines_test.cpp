// The data routines as modules call them (zav/calls.h): get and put requests, the read and add
// steps, data-set information, variable lists, formats and formatters, the block read.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data_fixture.h"
#include "host/core/modules.h"
#include "host/data/dataset.h"
#include "zav/calls.h"
#include "zav/missing.h"

using namespace zavh::data;

namespace {

// A data set through put requests: id, amount (COMMA9.2), code ($4.), n rows.
void writeThroughPut(const std::string& name, int n) {
    std::string e;
    // The ASSERT macros in this helper return only from the helper itself, so a failure here is
    // recorded and the calling step carries on.
    ZDATASET* out = openDataSet(name, OpenMode::Output, {}, &e);
    ASSERT_NE(out, nullptr) << e;
    ZPUTREQ* p = nullptr;
    ASSERT_EQ(xvputi(out, 3, 0, &p), 0);
    // The put request is given the addresses of these variables and reads them again at each
    // XVPUT, so they must stay alive and in place until the last row is written.
    double id = 0, amount = 0;
    char code[4];
    ZVARDESC d;
    // The one descriptor is initialised again before each variable; otherwise the label and COMMA
    // format of amount would carry over to code. The name needs no terminator, since its length is
    // given beside it.
    xvnamei(&d);
    d.name = "id";
    d.namelen = 2;
    ASSERT_EQ(xvputd(p, &d, 0, &id, 0, nullptr, 0), 0);
    xvnamei(&d);
    d.name = "amount";
    d.namelen = 6;
    d.label = "Amount paid";
    d.labellen = 11;
    std::memcpy(d.fmtname, "COMMA", 5);
    d.fmtlen = 5;
    d.fmtw = 9;
    d.fmtd = 2;
    ASSERT_EQ(xvputd(p, &d, 0, &amount, 0, nullptr, 0), 0);
    xvnamei(&d);
    d.name = "code";
    d.namelen = 4;
    d.type = ZVT_CHAR;
    d.length = 4;
    ASSERT_EQ(xvputd(p, &d, 0, code, 4, nullptr, 0), 0);
    ASSERT_EQ(xvpute(p), 0);
    for (int i = 1; i <= n; ++i) {
        id = i;
        // With n = 3 the amounts are 1000.5, the special missing value .B and 3001.5. The tests
        // below count on these values and on row 2 being the one without a number.
        amount = i == 2 ? zavmiss::value('B') : i * 1000.5;
        // Both texts are exactly 4 bytes, blank-padded where needed, so they fill code without a
        // terminating null byte.
        std::memcpy(code, i % 2 ? "odd " : "even", 4);
        // Two steps make a row: XVPUT moves the bound variables into the output row, then
        // xoaddstep adds that row to the data set.
        ASSERT_EQ(XVPUT(p, nullptr), 0);
        ASSERT_EQ(xoaddstep(out), 0);
    }
    // This releases the request but does not close the data set. Callers therefore run the helper
    // inside step() and open the data set for reading in a later step.
    EXPECT_EQ(xvputt(p), 0);
}

}  // namespace

// One variable is fetched in several shapes at once (raw, formatted into a wider slot, formatted
// into a separate buffer) so that the slots can be compared for the same row.
TEST_F(DataTest, GetRequestsRawAndFormatted) {
    ASSERT_EQ(step([&] { writeThroughPut("t.g", 3); }), 0) << allLog();
    step([&] {
        std::string e;
        ZDATASET* ds = openDataSet("t.g", OpenMode::Input, {}, &e);
        ASSERT_NE(ds, nullptr);
        int n = 0;
        ASSERT_EQ(xvallvr(ds, &n), 0);
        EXPECT_EQ(n, 3);
        int amt = 0, code = 0;
        // The lookup ignores case (AMOUNT finds amount) and, in the next call, trailing blanks
        // within the given length. The numbers it returns count from 1.
        ASSERT_EQ(xvfind(ds, "AMOUNT", 6, &amt, 0), 0);
        ASSERT_EQ(xvfind(ds, "code    ", 8, &code, 0), 0);
        // The start value 7 shows that a failed lookup sets the result to 0 and does not leave it
        // as it was.
        int none = 7;
        EXPECT_EQ(xvfind(ds, "nope", 4, &none, 0), ZST_NOTFOUND);
        EXPECT_EQ(none, 0);
        ZVARDESC* d = nullptr;
        ASSERT_EQ(xvname(ds, amt, &d), 0);
        EXPECT_EQ(d->fwidth, 9);
        EXPECT_EQ(std::string(d->label, d->labellen), "Amount paid");
        EXPECT_EQ(xvname(ds, 9, &d), ZST_NOTFOUND);
        // Slots relative to the record buffer, and one with a buffer of its own.
        struct Rec {
            double amount;
            char fmt[12];
            char code[6];
        } rec{};
        char own[9];
        ZGETREQ* g = nullptr;
        ASSERT_EQ(xvgeti(ds, 4, &g), 0);
        // A null address makes the offset relative to the record buffer passed to XVGET; the slot
        // for own gives an address instead and is filled wherever that record lies.
        ASSERT_EQ(xvgetd(g, amt, offsetof(Rec, amount), nullptr, 8, ZGK_RAW, 0, 0), 0);
        ASSERT_EQ(xvgetd(g, amt, offsetof(Rec, fmt), nullptr, 12, ZGK_FMT, 0, 0), 0);
        ASSERT_EQ(xvgetd(g, code, offsetof(Rec, code), nullptr, 6, ZGK_CHAR, 0, 0), 0);
        ASSERT_EQ(xvgetd(g, amt, 0, own, 9, ZGK_FMT, 0, 0), 0);
        EXPECT_EQ(xvgetd(g, amt, 0, own, 4, ZGK_RAW, 0, 0), ZST_BADARG);   // a number takes 8 bytes
        ASSERT_EQ(xvgete(g), 0);
        ZIOREC io{};
        io.ds = ds;
        ASSERT_EQ(xomode(ds, ZOM_READ), 0);
        EXPECT_EQ(XVGET(g, &rec), ZST_NOOBS);   // no current observation yet
        std::vector<std::string> fmts, owns, codes;
        std::vector<double> raws;
        // xoreadstep moves to the next observation and returns zero after the last; XVGET then
        // fills rec and own from it. The slots are overwritten by each row, so their contents are
        // copied out here.
        while (xoreadstep(&io)) {
            ASSERT_EQ(XVGET(g, &rec), 0);
            raws.push_back(rec.amount);
            fmts.emplace_back(rec.fmt, 12);
            owns.emplace_back(own, 9);
            codes.emplace_back(rec.code, 6);
        }
        EXPECT_EQ(ds->nread, 3);
        ASSERT_EQ(raws.size(), 3u);
        EXPECT_EQ(raws[0], 1000.5);
        // A missing value is a NaN, which equals nothing, not even itself, so it is checked by its
        // kind and not by comparison.
        EXPECT_EQ(zavmiss::kind(raws[1]), 'B');
        // A formatted value is right-justified in its format's width, then blank-padded to the slot.
        EXPECT_EQ(fmts, (std::vector<std::string>{" 1,000.50   ", "        B   ", " 3,001.50   "}));
        // In COMMA9.2 the value 1000.5 becomes 1,000.50, 8 characters, so one blank leads. The
        // 9-byte slot ends there, while the 12-byte slot above has three more blanks.
        EXPECT_EQ(owns, (std::vector<std::string>{" 1,000.50", "        B", " 3,001.50"}));
        EXPECT_EQ(codes, (std::vector<std::string>{"odd   ", "even  ", "odd   "}));
        // The direct reader transfers into the request's record buffer.
        ASSERT_TRUE(g->flags & ZGR_DIRECT);
        // The three collected rows used up the input, so it is rewound and moved to the first
        // observation again. Calling the reader directly bypasses XVGET, which otherwise receives
        // the record buffer as its argument, so recbuf is set by hand.
        xorewind(&io);
        ASSERT_EQ(xonext(&io), 0);
        g->recbuf = &rec;
        ASSERT_EQ(g->reader->read(g), 0);
        EXPECT_EQ(rec.amount, 1000.5);
        ASSERT_EQ(xvgett(g), 0);
        // Information codes.
        int64_t nobs = 0;
        ASSERT_EQ(xoinfo(ds, ZOI_NOBS, &nobs), 0);
        EXPECT_EQ(nobs, 3);
        // The libref and the type come back as 8 blank-padded bytes without a terminator; the
        // member and the full name come back as counted text and are cut at their length.
        char lib[8], type[8];
        ASSERT_EQ(xoinfo(ds, ZOI_LIBREF, lib), 0);
        EXPECT_EQ(std::string(lib, 8), "T       ");
        ZCOUNTED32 mem{};
        ASSERT_EQ(xoinfo(ds, ZOI_MEMBER, &mem), 0);
        EXPECT_EQ(std::string(mem.text, mem.len), "G");
        ASSERT_EQ(xoinfo(ds, ZOI_TYPE, type), 0);
        EXPECT_EQ(std::string(type, 8), "        ");
        int32_t nv = 0;
        ASSERT_EQ(xoinfo(ds, ZOI_NVARS, &nv), 0);
        EXPECT_EQ(nv, 3);
        ZCOUNTED64 full{};
        ASSERT_EQ(xoinfo(ds, ZOI_DSNAME, &full), 0);
        EXPECT_EQ(std::string(full.text, full.len), "T.G");
        EXPECT_EQ(xoinfo(ds, 9999, &nv), ZST_BADARG);
    });
}

TEST_F(DataTest, PutRequestsRenameRebindAndCarry) {
    ASSERT_EQ(step([&] { writeThroughPut("t.src", 2); }), 0);
    int rc = step([&] {
        std::string e;
        DataSetOptions o;
        ZDATASET* in = openDataSet("t.src", OpenMode::Input, {}, &e);
        ZDATASET* out = openDataSet("t.out", OpenMode::Output, o, &e);
        ASSERT_NE(out, nullptr);
        // The data-set type is passed as exactly 8 bytes, padded with blanks, in the same form in
        // which it is read back below.
        char type[8] = {'E', 'S', 'T', ' ', ' ', ' ', ' ', ' '};
        ASSERT_EQ(xoinfo(out, ZOI_SETTYPE, type), 0);
        // The label travels as a 16-bit length followed by its text; 12 is the length of "Coded
        // output" without the terminator.
        struct {
            uint16_t len;
            char text[20];
        } label{12, "Coded output"};
        ASSERT_EQ(xoinfo(out, ZOI_SETLABEL, &label), 0);
        // Two BY groups: the second request binds to the same columns.
        for (int group = 0; group < 2; ++group) {
            ZPUTREQ* p = nullptr;
            ASSERT_EQ(xvputi(out, 10, 32, &p), 0);
            // Group 0 writes 0.5 and 0.25, group 1 writes 1.5 and 1.25, so the stored rows tell
            // which request wrote them.
            double est[2] = {group + 0.5, group + 0.25};
            ZVARDESC d;
            xvnamei(&d);
            d.name = "b";
            d.namelen = 1;
            int num = -1;
            ASSERT_EQ(xvputd(p, &d, 0, &est[0], 0, &num, 0), 0);
            // The number stays 0 when the column keeps the name asked for. For the duplicate below
            // it is the number of the renamed column, 2, and this holds for both groups because
            // the second request finds b and b1 already there.
            EXPECT_EQ(num, 0);
            ASSERT_EQ(xvputd(p, &d, 0, &est[1], 0, &num, 0), 0);   // the same name again
            EXPECT_EQ(num, 2);                                     // stored under a name of its own
            ZVARDESC* back = nullptr;
            ASSERT_EQ(xvname(out, num, &back), 0);
            EXPECT_EQ(std::string(back->name, back->namelen), "b1");
            // A null list with a count of 0 stands for all input variables; a list of variable
            // numbers is used for the single variable near the end of this step.
            EXPECT_EQ(xvflags(p, in, nullptr, 0, 0), 0);   // every input variable is carried
            // A carried variable whose name the request already declared is refused with a note.
            int list[] = {1};
            ZVARDESC c;
            xvnamei(&c);
            c.name = "keep1";
            c.namelen = 5;
            // keep1 is declared after the carried variables and so becomes the last column, behind
            // id, amount and code. In the second group it binds to that same column.
            ASSERT_EQ(xvputd(p, &c, 0, &est[0], 0, nullptr, 0), 0);
            ASSERT_EQ(xvpute(p), 0);
            ZIOREC io{};
            io.ds = in;
            xomode(in, ZOM_READ);
            // Each group reads the input from its first observation again, which gives the ids 1,
            // 2, 1, 2 checked below. The carried values follow the input's current row, while b
            // keeps the group's value.
            while (xoreadstep(&io)) {
                ASSERT_EQ(XVPUT(p, nullptr), 0);
                ASSERT_EQ(XOADD(out), 0);
            }
            (void)list;
        }
        // A column of another type under an existing name is refused.
        ZPUTREQ* p = nullptr;
        // This request serves the two refusals only: it is never completed and writes no row, so
        // the output keeps its 4 observations.
        xvputi(out, 1, 0, &p);
        ZVARDESC d;
        xvnamei(&d);
        d.name = "b";
        d.namelen = 1;
        d.type = ZVT_CHAR;
        d.length = 3;
        char s[3];
        EXPECT_EQ(xvputd(p, &d, 0, s, 3, nullptr, 0), ZST_TYPEMISMATCH);
        // Carrying a variable the request declared itself is answered with the note code.
        xvnamei(&d);
        d.name = "id";
        d.namelen = 2;
        double v = 0;
        ASSERT_EQ(xvputd(p, &d, 0, &v, 0, nullptr, 0), 0);
        int one[] = {1};
        EXPECT_EQ(xvflags(p, in, one, 1, 0), ZST_DUPVAR);
    });
    // The refused column writes an ERROR to the log but does not end the step, so the completion
    // code is still 0.
    EXPECT_EQ(rc, 0) << allLog();
    EXPECT_NE(allLog().find("ERROR: The column b of data set T.OUT is numeric; it cannot be redefined as character."),
              std::string::npos);
    std::string e;
    ZDATASET* ds = openDataSet("t.out", OpenMode::Input, {}, &e);
    ASSERT_NE(ds, nullptr) << e;
    EXPECT_EQ(std::string(ds->type, 8), "EST     ");
    Dataset* d = datasetOf(ds);
    EXPECT_EQ(d->data->layout().label, "Coded output");
    std::vector<std::string> names;
    for (auto& c : d->cols) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "b1", "id", "amount", "code", "keep1"}));
    EXPECT_EQ(ds->nobs, 4);
    std::vector<double> b, id;
    int64_t r;
    while (d->nextRecord(&r)) {
        double x;
        // The columns are indexed from 0 here, unlike the variable numbers of the routines:
        // cols[0] is b and cols[2] is id. The bytes are copied out because a record offers raw
        // bytes, not doubles.
        std::memcpy(&x, d->data->record(r) + d->cols[0].offset, 8);
        b.push_back(x);
        std::memcpy(&x, d->data->record(r) + d->cols[2].offset, 8);
        id.push_back(x);
    }
    EXPECT_EQ(b, (std::vector<double>{0.5, 0.5, 1.5, 1.5}));
    EXPECT_EQ(id, (std::vector<double>{1, 2, 1, 2}));
    // This data set was opened outside step(), so the test closes it itself.
    closeDataSet(ds, false);
}

TEST_F(DataTest, VariableListRoutines) {
    ASSERT_EQ(step([&] { writeThroughPut("t.g", 1); }), 0);
    step([&] {
        std::string e;
        ZDATASET* ds = openDataSet("t.g", OpenMode::Input, {}, &e);
        ZVLIST l{};
        // The list id to code by position covers id, amount and code, hence 3. The same count is
        // handed to xvlget, which fills items with variable numbers counted from 1.
        EXPECT_EQ(xvlcount(ds, &l, 3, 0, "id", 2, "code", 4, ZVL_POSITION), 3);
        ASSERT_EQ(xvlget(nullptr, ds, 0, "id", 2, "code", 4, &l, 0, ZVL_POSITION, 3), 0);
        ASSERT_EQ(l.count, 3);
        EXPECT_EQ(l.items[0], 1);
        EXPECT_EQ(l.items[2], 3);
        // The item array was allocated by xvlget and belongs to the caller, who gives it back to
        // the host's allocator.
        xmfree(zav_host->galloc, l.items, -1, 4);
        EXPECT_EQ(xvlcount(ds, &l, 3, 0, "zz", 2, nullptr, 0, ZVL_PREFIX), ZST_BADLIST);
        EXPECT_EQ(log.back(), "ERROR: No variable of the data set T.G begins with zz.");
    });
}

TEST_F(DataTest, FormatRoutinesAndFormatters) {
    ASSERT_EQ(step([&] { writeThroughPut("t.g", 2); }), 0);
    step([&] {
        std::string e;
        ZDATASET* ds = openDataSet("t.g", OpenMode::Input, {}, &e);
        int32_t nums[] = {1, 2, 3};
        // Resolving the formats fills the format fields of the descriptors read below. id was
        // written without a format and comes out as BEST with width 12.
        ASSERT_EQ(xfmtres(ds, 'F', nums, 3), 0);
        ZVARDESC* amount = nullptr;
        xvname(ds, 2, &amount);
        ASSERT_GE(amount->fmtid, 1);
        EXPECT_EQ(std::string(xfmtname(nullptr, amount->fmtid), 32), "COMMA" + std::string(27, ' '));
        ZVARDESC* id = nullptr;
        xvname(ds, 1, &id);
        EXPECT_EQ(std::string(xfmtname(nullptr, id->fmtid), 4), "BEST");
        EXPECT_EQ(id->fwidth, 12);
        EXPECT_EQ(xfmtfind(nullptr, "DOLLAR  ", 8, 'F'), 0);
        EXPECT_EQ(xfmtfind(nullptr, "DATE", 4, 'F'), ZST_FMTNOTFOUND);
        char name[32];
        int w, d;
        ASSERT_EQ(xfmtparse("comma12.3", 9, name, &w, &d), 0);
        EXPECT_EQ(std::string(name, 6), "COMMA ");
        EXPECT_EQ(w, 12);
        EXPECT_EQ(d, 3);
        // A width or decimal count that the text does not give is reported as -1, which keeps it
        // apart from a written 0.
        ASSERT_EQ(xfmtparse("$.", 2, name, &w, &d), 0);
        EXPECT_EQ(w, -1);
        EXPECT_EQ(d, -1);
        EXPECT_EQ(xfmtparse("12", 2, name, &w, &d), ZST_BADARG);
        char out[32];
        int olen = 0;
        double v = 1234.5;
        // $1,234.50 has 9 characters, so the width of 10 leaves one leading blank. The length
        // returned is the full width, not the length of the digits.
        ASSERT_EQ(xfmtvalue("DOLLAR", 6, 10, 2, 1, &v, 8, out, 32, &olen), 0);
        EXPECT_EQ(std::string(out, olen), " $1,234.50");

        // A formatter without the extension: session text in and out.
        ASSERT_EQ(xfmtnew(nullptr, nullptr, ds, 'F', 2, 1, 0, nullptr), 0);
        // xfmtnew hands the formatter over through the variable's descriptor. A later call for the
        // same variable replaces that pointer, so the first formatter is deleted before the second
        // is made.
        auto* f = static_cast<ZFORMATTER*>(amount->formatter);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->outkind, 3);
        char buf[16];
        f->parm = ZFMTPARM{9, 2, &v, 8, buf, 16, 0};
        ASSERT_EQ(f->format(f), 0);
        EXPECT_EQ(std::string(buf, (size_t)f->parm.outlen), " 1,234.50");
        EXPECT_EQ(xfmtdel(f), 0);

        // Through the vqefmt extension: 16-bit text, the same characters.
        void** ext = vqExtensionLoad(zav_host->toolkit, u"vqefmt", 6, nullptr);
        ASSERT_NE(ext, nullptr) << allLog();
        ASSERT_EQ(xfmtnew(nullptr, xlocale(0), ds, 'F', 2, 1, 0, ext), 0);
        f = static_cast<ZFORMATTER*>(amount->formatter);
        EXPECT_EQ(f->outkind, 2);
        EXPECT_NE(f->object, nullptr);
        char16_t wbuf[16];
        f->parm = ZFMTPARM{9, 2, &v, 8, wbuf, 16, 0};
        ASSERT_EQ(f->format(f), 0);
        EXPECT_EQ(std::u16string(wbuf, (size_t)f->parm.outlen), u" 1,234.50");
        ZVARDESC* code = nullptr;
        xvname(ds, 3, &code);
        ASSERT_EQ(xfmtnew(nullptr, xlocale(0), ds, 'F', 3, 1, 0, ext), 0);
        auto* fc = static_cast<ZFORMATTER*>(code->formatter);
        EXPECT_EQ(fc->inkind, 2);
        const char16_t in[] = u"ab";
        // The input length counts 16-bit characters, not bytes: "ab" is 2, although it occupies 4
        // bytes. The width of 4 pads the result with two blanks.
        fc->parm = ZFMTPARM{4, 0, in, 2, wbuf, 16, 0};
        ASSERT_EQ(fc->format(fc), 0);
        EXPECT_EQ(std::u16string(wbuf, (size_t)fc->parm.outlen), u"ab  ");
        // Releasing drops the formatter's object but leaves the formatter itself, which still has
        // to be deleted. Both formatters go before the extension they were made through is
        // unloaded.
        fc->release(fc);
        EXPECT_EQ(fc->object, nullptr);
        xfmtdel(f);
        xfmtdel(fc);
        vqExtensionUnload(ext);
    });
}

namespace {

// What one worker thread needs and gathers. Each thread has an item of its own, so the sums need
// no lock; they are added up after the run.
struct Item {
    double sum = 0;
    int64_t count = 0;
    const ZBLKREQ* req = nullptr;
    int amountOffset = 0;
};
struct Ctx {
    ZBLKCTX head;
};

// Sums the amounts of one span of consecutive records, stepping by the record length. It adds to
// the item and never resets it, so an item can serve several spans.
int worker(void* it, ZBLKSPAN* blk) {
    Item* item = static_cast<Item*>(it);
    const uint8_t* p = static_cast<const uint8_t*>(blk->first);
    for (int64_t i = 0; i < blk->count; ++i, p += item->req->reclen) {
        double x;
        std::memcpy(&x, p + item->amountOffset, 8);
        // A missing amount is a NaN and would turn the whole sum into one, so it is left out of
        // the sum but still counted as a record.
        if (!std::isnan(x)) item->sum += x;
        ++item->count;
    }
    return 0;
}

// The worker returns 0, so only the recorded completion code can end the step.
int failingWorker(void*, ZBLKSPAN*) {
    xsteprc(ZRC_UTILREAD, 0);   // on a worker thread: only recorded
    return 0;
}

// The opened block read req run with the summing worker (the amounts, variable 2): the threads'
// sums and counts added in *sum and *count; false when the read fails.
bool sumBlocks(ZBLKREQ* req, double* sum, int64_t* count) {
    // One item for each granted thread, which may be fewer than were wanted. The vector gets its
    // full size before addresses are taken, because growing it later would move the items.
    std::vector<Item> items((size_t)req->granted);
    std::vector<void*> ptrs;
    for (auto& i : items) {
        i.req = req;
        // The offsets are indexed by variable number, so entry 2 is amount.
        i.amountOffset = req->offsets[2];
        ptrs.push_back(&i);
    }
    Ctx ctx{{worker, ptrs.data()}};
    if (xoblkrun(req, &ctx) != 0) return false;
    *sum = 0;
    *count = 0;
    for (auto& i : items) {
        *sum += i.sum;
        *count += i.count;
    }
    return true;
}

}  // namespace

TEST_F(DataTest, BlockReadOnThreads) {
    ASSERT_EQ(step([&] { writeThroughPut("t.big", 50000); }), 0);
    int rc = step([&] {
        std::string e;
        ZDATASET* ds = openDataSet("t.big", OpenMode::Input, {}, &e);
        int32_t ok = 0, th = 0;
        ASSERT_EQ(xoinfo(ds, ZOI_BLOCKOK, &ok), 0);
        EXPECT_EQ(ok, 1);
        xoinfo(ds, ZOI_BLKTHREADS, &th);
        ZBLKREQ req{};
        req.flags = 0x20;
        req.wanted = 4;
        ASSERT_EQ(xoblkopen(ds, &req), 0);
        EXPECT_GE(req.granted, 1);
        EXPECT_LE(req.granted, 4);
        EXPECT_EQ(req.nrecs, 50000);
        double sum = 0;
        int64_t count = 0;
        ASSERT_TRUE(sumBlocks(&req, &sum, &count));
        EXPECT_EQ(count, 50000);
        double want = 0;
        for (int i = 1; i <= 50000; ++i)
            if (i != 2) want += i * 1000.5;
        // The amounts are multiples of 0.5 and add up to about 1.25e12, so the tolerance is about
        // 0.0125. The smallest amount is 1000.5: a single lost or repeated row with a number would
        // fail the check.
        EXPECT_NEAR(sum, want, want * 1e-14);
        EXPECT_EQ(xoblkend(&req), 0);
        // A WHERE= clause rules the block read out.
        DataSetOptions o;
        o.where = "id > 10";
        ZDATASET* w = openDataSet("t.big", OpenMode::Input, o, &e);
        xoinfo(w, ZOI_BLOCKOK, &ok);
        EXPECT_EQ(ok, 0);
        ZBLKREQ r2{};
        EXPECT_EQ(xoblkopen(w, &r2), ZST_NOBLOCK);
        // A worker's completion code ends the step after the join, on the step's thread.
        ZBLKREQ r3{};
        r3.wanted = 2;
        ASSERT_EQ(xoblkopen(ds, &r3), 0);
        std::vector<void*> none((size_t)r3.granted, nullptr);   // the failing worker reads no item
        Ctx c3{{failingWorker, none.data()}};
        // This call is expected not to return: the code recorded by the workers ends the step, and
        // step() hands it back as rc. The line after it is reached only if that did not happen.
        xoblkrun(&r3, &c3);
        ADD_FAILURE() << "the step should have ended after the join";
    });
    EXPECT_EQ(rc, ZRC_UTILREAD);
}

namespace {

// Kilobytes of the process's resident memory in the mapping that holds address a
// (/proc/self/smaps); -1 when no mapping holds it.
long residentKbAt(const void* a) {
    FILE* f = std::fopen("/proc/self/smaps", "r");
    if (!f) return -1;
    char line[512];
    bool in = false;
    long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long lo = 0, hi = 0;
        // Both numbers must be read for the line to count as a mapping's first: a detail line such
        // as "AnonHugePages:" also begins with a hexadecimal digit but has no second number.
        if (std::sscanf(line, "%lx-%lx ", &lo, &hi) == 2) {   // a mapping's first line
            in = (uintptr_t)a >= lo && (uintptr_t)a < hi;
        } else if (in && std::sscanf(line, "Rss: %ld kB", &kb) == 1) {
            break;
        }
    }
    std::fclose(f);
    return in ? kb : -1;
}

}  // namespace

// A block read whose worker keeps nothing of the records (ZBLK_RELEASE) gives the pages of the
// mapped file back as it goes: the same records and sums as a read that keeps them, the mapping's
// resident memory well below the file's afterwards, and the records still readable in place.
TEST_F(DataTest, BlockReadReleasingItsPagesReadsTheSameRecords) {
    ASSERT_EQ(step([&] { writeThroughPut("t.rel", 200000); }), 0);
    int rc = step([&] {
        std::string e;
        ZDATASET* ds = openDataSet("t.rel", OpenMode::Input, {}, &e);
        ASSERT_NE(ds, nullptr) << e;
        // Runs one complete block read and measures the resident memory before the read is ended,
        // right after the workers have gone through all records.
        auto read = [&](uint32_t flags, double* sum, int64_t* count, long* kb, const void** records) {
            ZBLKREQ req{};
            req.flags = flags;
            req.wanted = 4;
            ASSERT_EQ(xoblkopen(ds, &req), 0);
            ASSERT_TRUE(sumBlocks(&req, sum, count));
            *records = req.records;
            *kb = residentKbAt(req.records);
            EXPECT_EQ(xoblkend(&req), 0);
        };
        double kept = 0, released = 0;
        int64_t nk = 0, nr = 0;
        long kbKept = 0, kbReleased = 0;
        const void* recs = nullptr;
        // The keeping read comes first and leaves its pages resident, so the low figure after the
        // second read shows that pages were really given back. The data set stays open across all
        // three reads.
        read(0x20, &kept, &nk, &kbKept, &recs);
        read(0x20 | ZBLK_RELEASE, &released, &nr, &kbReleased, &recs);
        EXPECT_EQ(nk, 200000);
        EXPECT_EQ(nr, nk);
        // Exact equality holds however the rows are split among threads: every partial sum is a
        // multiple of 0.5 below 2^53 and is therefore stored without rounding.
        EXPECT_EQ(released, kept);
        ASSERT_GT(kbKept, 0) << "the records are not a mapped file";
        EXPECT_LT(kbReleased, kbKept / 4) << "kept " << kbKept << " kB, released " << kbReleased << " kB";
        // The released pages come back from the file when read again.
        double again = 0;
        int64_t na = 0;
        long kbAgain = 0;
        read(0x20, &again, &na, &kbAgain, &recs);
        EXPECT_EQ(again, kept);
        EXPECT_EQ(na, nk);
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(DataTest, FormattedValuesAreTheSameBytesOnEveryPath) {
    // The cases include a negative amount, a missing value, a format without a name and a number
    // too wide for its format. The test fixes no expected text; it demands only that all paths
    // agree.
    struct {
        const char* fmt;
        double v;
    } cases[] = {{"COMMA12.2", 1234567.891}, {"DOLLAR9.2", -42.5}, {"BEST6.", 1.0 / 7}, {"8.3", 2.0005},
                 {"BEST12.", zavmiss::value('Q')}, {"COMMA5.", 123456789.0}};
    for (auto& c : cases) {
        int rc = step([&] {
            std::string e;
            ZDATASET* out = openDataSet("t.f", OpenMode::Output, {}, &e);
            createVariable(out, "v", ZVT_NUM, 8, "", c.fmt, &e);
            // v is the only variable, so its 8 bytes are the start of the row.
            std::memcpy(datasetOf(out)->row.data(), &c.v, 8);
            datasetOf(out)->addRow(&e);
        });
        ASSERT_EQ(rc, 0) << allLog();
        step([&] {
            std::string e;
            ZDATASET* ds = openDataSet("t.f", OpenMode::Input, {}, &e);
            ZVARDESC* d = nullptr;
            xvname(ds, 1, &d);
            int w = d->fwidth;
            // 1: a get request of kind 4 in a slot of the format's width.
            std::string slot((size_t)w, '?');
            ZGETREQ* g = nullptr;
            xvgeti(ds, 1, &g);
            xvgetd(g, 1, 0, slot.data(), w, ZGK_FMT, 0, 0);
            xvgete(g);
            ZIOREC io{};
            io.ds = ds;
            ASSERT_TRUE(xoreadstep(&io));
            // No record buffer is needed, because the only slot has an address of its own.
            XVGET(g, nullptr);
            // 2: xfmtvalue with the descriptor's format.
            char buf[64];
            int n = 0;
            xfmtvalue(d->fmtname, d->fmtlen, d->fmtw, d->fmtd, 1, &c.v, 8, buf, 64, &n);
            // 3: a formatter; 4: a formatter through vqefmt.
            xfmtnew(nullptr, nullptr, ds, 'F', 1, 1, 0, nullptr);
            // The pointer is kept here because the second xfmtnew below puts another formatter
            // into the same descriptor field, and both have to be deleted at the end.
            auto* f = static_cast<ZFORMATTER*>(d->formatter);
            char fb[64];
            f->parm = ZFMTPARM{w, d->fmtd, &c.v, 8, fb, 64, 0};
            f->format(f);
            std::string viaFormatter(fb, (size_t)f->parm.outlen);
            void** ext = vqExtensionLoad(zav_host->toolkit, u"vqefmt", 6, nullptr);
            xfmtnew(nullptr, xlocale(0), ds, 'F', 1, 1, 0, ext);
            auto* f16 = static_cast<ZFORMATTER*>(d->formatter);
            char16_t wb[64];
            f16->parm = ZFMTPARM{w, d->fmtd, &c.v, 8, wb, 64, 0};
            f16->format(f16);
            std::string via16;
            for (int64_t i = 0; i < f16->parm.outlen; ++i) via16.push_back((char)wb[i]);
            // 5: the host's own formatted value.
            std::string host = formattedValue(ds, 1);
            // The slot of the get request is the reference for the other four results. It has
            // exactly the format's width, so each result must include its leading blanks to match.
            EXPECT_EQ(std::string(buf, (size_t)n), slot) << c.fmt;
            EXPECT_EQ(viaFormatter, slot) << c.fmt;
            EXPECT_EQ(via16, slot) << c.fmt;
            EXPECT_EQ(host, slot) << c.fmt;
            xfmtdel(f);
            xfmtdel(f16);
            vqExtensionUnload(ext);
        });
    }
}
