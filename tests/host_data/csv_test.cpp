// CSV files as data sets: a round trip keeps every value bit for bit; malformed files give an
// error naming the file, line and column, and nothing half-read is used.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <thread>
#include <fstream>
#include <iterator>

#include "data_fixture.h"
#include "host/core/options.h"
#include "host/data/csv.h"
#include "host/data/csv_field.h"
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

namespace {

// The type of variable number i (1-based) of a data set.
int typeOf(const std::string& name, int i) {
    std::string e;
    ZDATASET* ds = openDataSet(name, OpenMode::Input, DataSetOptions{}, &e);
    EXPECT_NE(ds, nullptr) << e;
    if (!ds) return 0;
    int t = variable(ds, i)->type;
    closeDataSet(ds, false);
    return t;
}

std::string hex(uint64_t b) {
    char s[20];
    std::snprintf(s, sizeof s, "%016llx", (unsigned long long)b);
    return s;
}

const uint64_t kMiss = zavmiss::kOrdinaryBits;
const uint64_t kInf = std::bit_cast<uint64_t>(std::numeric_limits<double>::infinity());
const uint64_t kMinusInf = std::bit_cast<uint64_t>(-std::numeric_limits<double>::infinity());
const uint64_t kMinusZero = std::bit_cast<uint64_t>(-0.0);

}  // namespace

// NA and NaN in a numeric column used to turn it into a character column (R writes NA for a
// missing number, pandas NaN); markers are missing values and the column stays numeric.
TEST_F(DataTest, CsvMissingMarkersKeepColumnsNumeric) {
    struct {
        const char* id;
        const char* csv;
        int type;                      // of column 1
        std::vector<uint64_t> bits;    // numeric column: the values
        std::vector<std::string> text; // character column: the values
    } cases[] = {
        {"r-NA", "x\n1\nNA\n3\n", ZVT_NUM, {std::bit_cast<uint64_t>(1.0), kMiss, std::bit_cast<uint64_t>(3.0)}, {}},
        {"pandas-NaN", "x,y\n1.5,a\nNaN,b\n", ZVT_NUM, {std::bit_cast<uint64_t>(1.5), kMiss}, {}},
        {"every-marker", "x\nna\nN/A\nn/a\nnan\n-nan\nNULL\nnull\n#N/A\n<NA>\n .\n", ZVT_NUM,
         {kMiss, kMiss, kMiss, kMiss, kMiss, kMiss, kMiss, kMiss, kMiss, kMiss}, {}},
        {"only-markers", "x,y\nNA,1\nNaN,2\n", ZVT_NUM, {kMiss, kMiss}, {}},
        {"infinities", "x\ninf\n-inf\nInfinity\n+INF\n", ZVT_NUM, {kInf, kMinusInf, kInf, kInf}, {}},
        {"text-keeps-NA", "s\nabc\nNA\nNaN\n", ZVT_CHAR, {}, {"abc", "NA", "NaN"}},
        {"quoted-NA-is-text", "s\n1\n\"NA\"\n", ZVT_CHAR, {}, {"1", "NA"}},
    };
    for (auto& c : cases) {
        log.clear();
        write("mk.csv", c.csv);
        ASSERT_EQ(runCmd("import", {path("mk.csv"), "t.mk"}), 0) << c.id << allLog();
        EXPECT_EQ(typeOf("t.mk", 1), c.type) << c.id;
        Values v = readAll("t.mk");
        if (c.type == ZVT_NUM) {
            ASSERT_EQ(v.bits.size(), c.bits.size()) << c.id;
            for (size_t i = 0; i < c.bits.size(); ++i) EXPECT_EQ(hex(v.bits[i][0]), hex(c.bits[i])) << c.id << " row " << i;
        } else {
            ASSERT_EQ(v.text.size(), c.text.size()) << c.id;
            for (size_t i = 0; i < c.text.size(); ++i) EXPECT_EQ(v.text[i][0], c.text[i]) << c.id << " row " << i;
        }
    }
    // A text that reads as a marker is quoted on export, so that it comes back as text.
    write("s.csv", "s\nabc\nNA\n");
    ASSERT_EQ(runCmd("import", {path("s.csv"), "t.s"}), 0);
    ASSERT_EQ(runCmd("export", {"t.s", path("s2.csv")}), 0);
    EXPECT_EQ(read("s2.csv"), "s\nabc\n\"NA\"\n");
}

// Every number text of the oracle's column reads as the double Python's float() gives it
// (nearest, ties to even; beyond the range an infinity or a zero of its sign), markers as missing.
TEST_F(DataTest, CsvNumbersReadAsTheNearestDouble) {
    std::string dirO = std::string(ZAV_SOURCE_DIR) + "/tests/oracles/csv/";
    std::ifstream ein(dirO + "numbers_expected.txt");
    std::vector<std::string> want;
    for (std::string l; std::getline(ein, l);) want.push_back(l);
    ASSERT_GT(want.size(), 1000u);
    ASSERT_EQ(runCmd("import", {dirO + "numbers.csv", "t.numbers"}), 0) << allLog();
    EXPECT_EQ(typeOf("t.numbers", 1), ZVT_NUM);
    Values v = readAll("t.numbers");
    ASSERT_EQ(v.bits.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(hex(v.bits[i][0]), want[i] == "missing" ? hex(kMiss) : want[i]) << "line " << i + 2;
}

// A row of numbers is cut and read in one walk: every text of the oracle's wide file (plain
// decimals of up to 21 digits, points at every place, leading zeros, signs, blanks, exponents,
// markers), first, inside or last in its row and at every place of the eight-byte words, with LF
// and with CRLF line ends, reads as the double Python's float() gives it.
TEST_F(DataTest, CsvRowsOfNumbersReadAsTheNearestDouble) {
    const std::string dirO = std::string(ZAV_SOURCE_DIR) + "/tests/oracles/csv/";
    std::ifstream ein(dirO + "numbers_wide_expected.txt");
    std::vector<std::vector<std::string>> want;
    for (std::string l; std::getline(ein, l);) {
        std::istringstream in(l);
        want.emplace_back();
        for (std::string w; in >> w;) want.back().push_back(w);
    }
    ASSERT_GT(want.size(), 500u);
    std::ifstream fin(dirO + "numbers_wide.csv");
    std::string lf((std::istreambuf_iterator<char>(fin)), std::istreambuf_iterator<char>()), crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const auto& [id, text] : {std::pair<std::string, std::string>{"lf", lf}, {"crlf", crlf}}) {
        write("wide.csv", text);
        ASSERT_EQ(runCmd("import", {path("wide.csv"), "t.wide"}), 0) << id << allLog();
        Values v = readAll("t.wide");
        ASSERT_EQ(v.bits.size(), want.size()) << id;
        for (int c = 1; c <= 7; ++c) EXPECT_EQ(typeOf("t.wide", c), ZVT_NUM) << id << " column " << c;
        for (size_t i = 0; i < want.size(); ++i)
            for (size_t c = 0; c < 7; ++c)
                EXPECT_EQ(hex(v.bits[i][c]), want[i][c] == "missing" ? hex(kMiss) : want[i][c])
                    << id << " line " << i + 2 << " column " << c + 1;
    }
}

// zav import cuts rows and reads their numbers in one walk where a field is a plain decimal and
// falls back to the full reading for the rest of the field: random rows of plain decimals (up to
// 22 digits, points anywhere, signs), exponents, blanks around numbers, markers, empty fields and
// a column of texts read as glibc's strtod and the texts themselves give them, on one thread and
// on four, with LF and CRLF line ends.
TEST_F(DataTest, CsvRandomRowsOfNumbersAndTexts) {
    std::mt19937_64 rng(4141);
    auto digits = [&](int n) {
        std::string t;
        for (int k = 0; k < n; ++k) t += (char)('0' + rng() % 10);
        return t;
    };
    auto number = [&]() -> std::string {
        std::string t = digits(1 + (int)(rng() % 22));
        const size_t point = rng() % (t.size() + 2);
        if (point <= t.size()) t.insert(point, ".");
        switch (rng() % 8) {
            case 0: t = "-" + t; break;
            case 1: t = "+" + t; break;
            case 2: t += (rng() % 2 ? "e" : "E") + std::string(rng() % 2 ? "-" : "") + std::to_string(rng() % 30); break;
            case 3: t = std::string(1 + rng() % 2, ' ') + t; break;
            case 4: t += std::string(1 + rng() % 2, ' '); break;
            case 5:
                if (rng() % 3 == 0) t = rng() % 2 ? "" : rng() % 2 ? "NA" : ".";
                break;
            default: break;
        }
        return t;
    };
    const int rows = 25000;   // enough rows to be read on threads
    std::string csv = "a,b,c,t\n";
    std::vector<std::vector<std::string>> fields;
    for (int i = 0; i < rows; ++i) {
        std::vector<std::string> f = {number(), number(), number(), ""};
        f[3] = rng() % 3 ? number() : "x" + digits((int)(rng() % 12));
        if (i == 17) f[3] = "text";   // the last column is text from the start
        for (size_t c = 0; c < 4; ++c) csv += (c ? "," : "") + f[c];
        csv += "\n";
        fields.push_back(f);
    }
    std::string crlf;
    for (char c : csv) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto numberBits = [](const std::string& t) {
        std::string s = t;
        while (!s.empty() && s.back() == ' ') s.pop_back();
        s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
        if (s.empty() || s == "." || s == "NA") return kMiss;
        char* end = nullptr;
        const double x = std::strtod(s.c_str(), &end);
        EXPECT_EQ(end, s.c_str() + s.size()) << s;
        return std::bit_cast<uint64_t>(x);
    };
    for (const char* threads : {"1", "4"}) {
        for (const auto& [id, text] : {std::pair<std::string, std::string>{"lf", csv}, {"crlf", crlf}}) {
            SCOPED_TRACE(id + " on " + threads + " thread(s)");
            write("r.csv", text);
            std::string e;
            ASSERT_TRUE(zavh::setOption("CPUCOUNT", threads, &e)) << e;
            ASSERT_EQ(runCmd("import", {path("r.csv"), "t.r"}), 0) << allLog();
            Values v = readAll("t.r");
            ASSERT_EQ(v.bits.size(), (size_t)rows);
            for (int c = 1; c <= 3; ++c) EXPECT_EQ(typeOf("t.r", c), ZVT_NUM) << c;
            EXPECT_EQ(typeOf("t.r", 4), ZVT_CHAR);
            for (int i = 0; i < rows; ++i) {
                for (size_t c = 0; c < 3; ++c)
                    ASSERT_EQ(hex(v.bits[(size_t)i][c]), hex(numberBits(fields[(size_t)i][c])))
                        << "line " << i + 2 << " field \"" << fields[(size_t)i][c] << "\"";
                std::string want = fields[(size_t)i][3];
                while (!want.empty() && want.back() == ' ') want.pop_back();
                ASSERT_EQ(v.text[(size_t)i][3], want) << "line " << i + 2;
            }
        }
    }
    std::string e;
    zavh::setOption("CPUCOUNT", std::to_string(std::max(1u, std::thread::hardware_concurrency())), &e);
}

// zav import reads a file of numbers once, its records going to the data set as they are read; a
// row late in the file that is not all numbers makes it start over and read the file as any other.
// Cases of 750,000 rows (two blocks) with such a row in the second block: a text, a quoted number,
// a number beyond the range of doubles (a note), a row of too many fields and a NUL byte (errors,
// the member as it was), on one thread and on four.
TEST_F(DataTest, CsvFileOfNumbersWithALateExceptionReadsAsAnyOther) {
    const int rows = 750000, late = 740000;   // a block of three numbers holds 699,050 records
    std::string head = "a,b,c\n", body;
    body.reserve((size_t)rows * 20);
    std::vector<size_t> lineAt;   // where each data row starts in body
    for (int i = 0; i < rows; ++i) {
        lineAt.push_back(body.size());
        body += std::to_string(i) + "," + std::to_string(i % 997) + ".25,-" + std::to_string(i % 13) + "\n";
    }
    // The late row's field b replaced by a text.
    auto withB = [&](const std::string& b) {
        std::string t = body;
        const size_t from = t.find(',', lineAt[late]) + 1, to = t.find(',', from);
        t.replace(from, to - from, b);
        return head + t;
    };
    struct Case {
        std::string id;
        std::string text;
        int status;            // of zav import
        int typeB;             // the type of b afterwards (0: the member is the earlier one)
        std::string lateB;     // b of the late row (a text), or "" for a number
        std::string message;   // a part of the log
    };
    const Case cases[] = {
        {"text", withB("x1"), 0, ZVT_CHAR, "x1", ""},
        {"quoted-number", withB("\"12\""), 0, ZVT_CHAR, "12", ""},
        {"beyond-range", withB("1e999"), 0, ZVT_NUM, "", "1 number is beyond the range of doubles and read as the nearest (an infinity or zero), the first at line 740002."},
        {"extra-field", withB("1,2"), 2, 0, "", "line 740002, column 1: the row has 4 fields, the header 3."},
        {"nul", withB(std::string("1\0", 2)), 2, 0, "", "line 740002, column "},
    };
    for (const char* threads : {"1", "4"}) {
        std::string e;
        ASSERT_TRUE(zavh::setOption("CPUCOUNT", threads, &e)) << e;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id + " on " + threads + " thread(s)");
            write("small.csv", "a,b,c\n1,2,3\n");
            ASSERT_EQ(runCmd("import", {path("small.csv"), "t.late"}), 0) << allLog();
            write("late.csv", c.text);
            log.clear();
            ASSERT_EQ(runCmd("import", {path("late.csv"), "t.late"}), c.status) << allLog();
            if (!c.message.empty()) {
                EXPECT_NE(allLog().find(c.message), std::string::npos) << allLog();
            }
            Values v = readAll("t.late");
            if (c.typeB == 0) {   // nothing of the failed import is used
                ASSERT_EQ(v.bits.size(), 1u);
                EXPECT_EQ(v.bits[0][1], std::bit_cast<uint64_t>(2.0));
                continue;
            }
            ASSERT_EQ(v.bits.size(), (size_t)rows);
            EXPECT_EQ(typeOf("t.late", 1), ZVT_NUM);
            EXPECT_EQ(typeOf("t.late", 2), c.typeB);
            EXPECT_EQ(typeOf("t.late", 3), ZVT_NUM);
            for (int i = 0; i < rows; ++i) {
                ASSERT_EQ(v.bits[(size_t)i][0], std::bit_cast<uint64_t>((double)i)) << i;
                ASSERT_EQ(v.bits[(size_t)i][2], std::bit_cast<uint64_t>(-(double)(i % 13))) << i;
                const std::string b = std::to_string(i % 997) + ".25";
                if (c.typeB == ZVT_CHAR) {
                    ASSERT_EQ(v.text[(size_t)i][1], i == late ? c.lateB : b) << i;
                } else {
                    ASSERT_EQ(v.bits[(size_t)i][1], std::bit_cast<uint64_t>(i == late ? HUGE_VAL : std::stod(b))) << i;
                }
            }
        }
    }
    std::string e;
    zavh::setOption("CPUCOUNT", std::to_string(std::max(1u, std::thread::hardware_concurrency())), &e);
}

// 1e999 or 1e-400 used to turn a whole numeric column into text; they read as the nearest
// double and are counted in a note.
TEST_F(DataTest, CsvNumbersBeyondRangeAreCountedInANote) {
    write("r.csv", "x,y\n1,1\n1e999,2\n-1e999,3\n1e-400,4\n-1e-400,5\n");
    ASSERT_EQ(runCmd("import", {path("r.csv"), "t.r"}), 0) << allLog();
    EXPECT_EQ(typeOf("t.r", 1), ZVT_NUM);
    Values v = readAll("t.r");
    ASSERT_EQ(v.bits.size(), 5u);
    EXPECT_EQ(v.bits[1][0], kInf);
    EXPECT_EQ(v.bits[2][0], kMinusInf);
    EXPECT_EQ(v.bits[3][0], 0u);
    EXPECT_EQ(v.bits[4][0], kMinusZero);
    EXPECT_NE(allLog().find("NOTE: Column x of " + path("r.csv") +
                            ": 4 numbers are beyond the range of doubles and read as the nearest (an infinity or "
                            "zero), the first at line 3.\n"),
              std::string::npos)
        << allLog();
    EXPECT_EQ(allLog().find("Column y"), std::string::npos);
}

// A file separated by semicolons used to import as one column named "x_y"; it is refused with
// the separator named, and --delimiter reads it (export writes it the same way).
TEST_F(DataTest, CsvSeparators) {
    struct {
        const char* id;
        const char* csv;
        const char* named;   // the separator as the message names it
        const char* option;  // the --delimiter value that reads it
    } cases[] = {
        {"semicolon", "a;b\n1,5;2\n", "semicolons (;)", "';'"},
        {"tab", "a\tb\n1.5\t2\n", "tabs", "tab"},
        {"bar", "a|b\n1.5|2\n", "vertical bars (|)", "'|'"},
        // R's write.csv2 quotes the names: the comma's reading stopped at the first closing
        // quote with "a closing quote is followed by a character other than a comma".
        {"semicolon-quoted", "\"a\";\"b\"\n1,5;2\n", "semicolons (;)", "';'"},
        {"tab-quoted", "\"a\"\t\"b\"\n1.5\t2\n", "tabs", "tab"},
    };
    for (auto& c : cases) {
        log.clear();
        write("sep.csv", c.csv);
        EXPECT_EQ(runCmd("import", {path("sep.csv"), "t.sep"}), 2) << c.id;
        ASSERT_FALSE(log.empty()) << c.id;
        EXPECT_EQ(log.back(), "ERROR: File " + path("sep.csv") + ": the header line holds no comma but " + c.named +
                                  ": the fields seem to be separated by them. Give the separator to zav import with "
                                  "--delimiter " + c.option + ".")
            << c.id;
        EXPECT_FALSE(exists("sep.zds")) << c.id;
    }
    // A quoted name followed by a character that no separator explains keeps the quote's message.
    write("quote.csv", "\"a\"x;b\n1;2\n");
    EXPECT_EQ(runCmd("import", {path("quote.csv"), "t.q"}), 2);
    EXPECT_EQ(log.back(), "ERROR: File " + path("quote.csv") +
                              ", line 1, column 4: a closing quote is followed by a character other than a comma.");
    // Given, the separator cuts the fields; a comma is then an ordinary character.
    write("semi.csv", "a;b;c\n1,5;2;\"x;y\"\n3;4;z\n");
    ASSERT_EQ(runCmd("import", {path("semi.csv"), "t.semi", "--delimiter", ";"}), 0) << allLog();
    Values v = readAll("t.semi");
    EXPECT_EQ(v.names, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(typeOf("t.semi", 1), ZVT_CHAR);
    EXPECT_EQ(typeOf("t.semi", 2), ZVT_NUM);
    EXPECT_EQ(v.text[0][0], "1,5");
    EXPECT_EQ(v.text[0][2], "x;y");
    ASSERT_EQ(runCmd("export", {"t.semi", path("semi2.csv"), "--delimiter=;"}), 0) << allLog();
    EXPECT_EQ(read("semi2.csv"), "a;b;c\n1,5;2;\"x;y\"\n\"3\";4;z\n");   // "3" is a text of column a
    write("tab.csv", "a\tb\n1\t2\n");
    ASSERT_EQ(runCmd("import", {path("tab.csv"), "t.tab", "--delimiter", "tab"}), 0) << allLog();
    EXPECT_EQ(readAll("t.tab").names, (std::vector<std::string>{"a", "b"}));
    // A one-column file whose name holds a semicolon is read with the comma given.
    write("one.csv", "a;b\n1\n");
    ASSERT_EQ(runCmd("import", {path("one.csv"), "t.one", "--delimiter", ","}), 0) << allLog();
    EXPECT_EQ(readAll("t.one").names, (std::vector<std::string>{"a_b"}));
    // Separators that cannot be.
    for (const char* bad : {"\"", "ab", "x", "7", ".", ""}) {
        EXPECT_EQ(runCmd("import", {path("one.csv"), "t.one", "--delimiter", bad}), 5) << bad;
        EXPECT_EQ(runCmd("export", {"t.one", path("o.csv"), "--delimiter", bad}), 5) << bad;
    }
}

// Numbers with a decimal comma (a file separated by semicolons, as write.csv2 writes it) made
// their columns text without a word; a note names the column and the first such field.
TEST_F(DataTest, CsvDecimalCommasAreNamedInANote) {
    struct {
        const char* id;
        const char* csv;
        const char* note;   // the note expected, or nullptr for none
    } cases[] = {
        {"decimal-comma", "a;b\n1;2\n2;30,25\n", "Column b of {} is read as text: its field \"30,25\" at line 3 is a "
                                                  "number with a decimal comma, and numbers take the decimal point."},
        {"leading-comma", "a;b\n1; ,5\n", "Column b of {} is read as text: its field \" ,5\" at line 2 is a number "
                                          "with a decimal comma, and numbers take the decimal point."},
        {"first-text-is-a-word", "a;b\n1;x\n2;3,5\n", nullptr},
        {"two-commas", "a;b\n1;1,000,5\n", nullptr},
        {"quoted", "a;b\n1;\"2,5\"\n", nullptr},
    };
    for (auto& c : cases) {
        log.clear();
        write("dc.csv", c.csv);
        ASSERT_EQ(runCmd("import", {path("dc.csv"), "t.dc", "--delimiter", ";"}), 0) << c.id << allLog();
        EXPECT_EQ(typeOf("t.dc", 2), ZVT_CHAR) << c.id;
        const size_t at = allLog().find("decimal comma");
        if (!c.note) {
            EXPECT_EQ(at, std::string::npos) << c.id << allLog();
            continue;
        }
        std::string want = "NOTE: " + std::string(c.note) + "\n";
        want.replace(want.find("{}"), 2, path("dc.csv"));
        EXPECT_NE(allLog().find(want), std::string::npos) << c.id << "\n" << allLog();
    }
}

// CR-only line ends used to import as 0 observations with the whole file as the header; a
// one-column file lost a final empty value.
TEST_F(DataTest, CsvLineEnds) {
    struct {
        const char* id;
        std::string csv;
        std::vector<std::string> names;
        std::vector<std::vector<std::string>> rows;   // as exported (numbers, ".", texts)
    } cases[] = {
        {"lf", "x,s\n1,a\n2,b\n", {"x", "s"}, {{"1", "a"}, {"2", "b"}}},
        {"crlf", "x,s\r\n1,a\r\n2,b\r\n", {"x", "s"}, {{"1", "a"}, {"2", "b"}}},
        {"cr", "x,s\r1,a\r2,b\r", {"x", "s"}, {{"1", "a"}, {"2", "b"}}},
        {"cr-no-last", "x,s\r1,a\r2,b", {"x", "s"}, {{"1", "a"}, {"2", "b"}}},
        {"cr-quoted-break", "x,s\r1,\"a\rb\"\r2,c\r", {"x", "s"}, {{"1", "a\rb"}, {"2", "c"}}},
        {"cr-blank-line", "x,s\r1,a\r\r2,b\r", {"x", "s"}, {{"1", "a"}, {"2", "b"}}},
        {"one-column-final-empty", "x\n1\n\n", {"x"}, {{"1"}, {"."}}},
        {"one-column-two-empty", "x\n1\n\n\n", {"x"}, {{"1"}, {"."}, {"."}}},
        {"one-column-crlf-final-empty", "x\r\n1\r\n\r\n", {"x"}, {{"1"}, {"."}}},
        {"one-column-cr-final-empty", "x\r1\r\r", {"x"}, {{"1"}, {"."}}},
        {"one-column-no-last-end", "x\n1\n2", {"x"}, {{"1"}, {"2"}}},
        {"one-text-column-final-empty", "s\na\n\n", {"s"}, {{"a"}, {""}}},
    };
    for (auto& c : cases) {
        log.clear();
        write("le.csv", c.csv);
        ASSERT_EQ(runCmd("import", {path("le.csv"), "t.le"}), 0) << c.id << allLog();
        Values v = readAll("t.le");
        EXPECT_EQ(v.names, c.names) << c.id;
        ASSERT_EQ(v.bits.size(), c.rows.size()) << c.id;
        for (size_t r = 0; r < c.rows.size(); ++r)
            for (size_t k = 0; k < c.names.size(); ++k) {
                std::string got = c.names[k] == "s" ? v.text[r][k] : csvNumber(std::bit_cast<double>(v.bits[r][k]));
                EXPECT_EQ(got, c.rows[r][k]) << c.id << " row " << r << " column " << k;
            }
    }
    // Lines of a CR-only file are counted by its own line end.
    write("cr.csv", "a,b\r1,2\r3\r");
    EXPECT_EQ(runCmd("import", {path("cr.csv"), "t.cr"}), 2);
    EXPECT_EQ(log.back(), "ERROR: File " + path("cr.csv") + ", line 3, column 1: the row has 1 fields, the header 2.");
}

// A 10 MB header name used to be copied whole into a note; a long name is quoted cut, and a
// name beyond the longest text of the host is refused with its column.
TEST_F(DataTest, CsvLongHeaderNames) {
    std::string longName(100, 'q');
    write("ln.csv", "a," + longName + "\n1,2\n");
    ASSERT_EQ(runCmd("import", {path("ln.csv"), "t.ln"}), 0) << allLog();
    EXPECT_EQ(readAll("t.ln").names, (std::vector<std::string>{"a", std::string(32, 'q')}));
    EXPECT_NE(allLog().find("NOTE: Column 2 of " + path("ln.csv") + " (\"" + std::string(64, 'q') +
                            "...\" of 100 bytes) is named " + std::string(32, 'q') + ".\n"),
              std::string::npos)
        << allLog();
    log.clear();
    write("huge.csv", "a," + std::string(10000000, 'h') + ",c\n1,2,3\n");
    EXPECT_EQ(runCmd("import", {path("huge.csv"), "t.huge"}), 2);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.back(), "ERROR: File " + path("huge.csv") +
                              ": the name of column 2 is 10000000 bytes long; a column name may have at most 32767 bytes.");
    EXPECT_FALSE(exists("huge.zds"));
    // Many repaired names: twenty notes, then a count.
    log.clear();
    std::string header, row;
    for (int c = 0; c < 500; ++c) {
        header += c ? ",?" : "?";
        row += c ? ",1" : "1";
    }
    write("many.csv", header + "\n" + row + "\n");
    ASSERT_EQ(runCmd("import", {path("many.csv"), "t.many"}), 0) << allLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("NOTE: Column ", 0) == 0; }), 20);
    EXPECT_NE(allLog().find("NOTE: 480 more column names of " + path("many.csv") + " are repaired likewise.\n"), std::string::npos);
    // At the limit the name is still taken (cut to 32 characters).
    log.clear();
    write("edge.csv", std::string(32767, 'e') + "\n1\n");
    ASSERT_EQ(runCmd("import", {path("edge.csv"), "t.edge"}), 0) << allLog();
    EXPECT_LT(allLog().size(), 400u);
}

// --type naming a column the file does not have used to be ignored.
TEST_F(DataTest, CsvDeclaredTypeOfAnAbsentColumnIsRefused) {
    write("d.csv", "x,my col\n1,2\n");
    EXPECT_EQ(runCmd("import", {path("d.csv"), "t.d", "--type", "nosuch=num"}), 5);
    EXPECT_EQ(log.back(), "ERROR: File " + path("d.csv") + " has no column NOSUCH to read as numeric; its columns are x, my_col.");
    EXPECT_FALSE(exists("d.zds"));
    // The header text as written names its column too.
    ASSERT_EQ(runCmd("import", {path("d.csv"), "t.d", "--type", "my col=char", "--type", "X=char"}), 0) << allLog();
    EXPECT_EQ(typeOf("t.d", 1), ZVT_CHAR);
    EXPECT_EQ(typeOf("t.d", 2), ZVT_CHAR);
    for (const char* bad : {"x", "x=", "=num", "x=int"})
        EXPECT_EQ(runCmd("import", {path("d.csv"), "t.d", "--type", bad}), 5) << bad;
}

// Short decimals take a quick path (one multiplication or division); every text of their forms
// must read as the full conversion reads it, bit for bit.
TEST(CsvValue, ShortDecimalsReadAsTheFullConversion) {
    std::mt19937_64 rng(777);
    std::vector<std::string> texts = {"9007199254740992", "9007199254740993", "9007199254740993e-22", "1e22", "1e23",
                                      "123456789012345678", "1234567890123456789", "12345678901234567890",
                                      "0.0000000000000000000001", "0.00000000000000000000001", "-0", "-0.0e5", "0e9999",
                                      "4.9e-324", "1.7976931348623157e308", "000000000000000000001", "1.e5", ".5e-3", "5.",
                                      "-.0", "1e0022", "1e00022", "3e-22", "3e-23", "8.98846567431158e307"};
    for (int i = 0; i < 300000; ++i) {
        int ndig = 1 + (int)(rng() % 20), point = (int)(rng() % (ndig + 2)) - 1;
        std::string t = rng() % 3 == 0 ? "-" : "";
        for (int k = 0; k < ndig; ++k) {
            if (k == point) t += '.';
            t += (char)('0' + (k == 0 && rng() % 4 ? 1 + rng() % 9 : rng() % 10));
        }
        if (rng() % 3 == 0) t += (rng() % 2 ? "e" : "E") + std::string(rng() % 2 ? "-" : "") + std::to_string(rng() % 40);
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        double want = 0, got = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), want);
        ASSERT_TRUE(r.ec == std::errc() && r.ptr == t.data() + t.size()) << t;
        ASSERT_EQ(readCsvValue(t.data(), t.size(), &got), CsvValue::Number) << t;
        ASSERT_EQ(hex(std::bit_cast<uint64_t>(got)), hex(std::bit_cast<uint64_t>(want))) << t;
    }
}

// zav import streams: the records reach the data set in blocks once the types are known. Blocks
// of any size give the records of the whole-file read; a field that is not UTF-8 text in a late
// block, or a sink that refuses a block, ends the read with its message.
TEST_F(DataTest, CsvStreamedInBlocksGivesTheWholeFileRecords) {
    std::string csv = "n,s,m\n";
    for (int i = 0; i < 1000; ++i)
        csv += std::to_string(i * 0.5) + ",\"t" + std::to_string(i % 13) + (i % 5 ? "" : ",\"\"q\"\"") + "\"," +
               (i % 3 ? std::to_string(-i) : std::string("NA")) + "\n";
    write("s.csv", csv);
    StoredLayout whole;
    RecordBytes recs;
    int64_t nobs = 0;
    std::vector<std::string> notes;
    std::string e;
    ASSERT_TRUE(readCsv(path("s.csv"), {}, &whole, &recs, &nobs, &notes, &e)) << e;
    for (int64_t block : {1, 7, 999, 1000, 5000}) {
        CsvReadOptions opt;
        opt.blockRows = block;
        std::vector<uint8_t> got;
        int64_t blocks = 0, n = 0;
        int32_t reclen = 0;
        CsvSink sink;
        sink.layout = [&](const StoredLayout& l, std::string*) {
            reclen = l.reclen;
            EXPECT_EQ(l.vars.size(), whole.vars.size());
            return true;
        };
        sink.records = [&](const uint8_t* r, int64_t k, std::string*) {
            got.insert(got.end(), r, r + k * reclen);
            ++blocks;
            return true;
        };
        ASSERT_TRUE(streamCsv(path("s.csv"), opt, sink, &n, &notes, &e)) << e;
        EXPECT_EQ(n, 1000);
        EXPECT_EQ(blocks, (1000 + block - 1) / block) << "block " << block;
        EXPECT_EQ(reclen, whole.reclen);
        ASSERT_EQ(got.size(), (size_t)nobs * (size_t)whole.reclen) << "block " << block;
        EXPECT_EQ(std::memcmp(got.data(), recs.data(), got.size()), 0) << "block " << block;
    }
    // Not UTF-8 at row 900: found in the second pass, after earlier blocks went out.
    std::string bad = csv;
    const size_t at = bad.find("\n449.500000,") + 1;
    bad.insert(bad.find(",\"", at) + 2, "caf\xE9");
    write("bad.csv", bad);
    CsvReadOptions opt;
    opt.blockRows = 100;
    CsvSink sink;
    int64_t seen = 0;
    sink.layout = [](const StoredLayout&, std::string*) { return true; };
    sink.records = [&](const uint8_t*, int64_t k, std::string*) {
        seen += k;
        return true;
    };
    CsvFault fault = CsvFault::None;
    EXPECT_FALSE(streamCsv(path("bad.csv"), opt, sink, &nobs, &notes, &e, &fault));
    EXPECT_EQ(fault, CsvFault::Input);
    EXPECT_EQ(e, "File " + path("bad.csv") + ", line 901, column 16: the bytes are not UTF-8 text (convert the file to UTF-8).");
    EXPECT_EQ(seen, 800);
    // A sink that refuses its third block ends the read with the sink's message.
    int calls = 0;
    sink.records = [&](const uint8_t*, int64_t, std::string* err) {
        if (++calls < 3) return true;
        *err = "The disk is full.";
        return false;
    };
    EXPECT_FALSE(streamCsv(path("s.csv"), opt, sink, &nobs, &notes, &e, &fault));
    EXPECT_EQ(fault, CsvFault::Sink);
    EXPECT_EQ(e, "The disk is full.");
    EXPECT_EQ(calls, 3);
    // A sink out of memory while the next block is being built: the read ends with that fault.
    calls = 0;
    sink.records = [&](const uint8_t*, int64_t, std::string*) -> bool {
        if (++calls == 2) throw std::bad_alloc();
        return true;
    };
    EXPECT_FALSE(streamCsv(path("s.csv"), opt, sink, &nobs, &notes, &e, &fault));
    EXPECT_EQ(fault, CsvFault::Memory);
    EXPECT_EQ(calls, 2);
    // A file cut short by another program while it is read: an error, not a crash.
    write("cut.csv", csv);
    calls = 0;
    sink.records = [&](const uint8_t*, int64_t, std::string*) {
        if (++calls == 1) std::filesystem::resize_file(path("cut.csv"), 100);
        return true;
    };
    EXPECT_FALSE(streamCsv(path("cut.csv"), opt, sink, &nobs, &notes, &e, &fault));
    EXPECT_EQ(fault, CsvFault::Input);
    EXPECT_EQ(e, "The file " + path("cut.csv") + " cannot be read: Input/output error.");
    // The import command leaves no data set behind a file that fails in its second pass.
    EXPECT_EQ(runCmd("import", {path("bad.csv"), "t.bad"}), 2);
    EXPECT_FALSE(std::filesystem::exists(dir + "/bad.zds"));
}

// The type test of a streamed read tells a number from its characters where it can; it must say
// what the full reading says for every text, the odd ones (blanks, signs, points, markers, long
// digit runs) included.
TEST(CsvValue, KindWithoutValueIsTheFullReadingsKind) {
    std::vector<std::string> texts = {"", ".", "-", "+", "+-1", "-+1", "++1", "--1", "+.5", "-.5", "5.", "+5.", ".",
                                      "..", "1..2", "1.2.3", " 7", "7 ", "\t7", "1e5", "1e", "e5", "0x10", "inf", "-inf",
                                      "NA", "na", "N/A", ".A", "._", ".a", ".5", "-", "1,5", "1-2", "12a",
                                      std::string(299, '9'), std::string(300, '9'), std::string(310, '9'),
                                      "0." + std::string(330, '0') + "1", "-" + std::string(298, '1')};
    std::mt19937_64 rng(4242);
    const std::string alphabet = "0123456789.+- eEnaNA_";
    for (int i = 0; i < 200000; ++i) {
        std::string t;
        for (int k = (int)(rng() % 9); k > 0; --k) t += alphabet[rng() % (rng() % 2 ? 12 : alphabet.size())];
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        double v;
        ASSERT_EQ(csvValueKind(t.data(), t.size()), readCsvValue(t.data(), t.size(), &v)) << '"' << t << '"';
    }
}

// A file large enough to be cut into rows and read on threads gives, read from the file on 1 and
// 8 threads and streamed in blocks, the layout, records and notes of its bytes read in memory on
// one thread, and the values written: with blank lines (LF and CRLF), a quoted line end only late
// in the file (the threaded row scan gives way to the quote-aware walk on threads), quoted line
// ends in every row (the threads' pieces begin inside quoted fields: the walk goes from the
// start), one column, where a blank line is a missing value, and a row longer than the text a
// thread reads at a time. An unclosed quote early or late gives the one-thread read's error.
TEST_F(DataTest, CsvOnThreadsReadsAsOnOneThread) {
    struct Case {
        const char* what;
        bool crlf, blanks, lateQuote, oneColumn, longRow, quotedLineEnds;
    } cases[] = {{"plain", false, false, false, false, false, false},
                 {"blank lines", false, true, false, false, false, false},
                 {"CRLF and blank lines", true, true, false, false, false, false},
                 {"a late quote", false, true, true, false, false, false},
                 {"quoted line ends", true, true, false, false, false, true},
                 {"one column", false, true, false, true, false, false},
                 {"a row over a megabyte", false, false, false, false, true, false}};
    // Numeric fields in the forms the type test reads from their characters and in others.
    const std::vector<std::string> numbers = {"12", "-0.5", "+3.25", "7.", ".5", " 8 ", "1e3", "NA", ".A", "", "1e400"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string eol = c.crlf ? "\r\n" : "\n";
        std::string csv = c.oneColumn ? "x" + eol : "i,x,s" + eol;
        // Over 64 bytes a row for each of 20,000 rows: the rows are cut on threads.
        const int rows = c.oneColumn ? 300000 : 120000;
        std::vector<std::string> field(rows);
        for (int i = 0; i < rows; ++i) {
            field[(size_t)i] = numbers[(size_t)i % numbers.size()];
            if (c.longRow && i == 70000) field[(size_t)i] = std::string(1200000, ' ') + "5";
            if (c.blanks && i % 997 == 5) csv += eol;
            if (c.oneColumn) csv += field[(size_t)i] + eol;
            else csv += std::to_string(i) + "," + field[(size_t)i] + "," +
                        (c.lateQuote && i == rows - 3 ? "\"q,\n\"\"x\"\"\""
                         : c.quotedLineEnds       ? "\"t" + std::to_string(i % 10) + eol + "\""
                                                  : "t" + std::to_string(i % 10)) +
                        eol;
        }
        write("t.csv", csv);
        auto read = [&](int threads, int64_t blockRows, StoredLayout* l, RecordBytes* recs, int64_t* nobs,
                        std::vector<std::string>* notes) {
            CsvReadOptions opt;
            opt.threads = threads;
            opt.blockRows = blockRows;
            std::string e;
            if (blockRows < 0) {
                ASSERT_TRUE(readCsvBytes(csv, path("t.csv"), opt, l, recs, nobs, notes, &e)) << e;
                return;
            }
            if (blockRows == 0) {
                ASSERT_TRUE(readCsv(path("t.csv"), opt, l, recs, nobs, notes, &e)) << e;
                return;
            }
            std::vector<uint8_t> got;
            CsvSink sink;
            sink.layout = [&](const StoredLayout& sl, std::string*) {
                *l = sl;
                return true;
            };
            sink.records = [&](const uint8_t* r, int64_t k, std::string*) {
                got.insert(got.end(), r, r + k * l->reclen);
                return true;
            };
            ASSERT_TRUE(streamCsv(path("t.csv"), opt, sink, nobs, notes, &e)) << e;
            recs->allocate(got.size());
            std::memcpy(recs->data(), got.data(), got.size());
        };
        StoredLayout one;
        RecordBytes oneRecs;
        int64_t oneN = 0;
        std::vector<std::string> oneNotes;
        read(1, -1, &one, &oneRecs, &oneN, &oneNotes);
        const int64_t blankValues = c.oneColumn && c.blanks ? (rows + 991) / 997 : 0;
        ASSERT_EQ(oneN, rows + blankValues);
        ASSERT_EQ(one.vars.size(), c.oneColumn ? 1u : 3u);
        const StoredVar& x = one.vars[c.oneColumn ? 0 : 1];
        EXPECT_EQ(x.type, 1);
        ASSERT_EQ(oneNotes.size(), 1u);
        EXPECT_NE(oneNotes[0].find(std::to_string((rows - 11) / 11 + 1) + " numbers are beyond the range of doubles"), std::string::npos) << oneNotes[0];
        if (!c.oneColumn) {
            // Values of rows along the file.
            for (int i : {0, 1, 14999, 15000, 15001, 59999, 60000, 70000, rows - 3, rows - 1}) {
                double got, want;
                std::memcpy(&got, oneRecs.data() + (size_t)i * (size_t)one.reclen + (size_t)x.offset, 8);
                readCsvValue(field[(size_t)i].data(), field[(size_t)i].size(), &want);
                EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << "row " << i;
                std::memcpy(&got, oneRecs.data() + (size_t)i * (size_t)one.reclen + (size_t)one.vars[0].offset, 8);
                EXPECT_EQ(got, i);
            }
            std::string s((const char*)oneRecs.data() + (size_t)(rows - 3) * (size_t)one.reclen + one.vars[2].offset,
                          (size_t)one.vars[2].length);
            while (!s.empty() && s.back() == ' ') s.pop_back();
            EXPECT_EQ(s, c.lateQuote ? "q,\n\"x\"" : c.quotedLineEnds ? "t7" + eol : "t7");
        }
        for (auto [threads, block] : {std::pair<int, int64_t>{1, 0}, {8, 0}, {8, 4096}, {8, 25000}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, block " + std::to_string(block));
            StoredLayout l;
            RecordBytes recs;
            int64_t n = 0;
            std::vector<std::string> notes;
            read(threads, block, &l, &recs, &n, &notes);
            ASSERT_EQ(n, oneN);
            ASSERT_EQ(l.reclen, one.reclen);
            for (size_t v = 0; v < l.vars.size(); ++v) {
                EXPECT_EQ(l.vars[v].type, one.vars[v].type);
                EXPECT_EQ(l.vars[v].length, one.vars[v].length);
            }
            EXPECT_EQ(notes, oneNotes);
            EXPECT_EQ(std::memcmp(recs.data(), oneRecs.data(), (size_t)n * (size_t)l.reclen), 0);
        }
    }
    std::string csv = "i,s\n";
    for (int i = 0; i < 200000; ++i) csv += std::to_string(i) + ",\"\"\n";   // inside an open quote, "" is one
    for (size_t at : {csv.size() / 5, csv.size() - 20}) {
        std::string bad = csv;
        bad.insert(bad.find('\n', at) + 1, "1,\"never closed\n");
        write("open.csv", bad);
        StoredLayout l;
        RecordBytes recs;
        int64_t n = 0;
        std::vector<std::string> notes;
        std::string want, got;
        CsvReadOptions one;
        one.threads = 1;
        EXPECT_FALSE(readCsvBytes(bad, path("open.csv"), one, &l, &recs, &n, &notes, &want));
        EXPECT_NE(want.find(": a quoted field is not closed."), std::string::npos) << want;
        CsvReadOptions eight;
        eight.threads = 8;
        EXPECT_FALSE(readCsv(path("open.csv"), eight, &l, &recs, &n, &notes, &got));
        EXPECT_EQ(got, want);
    }
    // A last row with no line end that holds the last eighth of the text (the last thread's
    // piece is empty), with and without quotes earlier.
    for (bool quoted : {false, true}) {
        std::string tail = "a,b\n";
        for (int i = 0; i < 400000; ++i) tail += i == 5 && quoted ? "\"1\",2\n" : "1,2\n";
        tail += "3," + std::string(400000, ' ') + "4";
        write("tail.csv", tail);
        StoredLayout l1, l8;
        RecordBytes r1, r8;
        int64_t n1 = 0, n8 = 0;
        std::vector<std::string> notes;
        std::string e;
        CsvReadOptions one, eight;
        one.threads = 1;
        eight.threads = 8;
        ASSERT_TRUE(readCsvBytes(tail, path("tail.csv"), one, &l1, &r1, &n1, &notes, &e)) << e;
        ASSERT_TRUE(readCsv(path("tail.csv"), eight, &l8, &r8, &n8, &notes, &e)) << e;
        ASSERT_EQ(n8, 400001);
        ASSERT_EQ(l8.reclen, l1.reclen);
        EXPECT_EQ(std::memcmp(r8.data(), r1.data(), (size_t)n1 * (size_t)l1.reclen), 0) << quoted;
        double last;
        std::memcpy(&last, r8.data() + (size_t)400000 * (size_t)l8.reclen + l8.vars[1].offset, 8);
        EXPECT_EQ(last, 4) << quoted;
    }
}

// Rows without quotes are cut by a walk eight bytes at a time: random rows of separators, text,
// blanks and NUL bytes at every place in the eight-byte words give the fields a plain split
// gives, or the error of a NUL byte (its column) or of the row's number of fields.
namespace {

// One data row under the header a, b, c (all read as text), read from memory.
struct OneRow {
    bool ok = false;
    int64_t n = 0;                    // rows read
    std::string error;
    std::vector<std::string> texts;   // the values, without their trailing blanks
};

OneRow readOneRow(const std::string& row, char delim, const char* eol) {
    const std::string csv = std::string("a") + delim + "b" + delim + "c\n" + row + eol;
    CsvReadOptions opt;
    opt.delimiter = delim;
    opt.types = {{"A", 2}, {"B", 2}, {"C", 2}};
    StoredLayout l;
    RecordBytes recs;
    std::vector<std::string> notes;
    OneRow r;
    r.ok = readCsvBytes(csv, "r.csv", opt, &l, &recs, &r.n, &notes, &r.error);
    for (size_t c = 0; r.ok && r.n == 1 && c < 3; ++c) {
        std::string got((const char*)recs.data() + l.vars[c].offset, (size_t)l.vars[c].length);
        while (!got.empty() && got.back() == ' ') got.pop_back();
        r.texts.push_back(got);
    }
    return r;
}

std::vector<std::string> withoutTrailingBlanks(std::vector<std::string> v) {
    for (std::string& t : v)
        while (!t.empty() && t.back() == ' ') t.pop_back();
    return v;
}

}  // namespace

TEST(CsvValue, PlainRowsAreCutAtEverySeparator) {
    std::mt19937_64 rng(99);
    for (char delim : {',', ';', '\t'}) {
        const std::string alphabet = std::string("ab1. ;,\t") + delim + delim;
        for (int trial = 0; trial < 3000; ++trial) {
            std::string row;
            for (int k = (int)(rng() % 40); k > 0; --k) row += rng() % 50 ? alphabet[rng() % alphabet.size()] : '\0';
            const OneRow got = readOneRow(row, delim, rng() % 2 ? "\n" : "\r\n");
            std::vector<std::string> want(1);
            for (char c : row) {
                if (c == delim) want.emplace_back();
                else want.back() += c;
            }
            const size_t nul = row.find('\0');
            SCOPED_TRACE("row \"" + row + "\"");
            if (nul != std::string::npos) {
                EXPECT_FALSE(got.ok);
                EXPECT_EQ(got.error.substr(0, got.error.find(':') + 1), "File r.csv, line 2, column " + std::to_string(nul + 1) + ":");
                continue;
            }
            if (row.empty()) {   // a blank line
                EXPECT_TRUE(got.ok && got.n == 0) << got.error;
                continue;
            }
            if (want.size() != 3) {
                EXPECT_EQ(got.error, "File r.csv, line 2, column 1: the row has " + std::to_string(want.size()) + " fields, the header 3.");
                continue;
            }
            ASSERT_TRUE(got.ok && got.n == 1) << got.error;
            EXPECT_EQ(got.texts, withoutTrailingBlanks(want));
        }
    }
}

// Rows with quoted fields are cut by the same walk: random rows of quoted fields (separators,
// doubled quotes and blanks inside, empty ones) and unquoted ones (a quote inside is a character)
// at every place in the eight-byte words give the fields they were made of.
TEST(CsvValue, QuotedFieldsAreCutWhole) {
    std::mt19937_64 rng(7);
    for (char delim : {',', ';', '\t'}) {
        for (int trial = 0; trial < 3000; ++trial) {
            std::string row;
            std::vector<std::string> want;
            for (int c = 0; c < 3; ++c) {
                std::string text, written;
                const bool quoted = rng() % 2;
                const std::string alphabet = quoted ? std::string("ab1 \"") + delim : std::string("ab1 \"");
                for (int k = (int)(rng() % 12); k > 0; --k) text += alphabet[rng() % alphabet.size()];
                if (!quoted && !text.empty() && text[0] == '"') text[0] = 'q';   // a quote there would open one
                if (quoted) {
                    written = "\"";
                    for (char ch : text) written += ch == '"' ? std::string("\"\"") : std::string(1, ch);
                    written += "\"";
                } else {
                    written = text;
                }
                row += (c ? std::string(1, delim) : std::string()) + written;
                want.push_back(text);
            }
            const OneRow got = readOneRow(row, delim, "\n");
            ASSERT_TRUE(got.ok && got.n == 1) << "row " << row << ": " << got.error;
            EXPECT_EQ(got.texts, withoutTrailingBlanks(want)) << "row " << row;
        }
    }
}

// Header names that differ in case only are one name: each later one takes the first free
// suffix, whatever its case.
TEST_F(DataTest, CsvHeaderNamesOfOtherCaseAreRepaired) {
    write("cb.csv", "a,A,a1,A1\n1,2,3,4\n");
    ASSERT_EQ(runCmd("import", {path("cb.csv"), "t.cb"}), 0) << allLog();
    Values v = readAll("t.cb");
    EXPECT_EQ(v.names, (std::vector<std::string>{"a", "A1", "a11", "A12"}));
}
