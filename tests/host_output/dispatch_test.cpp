// Keyed dispatch of output requests over chains of handler tables.
#include <gtest/gtest.h>

#include <string>

#include "frame/support/dispatch.h"

namespace {

struct Call {
    std::string who;
    ZOUTOBJ* obj = nullptr;
    void* ctx = nullptr;
    int64_t arg = 0;
    int32_t count = 0;
    OUTITEM* items = nullptr;
};
// Handlers are plain function pointers without captured state, so they leave their arguments in
// this global for the test to inspect.
Call g_call;

// Each letter makes a separate function that returns its own code, so the result of zudispatch
// shows which handler ran and that its answer came back unchanged.
template <int Who>
int handler(ZOUTOBJ* obj, void* ctx, int64_t arg, int32_t count, OUTITEM* items) {
    g_call = {std::string(1, (char)Who), obj, ctx, arg, count, items};
    return Who;
}

// A handler table of 16 buckets holding the given entries.
struct Table {
    // The table points into itself: heads to entries and tab to heads. It must not be copied or
    // moved, and it holds at most 4 entries.
    ZOUTENTRY* heads[16] = {};
    ZOUTENTRY entries[4] = {};
    ZOUTHTAB tab{};
    Table(std::initializer_list<std::pair<int32_t, ZOUTHANDLERFN>> list, Table* next, void* ctx, int32_t arg) {
        int k = 0;
        for (auto& [code, fn] : list) {
            ZOUTENTRY& e = entries[k++];
            e.code = code;
            e.ctx = ctx;
            e.handler.routine = fn;
            e.handler.arg = arg;
            // Each entry goes in at the head of its bucket, so the last one listed is met first:
            // 358 before 422 in table A.
            e.next = heads[(uint32_t)code & 15u];
            heads[(uint32_t)code & 15u] = &e;
        }
        tab.next = next ? &next->tab : nullptr;
        tab.buckets = heads;
        tab.mask = 15;
    }
};

}  // namespace

TEST(Dispatch, TheFirstTableThatHoldsTheCodeDecides) {
    int ctxB = 0, ctxA = 0;
    Table b({{147, &handler<'B'>}, {298, &handler<'C'>}}, nullptr, &ctxB, 7);
    // 422 and 358 share bucket 6 of table A.
    Table a({{147, &handler<'A'>}, {422, &handler<'T'>}, {358, &handler<'N'>}}, &b, &ctxA, -5);
    // The object leads to table A, which leads on to B. A table passed to zudispatch is searched
    // before these.
    ZOUTOBJ obj{};
    obj.handlers = &a.tab;
    OUTITEM items[2] = {outInt(1, 1), outInt(2, 2)};
    struct Case {
        const char* id;
        ZOUTHTAB* table;
        int32_t code;
        int32_t result;
        const char* who;
        void* ctx;
        int64_t arg;
    };
    // The last case uses 147 + 16 = 163, which lands in bucket 3 beside 147 (163 & 15 = 3). It
    // must find nothing, so the whole code has to match and not just the bucket.
    const Case cases[] = {
        {"earlier-table-wins", nullptr, 147, 'A', "A", &ctxA, -5},
        {"later-table-holds-code", nullptr, 298, 'C', "C", &ctxB, 7},
        {"bucket-chain-first", nullptr, 422, 'T', "T", &ctxA, -5},
        {"bucket-chain-second", nullptr, 358, 'N', "N", &ctxA, -5},
        {"given-table-first", &b.tab, 147, 'B', "B", &ctxB, 7},
        {"no-handler", nullptr, 777, ZST_NOHANDLER, "", nullptr, 0},
        {"no-handler-same-bucket", nullptr, 147 + 16, ZST_NOHANDLER, "", nullptr, 0},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a call recorded earlier cannot satisfy a case that expects no
        // handler.
        g_call = Call{};
        EXPECT_EQ(zudispatch(&obj, c.table, c.code, 2, items), c.result) << c.id;
        EXPECT_EQ(g_call.who, c.who) << c.id;
        if (*c.who) {
            EXPECT_EQ(g_call.obj, &obj) << c.id;
            EXPECT_EQ(g_call.ctx, c.ctx) << c.id;
            EXPECT_EQ(g_call.arg, c.arg) << c.id;   // widened with its sign
            EXPECT_EQ(g_call.count, 2) << c.id;
            EXPECT_EQ(g_call.items, items) << c.id;
        }
    }
}

TEST(Dispatch, NoObjectAndNoTableFindsNoHandler) {
    EXPECT_EQ(zudispatch(nullptr, nullptr, 147, 0, nullptr), ZST_NOHANDLER);
}
