// Requests to the host's output objects: the items each request takes, the order of requests,
// what a row copies, how objects close and when they are released.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame/support/dispatch.h"
#include "host/output/output.h"
#include "out_host.h"
#include "zav/missing.h"

namespace {

// A file that cannot be opened gives an empty string, so the searches made in the text fail
// instead of this function.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The JSON files of a directory, in name order.
std::vector<std::string> jsonFiles(const std::string& dir) {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no particular order, and the tests compare the
    // whole list.
    std::sort(v.begin(), v.end());
    return v;
}

// The items are a copy, so whatever a request writes into a receiving item is lost on return.
// Tests that need the object back call zudispatch on an array of their own.
int32_t send(ZOUTOBJ* o, int32_t code, std::vector<OUTITEM> items) {
    return zudispatch(o, nullptr, code, (int32_t)items.size(), items.empty() ? nullptr : items.data());
}

}  // namespace

TEST(Requests, TheTemplateTellsTheTableFromTheHandleItem) {
    struct Case {
        const char* id;
        bool tableFirst;
        int16_t tableKey;
    };
    const Case cases[] = {{"table-then-handle", true, OUTK_OBJECT},
                          {"handle-then-table", false, OUTK_OBJECT},
                          {"table-by-key-504", false, OUTK_TABLE}};
    for (const Case& c : cases) {
        StepRun r = runCollect([&] {
            ZOUTOBJ* mgr = newManager();
            double x = 1.5;
            ZOUTOBJ* t = newTable(mgr, "T", {{5, "x", 0, &x}});
            // Table and handle slot can carry the same key, so the request has to tell them apart
            // by whether the item gives an object or receives one. The third case names the table
            // by its own key.
            OUTITEM tab = outObject(c.tableKey, t), slot = outReceive(OUTK_OBJECT);
            std::vector<OUTITEM> items = c.tableFirst ? std::vector<OUTITEM>{tab, slot} : std::vector<OUTITEM>{slot, tab};
            items.push_back(outText(OUTK_PATH, "Test.T"));
            ASSERT_EQ(zudispatch(mgr, nullptr, OUTREQ_TEMPLATE, 3, items.data()), 0) << c.id;
            // The handle is read from wherever the slot was placed, index 1 after the table or
            // index 0 before it.
            ZOUTOBJ* h = static_cast<ZOUTOBJ*>(items[c.tableFirst ? 1 : 0].v.p);
            ASSERT_NE(h, nullptr) << c.id;
            EXPECT_EQ(send(t, OUTREQ_ROW, {}), 0);
            EXPECT_EQ(send(mgr, OUTREQ_OUTPUT, {outObject(OUTK_OBJECT, h)}), 0) << c.id;
        });
        EXPECT_EQ(r.code, 0) << c.id;
        // Finding the value in the listing shows that the handle is tied to the right table, which
        // a status of 0 alone would not.
        EXPECT_NE(r.listing.find("1.5000"), std::string::npos) << c.id << r.listing;
    }
}

TEST(Requests, TemplateItemsThatCannotBeUsed) {
    struct Case {
        const char* id;
        int which;   // 0 two tables, 1 no table, 2 key 504 names the manager, 3 no handle item
        int32_t status;
    };
    const Case cases[] = {{"two-tables", 0, ZST_OUTITEM},
                          {"no-table", 1, ZST_OUTMISSING},
                          {"504-not-a-table", 2, ZST_OUTOBJECT},
                          {"no-handle-item", 3, ZST_OUTMISSING}};
    for (const Case& c : cases) {
        // Kept outside the step so that the status can be compared after runCollect has returned.
        int32_t st = 0;
        runCollect([&] {
            ZOUTOBJ* mgr = newManager();
            double x = 0;
            ZOUTOBJ* t = newTable(mgr, "T", {{5, "x", 0, &x}});
            ZOUTOBJ* u = newTable(mgr, "U", {{5, "x", 0, &x}});
            std::vector<OUTITEM> items;
            if (c.which == 0) items = {outObject(OUTK_OBJECT, t), outObject(OUTK_OBJECT, u), outReceive(OUTK_OBJECT)};
            if (c.which == 1) items = {outReceive(OUTK_OBJECT)};
            // The key for a table is right here but the object is a manager, which gives a
            // different status from a missing or doubled item.
            if (c.which == 2) items = {outReceive(OUTK_OBJECT), outObject(OUTK_TABLE, mgr)};
            if (c.which == 3) items = {outObject(OUTK_OBJECT, t)};
            // A path is sent in each case, so that a refusal can only come from the items being
            // varied.
            items.push_back(outText(OUTK_PATH, "Test.T"));
            st = send(mgr, OUTREQ_TEMPLATE, items);
        });
        EXPECT_EQ(st, c.status) << c.id;
    }
}

TEST(Requests, ARowCopiesTheCellsWhenItIsSent) {
    std::string dir = testDir();
    StepRun r = runCollect(
        [&] {
            ZOUTOBJ* mgr = newManager();
            double x = 1;
            int32_t n = 7;
            char text[6];
            char ctl = '0';
            // The table is given the addresses of these variables. Each row request reads what
            // they hold at that moment, so the test changes them between rows and must keep them
            // alive until the last row is sent.
            ZOUTOBJ* t = newTable(mgr, "T", {{5, "x", 0, &x}, {3, "n", 0, &n}, {6, "s", 6, text}, {1, "control_var", 1, &ctl}});
            ZOUTOBJ* h = openTable(mgr, t, "Test.Rows");
            std::memcpy(text, "ab    ", 6);
            EXPECT_EQ(send(t, OUTREQ_ROW, {}), 0);
            x = 2;
            n = -3;
            std::memcpy(text, "  c\0de", 6);   // leading blanks kept, a NUL shows as a blank
            ctl = '1';
            EXPECT_EQ(send(t, OUTREQ_ROW, {}), 0);
            // Only x and the control value change here; n and the text are sent again as they
            // were, which is why -3 and the same text appear twice.
            x = zavmiss::value('_');
            ctl = '-';
            EXPECT_EQ(send(t, OUTREQ_ROW, {}), 0);
            EXPECT_EQ(send(t, OUTREQ_ROWSEND, {outInt(OUTK_ENDROWS, 1)}), 0);
            EXPECT_EQ(send(mgr, OUTREQ_OUTPUT, {outObject(OUTK_OBJECT, h)}), 0);
        },
        {{"JSONDIR", dir}});
    EXPECT_EQ(r.code, 0);
    // The three control values show in turn: a plain row, a blank line before the second, a rule
    // above the third. The third row starts with blanks because x is the underscore missing value.
    EXPECT_EQ(r.listing,
              "The TEST Procedure\n\n"
              "T\n\n"
              "     x   n  s\n"
              "------------------\n"
              "1.0000   7  ab\n"
              "\n"
              "2.0000  -3    c de\n"
              "------------------\n"
              "        -3    c de\n"
              "\n");
    // The file number can be given literally because runCollect resets the table sequence before
    // the step.
    ASSERT_EQ(jsonFiles(dir), std::vector<std::string>{"0001-Test.Rows.json"});
    std::string js = readAll(std::filesystem::path(dir) / "0001-Test.Rows.json");
    // Unlike the listing, the JSON rows include the control column, and the text has lost its
    // leading blanks.
    EXPECT_NE(js.find("[1, 7, \"ab\", \"0\"],\n    [2, -3, \"c de\", \"1\"],\n    [null, -3, \"c de\", \"-\"]"),
              std::string::npos)
        << js;
    EXPECT_NE(js.find("\"missing\": [\n    {\"row\": 2, \"column\": \"x\", \"kind\": \"._\"}\n  ]"), std::string::npos) << js;
}

TEST(Requests, RequestsOutOfOrder) {
    // Each request is noted with a name and its status, and the whole list is compared at the end.
    // A change in one status then shows up beside the steps that led to it.
    std::vector<std::pair<std::string, int32_t>> got;
    runCollect([&] {
        ZOUTOBJ* mgr = newManager();
        double x = 0;
        OUTITEM col[3] = {outInt(OUTK_COLTYPE, 5), outTextObj(OUTK_NAME, xtlit("y", 1)), outCell(&x)};
        // A table whose columns are not complete.
        OUTITEM c[3] = {outText(OUTK_KIND, "data"), outReceive(OUTK_RECEIVE), outText(OUTK_NAME, "Open")};
        OUTITEM cr[3] = {c[0], c[1], c[2]};
        zudispatch(mgr, nullptr, OUTREQ_CREATE, 3, cr);
        auto* open = static_cast<ZOUTOBJ*>(cr[1].v.p);
        int32_t st;
        openTable(mgr, open, "Test.Open", &st);
        got.emplace_back("template-before-colsend", st);

        // From here one table goes through its whole life, and requests are tried too early, in
        // turn and too late. The order that is accepted is columns, column end, template, rows,
        // row end, output, close.
        ZOUTOBJ* t = newTable(mgr, "T", {{5, "x", 0, &x}});
        got.emplace_back("column-after-colsend", zudispatch(t, nullptr, OUTREQ_COLUMN, 3, col));
        got.emplace_back("colsend-twice", send(t, OUTREQ_COLSEND, {}));
        // Rows need an open output to go to, so both row requests are refused until the template
        // request has been made.
        got.emplace_back("row-without-template", send(t, OUTREQ_ROW, {}));
        got.emplace_back("rowsend-without-template", send(t, OUTREQ_ROWSEND, {}));
        ZOUTOBJ* h = openTable(mgr, t, "Test.T");
        got.emplace_back("row", send(t, OUTREQ_ROW, {}));
        got.emplace_back("rowsend", send(t, OUTREQ_ROWSEND, {}));
        got.emplace_back("row-after-rowsend", send(t, OUTREQ_ROW, {}));
        got.emplace_back("output", send(mgr, OUTREQ_OUTPUT, {outObject(OUTK_OBJECT, h)}));
        got.emplace_back("output-twice", send(mgr, OUTREQ_OUTPUT, {outObject(OUTK_OBJECT, h)}));
        // The output request wants the handle from the template request. The table itself is a
        // valid object of the wrong kind, hence a status other than the one for wrong order.
        got.emplace_back("output-of-a-table", send(mgr, OUTREQ_OUTPUT, {outObject(OUTK_OBJECT, t)}));
        got.emplace_back("close-table", zoutend(t));
        got.emplace_back("close-twice", zoutend(t));
        // The comma operator makes openTable store its status before st is read; as two separate
        // arguments their order would not be fixed.
        got.emplace_back("template-on-closed-table", (openTable(mgr, t, "Test.T", &st), st));
        got.emplace_back("factrow-on-data-table", send(t, OUTREQ_FACTROW, {}));
        // Passing the table's handlers with the manager as the object brings the request to a
        // table routine, which has to notice that the object is not a table.
        got.emplace_back("column-to-a-manager",
                         zudispatch(mgr, t->handlers, OUTREQ_COLUMN, 3, col));
        // Calls the end routine directly with a code it does not handle, where the closes above
        // went through zoutend.
        got.emplace_back("end-routine-other-code", t->end.routine(t, t->end.ctx, 5));
    });
    const std::vector<std::pair<std::string, int32_t>> want = {
        {"template-before-colsend", ZST_OUTORDER}, {"column-after-colsend", ZST_OUTORDER},
        {"colsend-twice", ZST_OUTORDER},           {"row-without-template", ZST_OUTORDER},
        {"rowsend-without-template", ZST_OUTORDER}, {"row", 0},
        {"rowsend", 0},                             {"row-after-rowsend", ZST_OUTORDER},
        {"output", 0},                              {"output-twice", ZST_OUTORDER},
        {"output-of-a-table", ZST_OUTOBJECT},       {"close-table", 0},
        {"close-twice", ZST_OUTORDER},              {"template-on-closed-table", ZST_OUTORDER},
        {"factrow-on-data-table", ZST_NOHANDLER},   {"column-to-a-manager", ZST_OUTOBJECT},
        {"end-routine-other-code", ZST_NOHANDLER},
    };
    EXPECT_EQ(got, want);
}

TEST(Requests, CreateItemsThatCannotBeUsed) {
    std::vector<int32_t> got;
    runCollect([&] {
        ZOUTOBJ* root = nullptr;
        xoutnew(&root, ztaskhandle());
        // The first three requests go to the root and fail in turn on an unknown system, on a kind
        // the root does not make, and on the lack of an item to receive the object.
        got.push_back(send(root, OUTREQ_CREATE, {outText(OUTK_SYSTEM, "xyz"), outText(OUTK_KIND, "manager"), outReceive(OUTK_RECEIVE)}));
        got.push_back(send(root, OUTREQ_CREATE, {outText(OUTK_SYSTEM, "ulk"), outText(OUTK_KIND, "data"), outReceive(OUTK_RECEIVE)}));
        got.push_back(send(root, OUTREQ_CREATE, {outText(OUTK_SYSTEM, "ulk"), outText(OUTK_KIND, "manager")}));
        ZOUTOBJ* mgr = newManager();
        // The requests from here go to a manager, starting with a kind it does not know.
        got.push_back(send(mgr, OUTREQ_CREATE, {outText(OUTK_KIND, "pie"), outReceive(OUTK_RECEIVE), outText(OUTK_NAME, "P")}));
        got.push_back(send(mgr, OUTREQ_CREATE, {outText(OUTK_KIND, "data"), outReceive(OUTK_RECEIVE), outText(OUTK_NAME, "")}));
        // The label item claims to be a text object but points at the vector of results, so the
        // request has to recognise its text objects instead of following the pointer.
        got.push_back(send(mgr, OUTREQ_CREATE, {outText(OUTK_KIND, "data"), outReceive(OUTK_RECEIVE), outText(OUTK_NAME, "P"),
                                                outPtr(OUTK_LABEL, OUTT_TEXTOBJ, &got)}));
    });
    EXPECT_EQ(got, (std::vector<int32_t>{ZST_OUTITEM, ZST_OUTITEM, ZST_OUTMISSING, ZST_OUTITEM, ZST_OUTITEM, ZST_OUTITEM}));
}

TEST(Requests, FactoidValuesByItemType) {
    std::string dir = testDir();
    StepRun r = runCollect(
        [&] {
            ZOUTOBJ* mgr = newManager();
            // A factoid table gets its path when it is created, so no template request is made and
            // rows can be sent straight away.
            OUTITEM c[5] = {outText(OUTK_KIND, "factoid"), outReceive(OUTK_RECEIVE), outText(OUTK_NAME, "Facts"),
                            outTextObj(OUTK_LABEL, xtlit("Some Facts", -1)), outText(OUTK_PATH, "common.factoid")};
            ASSERT_EQ(zudispatch(mgr, nullptr, OUTREQ_CREATE, 5, c), 0);
            auto* t = static_cast<ZOUTOBJ*>(c[1].v.p);
            EXPECT_EQ(send(t, OUTREQ_FACTROW, {outInt(OUTK_FACTFLAG, 1), outText(OUTK_LABEL, "Count"), outInt(OUTK_VALUE, 3)}), 0);
            // The item's type and value decide the form: a double with a fraction shows as 0.2500,
            // while the double 12 below shows without decimals, like the integer 3 above.
            EXPECT_EQ(send(t, OUTREQ_FACTROW, {outText(OUTK_LABEL, "Share"), outDouble(OUTK_VALUE, 0.25)}), 0);
            EXPECT_EQ(send(t, OUTREQ_FACTROW, {outText(OUTK_LABEL, "Whole"), outDouble(OUTK_VALUE, 12)}), 0);
            EXPECT_EQ(send(t, OUTREQ_FACTROW, {outText(OUTK_LABEL, "Kind"), outTextObj(OUTK_VALUE, xtlit("Logit", -1))}), 0);
            EXPECT_EQ(send(t, OUTREQ_FACTROW, {outText(OUTK_LABEL, "Name"), outText(OUTK_VALUE, "x1")}), 0);
            EXPECT_EQ(send(t, OUTREQ_FACTROW, {outText(OUTK_LABEL, "None"), outDouble(OUTK_VALUE, zavmiss::value())}), 0);
            // An array of doubles is not a single value. The row is refused and leaves no trace:
            // Bad appears neither in the listing nor among the JSON rows checked.
            EXPECT_EQ(send(t, OUTREQ_FACTROW, {outText(OUTK_LABEL, "Bad"), outPtr(OUTK_VALUE, OUTT_DOUBLES, nullptr)}),
                      ZST_OUTITEM);
            EXPECT_EQ(send(t, OUTREQ_ROWSEND, {}), 0);
            // Closing is what delivers the table, since no output request is sent for it.
            EXPECT_EQ(zoutend(t), 0);
            EXPECT_EQ(zoutend(t), ZST_OUTORDER);   // delivered once
        },
        {{"JSONDIR", dir}});
    EXPECT_EQ(r.listing,
              "The TEST Procedure\n\nSome Facts\n\nCount  3\nShare  0.2500\nWhole  12\nKind   Logit\nName   x1\nNone   .\n\n");
    ASSERT_EQ(jsonFiles(dir), std::vector<std::string>{"0001-common.factoid.json"});
    std::string js = readAll(std::filesystem::path(dir) / "0001-common.factoid.json");
    EXPECT_NE(js.find("[\"Count\", 3],\n    [\"Share\", 0.25],\n    [\"Whole\", 12],\n    [\"Kind\", \"Logit\"],\n"
                      "    [\"Name\", \"x1\"],\n    [\"None\", null]"),
              std::string::npos)
        << js;
}

TEST(Requests, ADataTableClosedWithAnOpenOutputDeliversIt) {
    StepRun r = runCollect([&] {
        ZOUTOBJ* mgr = newManager();
        double x = 4;
        ZOUTOBJ* t = newTable(mgr, "T", {{5, "x", 0, &x}});
        openTable(mgr, t, "Test.T");
        send(t, OUTREQ_ROW, {});
        // Neither the end of the rows nor an output request was sent, so the listing below can
        // only come from the close.
        EXPECT_EQ(zudispatch(t, nullptr, OUTREQ_CLOSE, 0, nullptr), 0);
    });
    EXPECT_EQ(r.listing, "The TEST Procedure\n\nT\n\n     x\n------\n4.0000\n\n");
}

TEST(Requests, NotesTextsAndStepGroups) {
    std::string dir = testDir();
    StepRun r = runCollect(
        [&] {
            ZOUTOBJ* mgr = newManager();
            EXPECT_EQ(send(mgr, OUTREQ_TEXT, {outInt(OUTK_POSITION, -1), outTextObj(OUTK_TEXT, xtlit("Heading", -1))}), 0);
            // The last argument fills the place in the message text: the 9 comes back as MAXSTEP=9
            // in both the listing and the log.
            EXPECT_EQ(send(mgr, OUTREQ_NOTE, {outInt(OUTK_SPACE, 1), outChar(OUTK_JUSTIFY, 'l'),
                                              outTextObj(OUTK_TEXT, xtmsga(675, 53, 9))}),
                      0);
            // The name, formatted as Step1, is what the table's JSON file gives as its group,
            // while the label, Step 1, is the heading in the listing.
            OUTITEM g[7] = {outTextObj(OUTK_NAME, xtfmt("Step%i", 1)), outTextObj(OUTK_LABEL, xtmsga(675, 23, 1)),
                            outInt(OUTK_STEPFLAG, 1),  outDouble(OUTK_STEPNUM, 1),
                            outTextObj(OUTK_STEPTEXT, xtlit("Step", -1)), outInt(OUTK_STEPSEQ, 0),
                            outReceive(OUTK_RECEIVE)};
            ASSERT_EQ(zudispatch(mgr, nullptr, OUTREQ_STEP, 7, g), 0);
            double x = 1;
            ZOUTOBJ* t = newTable(mgr, "T", {{5, "x", 0, &x}});
            ZOUTOBJ* h = openTable(mgr, t, "Test.T");
            send(t, OUTREQ_ROW, {});
            send(mgr, OUTREQ_OUTPUT, {outObject(OUTK_OBJECT, h)});
            // The group is closed through the object received in the last item, after the table
            // inside it has been delivered.
            EXPECT_EQ(zoutend(static_cast<ZOUTOBJ*>(g[6].v.p)), 0);
            // With a space of 2 an extra empty line comes before the note; the first note has a
            // space of 1 and gets none.
            EXPECT_EQ(send(mgr, OUTREQ_NOTE, {outInt(OUTK_SPACE, 2), outChar(OUTK_JUSTIFY, 'l'),
                                              outTextObj(OUTK_TEXT, xtmsg(675, 400))}),
                      0);
            EXPECT_EQ(send(mgr, OUTREQ_NOTE, {outChar(OUTK_JUSTIFY, 'l')}), ZST_OUTMISSING);
        },
        {{"JSONDIR", dir}, {"LINESIZE", "64"}});
    // The warning wraps to the line size of 64: its first line has 60 characters, and the next
    // word would bring it to 65.
    EXPECT_EQ(r.listing,
              "The TEST Procedure\n\n"
              "Heading\n\n"
              "The number of steps has reached MAXSTEP=9.\n\n"
              "Step 1\n\n"
              "T\n\n     x\n------\n1.0000\n\n"
              "\n"
              "WARNING: NOINT with class effects under a CODING= other than\n"
              "GLM: the fit depends on the reference levels of the class\n"
              "effects.\n\n");
    // In JSON mode the notes are log lines too; the table carries its group.
    ASSERT_GE(r.log.size(), 2u);
    EXPECT_EQ(r.log[0], "NOTE: The number of steps has reached MAXSTEP=9.");
    EXPECT_EQ(r.log[1], "WARNING: NOINT with class effects under a CODING= other than GLM: the fit depends on the "
                        "reference levels of the class effects.");
    std::string js = readAll(std::filesystem::path(dir) / "0001-Test.T.json");
    EXPECT_NE(js.find("\"group\": \"Step1\""), std::string::npos) << js;
}

TEST(Requests, MatrixRequests) {
    StepRun r = runCollect([&] {
        ZOUTOBJ* mgr = newManager();
        // The matrix is stored row by row, so with 2 rows and 3 columns the first row is 1, 2, 3.
        static double full[6] = {1, 2, 3, 4, 5, 6};
        // Names stand one after another without separators, and the name width of 2 sent below
        // cuts them into r1 and r2.
        static const char names[] = "r1r2";
        EXPECT_EQ(send(mgr, OUTREQ_MATRIX,
                       {outText(OUTK_PATH, "Test.M"), outText(OUTK_NAME, "M"), outPtr(OUTK_MATRIX, OUTT_DOUBLES, full),
                        outInt(OUTK_NROWS, 2), outInt(OUTK_NCOLS, 3), outText(OUTK_STYLE, "fa"),
                        outPtr(OUTK_ROWNAMES, OUTT_NAMES, names), outInt(OUTK_ROWNAMEW, 2)}),
                  0);
        // The same matrix with another style code is refused; the two requests after it leave out
        // the matrix and give an element size of 4 for doubles.
        EXPECT_EQ(send(mgr, OUTREQ_MATRIX,
                       {outText(OUTK_PATH, "Test.M"), outText(OUTK_NAME, "M"), outPtr(OUTK_MATRIX, OUTT_DOUBLES, full),
                        outInt(OUTK_NROWS, 2), outInt(OUTK_NCOLS, 3), outText(OUTK_STYLE, "sa")}),
                  ZST_OUTITEM);
        EXPECT_EQ(send(mgr, OUTREQ_MATRIX,
                       {outText(OUTK_PATH, "Test.M"), outText(OUTK_NAME, "M"), outInt(OUTK_NROWS, 2),
                        outInt(OUTK_NCOLS, 2)}),
                  ZST_OUTMISSING);
        EXPECT_EQ(send(mgr, OUTREQ_MATRIX,
                       {outText(OUTK_PATH, "Test.M"), outText(OUTK_NAME, "M"), outPtr(OUTK_MATRIX, OUTT_DOUBLES, full),
                        outInt(OUTK_NROWS, 1), outInt(OUTK_NCOLS, 1), outInt(OUTK_ELTSIZE, 4)}),
                  ZST_OUTITEM);
    });
    // There is one table, so the three refused requests printed nothing. No column names were
    // sent, and the columns are headed Col1 to Col3.
    EXPECT_EQ(r.listing,
              "The TEST Procedure\n\nM\n\n"
              "RowName    Col1    Col2    Col3\n"
              "-------------------------------\n"
              "r1       1.0000  2.0000  3.0000\n"
              "r2       4.0000  5.0000  6.0000\n\n");
}

TEST(Requests, XmlDocumentsGoToTheInstalledWriter) {
    void* handed = nullptr;
    std::vector<int32_t> got;
    runCollect([&] {
        ZOUTOBJ* root = nullptr;
        xoutnew(&root, ztaskhandle());
        OUTITEM c[3] = {outText(OUTK_SYSTEM, "tyk", 3), outText(OUTK_KIND, "manager", 7), outReceive(OUTK_RECEIVE)};
        ASSERT_EQ(zudispatch(root, nullptr, OUTREQ_CREATE, 3, c), 0);
        auto* dest = static_cast<ZOUTOBJ*>(c[2].v.p);
        int node = 0;
        // Makes sure that no writer is installed, so the first document has nowhere to go and
        // gives ZST_OUTNOXML.
        zavh::out::setXmlDocumentWriter(nullptr);
        got.push_back(send(dest, OUTREQ_XMLDOC, {outPtr(OUTK_OBJECT, OUTT_PTR, &node)}));
        // The writer refers to a local of this test, so it must be taken out again before the test
        // ends, as the last line of the body does.
        zavh::out::setXmlDocumentWriter([&](void* n) {
            handed = n;
            return 0;
        });
        got.push_back(send(dest, OUTREQ_XMLDOC, {outPtr(OUTK_OBJECT, OUTT_PTR, &node)}));
        // A null document is refused although a writer is now installed, which keeps this case
        // apart from the first one.
        got.push_back(send(dest, OUTREQ_XMLDOC, {outPtr(OUTK_OBJECT, OUTT_PTR, nullptr)}));
        got.push_back(zudispatch(dest, nullptr, OUTREQ_CLOSE, 0, nullptr));
        // After the close the same request that succeeded before is refused as out of order.
        got.push_back(send(dest, OUTREQ_XMLDOC, {outPtr(OUTK_OBJECT, OUTT_PTR, &node)}));
        EXPECT_NE(handed, nullptr);
        zavh::out::setXmlDocumentWriter(nullptr);
    });
    EXPECT_EQ(got, (std::vector<int32_t>{ZST_OUTNOXML, 0, ZST_OUTITEM, 0, ZST_OUTORDER}));
}

TEST(Requests, ObjectsAndTextsOfAnEndedStepAreRefused) {
    ZOUTOBJ* staleHandle = nullptr;
    ZTEXTOBJ* staleText = nullptr;
    runCollect([&] {
        ZOUTOBJ* mgr = newManager();
        double x = 0;
        ZOUTOBJ* t = newTable(mgr, "T", {{5, "x", 0, &x}});
        // Both pointers are kept past the end of their step on purpose, and are only passed on
        // afterwards, never read by the test.
        staleHandle = openTable(mgr, t, "Test.T");
        staleText = xtlit("old", 3);
    });
    int32_t out = 0, note = 0;
    runCollect([&] {
        ZOUTOBJ* mgr = newManager();
        // The second step has a manager of its own, so the request is refused for the handle in
        // its item and not for the object it is sent to. A stale handle counts as a wrong object,
        // a stale text as an unusable item.
        out = send(mgr, OUTREQ_OUTPUT, {outObject(OUTK_OBJECT, staleHandle)});
        note = send(mgr, OUTREQ_NOTE, {outTextObj(OUTK_TEXT, staleText)});
    });
    EXPECT_EQ(out, ZST_OUTOBJECT);
    EXPECT_EQ(note, ZST_OUTITEM);
}

TEST(Requests, ATableFileThatCannotBeWrittenIsReported) {
    std::string dir = testDir();
    std::string file = dir + "/plain-file";
    // The JSON directory option will name this ordinary file, so no table file can be created
    // beneath it.
    std::ofstream(file) << "x";
    int32_t st = 0;
    StepRun r = runCollect(
        [&] {
            ZOUTOBJ* mgr = newManager();
            double x = 0;
            ZOUTOBJ* t = newTable(mgr, "T", {{5, "x", 0, &x}});
            ZOUTOBJ* h = openTable(mgr, t, "Test.T");
            send(t, OUTREQ_ROW, {});
            st = send(mgr, OUTREQ_OUTPUT, {outObject(OUTK_OBJECT, h)});
        },
        {{"JSONDIR", file}});
    EXPECT_EQ(st, ZST_OUTWRITE);
    ASSERT_EQ(r.log.size(), 1u);
    // Searching backwards from position 0 tests for a prefix, so whatever follows the file name in
    // the message is left open.
    EXPECT_EQ(r.log[0].rfind("ERROR: The table Test.T could not be written to " + file + "/0001-Test.T.json", 0), 0u)
        << r.log[0];
    EXPECT_NE(r.listing.find("0.0000"), std::string::npos);   // the listing is written anyway
}

TEST(Requests, TheSubTableIsReachedThroughTheHostVector) {
    useOutputHost();
    // Compares addresses only; none of the routines in the table is called.
    EXPECT_EQ(zav_host->rtn[ZRT_OUT], static_cast<void*>(zavh::out::outputRoutines()));
}
