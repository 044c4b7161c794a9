// BY groups: ascending, DESCENDING and NOTSORTED, read raw and formatted, written back.
#include <cstring>

#include "data_fixture.h"
#include "host/data/dataset.h"
#include "zav/calls.h"
#include "zav/missing.h"

using namespace zavh::data;

namespace {

// Rows of (region $, year, amount COMMA8.1).
struct Row {
    // At most 5 characters: makeData copies the whole string into a 5-byte column without a check.
    const char* region;
    double year;
    // May be a missing value such as A, which is a NaN; makeData copies the bytes, so the letter
    // is kept.
    double amount;
};

// The data set is left open on return. The tests call this in a step of its own and read the data
// in a later one. A failed ASSERT leaves only this function, not the test.
void makeData(const std::string& name, const std::vector<Row>& rows) {
    std::string e;
    ZDATASET* out = openDataSet(name, OpenMode::Output, {}, &e);
    ASSERT_NE(out, nullptr) << e;
    createVariable(out, "region", ZVT_CHAR, 5, "", "", &e);
    createVariable(out, "year", ZVT_NUM, 8, "", "", &e);
    createVariable(out, "amount", ZVT_NUM, 8, "", "COMMA8.1", &e);
    // The columns are indexed in the order of creation: 0 region, 1 year, 2 amount.
    Dataset* d = datasetOf(out);
    for (const Row& r : rows) {
        // Character values are padded with blanks to the column's length: "b" is stored as b and
        // four blanks, with no terminator.
        std::memset(d->row.data() + d->cols[0].offset, ' ', 5);
        std::memcpy(d->row.data() + d->cols[0].offset, r.region, std::strlen(r.region));
        std::memcpy(d->row.data() + d->cols[1].offset, &r.year, 8);
        std::memcpy(d->row.data() + d->cols[2].offset, &r.amount, 8);
        ASSERT_TRUE(d->addRow(&e));
    }
}

// Read every group: per group the BY values (formatted) and the rows, and write one summary
// row per group (region, year, the group's total and its formatted first amount).
std::vector<std::string> walkGroups(ZDATASET* ds, ZDATASET* out) {
    std::vector<std::string> seen;
    int reg = 0, year = 0, amt = 0;
    xvfind(ds, "region", 6, &reg, 0);
    xvfind(ds, "year", 4, &year, 0);
    xvfind(ds, "amount", 6, &amt, 0);
    // The get requests below fill this record by offset and width, so each field's size must match
    // the width given for it. The character fields have no terminator, so they are always read
    // with a length.
    struct {
        char region[5];
        double year;
        double amount;
        char famount[8];
        char fyear[4];
    } rec;
    ZGETREQ* g = nullptr;
    // The 5 matches the five xvgetd calls that follow; change them together.
    xvgeti(ds, 5, &g);
    xvgetd(g, reg, offsetof(decltype(rec), region), nullptr, 5, ZGK_CHAR, 0, 0);
    xvgetd(g, year, offsetof(decltype(rec), year), nullptr, 8, ZGK_NUM, 0, 0);
    // The amount is fetched twice: raw for the sum, where a missing value stays a NaN, and
    // formatted by COMMA8.1 for the text, so 1234.25 also arrives as 1,234.3.
    xvgetd(g, amt, offsetof(decltype(rec), amount), nullptr, 8, ZGK_RAW, 0, 0);
    xvgetd(g, amt, offsetof(decltype(rec), famount), nullptr, 8, ZGK_FMT, 0, 0);
    xvgetd(g, year, offsetof(decltype(rec), fyear), nullptr, 4, ZGK_FMT, 0, 0);
    xvgete(g);
    // The output: the same columns for every group.
    char oreg[5];
    // The put requests take the addresses of these variables before the group's values are known,
    // and XVPUT reads them at the end of the group. They must therefore stay in place while a
    // request exists.
    double oyear = 0, total = 0;
    char first[8];
    ZIOREC io{};
    io.ds = ds;
    // Each call moves on to the next group and gives 0 after the last. The put request is built
    // anew for each group, while the get request g serves them all.
    while (xobygrp(ds)) {
        ZPUTREQ* p = nullptr;
        xvputi(out, 4, 0, &p);
        ZVARDESC d;
        xvnamei(&d);
        d.name = "region";
        d.namelen = 6;
        d.type = ZVT_CHAR;
        d.length = 5;
        xvputd(p, &d, 0, oreg, 5, nullptr, 0);
        // Sets the descriptor back to its defaults. Without this, year would keep the character
        // type and length 5 that region was given.
        xvnamei(&d);
        d.name = "year";
        d.namelen = 4;
        xvputd(p, &d, 0, &oyear, 0, nullptr, 0);
        xvnamei(&d);
        d.name = "total";
        d.namelen = 5;
        xvputd(p, &d, 0, &total, 0, nullptr, 0);
        xvnamei(&d);
        d.name = "first";
        d.namelen = 5;
        d.type = ZVT_CHAR;
        d.length = 8;
        xvputd(p, &d, 0, first, 8, nullptr, 0);
        xvpute(p);
        int64_t nobs = 0;
        // Counts the rows of the current group, not of the data set, and only those that pass a
        // WHERE: 2 for east 2021 among the six sales rows.
        xoinfo(ds, ZOI_NOBS, &nobs);
        std::string line;
        // The variable lives outside the loop, so the last group's sum would carry over.
        total = 0;
        int n = 0;
        xomode(ds, ZOM_READ);
        while (xoreadstep(&io)) {
            XVGET(g, &rec);
            // The BY values are the same throughout a group, so its first row supplies them. That
            // row's amount is kept as text even when it is missing: west 2021 gives A.
            if (n == 0) {
                std::memcpy(oreg, rec.region, 5);
                oyear = rec.year;
                std::memcpy(first, rec.famount, 8);
                line = std::string(rec.region, 5) + "|" + std::string(rec.fyear, 4) + ":";
            }
            // One NaN would turn the whole sum into a NaN; the group with A and 2 has to total 2.
            if (!std::isnan(rec.amount)) total += rec.amount;
            line += " " + std::string(rec.famount, 8);
            ++n;
        }
        line += " (" + std::to_string(nobs) + ")";
        seen.push_back(line);
        // The values are moved into the output row before xoaddstep adds it, and the request is
        // released only after that.
        XVPUT(p, nullptr);
        xoaddstep(out);
        xvputt(p);
    }
    xvgett(g);
    return seen;
}

// Region ascends and year descends within it, so the rows suit both BY region DESCENDING year and
// BY region alone. The amounts are in no order.
const std::vector<Row> kSorted = {
    {"east", 2021, 10.5}, {"east", 2021, 1234.25}, {"east", 2020, 7}, {"west", 2022, -3},
    {"west", 2021, zavmiss::value('A')}, {"west", 2021, 2},
};

}  // namespace

TEST_F(DataTest, ByGroupsAscendingAndDescendingWithWriteBack) {
    ASSERT_EQ(step([&] { makeData("t.sales", kSorted); }), 0) << allLog();
    int rc = step([&] {
        std::string e;
        ZDATASET* ds = openDataSet("t.sales", OpenMode::Input, {}, &e);
        ZDATASET* out = openDataSet("t.totals", OpenMode::Output, {}, &e);
        // The flag beside a name asks for descending order; the one after the list is NOTSORTED.
        // Without the descending flag on year, 2020 after 2021 would be out of order.
        ASSERT_TRUE(setByVariables(ds, {{"region", false}, {"year", true}}, false, &e)) << e;
        std::vector<std::string> got = walkGroups(ds, out);
        // 1234.25 is stored exactly: the half rounds away from zero, as ROUND rounds it.
        EXPECT_EQ(got, (std::vector<std::string>{
                           "east |2021:     10.5  1,234.3 (2)",
                           "east |2020:      7.0 (1)",
                           "west |2022:     -3.0 (1)",
                           "west |2021:        A      2.0 (2)",
                       }));
    });
    ASSERT_EQ(rc, 0) << allLog();
    // The rows written back, one per group, in the same columns.
    std::string e;
    // Opened outside a step, hence the explicit closeDataSet at the end, which the step bodies do
    // without.
    ZDATASET* t = openDataSet("t.totals", OpenMode::Input, {}, &e);
    ASSERT_NE(t, nullptr) << e;
    Dataset* d = datasetOf(t);
    ASSERT_EQ(d->data->nobs(), 4);
    ASSERT_EQ(d->cols.size(), 4u);
    std::vector<std::string> rows;
    for (int64_t i = 0; i < 4; ++i) {
        const uint8_t* r = d->data->record(i);
        double year, total;
        // The bytes are copied out because a double in a packed record need not be aligned.
        std::memcpy(&year, r + d->cols[1].offset, 8);
        std::memcpy(&total, r + d->cols[2].offset, 8);
        rows.push_back(std::string((const char*)r, 5) + std::to_string((int)year) + " " + std::to_string(total) + " " +
                       std::string((const char*)r + d->cols[3].offset, 8));
    }
    // The first total shows that raw values were added: 10.5 and 1234.25 make 1244.75, where the
    // rounded text 1,234.3 would have made 1244.8.
    EXPECT_EQ(rows, (std::vector<std::string>{"east 2021 1244.750000     10.5", "east 2020 7.000000      7.0",
                                              "west 2022 -3.000000     -3.0", "west 2021 2.000000        A"}));
    closeDataSet(t, false);
}

TEST_F(DataTest, UnsortedDataIsAnErrorUnlessNotsorted) {
    // The a in row 3 comes after b, which breaks ascending order; the b in row 4 repeats an
    // earlier value without adjoining it.
    std::vector<Row> rows = {{"b", 1, 1}, {"b", 1, 2}, {"a", 1, 3}, {"b", 1, 4}};
    ASSERT_EQ(step([&] { makeData("t.u", rows); }), 0);
    // Without NOTSORTED the step ends at the group that is out of order.
    int groups = 0;
    int rc = step([&] {
        std::string e;
        ZDATASET* ds = openDataSet("t.u", OpenMode::Input, {}, &e);
        setByVariables(ds, {{"region", false}}, false, &e);
        while (xobygrp(ds)) ++groups;
    });
    EXPECT_EQ(rc, ZRC_FAIL);
    // Only the first group, the two b rows, is counted. The second xobygrp meets observation 3 and
    // ends the step itself instead of returning 0.
    EXPECT_EQ(groups, 1);
    EXPECT_NE(allLog().find("ERROR: Data set T.U is not sorted by the BY variables: observation 3 (region=a) comes "
                            "after a later group. Sort the data (PROC SORT), or use NOTSORTED."),
              std::string::npos)
        << allLog();
    // With NOTSORTED every run of equal values is a group.
    rc = step([&] {
        std::string e;
        ZDATASET* ds = openDataSet("t.u", OpenMode::Input, {}, &e);
        ZDATASET* out = openDataSet("t.uo", OpenMode::Output, {}, &e);
        setByVariables(ds, {{"region", false}}, true, &e);
        std::vector<std::string> got = walkGroups(ds, out);
        // The last row forms a second b group, since it is not joined with the equal values before
        // a. The year 1 is right-aligned in its 4 columns.
        EXPECT_EQ(got, (std::vector<std::string>{"b    |   1:      1.0      2.0 (2)", "a    |   1:      3.0 (1)",
                                                 "b    |   1:      4.0 (1)"}));
    });
    EXPECT_EQ(rc, 0) << allLog();
}

TEST_F(DataTest, ByGroupsWithWhereAndWithoutByVariables) {
    ASSERT_EQ(step([&] { makeData("t.sales", kSorted); }), 0);
    step([&] {
        std::string e;
        DataSetOptions o;
        // Keeps 10.5, 1234.25 and 7, all of them east, and drops the three west rows. With one
        // region left, the descending order asked for below does not clash with the ascending
        // data.
        o.where = "amount > 5";
        ZDATASET* ds = openDataSet("t.sales", OpenMode::Input, o, &e);
        ZDATASET* out = openDataSet("t.o", OpenMode::Output, {}, &e);
        setByVariables(ds, {{"region", true}}, false, &e);
        EXPECT_EQ(walkGroups(ds, out), (std::vector<std::string>{"east |2021:     10.5  1,234.3      7.0 (3)"}));
        // No BY variables: the whole data set is one group.
        ZDATASET* all = openDataSet("t.sales", OpenMode::Input, {}, &e);
        EXPECT_EQ(xobygrp(all), 1);
        // The single group is handed out once; the second call reports the end, so a loop over the
        // groups stops.
        EXPECT_EQ(xobygrp(all), 0);
        // An empty data set has no group.
        DataSetOptions none;
        none.obs = 0;
        ZDATASET* empty = openDataSet("t.sales", OpenMode::Input, none, &e);
        EXPECT_EQ(xobygrp(empty), 0);
    });
}

TEST_F(DataTest, InputMatchedToTheTrainingGroup) {
    ASSERT_EQ(step([&] { makeData("t.sales", kSorted); }), 0);
    // The years differ from those in t.sales, so only region can match; the amounts 100 and 200
    // tell which row was read.
    std::vector<Row> est = {{"east", 0, 100}, {"west", 0, 200}};
    ASSERT_EQ(step([&] { makeData("t.est", est); }), 0);
    step([&] {
        std::string e;
        ZDATASET* train = openDataSet("t.sales", OpenMode::Input, {}, &e);
        ZDATASET* in = openDataSet("t.est", OpenMode::Input, {}, &e);
        setByVariables(train, {{"region", false}}, false, &e);
        std::vector<double> got;
        while (xobygrp(train)) {
            // Limits the input to the rows whose BY values equal those of the current training
            // group. The BY list is set on train alone. Each of the two groups matches one row,
            // which gives 100 for east and then 200 for west.
            ASSERT_EQ(xoreqnew(train, in, nullptr), 0);
            ZIOREC io{};
            io.ds = in;
            while (xoreadstep(&io)) {
                double a;
                // curobs points at the input's current row, and column 2 is the amount.
                std::memcpy(&a, (const uint8_t*)in->curobs + datasetOf(in)->cols[2].offset, 8);
                got.push_back(a);
            }
        }
        EXPECT_EQ(got, (std::vector<double>{100, 200}));
        DataSetOptions keep;
        // Leaves out region, the BY variable, so there is nothing to match on and xoreqnew returns
        // 1 instead of 0.
        keep.keep = {"year amount"};
        ZDATASET* noby = openDataSet("t.est", OpenMode::Input, keep, &e);
        ZDATASET* t2 = openDataSet("t.sales", OpenMode::Input, {}, &e);
        setByVariables(t2, {{"region", false}}, false, &e);
        // Moves to the first group, so that the 1 below comes from the absent BY variable and not
        // from the lack of a current group.
        xobygrp(t2);
        EXPECT_EQ(xoreqnew(t2, noby, nullptr), 1);
    });
}
