// The module's messages, option readers, debug switches and status checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/support/messages.h"
#include "host/core/memory.h"
#include "host/core/step.h"
#include "module_host.h"
#include "zav/calls.h"

namespace {

// Run f in a step with options set, and return the log it wrote.
template <class F>
std::string logOf(F f, std::initializer_list<std::pair<const char*, const char*>> opts = {}) {
    useHost();
    // Options are set before the capture starts and reset after the step, so the returned log
    // holds what f wrote and no case inherits another's switches.
    for (auto& o : opts) zavh::setOption(o.first, o.second, nullptr);
    LogCapture log;
    zavh::runStep("KORVA", f);
    zavh::resetOptions();
    return log.all();
}

}  // namespace

TEST(Messages, EmptyFormatsAndCodeZero) {
    // Both start at -1, so a 0 afterwards must come from the calls.
    int a = -1, b = -1;
    EXPECT_EQ(logOf([&] {
                  a = zmsgtxt(u"");
                  b = zmsgnum(0);
              }),
              "");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
}

TEST(Messages, WritersFormatTheirArguments) {
    std::string log = logOf([] {
        // The digit before z sets the level, 3 for a note and 2 for a warning, and the marker
        // itself does not appear in the output of zmsgtxt.
        EXPECT_EQ(zmsgtxt(u"%3zSet %s has %i levels.", "A", 3), 0);
        // A string argument of a numbered message is passed as its length followed by UTF-16 text:
        // 5 for COMMA, 4 for BEST.
        EXPECT_EQ(zmsgnum((int)0x82FFCBEE, 5, u"COMMA"), 0);
        zmsgnumx((int)0x82FFCBEF, 4, u"BEST");
    });
    EXPECT_NE(log.find("NOTE: Set A has 3 levels.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("NOTE: The format COMMA was not found.\n"), std::string::npos) << log;
    // A nonzero code through zmsgnumx is an error line whatever its text's own level.
    EXPECT_NE(log.find("ERROR: %3zThe format BEST was found.\n"), std::string::npos) << log;
}

TEST(Messages, LongMessageIsFormattedWhole) {
    std::string word(150, 'w');
    std::string log = logOf([&] { zmsgtxt(u"%2z%s end", word.c_str()); });
    EXPECT_NE(log.find("WARNING: " + word + " end\n"), std::string::npos);
}

TEST(Messages, LongMessageWithoutMemoryIsCutAt100Characters) {
    std::string word(150, 'w');
    std::string log = logOf([&] {
        zavh::failAllocationAfter(1);   // the buffer for the whole text
        zmsgtxt(u"%s", word.c_str());
        // The forced failure is switched off at once, so that the checks below and later tests can
        // allocate again.
        zavh::failAllocationAfter(0);
        EXPECT_EQ(xerrget(), 300);   // 150 units of 2 bytes
    });
    EXPECT_NE(log.find(std::string(100, 'w') + "\n"), std::string::npos) << log;
    // Finding 100 letters but not 101 pins the cut to exactly that length.
    EXPECT_EQ(log.find(std::string(101, 'w')), std::string::npos) << log;
}

TEST(Messages, SessionTextTightensOnceAndReportsSubstitutions) {
    useHost();
    zavh::runStep("KORVA", [] {
        char* out = nullptr;
        int n = 0;
        const char16_t text[] = u"\u00e9t\u00e9";   // 3 characters, 5 bytes in UTF-8
        // Length -1 means up to the terminator. The result is allocated from the pool passed in, n
        // receives its length in bytes, and the caller has to free it.
        EXPECT_EQ(zsestxt(text, -1, zav_host->galloc, &out, &n), 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out, (size_t)n), "\xC3\xA9t\xC3\xA9");
        xmfree(zav_host->galloc, out, -1, 4);
        const char16_t lone[] = {u'a', 0xDC00, 0};
        LogCapture log;
        // A low surrogate without its partner has no UTF-8 form, so the call reports 4. It still
        // hands over a buffer, which must be freed as well.
        EXPECT_EQ(zsestxt(lone, -1, zav_host->galloc, &out, &n), 4);
        xmfree(zav_host->galloc, out, -1, 4);
    });
}

TEST(Messages, StatusCheckAcceptsOnlyTheInformationalCode) {
    useHost();
    LogCapture quiet;
    int ok = zavh::runStep("KORVA", [] { zrcchk((int)(0x80000000u | 0x1F800u | 53u)); });
    EXPECT_EQ(ok, 0);
    int bad = zavh::runStep("KORVA", [] { zrcchk((int)0x80008002); });
    // Any other failing code, like this one, makes zrcchk end the step, and runStep returns 120.
    EXPECT_EQ(bad, 120);
}

TEST(Options, TextOptionByNumber) {
    useHost();
    zavh::runStep("KORVA", [] {
        // The fill character shows that the terminator was written by the call and was not there
        // before.
        char field[9];
        std::memset(field, '#', sizeof field);
        // MSGLEVEL (4291) answers with its default N.
        EXPECT_EQ(zsysoptc(4291, field, -9, "X"), 1);
        EXPECT_STREQ(field, "N");
        // A refused read (no option 4999) gives the default and its length, zero-terminated
        // in a field of capacity 8.
        LogCapture quiet;
        std::memset(field, '#', sizeof field);
        EXPECT_EQ(zsysoptc(4999, field, -9, "dflt"), 4);
        EXPECT_STREQ(field, "dflt");
        std::memset(field, '#', sizeof field);
        // Without a default the field becomes an empty string of length 0.
        EXPECT_EQ(zsysoptc(4999, field, -9, nullptr), 0);
        EXPECT_EQ(field[0], '\0');
        char padded[6];
        // A positive width pads with blanks and writes no terminator; the return value is the
        // length before padding.
        EXPECT_EQ(zsysoptc(4999, padded, 6, "ab"), 2);
        EXPECT_EQ(std::string(padded, 6), "ab    ");
        // Option 4207 can be read and answers 1, so the default 9 is not used; 4998 cannot, and
        // the default comes back.
        EXPECT_EQ(zsysoptn(4207, 9), 1.0);
        EXPECT_EQ(zsysoptn(4998, 9), 9.0);
    });
}

TEST(Options, DebugSwitches) {
    struct Case {
        const char* id;
        const char* text;
        const char* name;
        // A bare switch counts as 1, name=value gives the value, and an absent one gives 0. When a
        // name occurs twice the later word decides, and a star matches just at the end of a word.
        int64_t want;
    } cases[] = {
        {"plain", "zcbopen", "zcbopen", 1},
        {"value", "zcbopen=2", "zcbopen", 2},
        {"not-a-prefix", "zcbopenx", "zcbopen", 0},
        {"longer-name", "zcb", "zcbopen", 0},
        {"last-wins", "zcbopen=3 zcbopen", "zcbopen", 1},
        {"second-word", "zcbopen zcbold=2", "zcbold", 2},
        {"first-of-two", "zcbopen zcbold=2", "zcbopen", 1},
        {"wildcard", "zsql*", "zsqlnote", 1},
        {"wildcard-suffix", "zsql*x", "zsqlnote", 0},
        {"lone-star", "*", "zvqts", 1},
        {"dash-name", "zsqlnote", "- zsqlnote", 1},
        {"case-blind", "ZSQLNOTE", "zsqlnote", 1},
        {"negative", "zvqts_pad=-4", "zvqts_pad", -4},
        {"empty", "", "zcbopen", 0},
    };
    for (const Case& c : cases) {
        // No case expects -99, so it would reveal a function that did not run.
        int64_t got = -99;
        logOf([&] { got = zdbgopt(c.name); }, {{"DBGOPT", c.text}});
        EXPECT_EQ(got, c.want) << c.id;
    }
}

TEST(Options, DebugTextIsCutAt1023Characters) {
    std::string text(1020, 'x');
    text += " zcbopen";   // starts at 1021: only "zc" lies within the 1,023 characters read
    int64_t got = -1;
    logOf([&] { got = zdbgopt("zc"); }, {{"DBGOPT", text.c_str()}});
    // The cut leaves "zc" as a complete word of its own, which now counts as a switch.
    EXPECT_EQ(got, 1);
    logOf([&] { got = zdbgopt("zcbopen"); }, {{"DBGOPT", text.c_str()}});
    // The full name is longer than what remains of the word, so it is not found.
    EXPECT_EQ(got, 0);
}

TEST(Memory, MemoryAvailableBounds) {
    useHost();
    zavh::runStep("KORVA", [] {
        uint64_t n = 7;
        EXPECT_EQ(zumemavail(&n, 0, 0, 0), 0);
        EXPECT_GT(n, 0u);
        // The last argument is an upper limit on the answer, and 0 there, as in the first call,
        // means no limit.
        EXPECT_EQ(zumemavail(&n, 0, 0, 1000), 0);
        EXPECT_EQ(n, 1000u);
        // A reserve larger than the memory at hand must give 0; an unsigned subtraction without
        // that check would wrap to a huge number.
        EXPECT_EQ(zumemavail(&n, 0, UINT64_MAX / 2, 0), 0);
        EXPECT_EQ(n, 0u);
    });
}
