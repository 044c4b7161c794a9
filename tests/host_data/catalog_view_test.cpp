// A summary catalog viewed: zav contents shows an entry's content as tables, zav export writes
// it as CSV; the class levels with their counts and the interval moments equal what R computes
// from the data (tests/oracles/catalog_view/make_catalog_view.R).
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "../support/error_status.h"

#include "data_fixture.h"
#include "host/data/catalog_store.h"

namespace {

struct ZavRun {
    int status = -1;
    std::string out;   // stdout and stderr together
};

ZavRun zav(const std::string& args) {
    ZavRun r;
    std::string cmd = std::string(ZAV_BINARY_DIR) + "/bin/zav " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    zavcheck::errorMeansFailure(r.status, r.out, "zav " + args);
    return r;
}

// The cells of a CSV text (quotes removed; no field here holds a comma or a quote).
std::vector<std::vector<std::string>> cells(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> row;
        std::string c;
        std::istringstream ls(line);
        while (std::getline(ls, c, ',')) {
            if (c.size() >= 2 && c.front() == '"' && c.back() == '"') c = c.substr(1, c.size() - 2);
            row.push_back(c);
        }
        if (!line.empty() && line.back() == ',') row.push_back("");
        rows.push_back(row);
    }
    return rows;
}

bool isNumber(const std::string& s, double* v) {
    if (s == "." || s.empty()) return false;
    char* end = nullptr;
    *v = std::strtod(s.c_str(), &end);
    return end && *end == 0;
}

}  // namespace

TEST_F(DataTest, SummaryCatalogEntriesAreTables) {
    const std::string oracle = std::string(ZAV_SOURCE_DIR) + "/tests/oracles/catalog_view/";
    std::filesystem::copy_file(oracle + "cars.csv", path("cars.csv"));
    write("p.zav", "libname d '" + dir + "';\nproc tirn data=d.cars catalog=d.summ;\n  class cyl gear;\n"
                   "  var mpg hp wt;\n  target am;\n  freq w;\nrun;\n");
    ZavRun r = zav("run " + path("p.zav"));
    ASSERT_EQ(r.status, 0) << r.out;

    // zav export writes the entry's table; every cell equals R's.
    r = zav("--lib d=" + dir + " export d.summ.qm_class " + path("classes.csv"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("NOTE: The catalog entry D.SUMM.QM_CLASS.CLASSES was written to "), std::string::npos) << r.out;
    auto got = cells(read("classes.csv"));
    std::ifstream f(oracle + "expected_classes.csv");
    std::stringstream ss;
    ss << f.rdbuf();
    auto want = cells(ss.str());
    ASSERT_EQ(got.size(), want.size()) << read("classes.csv");
    EXPECT_EQ(got[0], want[0]);
    for (size_t i = 1; i < want.size(); ++i) {
        ASSERT_EQ(got[i].size(), want[i].size()) << i;
        for (size_t k = 0; k < want[i].size(); ++k) {
            double a, b;
            const bool na = isNumber(got[i][k], &a), nb = isNumber(want[i][k], &b);
            if (na && nb)
                EXPECT_NEAR(a, b, 1e-12 * std::max(1.0, std::fabs(b))) << "row " << i << " " << want[0][k];
            else
                EXPECT_EQ(got[i][k], want[i][k]) << "row " << i << " " << want[0][k];
        }
    }

    // zav contents shows the same as tables: the class levels, then the interval moments.
    r = zav("--lib d=" + dir + " contents d.summ.qm_class.classes");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* s : {"Catalog entry          D.SUMM.QM_CLASS.CLASSES\n", "Observations read      32\n",
                          "Observations not used  1 (frequency missing or not positive)\n", "Class levels\n",
                          "Interval variables\n", "Frequency variable     w\n",
                          "cyl       input              0  4                    10         16\n",
                          "cyl       input              .                        1          .\n",
                          "hp        input         52          3  149.365385  74.869044     52    335\n"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;

    // The other entries: level texts, the variables and their roles, the targets.
    r = zav("--lib d=" + dir + " export d.summ.qm_level.levels -");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Variable,Level,Raw,Key,Value\ncyl,0,\"4\",\"4\",\"4\"\ncyl,1,\"6\",\"6\",\"6\"\n"), std::string::npos) << r.out;
    r = zav("--lib d=" + dir + " export d.summ.qm_info.info -");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Variable,Kind,Role\nmpg,interval,input\nhp,interval,input\nwt,interval,input\n"
                         "cyl,class,input\ngear,class,input\nam,class,target\n"),
              std::string::npos)
        << r.out;
    r = zav("--lib d=" + dir + " export d.summ.qm_info.target -");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Target,Variable,Kind\nam,am,class\n"), std::string::npos) << r.out;

    // Names that do not lead to a table.
    struct Bad {
        const char* args;
        const char* error;
    } bad[] = {
        {"contents d.summ.qm_info", "ERROR: The catalog entry D.SUMM.QM_INFO has the types INFO and TARGET: name one "
                                    "(D.SUMM.QM_INFO.INFO)."},
        {"contents d.summ.nosuch", "ERROR: The catalog D.SUMM has no entry NOSUCH."},
        {"export d.summ.qm_class.levels -", "ERROR: The catalog entry D.SUMM.QM_CLASS.LEVELS is not an entry of a summary "
                                           "catalog"},
        {"contents d.summ.qm_class.classes.x", "ERROR: The name d.summ.qm_class.classes.x is not a catalog entry"},
    };
    for (const Bad& b : bad) {
        ZavRun x = zav("--lib d=" + dir + " " + b.args);
        EXPECT_EQ(x.status, 2) << b.args << "\n" << x.out;
        EXPECT_NE(x.out.find(b.error), std::string::npos) << b.args << "\n" << x.out;
    }
}

// An entry whose bytes do not add up to the layout is refused by name, not read past its end.
TEST_F(DataTest, DamagedSummaryEntryIsRefused) {
    write("cars.csv", "x,g\n1,a\n2,b\n");
    write("p.zav", "libname d '" + dir + "';\nproc tirn data=d.cars catalog=d.summ;\n  class g;\n  var x;\n"
                   "  target g;\nrun;\n");
    ASSERT_EQ(zav("run " + path("p.zav")).status, 0);
    // A class entry cut short, written with a valid header (as a writer that stopped early would).
    std::string e;
    std::vector<uint8_t> contents;
    {
        std::ifstream in(path("summ.zcat/qm_class.classes"), std::ios::binary);
        std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(zavh::data::entryContents(image, &contents, &e)) << e;
    }
    contents.resize(contents.size() - QM_IDENTLEN - 10);   // the run's identity, then 10 bytes of frequencies
    std::vector<uint8_t> image = zavh::data::entryImage(contents);
    std::ofstream(path("summ.zcat/qm_class.classes"), std::ios::binary | std::ios::trunc)
        .write((const char*)image.data(), (std::streamsize)image.size());
    ZavRun r = zav("--lib d=" + dir + " contents d.summ.qm_class");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("ERROR: The catalog entry D.SUMM.QM_CLASS.CLASSES ends inside the level frequencies: it is not "
                         "a summary-catalog entry of the layout PROC TIRN writes."),
              std::string::npos)
        << r.out;
}
