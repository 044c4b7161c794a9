// Refused requests: the host answers with a status, the table writers report it through
// zrcchk (completion code 120) and go on; nothing crashes.
#include <gtest/gtest.h>

#include "frame/support/dispatch.h"
#include "results/tabreq.h"
#include "results/tabtemplates.h"
#include "tables_fixture.h"

TEST(RefusedRequests, UnknownCodeIsReportedAndTheStepGoesOn) {
    // The status is carried out of the step by reference and checked after deliver has returned.
    int32_t st = 0;
    Delivered d = deliver([&](ZOUTOBJ* mgr) {
        st = ztreqsend(mgr, 777, 0, nullptr);
        TableState t(mgr);
        ztabglobal(&t.st);   // later requests still work
    });
    EXPECT_EQ(st, ZST_NOHANDLER);
    // The table written after the refusal neither resets the completion code nor adds a line to
    // the log.
    EXPECT_EQ(d.code, 120);
    ASSERT_EQ(d.log.size(), 1u);
    EXPECT_EQ(d.log[0], "ERROR: No output handler is registered for the request.");
}

TEST(RefusedRequests, MalformedItemListsAreReportedWithTheirReason) {
    struct Case {
        const char* id;
        int32_t code;            // request code, sent to a fresh data table
        std::vector<OUTITEM> items;
        int32_t status;
        const char* reason;
    };
    static char cell[8];
    // The ids only label a failure; the wanted reason tells what is refused. The first case fails
    // on its null name text, the fourth on the absent name item (key 138). Items are counted from
    // 1 in the reasons, so the key 999, second in its list, is item 2.
    const Case cases[] = {
        {"character-column-without-width", OUTREQ_COLUMN,
         {outInt(OUTK_COLTYPE, 6), outTextObj(OUTK_NAME, nullptr), outCell(cell)}, ZST_OUTITEM,
         "NOTE: The output request was refused: COLUMN: the text of key 138 is a null text object."},
        {"unknown-key", OUTREQ_COLUMN,
         {outInt(OUTK_COLTYPE, 5), outInt(999, 1), outCell(cell)}, ZST_OUTITEM,
         "NOTE: The output request was refused: COLUMN: item 2 has the key 999, which the request does not take."},
        {"wrong-value-type", OUTREQ_COLUMN,
         {outDouble(OUTK_COLTYPE, 5), outCell(cell)}, ZST_OUTITEM,
         "NOTE: The output request was refused: COLUMN: item 1 (key 103) has the value type 5."},
        {"missing-cell", OUTREQ_COLUMN,
         {outInt(OUTK_COLTYPE, 5)}, ZST_OUTMISSING,
         "NOTE: The output request was refused: COLUMN: no item of key 138."},
        {"counted-text-without-pointer", OUTREQ_COLUMN,
         {outInt(OUTK_COLTYPE, 5), outText(OUTK_NAME, nullptr, 4), outCell(cell)}, ZST_OUTITEM,
         "NOTE: The output request was refused: COLUMN: item 2 (key 138) is a counted text of 4 bytes without a "
         "pointer."},
        {"row-before-template", OUTREQ_ROW, {}, ZST_OUTORDER,
         "NOTE: The output request was refused: ROW: table T has no opened output (TEMPLATE first)."},
    };
    for (const Case& c : cases) {
        int32_t st = 0;
        Delivered d = deliver([&](ZOUTOBJ* mgr) {
            // A new table for each case keeps one refused request from affecting the next, and
            // leaves the ROW case without the TEMPLATE it needs.
            ZOUTOBJ* t = ztreqnew(mgr, "T", nullptr);
            // The request gets a copy, so nothing it may write into the items reaches the constant
            // cases.
            std::vector<OUTITEM> items = c.items;
            // An empty list goes out as count 0 with a null pointer, which is refused for the
            // order of requests and not for its items.
            st = ztreqsend(t, c.code, (int32_t)items.size(), items.empty() ? nullptr : items.data());
        });
        EXPECT_EQ(st, c.status) << c.id;
        EXPECT_EQ(d.code, 120) << c.id;
        // The reason comes first in the log. The second line is counted but not compared; the
        // count also guards the access to the first line.
        ASSERT_EQ(d.log.size(), 2u) << c.id;
        EXPECT_EQ(d.log[0], c.reason) << c.id;
    }
}

TEST(RefusedRequests, ACountWithoutItemsIsRefused) {
    int32_t a = 0, b = 0;
    Delivered d = deliver([&](ZOUTOBJ* mgr) {
        ZOUTOBJ* t = ztreqnew(mgr, "T", nullptr);
        // Both calls go straight to the dispatcher. A positive count with a null pointer and a
        // negative count must give the same status, with no item read.
        a = zudispatch(t, nullptr, OUTREQ_COLUMN, 3, nullptr);
        b = zudispatch(t, nullptr, OUTREQ_COLUMN, -1, nullptr);
    });
    EXPECT_EQ(a, ZST_OUTITEM);
    EXPECT_EQ(b, ZST_OUTITEM);
    EXPECT_EQ(d.code, 0);   // zudispatch itself reports nothing; the callers pass statuses to zrcchk
}
