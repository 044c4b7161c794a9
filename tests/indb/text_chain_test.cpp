// The SQL text chain: pieces trimmed and quoted as their flag words ask, integers as decimal
// texts, joining (kept, emptied, destroyed), printing with line breaks and indentation, and the
// failure messages of a join without a chain.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "frame/support/modglobals.h"
#include "host/core/log.h"
#include "host/core/commands.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "indb/zcat.h"

namespace {

void useHost() {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zav_host->toolkit;
}

// The joined text of a chain (the chain destroyed); "(null)" for no text.
std::string joined(ZCATCHAIN** c, uint32_t mode = 0) {
    char* t = nullptr;
    int64_t n = -1;
    EXPECT_EQ(zcatp(c, nullptr, &t, &n, mode), 0);
    if (!t) return "(null)";
    std::string s(t, (size_t)n);
    EXPECT_EQ(t[n], 0);
    xmfree(zav_host->galloc, t, n + 1, 0);
    return s;
}

// Log lines written while f runs.
std::string logOf(const std::function<void()>& f) {
    std::string lines;
    zavh::theLog().setObserver([&](const std::string& l) { lines += l + "\n"; }, false);
    f();
    zavh::theLog().setObserver(nullptr, true);
    return lines;
}

// Listing text written while f runs.
std::string listingOf(const std::function<void()>& f) {
    std::string text;
    zavh::theListing().setObserver([&](std::string_view t) { text += t; }, false);
    f();
    zavh::theListing().setObserver(nullptr, true);
    return text;
}

struct PieceCase {
    const char* id;
    const char* text;     // the text added
    uint32_t flags;       // its flag word
    const char* piece;    // the piece it becomes
};

}  // namespace

TEST(TextChain, Pieces) {
    useHost();
    const PieceCase cases[] = {
        {"single-quote-in-single", "'", ZCAT_SQUOTE, "''''"},
        {"single-quote-in-double", "'", ZCAT_DQUOTE, "\"'\""},
        {"double-quote-in-double", "a\"b", ZCAT_DQUOTE, "\"a\"\"b\""},
        {"single-wins", "a\"b'", ZCAT_SQUOTE | ZCAT_DQUOTE, "'a\"b'''"},
        {"trim-both", "  ab  ", ZCAT_TRIM, "ab"},
        {"trim-right", "  ab  ", ZCAT_RTRIM, "  ab"},
        {"trim-then-quote", " O'Neil  ", ZCAT_TRIM | ZCAT_SQUOTE, "'O''Neil'"},
        {"injection-as-data", "x'); drop table t; --", ZCAT_SQUOTE, "'x''); drop table t; --'"},
        {"non-ascii", "K\xc3\xa4se'\xe2\x82\xac", ZCAT_SQUOTE, "'K\xc3\xa4se''\xe2\x82\xac'"},
        {"blanks-only-trimmed", "   ", ZCAT_TRIM | ZCAT_SQUOTE, "''"},
        {"print-bits-kept-out", "select", ZCAT_BRK_AFTER | ZCAT_IN_BEFORE, "select"},
    };
    zavh::runStep("CHAIN", [&] {
        for (const PieceCase& c : cases) {
            ZCATCHAIN* ch = zcatnew("test", -1);
            ASSERT_TRUE(ch);
            zcatadd(ch, c.text, -1, c.flags);
            ASSERT_TRUE(ch->first) << c.id;
            EXPECT_EQ(ch->first->flags, c.flags) << c.id;
            EXPECT_EQ(joined(&ch), c.piece) << c.id;
            EXPECT_EQ(ch, nullptr) << c.id;
        }
    });
}

TEST(TextChain, Integers) {
    const struct {
        int32_t v;
        const char* text;
    } cases[] = {{0, "0"}, {-7, "-7"}, {42, "42"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const auto& c : cases) {
        char buf[12];
        const int n = zuitoa2(c.v, buf);
        EXPECT_EQ(std::string(buf, (size_t)n), c.text);
    }
}

TEST(TextChain, JoinModes) {
    useHost();
    zavh::runStep("CHAIN", [&] {
        // An empty chain joins to no text.
        ZCATCHAIN* c = zcatnew("empty", -1);
        EXPECT_EQ(joined(&c), "(null)");
        EXPECT_EQ(c, nullptr);

        // A zero-length text adds nothing; a null text adds an empty piece with its flags.
        c = zcatnew("q", 1);
        zcatadd(c, "", 0, 0);
        EXPECT_EQ(c->first, nullptr);
        zcatadd(c, nullptr, 0, ZCAT_BRK_BEFORE);
        ASSERT_TRUE(c->first);
        EXPECT_EQ(c->first->len, 0);

        // Keep: the same text twice. Empty: a chain that takes new pieces.
        zcatadd(c, "select ", -1, 0);
        zcatint(c, -12);
        EXPECT_EQ(joined(&c, ZCAT_KEEP), "select -12");
        EXPECT_EQ(joined(&c, ZCAT_EMPTY), "select -12");
        ASSERT_TRUE(c);
        EXPECT_EQ(c->first, nullptr);
        zcatadd(c, "from t", -1, 0);
        EXPECT_EQ(joined(&c), "from t");
        EXPECT_EQ(c, nullptr);
    });
}

TEST(TextChain, JoinWithoutChain) {
    useHost();
    std::string log;
    int rc = 0;
    zavh::runStep("CHAIN", [&] {
        log = logOf([&] {
            ZCATCHAIN* c = nullptr;
            char* t = reinterpret_cast<char*>(1);
            int64_t n = 5;
            rc = zcatp(&c, nullptr, &t, &n, 0);
            EXPECT_EQ(t, nullptr);
            EXPECT_EQ(n, 0);
        });
    });
    EXPECT_EQ(rc, 1016);
    EXPECT_EQ(log,
              "ERROR: There was not enough memory for an SQL text of 0 bytes.\n"
              "ERROR: There was no SQL text to join.\n");
}

// A chain printed to the current output (the listing of a step).
TEST(TextChain, Printing) {
    useHost();
    std::string log;
    zavh::runStep("CHAIN", [&] {
        ZCATCHAIN* c = zcatnew("my query", -1);
        zcatadd(c, "select", -1, 0);
        zcatadd(c, " a", -1, ZCAT_IN_BEFORE);
        zcatadd(c, ", b", -1, 0);
        zcatadd(c, nullptr, 0, ZCAT_OUT_BEFORE);
        zcatadd(c, " from t", -1, ZCAT_BRK_AFTER);
        zcatadd(c, "where x=1", -1, 0);
        log = listingOf([&] { EXPECT_EQ(joined(&c, ZCAT_PRINT), "select a, b from twhere x=1"); });
    });
    EXPECT_EQ(log,
              "my query\n"
              "   select\n"
              "      a, b\n"
              "   from t\n"
              "   where x=1\n");
}
