// Journal sinks: capture into a buffer or a callback, and writing to the log line by line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/support/capture.h"
#include "host/core/log.h"
#include "out_host.h"

namespace {

// A journal of the host toolkit holding the given (severity, text) messages.
VQJOURNAL* journal(std::initializer_list<std::pair<int, std::u16string>> msgs) {
    // The host is set up here, so a test that builds its journal through this helper needs no
    // setup of its own. The caller owns the journal and releases it with jnlFree.
    useOutputHost();
    VQJOURNAL* j = vqJnlCreate(ztoolkit(), 0);
    for (auto& [sev, text] : msgs) jnlMsg(j, sev, text.c_str(), (int)text.size());
    return j;
}

// A journal that refuses every sink.
int refuseSink(VQJOURNAL*, int, int, ZSINK*, int64_t, int64_t, int64_t, int64_t, int64_t) { return VQ_BADARG; }
// Claims to hold text, so the refusal of the sink is the only thing that can end a capture of this
// journal early.
int hasText(VQJOURNAL*) { return 1; }
// Value-initialized, so every operation except these two is zero: the table serves only calls that
// ask for text or attach a sink.
const VQJOURNALOPS kRefusing = [] {
    VQJOURNALOPS o{};
    o.jnlToSink = &refuseSink;
    o.jnlHasText = &hasText;
    return o;
}();

struct Collected {
    std::vector<std::string> pieces;
};
// ctx must point to a Collected. The piece is taken by its length, not up to a terminator, and
// copied, so it stays valid after the call returns.
void collect(void* ctx, const char* text, int64_t len) {
    static_cast<Collected*>(ctx)->pieces.emplace_back(text, (size_t)len);
}

// The log lines written while f runs.
template <class F>
std::vector<std::string> logged(F f) {
    // The observer writes into this local vector by reference, so it is taken off again before the
    // function returns.
    std::vector<std::string> lines;
    zavh::theLog().setObserver([&](const std::string& l) { lines.push_back(l); }, false);
    f();
    zavh::theLog().setObserver(nullptr, true);
    return lines;
}

}  // namespace

TEST(Capture, TwoLinesFillTheBufferWithNewlines) {
    VQJOURNAL* j = journal({{2, u"line one"}, {3, u"line two"}});
    char buf[64];
    // len goes in as the capacity of the buffer and comes back as the number of bytes written.
    // Each line is 8 characters plus a newline, hence 2 * 9 = 18. The checks build their string
    // from len and do not count on a terminator.
    int64_t len = sizeof buf;
    EXPECT_EQ(zucapture(j, buf, &len, nullptr, nullptr, 0), 0);
    EXPECT_EQ(len, 18);
    EXPECT_EQ(std::string(buf, (size_t)len), "line one\nline two\n");
    EXPECT_EQ(jnlHasText(j), 0);   // the journal was cleared
    jnlFree(j);
}

TEST(Capture, ALineThatDoesNotFitGoesToTheCallbackOrIsDropped) {
    struct Case {
        const char* id;
        bool callback;
        const char* buffer;
        std::vector<std::string> handed;
    };
    // The buffer has 12 bytes. "line one" and its newline take 9, which leaves 3 for a second line
    // that needs 9 as well. That line is not split: it goes whole to the callback, without a
    // newline, or is lost when there is no callback. The call answers 0 either way.
    const Case cases[] = {
        {"no-callback", false, "line one\n", {}},
        {"callback", true, "line one\n", {"line two"}},
    };
    for (const Case& c : cases) {
        VQJOURNAL* j = journal({{0, u"line one"}, {0, u"line two"}});
        char buf[12];
        int64_t len = sizeof buf;
        Collected got;
        EXPECT_EQ(zucapture(j, buf, &len, c.callback ? &collect : nullptr, &got, 0), 0) << c.id;
        EXPECT_EQ(std::string(buf, (size_t)len), c.buffer) << c.id;
        EXPECT_EQ(got.pieces, c.handed) << c.id;
        jnlFree(j);
    }
}

TEST(Capture, ALongLineHandedToTheCallbackIsCutTo999Bytes) {
    // The converter refuses a destination that is too small: the longest part that fits is
    // handed over instead of an empty area.
    VQJOURNAL* j = journal({{0, std::u16string(1500, u'\u00e9')}});
    // With no buffer and a capacity of 0 no line can fit, so the text takes the callback path at
    // once. The 1500 characters are two bytes each, 3000 bytes in all. Since a character is not to
    // be cut in half, the longest whole part below the limit is 998 bytes; the test accepts a
    // range of 900 to 999.
    int64_t len = 0;
    Collected got;
    EXPECT_EQ(zucapture(j, nullptr, &len, &collect, &got, 0), 0);
    ASSERT_EQ(got.pieces.size(), 1u);
    EXPECT_LE(got.pieces[0].size(), 999u);
    EXPECT_GE(got.pieces[0].size(), 900u);
    // The first four bytes are two complete characters, which shows that converted text was handed
    // over and not the low bytes of its units.
    EXPECT_EQ(got.pieces[0].substr(0, 4), "\xc3\xa9\xc3\xa9");
    EXPECT_EQ(len, 0);
    jnlFree(j);
}

TEST(Capture, WideCaptureEndsLinesWithCarriageReturnAndLineFeed) {
    VQJOURNAL* j = journal({{0, u"ab"}, {0, u"c\u00e9"}});
    char16_t buf[16];
    // A wide capture counts in char16_t units, so the capacity is 16 and not sizeof buf, which
    // would be 32. The result uses 8 of them: two characters, a carriage return and a line feed
    // for each line.
    int64_t len = 16;
    EXPECT_EQ(zucapture(j, buf, &len, nullptr, nullptr, ZUCAP_WIDE), 0);
    EXPECT_EQ(std::u16string(buf, (size_t)len), u"ab\r\nc\u00e9\r\n");
    jnlFree(j);
}

TEST(Capture, TextIsTranscodedToUtf8) {
    VQJOURNAL* j = journal({{0, u"caf\u00e9"}});
    char buf[16];
    int64_t len = sizeof buf;
    EXPECT_EQ(zucapture(j, buf, &len, nullptr, nullptr, ZUCAP_UTF8), 0);
    // Four characters become 6 bytes: three of one byte, one of two bytes, and the newline.
    EXPECT_EQ(std::string(buf, (size_t)len), "caf\xc3\xa9\n");
    jnlFree(j);
}

TEST(Capture, AJournalThatRefusesTheSink) {
    useOutputHost();
    // This journal lives on the stack and consists of its operations table alone. It did not come
    // from vqJnlCreate, so there is no jnlFree at the end.
    VQJOURNAL j{&kRefusing};
    char buf[8];
    int64_t len = 8;
    EXPECT_EQ(zucapture(&j, buf, &len, nullptr, nullptr, 0), 1);
    EXPECT_EQ(len, 8);   // the caller's capacity is left alone
    EXPECT_EQ(zulogcall(nullptr, &j, ZULOG_LEVEL), ZULOG_REFUSED);
}

TEST(LogSink, LongLinesGoOutInPieces) {
    std::u16string text(20000, u'x');
    VQJOURNAL* j = journal({{0, text}});
    auto lines = logged([&] { EXPECT_EQ(zulogcall(nullptr, j, ZULOG_LEVEL), 0); });
    // 20000 = 8180 + 8180 + 3640: full pieces come first and the rest goes out last, with no empty
    // line after it.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 8180u);
    EXPECT_EQ(lines[1].size(), 8180u);
    EXPECT_EQ(lines[2].size(), 3640u);
    EXPECT_EQ(jnlHasText(j), 0);
    jnlFree(j);
}

// A piece of 8,180 units of three-byte characters was converted into a 16,380-byte area, failed
// for want of room and went out as the low bytes of its units.
TEST(LogSink, APieceOfThreeByteCharactersIsWrittenWhole) {
    std::u16string text(8180, u'\u20ac');   // the euro sign: three bytes in UTF-8
    VQJOURNAL* j = journal({{0, text}});
    auto lines = logged([&] { EXPECT_EQ(zulogcall(nullptr, j, ZULOG_LEVEL), 0); });
    // One line is expected although the text takes 8180 * 3 = 24540 bytes: the piece limit counts
    // UTF-16 units, not converted bytes.
    ASSERT_EQ(lines.size(), 1u);
    std::string euros;
    for (int i = 0; i < 8180; ++i) euros += "\xE2\x82\xAC";
    EXPECT_EQ(lines[0], euros);
    jnlFree(j);
}

TEST(LogSink, TagAndColonBecomeTheLevel) {
    struct Case {
        const char* id;
        int severity;
        const char16_t* text;
        std::vector<std::string> want;
    };
    // Severities 2, 3 and 4 replace the text up to the colon with NOTE, WARNING and ERROR,
    // followed by one blank whether or not the text had one. Severity 1 and a text without a colon
    // pass unchanged. In the last case the doubled percent sign comes out single, and the s behind
    // it is not taken for a directive.
    const Case cases[] = {
        {"warning", 3, u"tag: disk full", {"WARNING: disk full"}},
        {"note", 2, u"tag: disk full", {"NOTE: disk full"}},
        {"error", 4, u"tag:disk full", {"ERROR: disk full"}},
        {"plain-severity-kept-whole", 1, u"tag: disk full", {"tag: disk full"}},
        {"no-colon", 3, u"disk full", {"disk full"}},
        {"empty-after-colon-dropped", 3, u"tag: ", {}},
        {"percent-is-literal", 4, u"tag: 100%%s done", {"ERROR: 100%s done"}},
    };
    for (const Case& c : cases) {
        VQJOURNAL* j = journal({{c.severity, c.text}});
        auto lines = logged([&] { EXPECT_EQ(zulogcall(nullptr, j, ZULOG_TAGCOLON | ZULOG_LEVEL), 0) << c.id; });
        EXPECT_EQ(lines, c.want) << c.id;
        jnlFree(j);
    }
}

TEST(LogSink, AnEmptyJournalWritesNothing) {
    VQJOURNAL* j = journal({});
    auto lines = logged([&] { EXPECT_EQ(zulogcall(nullptr, j, ZULOG_LEVEL), 0); });
    EXPECT_TRUE(lines.empty());
    jnlFree(j);
}

TEST(LogSink, EightControlBytesCloseTheDestinationInsteadOfWriting) {
    // The eight bytes suppress the whole message, so the word before them is not logged either,
    // yet the call still answers 0.
    VQJOURNAL* j = journal({{0, u"end\x05\x05\x05\x05\x05\x05\x05\x05"}});
    auto lines = logged([&] { EXPECT_EQ(zulogcall(nullptr, j, ZULOG_LEVEL), 0); });
    EXPECT_TRUE(lines.empty());
    jnlFree(j);
}

TEST(LogSink, RawBytesGoOutInPiecesOf999) {
    // No journal is built in this test, so the host has to be set up directly.
    useOutputHost();
    // 999 + 999 + 502 = 2500 bytes. A different letter in each part makes a piece boundary that is
    // off by one show up in the comparison.
    std::string bytes = std::string(999, 'a') + std::string(999, 'b') + std::string(502, 'c');
    ZSINK s{};
    std::memcpy(s.tag, "nevo", 4);
    auto lines = logged([&] { EXPECT_EQ(zulogbytes(&s, bytes.data(), (int64_t)bytes.size()), 0); });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(999, 'a'));
    EXPECT_EQ(lines[1], std::string(999, 'b'));
    EXPECT_EQ(lines[2], std::string(502, 'c'));
}

TEST(Capture, TheNullRoutine) { EXPECT_EQ(zunull(), 0); }
