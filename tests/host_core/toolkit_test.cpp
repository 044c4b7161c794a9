// The toolkit: journals and sinks, the session transcoder, host values, tasks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/commands.h"
#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/vector.h"
#include "zav/toolkit.h"

namespace {

// Pairs of severity and UTF-8 text, in the order the journal handed them over.
struct Lines {
    std::vector<std::pair<int, std::string>> got;
};

// The receiving Lines object travels in owner[0]. The length n counts UTF-16 units, not bytes, and
// the text is taken by that length, not up to a terminator.
int sinkLine(ZSINK* s, const char16_t* text, int64_t n, int sev) {
    auto* l = static_cast<Lines*>(s->owner[0]);
    l->got.emplace_back(sev, zavh::toUtf8(std::u16string_view(text, (size_t)n)));
    return 0;
}

}  // namespace

TEST(Toolkit, JournalKeepsMessagesAndHandsThemToASink) {
    zavh::hostInit();
    VQTOOLKIT* tk = zavh::toolkit();
    VQJOURNAL* j = vqJnlCreate(tk, 0);
    EXPECT_EQ(jnlHasText(j), 0);
    // The format is UTF-16 but its %s argument is a narrow string.
    jnlMsg(j, JNL_WARNING, u"disk %s at %i%%", 0, "full", 99);
    jnlStatus(j, JNL_ERROR, VQ_NOMEM);
    EXPECT_EQ(jnlHasText(j), 1);
    Lines lines;
    ZSINK sink{};
    // The tag is four bytes without a terminator. jnlToSink checks it, so the zeroed record below
    // is refused.
    std::memcpy(sink.tag, "nevo", 4);
    sink.line = sinkLine;
    sink.owner[0] = &lines;
    EXPECT_EQ(jnlToSink(j, 0x20000, 0, &sink), 0);
    ASSERT_EQ(lines.got.size(), 2u);
    EXPECT_EQ(lines.got[0], (std::pair<int, std::string>{JNL_WARNING, "disk full at 99%"}));
    EXPECT_EQ(lines.got[1].first, JNL_ERROR);
    EXPECT_EQ(lines.got[1].second, "Out of memory.");
    ZSINK bad{};
    EXPECT_EQ(jnlToSink(j, 0x20000, 0, &bad), VQ_BADARG) << "a record without the sink tag is refused";
    jnlClear(j);
    EXPECT_EQ(jnlHasText(j), 0);
    jnlFree(j);
}

TEST(Toolkit, FormatReportsTheNeededLength) {
    zavh::hostInit();
    VQJOURNAL* j = zavh::toolkit()->vqJnlGlobal;
    char16_t buf[4];
    int needed = 0;
    // "abcdef" and "12" make 8 units. Only 4 fit, yet the call returns 0, and needed tells the
    // caller the full size. The filled buffer has no terminator, hence the explicit length below.
    EXPECT_EQ(jnlFormat(j, u"abcdef%i", 0, buf, 4, &needed, 12), 0);
    EXPECT_EQ(needed, 8);
    EXPECT_EQ(std::u16string(buf, 4), u"abcd");
}

TEST(Toolkit, SessionTranscoder) {
    zavh::hostInit();
    VQSES* s = zavh::toolkit()->ses;
    const char16_t text[] = u"a\u00e9";
    char out[8];
    int64_t n = 0;
    // Sizes are in bytes: two UTF-16 units are 4 in, and "a" with a two-byte é is 3 out. A refused
    // call still reports the 3.
    EXPECT_EQ(sesTranscode(s, text, 4, out, 2, &n, nullptr), VQ_TOOSMALL);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(sesTranscode(s, text, 4, out, 8, &n, nullptr), 0);
    EXPECT_EQ(std::string(out, (size_t)n), "a\xC3\xA9");
    // A high surrogate without its low half has no UTF-8 form; the call reports a substitution.
    const char16_t lone[] = {0xD800, 0};
    EXPECT_EQ(sesTranscode(s, lone, 2, out, 8, &n, nullptr), VQ_SUBST);
    char16_t w[8];
    int64_t bytes = 0;
    // Three bytes become two UTF-16 units, so 4 bytes; the 16 is the size of w in bytes.
    EXPECT_EQ(sesToWide(s, "\xC3\xA9x", 3, w, 16, &bytes, nullptr), 0);
    EXPECT_EQ(bytes, 4);
    EXPECT_EQ(sesToWide(s, "\xFF", 1, w, 16, &bytes, nullptr), VQ_BADCHAR);
}

TEST(Toolkit, HostCpuCountAndTaskWait) {
    zavh::hostInit();
    VQTOOLKIT* tk = zavh::toolkit();
    int64_t n = 0;
    // 13 is the length of the name without its terminator, and 8 the size of n.
    EXPECT_EQ(vqHostValue(tk, u"host.cpucount", 13, 3, &n, 8), 0);
    EXPECT_GE(n, 1);
    EXPECT_EQ(vqHostValue(tk, u"host.nosuch", 11, 3, &n, 8), VQ_NOTFOUND);
    VQEVENT* a = vqEventCreate(tk, 0);
    VQEVENT* b = vqEventCreate(tk, 0);
    // Only b is posted, so the wait must give index 1, its place in the array. The wait does not
    // use up the post: eventTest still finds b set, with status 5.
    eventPost(b, 5);
    VQEVENT* both[] = {a, b};
    int idx = -1;
    EXPECT_EQ(taskWait(vqTaskCurrent(tk), 2, both, &idx, 0, -1), 0);
    EXPECT_EQ(idx, 1);
    int st = 0;
    EXPECT_EQ(eventTest(b, &st), 1);
    EXPECT_EQ(st, 5);
    EXPECT_EQ(eventTest(a, &st), 0);
    eventFree(a);
    eventFree(b);
}
