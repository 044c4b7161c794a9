// Print-list range removal with undo, and the n-th text of a parsed name list.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/support/printlist.h"
#include "host/output/output.h"
#include "out_host.h"

namespace {

// Entries are numbered from 1: entry 3 starts 2 * ZPL_ENTRYSIZE bytes into the array, and k = 0
// would point before it.
uint8_t* entry(ZPRTLIST* l, int k) { return l->entries + (size_t)(k - 1) * ZPL_ENTRYSIZE; }

// Give every entry a kind byte and a field of its own.
void mark(ZPRTLIST* l) {
    for (int k = 1; k <= l->nentries; ++k) {
        // Entry 1 gets 'B' and entry 10 gets 'K', with fields filled with 1 to 10. No marked entry
        // has a blank kind or a zero field, so it cannot pass for a removed one.
        entry(l, k)[ZPL_KINDBYTE] = (uint8_t)('A' + k);
        std::memset(entry(l, k) + ZPL_FIELDOFF, k, ZPL_FIELDLEN);
    }
}

// Follows the links in list order, so comparing the result also checks that a replay puts ranges
// back in their old places.
std::vector<std::pair<int, int>> ranges(ZPRTLIST* l) {
    std::vector<std::pair<int, int>> r;
    for (ZPLRANGE* n = l->ranges; n; n = n->next) r.emplace_back(n->first, n->last);
    return r;
}

bool removed(ZPRTLIST* l, int k) {
    uint8_t zero[ZPL_FIELDLEN] = {};
    return entry(l, k)[ZPL_KINDBYTE] == ' ' && std::memcmp(entry(l, k) + ZPL_FIELDOFF, zero, ZPL_FIELDLEN) == 0;
}

// Recomputes what mark wrote for entry k, so it is meaningful only on a list that went through
// mark.
bool original(ZPRTLIST* l, int k) {
    uint8_t want[ZPL_FIELDLEN];
    std::memset(want, k, ZPL_FIELDLEN);
    return entry(l, k)[ZPL_KINDBYTE] == (uint8_t)('A' + k) &&
           std::memcmp(entry(l, k) + ZPL_FIELDOFF, want, ZPL_FIELDLEN) == 0;
}

// The ranges overlap and nest on purpose: {4, 4} lies inside {3, 5}, and {3, 6} shares entries
// with both {3, 5} and {6, 9}. This tells a range that is covered by a removal from one that
// merely touches it.
const std::vector<std::pair<int, int>> kRanges = {{1, 2}, {3, 5}, {4, 4}, {6, 9}, {3, 6}};

}  // namespace

TEST(PrintList, RemoveAndReplay) {
    useOutputHost();
    ZPRTLIST* l = zavh::out::makePrintList(10, kRanges);
    mark(l);
    ZPLUNDO* undo = nullptr;
    EXPECT_EQ(zprldel(l, 3, 5, &undo), 0);
    ASSERT_NE(undo, nullptr);
    // Ranges wholly inside 3 to 5 go, which are {3, 5} and {4, 4}. {3, 6} stays, because its last
    // entry lies outside the removal.
    EXPECT_EQ(ranges(l), (std::vector<std::pair<int, int>>{{1, 2}, {6, 9}, {3, 6}}));
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(removed(l, k), k >= 3 && k <= 5) << k;
    // A call with 0, 0 replays the undo record instead of removing entries.
    EXPECT_EQ(zprldel(l, 0, 0, &undo), 0);
    EXPECT_EQ(ranges(l), kRanges);
    for (int k = 1; k <= 10; ++k) EXPECT_TRUE(original(l, k)) << k;
    // The record itself is still there after the replay, but both of its lists are used up.
    EXPECT_EQ(undo->nodes, nullptr);
    EXPECT_EQ(undo->saved, nullptr);
    zavh::out::freePrintList(l);
}

TEST(PrintList, TwoRemovalsReplayInOneGo) {
    useOutputHost();
    ZPRTLIST* l = zavh::out::makePrintList(10, kRanges);
    mark(l);
    ZPLUNDO* undo = nullptr;
    EXPECT_EQ(zprldel(l, 1, 2, &undo), 0);
    // The second removal adds to the record that the first one made. {1, 2} went first; now {3,
    // 5}, {4, 4} and {3, 6} go, and {6, 9} stays because it reaches past 6.
    EXPECT_EQ(zprldel(l, 3, 6, &undo), 0);
    EXPECT_EQ(ranges(l), (std::vector<std::pair<int, int>>{{6, 9}}));
    EXPECT_EQ(zprldel(l, 0, 0, &undo), 0);
    EXPECT_EQ(ranges(l), kRanges);
    for (int k = 1; k <= 10; ++k) EXPECT_TRUE(original(l, k)) << k;
    zavh::out::freePrintList(l);
}

TEST(PrintList, ReplayWithoutUndoRecordDoesNothing) {
    useOutputHost();
    ZPRTLIST* l = zavh::out::makePrintList(10, kRanges);
    mark(l);
    ZPLUNDO* undo = nullptr;
    // Covers both ways of having no record: a pointer variable that holds null, and no variable at
    // all.
    EXPECT_EQ(zprldel(l, 0, 0, &undo), 0);
    EXPECT_EQ(zprldel(l, 0, 0, nullptr), 0);
    EXPECT_EQ(ranges(l), kRanges);
    for (int k = 1; k <= 10; ++k) EXPECT_TRUE(original(l, k)) << k;
    zavh::out::freePrintList(l);
}

TEST(PrintList, RemovalWithoutUndoRecord) {
    useOutputHost();
    ZPRTLIST* l = zavh::out::makePrintList(10, kRanges);
    mark(l);
    EXPECT_EQ(zprldel(l, 6, 9, nullptr), 0);
    EXPECT_EQ(ranges(l), (std::vector<std::pair<int, int>>{{1, 2}, {3, 5}, {4, 4}, {3, 6}}));
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(removed(l, k), k >= 6 && k <= 9) << k;
    zavh::out::freePrintList(l);
}

TEST(PrintList, ARefusedCheckChangesNothing) {
    useOutputHost();
    ZPRTLIST* l = zavh::out::makePrintList(10, kRanges);
    mark(l);
    ZPLUNDO* undo = nullptr;
    // The list has 10 entries, so 11 is out of range. The refusal must come before the first
    // change, or entries 9 and 10 would be blanked and a record made.
    EXPECT_EQ(zprldel(l, 9, 11, &undo), -1);
    EXPECT_EQ(undo, nullptr);
    EXPECT_EQ(ranges(l), kRanges);
    for (int k = 1; k <= 10; ++k) EXPECT_TRUE(original(l, k)) << k;
    zavh::out::freePrintList(l);
}

TEST(PrintList, AWrongVersionIsReportedAndTheRemovalGoesOn) {
    ZPRTLIST* l = nullptr;
    StepRun r = runCollect([&] {
        l = zavh::out::makePrintList(10, kRanges);
        mark(l);
        l->version = 1;
        EXPECT_EQ(zprldel(l, 3, 3, nullptr), 0);
    });
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.log[0], "ERROR: Internal error: zprldel: invalid version 1 not equal to 910404");
    EXPECT_TRUE(removed(l, 3));
    zavh::out::freePrintList(l);
}

TEST(PrintList, APendingBlockIsFreed) {
    useOutputHost();
    ZPRTLIST* l = zavh::out::makePrintList(10, kRanges);
    // The block is taken from the list's own pool, and the removal has to clear the pointer as
    // well as succeed.
    l->pending = xplalloc(l->pool, 64);
    l->pendsize = 64;
    ASSERT_NE(l->pending, nullptr);
    EXPECT_EQ(zprldel(l, 2, 2, nullptr), 0);
    EXPECT_EQ(l->pending, nullptr);
    zavh::out::freePrintList(l);
}

namespace {

// A name-list block with the given texts and last index, in a byte buffer.
std::vector<uint8_t> block(int32_t lastidx, std::initializer_list<const char*> texts) {
    std::vector<uint8_t> b(offsetof(ZNAMEBLK, texts));
    for (const char* t : texts) {
        // Each text is stored as one length byte followed by its characters, with no terminator.
        b.push_back((uint8_t)std::strlen(t));
        b.insert(b.end(), t, t + std::strlen(t));
    }
    b.resize(b.size() + 8);
    // The header is filled in only after the last resize, since growing the vector may move its
    // buffer and leave this pointer dangling.
    auto* h = reinterpret_cast<ZNAMEBLK*>(b.data());
    h->next = nullptr;
    h->lastidx = lastidx;
    return b;
}

}  // namespace

TEST(NameList, NthText) {
    // The last index counts on from block to block: b2 holds texts 0 to 2 and b3 holds 3 and 4. An
    // empty first block therefore ends at -1.
    auto b1 = block(-1, {});
    auto b2 = block(2, {"ab", "c", "def"});
    auto b3 = block(4, {"gh", "i"});
    auto* first = reinterpret_cast<ZNAMEBLK*>(b1.data());
    first->next = reinterpret_cast<ZNAMEBLK*>(b2.data());
    reinterpret_cast<ZNAMEBLK*>(b2.data())->next = reinterpret_cast<ZNAMEBLK*>(b3.data());
    struct Case {
        const char* id;
        const ZNAMEBLK* list;
        int32_t n;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {"index-0-past-an-empty-block", first, 0, 0, "ab"},
        {"middle", first, 1, 0, "c"},
        {"last-of-block", first, 2, 0, "def"},
        {"next-block", first, 3, 0, "gh"},
        {"last", first, 4, 0, "i"},
        {"beyond", first, 5, 1, nullptr},
        {"negative", first, -1, 1, nullptr},
        {"null-list", nullptr, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        const char* text = nullptr;
        int32_t len = -1;
        EXPECT_EQ(zstrnth(c.list, c.n, &text, &len), c.result) << c.id;
        if (c.text) {
            // The text found is not terminated, so it can be read only together with its length.
            EXPECT_EQ(std::string(text, (size_t)len), c.text) << c.id;
        }
    }
}
