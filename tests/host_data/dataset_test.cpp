// Data sets: opening with data-set options, variable lists, output life (commit only when the
// step ends cleanly), and damaged files.
#include <fcntl.h>

#include <cstring>
#include <thread>
#include <vector>

#include "data_fixture.h"
#include "host/data/dataset.h"
#include "zav/missing.h"

using namespace zavh::data;

namespace {

// A data set of five rows: id (1..5), grp ($1), x (id * 1.5), name ($8), y1..y3.
void makeSample(DataTest* t, const std::string& name) {
    // The output is never closed here; the step's clean end is what puts the member in place, so
    // the tests can open it as soon as this returns.
    std::string e;
    int rc = zavh::runStep("MAKE", [&] {
        ZDATASET* out = openDataSet(name, OpenMode::Output, DataSetOptions{}, &e);
        // Inside the lambda an ASSERT returns from the lambda alone, not from makeSample.
        ASSERT_NE(out, nullptr) << e;
        createVariable(out, "id", ZVT_NUM, 8, "Identifier", "", &e);
        createVariable(out, "grp", ZVT_CHAR, 1, "", "", &e);
        createVariable(out, "x", ZVT_NUM, 8, "", "COMMA8.2", &e);
        createVariable(out, "name", ZVT_CHAR, 8, "", "$8.", &e);
        createVariable(out, "y1", ZVT_NUM, 8, "", "", &e);
        createVariable(out, "y2", ZVT_NUM, 8, "", "", &e);
        createVariable(out, "y3", ZVT_NUM, 8, "", "", &e);
        // createVariable works on the host handle, but row bytes are set through the Dataset
        // behind it. Offsets are read from d->cols after the last column is declared, because a
        // new column can change the record layout.
        Dataset* d = datasetOf(out);
        const char* names[] = {"ann", "bo", "cy", "di", "ed"};
        for (int i = 1; i <= 5; ++i) {
            // Columns count from 0 here, while the name lookups and variable() count from 1.
            // memcpy writes the double's 8 bytes into the byte buffer without needing the offset
            // to be aligned.
            auto put = [&](int col, double v) { std::memcpy(d->row.data() + d->cols[(size_t)col].offset, &v, 8); };
            put(0, i);
            d->row[(size_t)d->cols[1].offset] = i <= 2 ? 'A' : 'B';
            put(2, i * 1.5);
            // Copies the letters without a terminating zero; the rest of the 8-byte field keeps
            // what the row buffer already held.
            std::memcpy(d->row.data() + d->cols[3].offset, names[i - 1], std::strlen(names[i - 1]));
            put(4, i * 10);
            // Row 3 alone has a missing y2. The WHERE cases "y2 = ." and "y2 is missing" count on
            // this to pick id 3.
            put(5, i == 3 ? zavmiss::value('.') : i * 20);
            put(6, i * 30);
            ASSERT_TRUE(d->addRow(&e)) << e;
        }
    });
    ASSERT_EQ(rc, 0) << t->allLog();
}

// Reads a numeric column through the data set's own cursor, so the result reflects FIRSTOBS=, OBS=
// and WHERE=. The column must exist and be numeric: findColumn gives 0 for an unknown name, and k
// - 1 would then index outside cols.
std::vector<double> column(ZDATASET* ds, const char* name) {
    Dataset* d = datasetOf(ds);
    int k = d->findColumn(name);
    std::vector<double> v;
    int64_t r;
    // Starts again from the first selected row, whatever was read from the data set before.
    d->rewind();
    while (d->nextRecord(&r)) {
        double x;
        // r is the number of the stored record, counted from 0, and not the count of rows returned
        // so far. With FIRSTOBS=2 the first value comes from record 1.
        std::memcpy(&x, d->data->record(r) + d->cols[(size_t)k - 1].offset, 8);
        v.push_back(x);
    }
    return v;
}

// An element of keep or drop is a list text that may hold several names or ranges, such as "y1-y3
// id". A firstobs of 1 with an obs of -1 selects all rows. obs is the number of the last row and
// not a count: 2 and 4 give rows 2, 3 and 4.
DataSetOptions opts(std::vector<std::string> keep, std::vector<std::string> drop,
                    std::vector<std::pair<std::string, std::string>> rename, int64_t firstobs, int64_t obs,
                    std::string where) {
    DataSetOptions o;
    o.keep = std::move(keep);
    o.drop = std::move(drop);
    o.rename = std::move(rename);
    o.firstobs = firstobs;
    o.obs = obs;
    o.where = std::move(where);
    return o;
}

std::vector<std::string> names(ZDATASET* ds) {
    std::vector<std::string> v;
    // Builds the string from the pointer and namelen, so it doesn't depend on a terminating zero
    // or on padding in the descriptor.
    for (int i = 1; i <= variableCount(ds); ++i) v.emplace_back(variable(ds, i)->name, variable(ds, i)->namelen);
    return v;
}

}  // namespace

TEST_F(DataTest, OpenMissingAndUnassigned) {
    std::string e;
    // The name is given in lower case and reported in upper case. T is assigned by the fixture, so
    // this case reaches the member lookup, while ZZ below already fails at the libref.
    EXPECT_EQ(openDataSet("t.nothere", OpenMode::Input, {}, &e), nullptr);
    EXPECT_EQ(e, "The data set T.NOTHERE does not exist.");
    EXPECT_EQ(openDataSet("zz.a", OpenMode::Input, {}, &e), nullptr);
    EXPECT_EQ(e, "The libref ZZ is not assigned.");
}

TEST_F(DataTest, DescriptorsAndRecord) {
    makeSample(this, "t.s");
    std::string e;
    ZDATASET* ds = openDataSet("t.s", OpenMode::Input, {}, &e);
    ASSERT_NE(ds, nullptr) << e;
    EXPECT_EQ(std::string(ds->memname), "S");
    EXPECT_EQ(ds->memlen, 1);
    // libref is a fixed field of 8 bytes padded with blanks, so it is compared with an explicit
    // length; memname above is read as a zero-terminated string.
    EXPECT_EQ(std::string(ds->libref, 8), "T       ");
    EXPECT_EQ(ds->nvars, 7);
    EXPECT_EQ(ds->nobs, 5);
    const ZVARDESC* x = variable(ds, 3);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(std::string(x->name, x->namelen), "x");
    EXPECT_EQ(x->number, 3);
    EXPECT_EQ(x->type, 1);
    // The width comes from the format: COMMA8.2 gives 8. The variable id has no format and gets 12
    // below.
    EXPECT_EQ(x->fwidth, 8);
    EXPECT_EQ(std::string(x->fmtname, 5), "COMMA");
    EXPECT_EQ(x->fmtw, 8);
    EXPECT_EQ(x->fmtd, 2);
    const ZVARDESC* id = variable(ds, 1);
    EXPECT_EQ(std::string(id->label, id->labellen), "Identifier");
    EXPECT_EQ(id->fwidth, 12);
    EXPECT_EQ(variable(ds, 4)->length, 8);
    // Names match without regard to case and trailing blanks, but must match in full: "nam" is a
    // prefix of name and still gives 0.
    EXPECT_EQ(findVariable(ds, "NAME"), 4);
    EXPECT_EQ(findVariable(ds, "name   "), 4);
    EXPECT_EQ(findVariable(ds, "nam"), 0);
    closeDataSet(ds, false);
}

TEST_F(DataTest, DataSetOptions) {
    makeSample(this, "t.s");
    // In "where-renamed-dropped" the clause uses the new name xx, and both xx and y2 although
    // KEEP= leaves them out: xx is 1.5 and 3 in rows 1 and 2, and y2 is missing in row 3, which
    // gives ids 1, 2, 3. In "where-firstobs" row 3 is the single match, yet FIRSTOBS=3 still
    // returns it, so FIRSTOBS= counts stored rows and not matching ones.
    struct {
        const char* id;
        DataSetOptions o;
        std::vector<std::string> vars;
        std::vector<double> ids;
    } cases[] = {
        {"keep", opts({"id x"}, {}, {}, 1, -1, ""), {"id", "x"}, {1, 2, 3, 4, 5}},
        {"keep-list", opts({"y1-y3 id"}, {}, {}, 1, -1, ""), {"id", "y1", "y2", "y3"}, {1, 2, 3, 4, 5}},
        {"drop", opts({}, {"y1-y3 name"}, {}, 1, -1, ""), {"id", "grp", "x"}, {1, 2, 3, 4, 5}},
        {"rename", opts({"id x"}, {}, {{"x", "xx"}}, 1, -1, ""), {"id", "xx"}, {1, 2, 3, 4, 5}},
        {"firstobs-obs", opts({"id"}, {}, {}, 2, 4, ""), {"id"}, {2, 3, 4}},
        {"obs-0", opts({"id"}, {}, {}, 1, 0, ""), {"id"}, {}},
        {"where", opts({"id"}, {}, {}, 1, -1, "x > 3 and grp = 'B'"), {"id"}, {3, 4, 5}},
        {"where-renamed-dropped", opts({"id"}, {}, {{"x", "xx"}}, 1, -1, "xx <= 3 or y2 = ."), {"id"}, {1, 2, 3}},
        {"where-firstobs", opts({"id"}, {}, {}, 3, -1, "y2 is missing"), {"id"}, {3}},
    };
    for (auto& c : cases) {
        std::string e;
        ZDATASET* ds = openDataSet("t.s", OpenMode::Input, c.o, &e);
        ASSERT_NE(ds, nullptr) << c.id << ": " << e;
        // The variables come in stored order, not in the order of the KEEP= text: "y1-y3 id" gives
        // id first.
        EXPECT_EQ(names(ds), c.vars) << c.id;
        // This reads the ids by name, so a case added to the table must leave id in the data set
        // under that name.
        EXPECT_EQ(column(ds, "id"), c.ids) << c.id;
        closeDataSet(ds, false);
    }
}

TEST_F(DataTest, DataSetOptionErrors) {
    makeSample(this, "t.s");
    // The messages are compared in full, including the column where a WHERE clause goes wrong. In
    // "grp > 1" that is column 5, the position of the operator and not of either operand. The
    // WHERE message shows the unknown name in upper case, while KEEP= and RENAME= repeat it as it
    // was written.
    struct {
        const char* id;
        DataSetOptions o;
        const char* error;
    } cases[] = {
        {"keep-unknown", opts({"id nope"}, {}, {}, 1, -1, ""), "KEEP= of T.S: The variable nope is not in the data set T.S."},
        {"rename-unknown", opts({}, {}, {{"q", "r"}}, 1, -1, ""), "RENAME= of T.S: the variable q is not in the data set."},
        {"rename-clash", opts({}, {}, {{"x", "id"}}, 1, -1, ""), "RENAME= of T.S gives two variables the name id."},
        {"rename-bad", opts({}, {}, {{"x", "a b"}}, 1, -1, ""), "RENAME= of T.S: \"a b\" is not a valid variable name."},
        {"firstobs-0", opts({}, {}, {}, 0, -1, ""), "FIRSTOBS= must be 1 or more."},
        {"where-unknown", opts({}, {}, {}, 1, -1, "zz > 1"), "WHERE clause, column 1: the variable ZZ is not in the data set. (data set T.S)"},
        {"where-types", opts({}, {}, {}, 1, -1, "grp > 1"), "WHERE clause, column 5: a number is compared with a text. (data set T.S)"},
    };
    for (auto& c : cases) {
        std::string e;
        EXPECT_EQ(openDataSet("t.s", OpenMode::Input, c.o, &e), nullptr) << c.id;
        EXPECT_EQ(e, c.error) << c.id;
    }
}

TEST_F(DataTest, VariableLists) {
    makeSample(this, "t.s");
    std::string e;
    ZDATASET* ds = openDataSet("t.s", OpenMode::Input, {}, &e);
    ASSERT_NE(ds, nullptr);
    // The expected numbers are positions counted from 1, in the order the list yields them: y3
    // down to y2 gives 7, 6. The typed ranges filter a range of positions, so the numeric
    // variables from id (1) to name (4) are 1 and 3.
    struct {
        const char* id;
        int kind;
        const char* a;
        const char* b;
        std::vector<int> want;
    } cases[] = {
        {"one", ZVL_ONE, "X", "", {3}},
        {"numbered", ZVL_NUMBERED, "y1", "y3", {5, 6, 7}},
        {"numbered-down", ZVL_NUMBERED, "y3", "y2", {7, 6}},
        {"position", ZVL_POSITION, "grp", "name", {2, 3, 4}},
        {"num-range", ZVL_NUMRANGE, "id", "name", {1, 3}},
        {"char-range", ZVL_CHARRANGE, "id", "y3", {2, 4}},
        {"prefix", ZVL_PREFIX, "Y", "", {5, 6, 7}},
        {"numeric", ZVL_NUMERIC, "", "", {1, 3, 5, 6, 7}},
        {"character", ZVL_CHARACTER, "", "", {2, 4}},
        {"all", ZVL_ALL, "", "", {1, 2, 3, 4, 5, 6, 7}},
    };
    for (auto& c : cases) {
        std::vector<int> got;
        ASSERT_TRUE(expandVariableList(ds, c.kind, c.a, c.b, &got, &e)) << c.id << ": " << e;
        EXPECT_EQ(got, c.want) << c.id;
    }
    // A text may hold several lists, whose results are joined in the order written. A variable
    // named again keeps its first place: "id-numeric-name y: x" gives 1, 3, then 5, 6, 7, and the
    // final x adds nothing because 3 is already there.
    struct {
        const char* id;
        const char* text;
        std::vector<int> want;
    } texts[] = {
        {"mixed", "name y1-y2 id--grp", {4, 5, 6, 1, 2}},
        {"specials", "_character_ _numeric_", {2, 4, 1, 3, 5, 6, 7}},
        {"typed", "id-numeric-name y: x", {1, 3, 5, 6, 7}},
        {"dup-kept-once", "x x _all_", {3, 1, 2, 4, 5, 6, 7}},
        {"char-typed", "id-character-y3", {2, 4}},
    };
    for (auto& c : texts) {
        std::vector<int> got;
        ASSERT_TRUE(expandVariableListText(ds, c.text, &got, &e)) << c.id << ": " << e;
        EXPECT_EQ(got, c.want) << c.id;
    }
    // A numbered range is checked name by name, so y1-y9 reports y4, the first one absent, and not
    // the end y9. A single hyphen asks for a numbered range and a double one for a range of
    // positions, which is why id-x fails although both variables exist.
    struct {
        const char* id;
        const char* text;
        const char* error;
    } bad[] = {
        {"missing-end", "y1-y9", "The variable y4 is not in the data set T.S."},
        {"backwards", "name--id", "The variable name comes after id in the data set T.S."},
        {"no-prefix", "q:", "No variable of the data set T.S begins with q."},
        {"not-numbered", "id-x", "The list id-x is not a numbered range: both ends need one prefix followed by a number."},
        {"dangling", "id -", "The variable list \"id -\" has \"-\" where a name is expected."},
    };
    for (auto& c : bad) {
        std::vector<int> got;
        EXPECT_FALSE(expandVariableListText(ds, c.text, &got, &e)) << c.id;
        EXPECT_EQ(e, c.error) << c.id;
    }
    closeDataSet(ds, false);
}

TEST_F(DataTest, OutputReplacesTheMemberOnlyWhenTheStepEndsCleanly) {
    makeSample(this, "t.s");
    // The whole file is kept as bytes, so that the check after the failed step notices a change
    // anywhere in it.
    std::string before = read("s.zds");
    // A step that fails after writing rows: the earlier version stays, no temporary file is left.
    int rc = step([&] {
        std::string e;
        ZDATASET* out = openDataSet("t.s", OpenMode::Output, {}, &e);
        ASSERT_NE(out, nullptr);
        createVariable(out, "only", ZVT_NUM, 8, "", "", &e);
        ASSERT_TRUE(datasetOf(out)->addRow(&e));
        // The temporary file is private while it is written.
        bool sawTemp = false;
        for (auto& f : listDir(dir))
            if (f.rfind(".s.", 0) == 0) {
                // While the step runs, the new version is a file in the library's own directory
                // whose name starts with ".s.". The mask 0777 leaves the permission bits and
                // removes the file type that st_mode also holds.
                struct stat sb{};
                stat(path(f).c_str(), &sb);
                EXPECT_EQ(sb.st_mode & 0777, 0600u);
                sawTemp = true;
            }
        // Without this check the permission test would pass unnoticed if no temporary file were
        // found.
        EXPECT_TRUE(sawTemp);
        // Rows were already written when the code is raised, so this covers giving up a started
        // output and not just an empty one.
        zavh::raiseStepCode(ZRC_FAIL);
    });
    EXPECT_EQ(rc, ZRC_FAIL);
    EXPECT_EQ(read("s.zds"), before);
    // Temporary names begin with a dot, so one left behind shows here.
    for (auto& f : listDir(dir)) EXPECT_NE(f[0], '.') << f;
    EXPECT_NE(allLog().find("WARNING: The data set T.S was not replaced, because the step did not end cleanly."),
              std::string::npos);
    // A step that ends cleanly replaces it.
    rc = step([&] {
        // Nothing closes the output in this step either. Ending with code 0 is enough to replace
        // the member.
        std::string e;
        ZDATASET* out = openDataSet("t.s", OpenMode::Output, {}, &e);
        createVariable(out, "only", ZVT_NUM, 8, "", "", &e);
        datasetOf(out)->addRow(&e);
    });
    EXPECT_EQ(rc, 0);
    std::string e;
    ZDATASET* ds = openDataSet("t.s", OpenMode::Input, {}, &e);
    ASSERT_NE(ds, nullptr);
    // The new version replaces the old one as a whole: none of the seven earlier variables and
    // none of the five rows remain.
    EXPECT_EQ(names(ds), std::vector<std::string>{"only"});
    EXPECT_EQ(ds->nobs, 1);
    closeDataSet(ds, false);
}

TEST_F(DataTest, ColumnsAddedAfterRowsKeepTheRows) {
    int rc = step([&] {
        std::string e;
        ZDATASET* out = openDataSet("t.grow", OpenMode::Output, {}, &e);
        Dataset* d = datasetOf(out);
        createVariable(out, "a", ZVT_NUM, 8, "", "", &e);
        double v = 1;
        // With one column declared, its value goes to the start of the row. After the second
        // column is added, the offsets are read again from cols, since adding a column can move
        // the others.
        std::memcpy(d->row.data(), &v, 8);
        d->addRow(&e);
        createVariable(out, "s", ZVT_CHAR, 3, "", "", &e);
        v = 2;
        std::memcpy(d->row.data() + d->cols[0].offset, &v, 8);
        std::memcpy(d->row.data() + d->cols[1].offset, "xyz", 3);
        d->addRow(&e);
    });
    ASSERT_EQ(rc, 0) << allLog();
    std::string e;
    ZDATASET* ds = openDataSet("t.grow", OpenMode::Input, {}, &e);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(column(ds, "a"), (std::vector<double>{1, 2}));
    Dataset* d = datasetOf(ds);
    // The first row was added before s existed, so its s reads as three blanks: the rows already
    // written are brought to the new layout.
    EXPECT_EQ(std::string((const char*)d->data->record(0) + d->cols[1].offset, 3), "   ");
    EXPECT_EQ(std::string((const char*)d->data->record(1) + d->cols[1].offset, 3), "xyz");
    closeDataSet(ds, false);
}

TEST_F(DataTest, DamagedDataSetsGiveClearErrors) {
    makeSample(this, "t.s");
    // Each case damages a fresh copy of these bytes, so the damage doesn't add up from one case to
    // the next.
    std::string good = read("s.zds");
    // The first cut keeps 64 bytes and three records of 56, that is 232 bytes, where five records
    // need 64 + 280 = 344. The descriptors stand at the end of the file, so removing the last 10
    // bytes reaches them and not the records. The two checksum cases leave the length unchanged,
    // so a size check can't find them.
    struct {
        const char* id;
        std::function<std::string(std::string)> damage;
        const char* error;
    } cases[] = {
        {"truncated-records", [](std::string s) { return s.substr(0, 64 + 56 * 3); },
         "The data set T.S is damaged: the file has 232 bytes, fewer than its 5 observations need (it was cut "
         "short)."},
        {"truncated-descriptors", [](std::string s) { return s.substr(0, s.size() - 10); },
         "The data set T.S is damaged: the file has %SIZE% bytes, which does not match its header (it was cut "
         "short or extended)."},
        {"header-only", [](std::string s) { return s.substr(0, 20); },
         "The data set T.S is damaged: the file has 20 bytes, fewer than its header needs."},
        {"not-a-data-set", [](std::string) { return std::string(100, 'x'); },
         "The data set T.S is damaged: it is not a data-set file of this host."},
        {"descriptor-bits", [](std::string s) { s[s.size() - 5] ^= 0x40; return s; },
         "The data set T.S is damaged: its variable descriptors do not match their checksum."},
        {"huge-count", [](std::string s) { return s.substr(0, 31) + std::string(1, (char)0x7f) + s.substr(32); },
         "The data set T.S is damaged: its header does not match its checksum."},
    };
    for (auto& c : cases) {
        std::string bad = c.damage(good);
        write("s.zds", bad);
        std::string e;
        EXPECT_EQ(openDataSet("t.s", OpenMode::Input, {}, &e), nullptr) << c.id;
        std::string want = c.error;
        size_t p = want.find("%SIZE%");
        // The message depends on the size of the damaged file, which isn't written into the table;
        // the 6 is the length of the placeholder.
        if (p != std::string::npos) want.replace(p, 6, std::to_string(bad.size()));
        EXPECT_EQ(e, want) << c.id;
    }
}

// A file whose descriptors name one variable twice (written by hand here: the host never writes
// one) is refused with that reason, not with a RENAME= nobody gave. With 70 more variables in
// front, the names are found through the data set's table of names: the same answers.
TEST_F(DataTest, TwoStoredVariablesOfOneName) {
    // The padding variables shift the positions in the message: the pair is 2 and 4 without
    // padding, and 72 and 74 with 70 in front.
    for (const int pad : {0, 70}) {
        StoredLayout l;
        for (int i = 1; i <= pad; ++i) {
            StoredVar v;
            v.name = "p" + std::to_string(i);
            l.vars.push_back(v);
        }
        for (const char* n : {"display_var", "varG", "varB", "VARG"}) {
            StoredVar v;
            v.name = n;
            l.vars.push_back(v);
        }
        // The layout needs its offsets before the writer is given it in finish.
        assignOffsets(&l);
        RecordWriter w;
        std::string e;
        ASSERT_TRUE(w.open(dir, "dup", &e)) << e;
        ASSERT_TRUE(w.finish(l, &e)) << e;
        // Moves the finished file to its member name by hand, bypassing the output path of
        // openDataSet. The writer is then told to forget the file, which is no longer at the path
        // it holds.
        ASSERT_EQ(rename(w.path().c_str(), path("dup.zds").c_str()), 0);
        w.forget();
        // The table below stores a pointer into this string, so the string must live as long as
        // the table. varG and VARG count as one name because case is ignored.
        const std::string twice = "The data set T.DUP has two variables named VARG (variables " +
                                  std::to_string(pad + 2) + " and " + std::to_string(pad + 4) + ").";
        struct {
            const char* id;
            DataSetOptions o;
            const char* error;
        } cases[] = {
            {"as-stored", opts({}, {}, {}, 1, -1, ""), twice.c_str()},
            {"renamed-away", opts({}, {}, {{"VARG", "varG2"}}, 1, -1, ""), nullptr},
            {"rename-onto", opts({}, {}, {{"varB", "display_var"}}, 1, -1, ""),
             "RENAME= of T.DUP gives two variables the name display_var."},
            {"dropped", opts({}, {"VARG"}, {}, 1, -1, ""), nullptr},
        };
        for (auto& c : cases) {
            ZDATASET* ds = openDataSet("t.dup", OpenMode::Input, c.o, &e);
            // A null error means the data set must open: renaming or dropping VARG removes the
            // clash, so the stored names alone don't make the file unusable.
            if (c.error) {
                EXPECT_EQ(ds, nullptr) << c.id << " pad " << pad;
                EXPECT_EQ(e, c.error) << c.id << " pad " << pad;
            } else {
                EXPECT_NE(ds, nullptr) << c.id << " pad " << pad << ": " << e;
                if (ds) closeDataSet(ds, false);
            }
        }
    }
}

// Columns are found by name however the columns changed since the last lookup (a data set of
// many columns keeps a table of their names): renamed, removed, inserted, fewer than the table
// is made for.
TEST_F(DataTest, ColumnsOfManyAreFoundAfterEveryChange) {
    // No file stands behind this Dataset. The test edits cols directly and tells nobody, so
    // findColumn has to notice for itself that what it remembers is out of date.
    Dataset d;
    for (int i = 1; i <= 100; ++i) {
        Column c;
        c.name = "v" + std::to_string(i);
        d.cols.push_back(c);
    }
    EXPECT_EQ(d.findColumn("V50"), 50);
    EXPECT_EQ(d.findColumn(" v100 "), 100);
    EXPECT_EQ(d.findColumn("w"), 0);
    d.cols[49].name = "Renamed";
    EXPECT_EQ(d.findColumn("v50"), 0);
    EXPECT_EQ(d.findColumn("RENAMED"), 50);
    // Removing v1 moves the rest forward by one: v2 becomes 1, and the renamed column goes from 50
    // to 49.
    d.cols.erase(d.cols.begin());
    EXPECT_EQ(d.findColumn("v2"), 1);
    EXPECT_EQ(d.findColumn("renamed"), 49);
    EXPECT_EQ(d.findColumn("v1"), 0);
    Column first;
    first.name = "new";
    d.cols.insert(d.cols.begin(), first);
    EXPECT_EQ(d.findColumn("v2"), 2);
    EXPECT_EQ(d.findColumn("NEW"), 1);
    // The hardest change to notice: the number of columns and the set of names stay the same, and
    // just two positions differ. v2 was at 2 and v3 at 3, and they trade places.
    std::swap(d.cols[1].name, d.cols[2].name);
    EXPECT_EQ(d.findColumn("v2"), 3);
    EXPECT_EQ(d.findColumn("v3"), 2);
    // The first ten columns are now new, v3, v2, v4 and so on up to v10, so v10 is still at 10,
    // while v60 is gone and must not be found through an old entry.
    d.cols.resize(10);
    EXPECT_EQ(d.findColumn("v10"), 10);
    EXPECT_EQ(d.findColumn("v60"), 0);
}

// An output of many columns declared one by one (a DATA step of 20,000 variables): every lookup,
// of a column it has or of a new name, is answered by the table, never by comparing the names
// one by one (each new column used to miss the table and be looked for name by name, so that
// declaring the columns took time in the square of their number), and the data set written has
// each column in its place with its value.
TEST_F(DataTest, ColumnsDeclaredOneByOneAreFoundThroughTheTable) {
    const int n = 20000;
    // Both counters start at values the checks after the step reject, so a step that stops early
    // can't look like a success.
    uint64_t scans = 1;
    size_t indexed = 0;
    int rc = step([&] {
        std::string e;
        ZDATASET* out = openDataSet("t.wide", OpenMode::Output, {}, &e);
        ASSERT_NE(out, nullptr) << e;
        Dataset* d = datasetOf(out);
        // Every third column is text, with a length from 1 to 5. createVariable returns the
        // column's position, so comparing it with i shows that no new name is taken for an
        // existing one.
        for (int i = 1; i <= n; ++i)
            ASSERT_EQ(createVariable(out, "v" + std::to_string(i), i % 3 ? ZVT_NUM : ZVT_CHAR, 1 + i % 5, "", "", &e), i)
                << e;
        for (int i = 1; i <= n; i += 97) EXPECT_EQ(findVariable(out, "V" + std::to_string(i)), i);
        EXPECT_EQ(findVariable(out, "w1"), 0);
        // A column declared again is the same column; a longer text widens it.
        EXPECT_EQ(createVariable(out, "v2", ZVT_NUM, 8, "", "", &e), 2);
        // v3 was declared with length 4 (1 + 3 % 5) and grows to 9, which is checked again after
        // the file is read back.
        EXPECT_EQ(createVariable(out, "V3", ZVT_CHAR, 9, "", "", &e), 3);
        // Values are set after the last declaration, because widening v3 can move the columns
        // behind it and the offsets must be final.
        for (int i = 1; i <= n; ++i) {
            const Column& c = d->cols[(size_t)i - 1];
            if (c.type == 1) {
                const double v = i;
                std::memcpy(d->row.data() + c.offset, &v, 8);
            } else {
                // Sets just the first byte of the text, for example 'b' for column 27 (27 % 26 is
                // 1). The check on reading expects blanks in the rest of the field.
                d->row[(size_t)c.offset] = (char)('a' + i % 26);
            }
        }
        ASSERT_TRUE(d->addRow(&e)) << e;
        // The counters are copied out while the step is still running and the output is open.
        scans = d->colScans;
        indexed = d->colIndexed;
    });
    ASSERT_EQ(rc, 0) << allLog();
    EXPECT_EQ(scans, 0u);
    EXPECT_EQ(indexed, (size_t)n);
    std::string e;
    ZDATASET* ds = openDataSet("t.wide", OpenMode::Input, {}, &e);
    ASSERT_NE(ds, nullptr) << e;
    Dataset* d = datasetOf(ds);
    ASSERT_EQ(d->cols.size(), (size_t)n);
    EXPECT_EQ(d->cols[2].length, 9);
    int64_t r;
    ASSERT_TRUE(d->nextRecord(&r));
    const uint8_t* rec = d->data->record(r);
    // Mismatches are counted and checked once, so that a fault in the layout doesn't print
    // thousands of failures.
    int wrong = 0;
    for (int i = 1; i <= n; ++i) {
        const Column& c = d->cols[(size_t)i - 1];
        if (c.name != "v" + std::to_string(i)) ++wrong;
        if (c.type == 1) {
            double v;
            std::memcpy(&v, rec + c.offset, 8);
            if (v != i) ++wrong;
        } else if (rec[c.offset] != (uint8_t)('a' + i % 26) ||
                   std::string((const char*)rec + c.offset + 1, (size_t)c.length - 1) != std::string((size_t)c.length - 1, ' ')) {
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
    closeDataSet(ds, false);
}

// The host descriptors of a data set are made when first asked for (a DATA step of many
// variables asks for none): each then describes its column as it is, keeps its address while
// columns are appended or widened (and follows the column), and threads that ask at once get the
// same descriptor.
TEST_F(DataTest, DescriptorsAreMadeWhenAskedForAndKeepTheirPlace) {
    int rc = step([&] {
        std::string e;
        ZDATASET* out = openDataSet("t.desc", OpenMode::Output, {}, &e);
        ASSERT_NE(out, nullptr) << e;
        Dataset* d = datasetOf(out);
        for (int i = 1; i <= 100; ++i)
            ASSERT_EQ(createVariable(out, "v" + std::to_string(i), i % 2 ? ZVT_NUM : ZVT_CHAR, 3, "", "", &e), i) << e;
        // This pointer is kept across the changes below, to show that a caller may hold a
        // descriptor while the data set grows.
        const ZVARDESC* ten = variable(out, 10);
        ASSERT_NE(ten, nullptr);
        for (int i = 101; i <= 200; ++i)
            ASSERT_EQ(createVariable(out, "v" + std::to_string(i), ZVT_NUM, 8, "", "COMMA9.1", &e), i) << e;
        EXPECT_EQ(variable(out, 10), ten);
        // Positions run from 1 to the number of columns; the values just outside, 0 and 201, give
        // null.
        EXPECT_EQ(variable(out, 0), nullptr);
        EXPECT_EQ(variable(out, 201), nullptr);
        // A wider text moves the columns after it: the descriptor made before follows its column.
        ASSERT_EQ(createVariable(out, "v2", ZVT_CHAR, 20, "", "", &e), 2) << e;
        EXPECT_EQ(variable(out, 10), ten);
        // Reads through the pointer obtained before v2 grew from 3 to 20 bytes, so the old
        // descriptor must show the new offset.
        EXPECT_EQ(ten->offset, d->cols[9].offset);
        // Each thread fills a vector of its own, so the calls to variable() are what the threads
        // share. The columns don't change while they run.
        std::vector<const ZVARDESC*> seen[4];
        std::vector<std::thread> threads;
        for (auto& s : seen)
            threads.emplace_back([&s, out] {
                for (int i = 1; i <= 200; ++i) s.push_back(variable(out, i));
            });
        // The results are compared after all threads have ended, so seen is no longer being
        // written.
        for (std::thread& t : threads) t.join();
        int wrong = 0;
        for (int i = 1; i <= 200; ++i) {
            const ZVARDESC* v = seen[0][(size_t)i - 1];
            const Column& c = d->cols[(size_t)i - 1];
            // Compares addresses and not contents: two equal descriptors at different places would
            // count as wrong.
            for (const auto& s : seen) wrong += s[(size_t)i - 1] != v;
            // The null test comes first and stops the expression there, so a missing descriptor is
            // counted instead of being read.
            wrong += !v || std::string(v->name, v->namelen) != c.name || v->number != i || v->type != c.type ||
                     v->length != c.length || v->offset != c.offset;
        }
        EXPECT_EQ(wrong, 0);
        const ZVARDESC* last = variable(out, 200);
        // The format text COMMA9.1 is split into a name, a width of 9 and 1 decimal; the name is
        // compared by its first five letters.
        EXPECT_EQ(std::string(last->fmtname, 5), "COMMA");
        EXPECT_EQ(last->fmtw, 9);
        EXPECT_EQ(last->fmtd, 1);
        EXPECT_EQ(variable(out, 2)->length, 20);
    });
    ASSERT_EQ(rc, 0) << allLog();
}
