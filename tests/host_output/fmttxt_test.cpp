// Format texts of variables and output-variable marking, against stand-ins of the host's data
// and format routines that record what they are asked.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frame/support/fmttxt.h"
#include "host/core/vector.h"
#include "out_host.h"

namespace {

// A copy of the host vector whose data and format sub-tables are the stand-ins below.
struct FakeHost {
    // zav_host points into this object while it lives, so it must stay in place and outlive each
    // call under test. Entries other than the two replaced ones still lead to the real routines.
    ZAVHOST host;
    void* rtn[ZRT_COUNT];
    uint8_t flags[ZRT_COUNT] = {};
    ZRTDATA data{};
    ZRTFMT fmt{};
    ZAVHOST* saved;
    FakeHost() {
        // Has to come first: the copies below read through zav_host.
        useOutputHost();
        saved = zav_host;
        host = *zav_host;
        // The routine table is copied as well, since the host structure holds only a pointer to it
        // and replacing entries there would change the table of the saved host.
        std::memcpy(rtn, zav_host->rtn, sizeof rtn);
        rtn[ZRT_DATA] = &data;
        rtn[ZRT_FMT] = &fmt;
        host.rtn = rtn;
        host.rtnflags = flags;
        zav_host = &host;
    }
    ~FakeHost() { zav_host = saved; }
};

// Formats the stand-in knows: id -> name; names it finds.
std::map<int, std::string> g_names = {{7, "COMMA"}, {8, "MYFMT"}};
// Answers with a field of 32 blanks with the name at its left; an unknown id leaves it all blank.
// The field is static, so the next call overwrites it.
const char* fakeName(void*, int id) {
    static char field[33];
    std::memset(field, ' ', 32);
    auto it = g_names.find(id);
    if (it != g_names.end()) std::memcpy(field, it->second.data(), it->second.size());
    return field;
}
// Names arrive padded and are trimmed before the comparison. Only COMMA is found, so MYFMT is a
// format that has a name but cannot be located.
int fakeFind(void*, const char* name, int len, int kind) {
    std::string n(name, (size_t)len);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    return kind == 'F' && n == "COMMA" ? 0 : ZST_FMTNOTFOUND;
}

// Builds a descriptor with a blank-padded name and no terminator. A null fmt leaves the name blank
// and its length 0.
ZVARDESC desc(uint8_t type, int32_t fmtid, const char* fmt, int16_t w, int16_t d, int32_t fwidth) {
    ZVARDESC v{};
    std::memset(v.fmtname, ' ', sizeof v.fmtname);
    v.type = type;
    v.fmtid = fmtid;
    if (fmt) {
        std::memcpy(v.fmtname, fmt, std::strlen(fmt));
        v.fmtlen = (uint8_t)std::strlen(fmt);
    }
    v.fmtw = w;
    v.fmtd = d;
    v.fwidth = fwidth;
    return v;
}

}  // namespace

TEST(FormatText, TextsOfVariables) {
    struct Case {
        const char* id;
        ZVARDESC d;
        int64_t cap;
        int result;
        const char16_t* text;
        int width;
        int found;
    };
    // A numeric variable with format id 0 is shown as BEST12 whatever its descriptor names: DOLLAR
    // with width 9 turns into BEST12.2, keeping only the decimals. A character variable uses the
    // name in its descriptor and drops the decimals. In the last case "COMMA10.2" needs 9 units
    // but has 8, so the result is 1 while the width of 10 is still reported.
    const Case cases[] = {
        {"numeric-without-format", desc(ZVT_NUM, 0, nullptr, 0, 0, 12), 32, 0, u"BEST12.", 12, 0},
        {"numeric-named-but-unresolved", desc(ZVT_NUM, 0, "DOLLAR", 9, 2, 9), 32, 0, u"BEST12.2", 12, 0},
        {"comma-10-2", desc(ZVT_NUM, 7, nullptr, 10, 2, 10), 32, 0, u"COMMA10.2", 10, 1},
        {"comma-no-decimals", desc(ZVT_NUM, 7, nullptr, 8, 0, 8), 32, 0, u"COMMA8.", 8, 1},
        {"unknown-format-id", desc(ZVT_NUM, 8, nullptr, 6, 0, 6), 32, 0, u"MYFMT6.", 6, 0},
        {"character-own-format", desc(ZVT_CHAR, 0, "$", 8, 0, 8), 32, 0, u"$8.", 8, 0},
        {"character-decimals-ignored", desc(ZVT_CHAR, 0, "$", 8, 3, 8), 32, 0, u"$8.", 8, 0},
        {"does-not-fit", desc(ZVT_NUM, 7, nullptr, 10, 2, 10), 8, 1, nullptr, 10, 0},
    };
    FakeHost h;
    h.fmt.xfmtname = &fakeName;
    h.fmt.xfmtfind = &fakeFind;
    for (const Case& c : cases) {
        char16_t buf[64] = {};
        ZFMTOUT out{};
        out.cap = c.cap;
        out.buf = buf;
        // A length the routine would not produce, so the case that does not fit can show that it
        // was left alone.
        out.len = -1;
        EXPECT_EQ(zfmttxt(&c.d, &out), c.result) << c.id;
        EXPECT_EQ(out.width, c.width) << c.id;
        if (c.text) {
            EXPECT_EQ(std::u16string(out.buf, (size_t)out.len), c.text) << c.id;
            EXPECT_EQ(out.found, c.found) << c.id;
        } else {
            EXPECT_EQ(out.len, -1) << c.id;   // unchanged
        }
    }
}

TEST(FormatText, TheNoteNamesTheFormat) {
    std::vector<int> found;
    StepRun r = runCollect([&] {
        FakeHost h;
        h.fmt.xfmtname = &fakeName;
        h.fmt.xfmtfind = &fakeFind;
        for (int id : {7, 8}) {
            char16_t buf[32];
            ZFMTOUT out{};
            out.cap = 32;
            out.buf = buf;
            // Asks for the log line. Both ids answer 0, so a format that was not found is reported
            // by found and the note, not by the result.
            out.note = 1;
            ZVARDESC d = desc(ZVT_NUM, id, nullptr, 5, 0, 5);
            EXPECT_EQ(zfmttxt(&d, &out), 0);
            found.push_back(out.found);
        }
    });
    EXPECT_EQ(found, (std::vector<int>{1, 0}));
    EXPECT_EQ(r.log, (std::vector<std::string>{"NOTE: The format COMMA5. was found.", "NOTE: The format MYFMT5. was not found."}));
}

namespace {

struct Carry {
    std::vector<ZVARDESC> vars;             // the input data set's variables (1-based numbers)
    int32_t dbms = 0;                       // information code 128
    std::vector<uint16_t> flagsAtCall;      // the variables' flags when xvflags ran
    int calls = 0;
};
Carry g_carry;

// Knows just the two codes set up for this test and answers any other with an error.
int fakeInfo(ZDATASET*, int code, void* v) {
    if (code == ZOI_DBMS) *static_cast<int32_t*>(v) = g_carry.dbms;
    else if (code == ZOI_NVARS) *static_cast<int32_t*>(v) = (int32_t)g_carry.vars.size();
    else return ZST_BADARG;
    return 0;
}
int fakeName(ZDATASET*, int n, ZVARDESC** d) {
    if (n < 1 || n > (int)g_carry.vars.size()) {
        *d = nullptr;
        return ZST_NOTFOUND;
    }
    *d = &g_carry.vars[(size_t)n - 1];
    return 0;
}
// Records the flags as they stand during the copy, then answers with a nonzero code, so the test
// also covers putting the flags back after a copy that did not answer 0.
int fakeFlags(ZPUTREQ*, ZDATASET*, const int*, int, int) {
    ++g_carry.calls;
    g_carry.flagsAtCall.clear();
    for (auto& v : g_carry.vars) g_carry.flagsAtCall.push_back(v.flags);
    return ZST_DUPVAR;
}

}  // namespace

TEST(OutputVariables, MarkedOnlyForTheDurationOfTheCopy) {
    struct Case {
        const char* id;
        int32_t dbms;
        std::vector<int> list;   // empty: no list
        std::vector<uint16_t> during;
    };
    // Marking adds 0x0400 to the flags already there: 0x0001 becomes 0x0401. An entry of -1 means
    // variable 1, and 9 lies beyond the three variables and is passed over without failing the
    // call. With dbms 0 nothing is marked, even with a list.
    const Case cases[] = {
        {"plain-data-set", 0, {1, 3}, {0x0001, 0, 0}},
        {"listed-by-absolute-value", 1, {-1, 3, 9}, {0x0401, 0, 0x0400}},
        {"every-variable", 1, {}, {0x0401, 0x0400, 0x0400}},
    };
    FakeHost h;
    h.data.xoinfo = &fakeInfo;
    h.data.xvname = &fakeName;
    h.data.xvflags = &fakeFlags;
    for (const Case& c : cases) {
        g_carry = Carry{};
        g_carry.vars.resize(3);
        g_carry.vars[0].flags = 0x0001;
        g_carry.dbms = c.dbms;
        int rc = zoutvflg(nullptr, nullptr, c.list.empty() ? nullptr : c.list.data(), (int)c.list.size(), 0);
        EXPECT_EQ(rc, ZST_DUPVAR) << c.id;   // the answer of the copy
        EXPECT_EQ(g_carry.calls, 1) << c.id;
        EXPECT_EQ(g_carry.flagsAtCall, c.during) << c.id;
        // Only the added mark is gone; the flag set before the call is still there.
        EXPECT_EQ(g_carry.vars[0].flags, 0x0001) << c.id;
        EXPECT_EQ(g_carry.vars[1].flags, 0) << c.id;
        EXPECT_EQ(g_carry.vars[2].flags, 0) << c.id;
    }
}
