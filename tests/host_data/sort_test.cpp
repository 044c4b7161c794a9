// PROC SORT and the record sorter under it: sorted runs on utility files merged in one or more
// passes give the order of a stable sort; the procedure's order of values against Python's
// (tests/oracles/sort/make_sort.py); outputs in place or not at all.
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include "../support/error_status.h"

#include "data_fixture.h"
#include "host/data/csv_field.h"
#include "host/data/sort_runs.h"
#include "zav/missing.h"

using namespace zavh::data;

namespace {

// A record of the sorter tests: a number, a text of 3 bytes and the record's input number.
struct Rec {
    double x;
    char s[8];
    int64_t id;
};
static_assert(sizeof(Rec) == 24);

// The rank of a number as the sort orders them, written here apart from the host's ordering:
// ._ first, then ., then .A to .Z, then the numbers.
std::pair<int, double> rankOf(double v) {
    if (!std::isnan(v)) return {100, v == 0 ? 0.0 : v};
    int k = zavmiss::kind(v);
    return {k == '_' ? 0 : k == 0 ? 1 : 2 + (k - 'A'), 0.0};
}

std::vector<Rec> records(int n, uint32_t seed) {
    std::mt19937 g(seed);
    const double values[] = {1, -1, 0, -0.0, 2.5, 1e300, -1e-300, zavmiss::value('.'), zavmiss::value('_'),
                             zavmiss::value('A'), zavmiss::value('Z')};
    const char* texts[] = {"a  ", "A  ", "ab ", "b  ", "   ", "a b", " a "};
    std::vector<Rec> v((size_t)n);
    for (int i = 0; i < n; ++i) {
        v[(size_t)i].x = values[g() % 11];
        std::memset(v[(size_t)i].s, 0, 8);
        std::memcpy(v[(size_t)i].s, texts[g() % 7], 3);
        v[(size_t)i].id = i;
    }
    return v;
}

struct SorterCase {
    const char* id;
    int n;             // records
    int64_t memory;    // bytes the sorter may hold
    bool descX;        // x descending (the first key)
    bool textFirst;    // the text is the first key
    bool runs;         // runs go to a utility file
    bool passes;       // more than one merge pass
};

}  // namespace

// The sorted order equals a stable sort of the records, in memory, from one merge and from
// merges in several passes.
TEST_F(DataTest, RecordSorterGivesTheStableOrder) {
    const SorterCase cases[] = {
        {"in-memory", 500, 1 << 20, false, false, false, false},
        {"in-memory-desc", 500, 1 << 20, true, true, false, false},
        {"one-merge", 3000, 64 << 10, false, false, true, false},
        {"many-passes", 5000, 1024, true, false, true, true},
        {"many-passes-text", 5000, 700, false, true, true, true},
        {"one-record-loads", 40, 1, false, false, true, true},
        {"empty", 0, 1024, false, false, false, false},
    };
    for (const SorterCase& c : cases) {
        std::vector<Rec> in = records(c.n, 7 + (uint32_t)c.n);
        std::vector<SortKey> keys;
        SortKey kx{offsetof(Rec, x), 8, true, c.descX};
        SortKey ks{offsetof(Rec, s), 3, false, false};
        keys = c.textFirst ? std::vector<SortKey>{ks, kx} : std::vector<SortKey>{kx, ks};
        RecordSorter sorter((int32_t)sizeof(Rec), keys, c.memory, dir);
        std::string e;
        for (const Rec& r : in) ASSERT_TRUE(sorter.add(reinterpret_cast<const uint8_t*>(&r), &e)) << c.id << e;
        std::vector<Rec> out;
        ASSERT_TRUE(sorter.finish([&](const uint8_t* recs, int64_t n, std::string*) {
            const Rec* p = reinterpret_cast<const Rec*>(recs);
            out.insert(out.end(), p, p + n);
            return true;
        }, &e)) << c.id << e;
        std::vector<Rec> want = in;
        std::stable_sort(want.begin(), want.end(), [&](const Rec& a, const Rec& b) {
            auto ra = rankOf(a.x), rb = rankOf(b.x);
            int cx = ra < rb ? -1 : rb < ra ? 1 : 0;
            if (c.descX) cx = -cx;
            int cs = std::memcmp(a.s, b.s, 3);
            cs = cs < 0 ? -1 : cs > 0 ? 1 : 0;
            int first = c.textFirst ? cs : cx, second = c.textFirst ? cx : cs;
            return first != 0 ? first < 0 : second < 0;
        });
        ASSERT_EQ(out.size(), want.size()) << c.id;
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i].id, want[i].id) << c.id << " at " << i;
        EXPECT_EQ(sorter.runs() > 0, c.runs) << c.id << " runs " << sorter.runs();
        EXPECT_EQ(sorter.mergePasses() > 1, c.passes) << c.id << " passes " << sorter.mergePasses();
    }
    // The utility files are unlinked as soon as they are made: nothing of them is left.
    EXPECT_TRUE(listDir(dir).empty());
}

namespace {

struct ZavRun {
    int status = -1;
    std::string out;   // stdout and stderr together
};

ZavRun zavRun(const std::string& args, const std::string& before = "") {
    ZavRun r;
    std::string cmd = before + std::string(ZAV_BINARY_DIR) + "/bin/zav " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    zavcheck::errorMeansFailure(r.status, r.out, "zav " + args);
    return r;
}

// The cells of a CSV file, row by row (quotes removed; no field of these files holds a comma).
std::vector<std::vector<std::string>> csvRows(const std::string& file) {
    std::ifstream f(file);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(f, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string c;
        while (std::getline(ss, c, ',')) {
            if (c.size() >= 2 && c.front() == '"' && c.back() == '"') c = c.substr(1, c.size() - 2);
            cells.push_back(c);
        }
        if (!line.empty() && line.back() == ',') cells.push_back("");
        rows.push_back(cells);
    }
    return rows;
}

// A numeric column of a CSV file (the header names it).
std::vector<double> column(const std::string& file, const std::string& name) {
    auto rows = csvRows(file);
    std::vector<double> v;
    if (rows.empty()) return v;
    size_t k = (size_t)(std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin());
    for (size_t r = 1; r < rows.size(); ++r) v.push_back(std::stod(rows[r].at(k)));
    return v;
}

std::vector<int> ids(const std::string& file) {
    std::vector<int> v;
    for (double d : column(file, "id")) v.push_back((int)d);
    return v;
}

}  // namespace

// The order of every kind of value, as Python's stable sort gives it: BY with DESCENDING on a
// number and on a text, several keys, NODUPKEY keeping the first observation of each key; the
// same order when the data go through sorted runs.
TEST_F(DataTest, ProcSortOrdersAsTheOracle) {
    const std::string oracle = std::string(ZAV_SOURCE_DIR) + "/tests/oracles/sort/";
    std::filesystem::copy_file(oracle + "sort_input.csv", path("input.csv"));
    std::map<std::pair<std::string, int>, std::vector<int>> expected;
    auto want = csvRows(oracle + "sort_expected.csv");   // spec, nodupkey, position, id
    for (size_t r = 1; r < want.size(); ++r)
        expected[{want[r][0], std::stoi(want[r][1])}].push_back(std::stoi(want[r][3]));
    int k = 0;
    for (const auto& [key, order] : expected) {
        for (const char* size : {"", " sortsize=300"}) {
            const std::string out = "s" + std::to_string(++k);
            write("p.zav", "libname d csv '" + dir + "';\nproc sort data=d.input out=d." + out +
                               (key.second ? " nodupkey" : "") + size + ";\n  by " + key.first + ";\nrun;\n");
            ZavRun r = zavRun("run " + path("p.zav"));
            ASSERT_EQ(r.status, 0) << key.first << size << "\n" << r.out;
            EXPECT_EQ(ids(path(out + ".csv")), order) << key.first << " nodupkey=" << key.second << size;
            EXPECT_EQ(r.out.find("sorted run") != std::string::npos, *size != 0) << r.out;
            if (key.second) {
                const std::string note = "NOTE: " + std::to_string(60 - (int)order.size()) +
                                         (order.size() == 59 ? " observation with duplicate key values was deleted."
                                                             : " observations with duplicate key values were deleted.");
                EXPECT_NE(r.out.find(note), std::string::npos) << note << "\n" << r.out;
            }
        }
    }
}

// Without OUT= the sorted data take DATA='s place; a step that fails (here the utility file
// cannot grow past the file-size limit) leaves DATA= as it was, byte for byte.
TEST_F(DataTest, ProcSortInPlaceOrNotAtAll) {
    std::string csv = "id,v\n";
    for (int i = 0; i < 3000; ++i) csv += std::to_string(i) + "," + std::to_string((i * 7919) % 3001) + "\n";
    write("d.csv", csv);
    write("p.zav", "libname d csv '" + dir + "';\nproc sort data=d.d sortsize=4K;\n  by descending v;\nrun;\n");
    // A file-size limit of 64 KiB: the runs (3000 records of 16 bytes) cannot all be written.
    ZavRun failed = zavRun("run " + path("p.zav"), "trap '' XFSZ; ulimit -f 64; ");
    EXPECT_EQ(failed.status, 3) << failed.out;
    EXPECT_NE(failed.out.find("ERROR: PROC SORT could not write its utility file: File too large."), std::string::npos)
        << failed.out;
    EXPECT_NE(failed.out.find("WARNING: The data set D.D was not replaced"), std::string::npos) << failed.out;
    EXPECT_EQ(read("d.csv"), csv);
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"d.csv", "p.zav"}));

    ZavRun ok = zavRun("run " + path("p.zav"));
    ASSERT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("NOTE: PROC SORT sorted 3000 observations of D.D into D.D (in "), std::string::npos) << ok.out;
    std::vector<double> v = column(path("d.csv"), "v");
    ASSERT_EQ(v.size(), 3000u);
    for (size_t r = 1; r < v.size(); ++r) ASSERT_GE(v[r - 1], v[r]) << r;
}

// Statements PROC SORT refuses: an ERROR at the place and completion code 3000.
TEST_F(DataTest, ProcSortRefusesBadStatements) {
    write("t.csv", "id,Name\n1,a\n");
    struct Case {
        const char* id;
        const char* program;
        const char* error;
    } cases[] = {
        {"no-by", "proc sort data=d.t;\nrun;", "ERROR: line 2, column 6: PROC SORT needs a BY statement."},
        {"no-data", "proc sort;\n  by id;\nrun;", "ERROR: line 2, column 6: PROC SORT needs DATA=."},
        {"unknown-variable", "proc sort data=d.t;\n  by nmae;\nrun;",
         "ERROR: line 3, column 6: variable nmae is not in D.T; did you mean Name?"},
        {"unknown-option", "proc sort data=d.t nodupkeys;\n  by id;\nrun;",
         "ERROR: line 2, column 20: the option NODUPKEYS is not known to PROC SORT (DATA=, OUT=, NODUPKEY, SORTSIZE=); "
         "did you mean NODUPKEY?"},
        {"no-value", "proc sort data=d.t out;\n  by id;\nrun;", "ERROR: line 2, column 20: the option OUT needs \"=\" and a value."},
        {"descending-alone", "proc sort data=d.t;\n  by id descending;\nrun;",
         "ERROR: line 3, column 9: DESCENDING must be followed by a BY variable."},
        {"sortsize", "proc sort data=d.t sortsize=10X;\n  by id;\nrun;",
         "ERROR: line 2, column 29: SORTSIZE= takes a whole number of bytes, optionally followed by K, M or G "
         "(such as 64M); not 10X."},
        {"twice", "proc sort data=d.t;\n  by id id;\nrun;", "ERROR: line 3, column 9: the BY variable id is named twice."},
        {"other-statement", "proc sort data=d.t;\n  by id;\n  var id;\nrun;",
         "ERROR: line 4, column 3: the statement VAR is not known to PROC SORT (BY)."},
        {"data-set-options", "proc sort data=d.t(where=(id>1));\n  by id;\nrun;",
         "ERROR: line 2, column 16: PROC SORT takes no data-set options in DATA= (WHERE=, KEEP=, ...): give a data "
         "set name (libref.member)."},
        // Named the first byte of the character alone, which left the log no longer UTF-8.
        {"non-ascii-by", "proc sort data=d.t;\n  by id \xC3\xA9t\xC3\xA9;\nrun;",
         "ERROR: line 3, column 9: a variable name is expected in the BY statement, not \"\xC3\xA9\"."},
        {"non-ascii-statement", "proc sort data=d.t;\n  by id;\n  \xE2\x82\xAC;\nrun;",
         "ERROR: line 4, column 3: the statement \xE2\x82\xAC is not known to PROC SORT (BY)."},
        {"stray-byte-by", "proc sort data=d.t;\n  by id \xE9;\nrun;",
         "ERROR: line 3, column 9: a variable name is expected in the BY statement, not \"\\xE9\"."},
    };
    for (const Case& c : cases) {
        write("p.zav", "libname d csv '" + dir + "';\n" + c.program + "\n");
        ZavRun r = zavRun("run " + path("p.zav"));
        EXPECT_EQ(r.status, 4) << c.id << "\n" << r.out;
        EXPECT_NE(r.out.find(c.error), std::string::npos) << c.id << "\n" << r.out;
        EXPECT_NE(r.out.find("PROCEDURE SORT ended with completion code 3000"), std::string::npos) << c.id << r.out;
        size_t bad = 0;
        EXPECT_TRUE(validUtf8(r.out.data(), r.out.size(), &bad)) << c.id << ": the log is not UTF-8 at byte " << bad;
    }
}
