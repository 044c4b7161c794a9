// CSV files as data sets: a round trip keeps every value bit for bit; malformed files give an
// error naming the file, line and column, and nothing half-read is used.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "data_fixture.h"
#include "host/data/csv.h"
#include "host/data/dataset.h"
#include "zav/missing.h"

using namespace zavh::data;

namespace {

// Every numeric value of a data set, by rows, as bits; character values as text.
struct Values {
    std::vector<std::string> names;
    std::vector<std::vector<uint64_t>> bits;   // numeric columns (by position among all columns)
    std::vector<std::vector<std::string>> text;
};

Values readAll(const std::string& name) {
    Values v;
    std::string e;
    ZDATASET* ds = openDataSet(name, OpenMode::Input, DataSetOptions{}, &e);
    EXPECT_NE(ds, nullptr) << e;
    if (!ds) return v;
    Dataset* d = datasetOf(ds);
    for (auto& c : d->cols) v.names.push_back(c.name);
    int64_t r;
    while (d->nextRecord(&r)) {
        const uint8_t* rec = d->data->record(r);
        std::vector<uint64_t> b;
        std::vector<std::string> t;
        for (auto& c : d->cols) {
            if (c.type == 1) {
                uint64_t x;
                std::memcpy(&x, rec + c.offset, 8);
                b.push_back(x);
                t.emplace_back();
            } else {
                std::string s((const char*)rec + c.offset, (size_t)c.length);
                while (!s.empty() && s.back() == ' ') s.pop_back();
                t.push_back(s);
                b.push_back(0);
            }
        }
        v.bits.push_back(b);
        v.text.push_back(t);
    }
    closeDataSet(ds, false);
    return v;
}

int runCmd(const std::string& name, std::vector<std::string> args) {
    for (auto& c : zavh::commands())
        if (c.name == name) return c.run(args);
    return -1;
}

std::string num17(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

}  // namespace

TEST_F(DataTest, CsvRoundTripKeepsEveryValueBitForBit) {
    // Values: special doubles, every missing value, random bit patterns, and texts that need
    // quoting or look like numbers.
    std::vector<double> nums = {0.0, -0.0, 1.0, -1.5, 0.1, 1e-300, 4.9406564584124654e-324, 2.2250738585072014e-308,
                                std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                123456789012345678.0, 3.141592653589793, 1.0 / 3};
    std::vector<char> kinds = {'.', '_'};
    for (char c = 'A'; c <= 'Z'; ++c) kinds.push_back(c);
    for (char k : kinds) nums.push_back(zavmiss::value(k));
    std::mt19937_64 rng(20240601);
    while (nums.size() < 400) {
        double d = std::bit_cast<double>(rng());
        if (std::isnan(d)) continue;
        nums.push_back(d);
    }
    std::vector<std::string> texts = {"plain", "with, comma", "with \"quotes\"", "two\nlines", "  leading",
                                      "12", "1e5", ".", ".A", "", "-0", "crlf\r\nin text", "ünïcødé"};
    std::string csv = "n1,n2,label\r\n";
    for (size_t i = 0; i < nums.size(); ++i) {
        auto cell = [&](double v) {
            if (std::isnan(v)) {
                int k = zavmiss::kind(v);
                return k == 0 ? std::string(i % 2 ? "" : ".") : std::string(".") + (char)k;
            }
            return num17(v);
        };
        const std::string& t = texts[i % texts.size()];
        std::string q = "\"";
        for (char c : t) {
            if (c == '"') q += '"';
            q += c;
        }
        q += "\"";
        csv += cell(nums[i]) + "," + cell(nums[nums.size() - 1 - i]) + "," + q + "\r\n";
    }
    write("in.csv", "\xEF\xBB\xBF" + csv);
    ASSERT_EQ(runCmd("import", {path("in.csv"), "t.first"}), 0) << allLog();
    ASSERT_EQ(runCmd("export", {"t.first", path("out.csv")}), 0) << allLog();
    ASSERT_EQ(runCmd("import", {path("out.csv"), "t.second"}), 0) << allLog();
    Values a = readAll("t.first"), b = readAll("t.second");
    ASSERT_EQ(a.bits.size(), nums.size());
    ASSERT_EQ(b.bits.size(), nums.size());
    EXPECT_EQ(a.names, (std::vector<std::string>{"n1", "n2", "label"}));
    EXPECT_EQ(b.names, a.names);
    for (size_t i = 0; i < nums.size(); ++i) {
        uint64_t want = std::bit_cast<uint64_t>(nums[i]);
        // An empty field and "." are both the ordinary missing value.
        EXPECT_EQ(a.bits[i][0], want) << "row " << i;
        EXPECT_EQ(b.bits[i][0], want) << "row " << i;
        EXPECT_EQ(b.bits[i][1], a.bits[i][1]) << "row " << i;
        std::string t = texts[i % texts.size()];
        EXPECT_EQ(a.text[i][2], t) << "row " << i;
        EXPECT_EQ(b.text[i][2], t) << "row " << i;
    }
    // The exported file reads back with the same types: the label column stays character.
    std::string e;
    ZDATASET* ds = openDataSet("t.second", OpenMode::Input, DataSetOptions{}, &e);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(variable(ds, 3)->type, ZVT_CHAR);
    EXPECT_EQ(variable(ds, 1)->type, ZVT_NUM);
    closeDataSet(ds, false);
}

TEST_F(DataTest, CsvMissingValuesOfEveryKind) {
    write("m.csv", "x\n\n.\n._\n.a\n.Z\n7\n");
    ASSERT_EQ(runCmd("import", {path("m.csv"), "t.m"}), 0) << allLog();
    Values v = readAll("t.m");
    ASSERT_EQ(v.bits.size(), 6u);   // a one-column file: the empty line is a missing value
    EXPECT_EQ(v.bits[0][0], zavmiss::kOrdinaryBits);
    EXPECT_EQ(v.bits[1][0], zavmiss::kOrdinaryBits);
    EXPECT_EQ(v.bits[2][0], zavmiss::kUnderscoreBits);
    EXPECT_EQ(v.bits[3][0], std::bit_cast<uint64_t>(zavmiss::value('A')));
    EXPECT_EQ(v.bits[4][0], std::bit_cast<uint64_t>(zavmiss::value('Z')));
    ASSERT_EQ(runCmd("export", {"t.m", path("m2.csv")}), 0);
    EXPECT_EQ(read("m2.csv"), "x\n.\n.\n._\n.A\n.Z\n7\n");
}

TEST_F(DataTest, CsvTypesInferredOrDeclared) {
    write("ty.csv", "a,b,c,d\n1,x,\"2\",3\n2,y,3,\n");
    ASSERT_EQ(runCmd("import", {path("ty.csv"), "t.ty", "--type", "d=char", "--type", "c=num"}), 0) << allLog();
    std::string e;
    ZDATASET* ds = openDataSet("t.ty", OpenMode::Input, DataSetOptions{}, &e);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(variable(ds, 1)->type, ZVT_NUM);   // numbers
    EXPECT_EQ(variable(ds, 2)->type, ZVT_CHAR);  // texts
    EXPECT_EQ(variable(ds, 3)->type, ZVT_NUM);   // declared numeric although quoted
    EXPECT_EQ(variable(ds, 4)->type, ZVT_CHAR);  // declared character
    EXPECT_EQ(variable(ds, 4)->length, 1);
    closeDataSet(ds, false);
}

TEST_F(DataTest, CsvHeaderNamesAreRepaired) {
    write("h.csv", "my col,1st,my col,,x\n1,2,3,4,5\n");
    ASSERT_EQ(runCmd("import", {path("h.csv"), "t.h"}), 0) << allLog();
    Values v = readAll("t.h");
    EXPECT_EQ(v.names, (std::vector<std::string>{"my_col", "_1st", "my_col1", "VAR4", "x"}));
    EXPECT_NE(allLog().find("NOTE: Column 1 of " + path("h.csv") + " (\"my col\") is named my_col."), std::string::npos);
}

TEST_F(DataTest, MalformedCsvNamesFileLineAndColumn) {
    struct {
        const char* id;
        const char* text;
        const char* error;     // after "File <path>, "
        const char* args;      // a declared type, or ""
    } cases[] = {
        {"unterminated-quote", "a,b\n1,\"abc\n2,3\n", "line 2, column 3: a quoted field is not closed.", ""},
        {"unterminated-at-end", "a,b\n1,2\n3,\"x", "line 3, column 3: a quoted field is not closed.", ""},
        {"field-count", "a,b,c\n1,2,3\n4,5\n", "line 3, column 1: the row has 2 fields, the header 3.", ""},
        {"after-quote", "a,b\n\"x\"y,2\n", "line 2, column 4: a closing quote is followed by a character other than a comma.", ""},
        {"declared-number", "a,b\n1,2\nx,3\n", "line 3, column 1: the field of numeric column a is not a number.", "a=num"},
    };
    for (auto& c : cases) {
        log.clear();
        write("bad.csv", c.text);
        std::vector<std::string> args = {path("bad.csv"), "t.bad"};
        if (*c.args) {
            args.push_back("--type");
            args.push_back(c.args);
        }
        EXPECT_EQ(runCmd("import", args), 2) << c.id;
        ASSERT_FALSE(log.empty()) << c.id;
        EXPECT_EQ(log.back(), "ERROR: File " + path("bad.csv") + ", " + c.error) << c.id;
        EXPECT_FALSE(exists("bad.zds")) << c.id;   // nothing half-read is used
    }
    // No temporary file is left behind either.
    for (auto& f : listDir(dir)) EXPECT_NE(f[0], '.') << f;
}

TEST_F(DataTest, CsvFileInALibraryIsADataSet) {
    write("people.csv", "name,age\nAnn,31\nBo,\n");
    std::string e;
    ZDATASET* ds = openDataSet("t.people", OpenMode::Input, DataSetOptions{}, &e);
    ASSERT_NE(ds, nullptr) << e;
    EXPECT_EQ(variableCount(ds), 2);
    EXPECT_EQ(std::string(ds->engine, 8), "BASE    ");
    closeDataSet(ds, false);
    // A CSV library writes its output data sets as CSV.
    std::string csvdir = dir + "/csvlib";
    std::filesystem::create_directory(csvdir);
    ASSERT_TRUE(assignLibrary("C", csvdir, Engine::Csv, &e));
    int rc = step([&] {
        ZDATASET* out = openDataSet("c.res", OpenMode::Output, DataSetOptions{}, &e);
        ASSERT_NE(out, nullptr) << e;
        int x = createVariable(out, "x", ZVT_NUM, 8, "", "", &e);
        int s = createVariable(out, "s", ZVT_CHAR, 4, "", "", &e);
        ASSERT_EQ(x, 1);
        ASSERT_EQ(s, 2);
        Dataset* d = datasetOf(out);
        double v = 2.5;
        std::memcpy(d->row.data() + d->cols[0].offset, &v, 8);
        std::memcpy(d->row.data() + d->cols[1].offset, "a,b ", 4);
        ASSERT_TRUE(d->addRow(&e));
    });
    EXPECT_EQ(rc, 0) << allLog();
    std::ifstream i(csvdir + "/res.csv");
    std::stringstream s;
    s << i.rdbuf();
    EXPECT_EQ(s.str(), "x,s\n2.5,\"a,b\"\n");
}

TEST_F(DataTest, LargeCsvIsScannedOnThreads) {
    // Large enough for the threaded row scan and parse; no quotes anywhere.
    std::string csv = "a,b,s\n";
    for (int i = 0; i < 60000; ++i) csv += std::to_string(i) + "," + (i % 7 ? std::to_string(i * 0.25) : "") + ",t" + std::to_string(i % 10) + "\n";
    write("big.csv", csv);
    ASSERT_EQ(runCmd("import", {path("big.csv"), "t.big"}), 0) << allLog();
    Values v = readAll("t.big");
    ASSERT_EQ(v.bits.size(), 60000u);
    for (int i : {0, 1, 7, 29999, 59999}) {
        EXPECT_EQ(std::bit_cast<double>(v.bits[(size_t)i][0]), i);
        if (i % 7) EXPECT_EQ(std::bit_cast<double>(v.bits[(size_t)i][1]), i * 0.25);
        else EXPECT_EQ(v.bits[(size_t)i][1], zavmiss::kOrdinaryBits);
        EXPECT_EQ(v.text[(size_t)i][2], "t" + std::to_string(i % 10));
    }
    // A short row far into the file is found with its line.
    size_t pos = 0;
    for (int line = 1; line < 45001; ++line) pos = csv.find('\n', pos) + 1;
    std::string bad = csv.substr(0, pos) + "1,2\n" + csv.substr(pos);
    write("big.csv", bad);
    log.clear();
    EXPECT_EQ(runCmd("import", {path("big.csv"), "t.big2"}), 2);
    EXPECT_EQ(log.back(), "ERROR: File " + path("big.csv") + ", line 45001, column 1: the row has 2 fields, the header 3.");
}
