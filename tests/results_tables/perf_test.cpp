// The performance tables: PerfSettings (a factoid table under Common.Factoid, ended through
// the table's own end routine) and ScalableTiming.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>
#include <string>

#include "results/perftables.h"
#include "tables_fixture.h"


namespace {

// The rows of a delivered JSON table, each as its values' texts (strings without quotes).
std::vector<std::vector<std::string>> jsonRows(const std::string& js) {
    std::vector<std::vector<std::string>> rows;
    // The search starts at the rows key, so brackets in earlier parts of the text are not taken
    // for rows. Without that key substr throws, and the test fails instead of seeing an empty
    // table.
    std::stringstream ss(js.substr(js.find("\"rows\"")));
    std::string line;
    while (std::getline(ss, line)) {
        size_t a = line.find('[');
        size_t b = line.rfind(']');
        // A row must begin with four blanks and a bracket; the line of the key itself begins with
        // a quote and is passed over.
        if (line.rfind("    [", 0) != 0 || a == std::string::npos || b == std::string::npos) continue;
        std::vector<std::string> vals;
        std::stringstream vs(line.substr(a + 1, b - a - 1));
        std::string v;
        // The split is at each comma, quoted or not, so it suits tables whose texts hold no comma:
        // "Other", 0, 10.5 gives Other, 0 and 10.5.
        while (std::getline(vs, v, ',')) {
            size_t x = v.find_first_not_of(' ');
            v = v.substr(x);
            if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
            vals.push_back(v);
        }
        rows.push_back(vals);
    }
    return rows;
}

// The text with every occurrence of from replaced by to.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again and the loop ends. The searched text must not be empty.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

}  // namespace

TEST(PerfTables, PerfSettingsAllDetails) {
    // Static, so that the lambda can name it without a capture and the pointer kept in the state
    // stays valid.
    static const int64_t bufsize[2] = {65536, 65536};
    Delivered d = deliver([](ZOUTOBJ* mgr) {
        TableState t(mgr);
        t.st.thrdon = 1;
        t.st.nthreads = 4;
        // CPUs differ from threads here, and below the files used (3) differ from those requested
        // (4), so neither pair of counts can pass for the other.
        t.st.hostcpus = 8;
        t.st.ufuse = 1;
        t.st.ufreqn = 4;
        t.st.ufused = 3;
        t.st.threaded = 1;
        t.st.perfalldet = 1;
        t.st.ufbufsize = bufsize;
        t.st.ubufsize = 1000;   // shows 0 KB
        t.st.ubufno = 2;
        t.st.obscutoff = 500;
        t.st.parmscutoff = 50;
        ztabperf(&t.st);
    });
    EXPECT_EQ(d.code, 0);
    EXPECT_TRUE(d.log.empty()) << d.log.front();
    expectFiles("perfsettings", d);
}

TEST(PerfTables, PerfSettingsRowsByCase) {
    struct Case {
        const char* id;
        uint8_t thrdon, ufuse, threaded, perfalldet;
        int32_t nthreads, hostcpus, ufreqn, ufused;
        const char* want;
    };
    // The numbers follow the order of the fields: in threads-differ, 4, 8, 0, 0 are nthreads,
    // hostcpus, ufreqn and ufused. With 8 threads on 8 CPUs the wanted text has no row for the
    // CPUs; with 4 on 8 it has one.
    const Case cases[] = {
        {"threads-equal-cpus", 1, 0, 1, 0, 8, 8, 0, 0,
         "Threading=Multithreaded; Number of Threads=8; Utility Files=Not used"},
        {"threads-differ", 1, 0, 1, 0, 4, 8, 0, 0,
         "Threading=Multithreaded; Number of Threads=4; Number of CPUs=8; Utility Files=Not used"},
        {"files-as-requested", 0, 1, 0, 0, 1, 1, 2, 2,
         "Threading=Single-threaded; Number of Threads=1; Utility Files=Used; Number of Utility Files=2"},
        {"alldetails-unthreaded", 0, 1, 0, 1, 1, 1, 3, 2,
         "Threading=Single-threaded; Number of Threads=1; Utility Files=Used; Utility Files Requested=3; "
         "Number of Utility Files=2"},
    };
    for (const Case& c : cases) {
        std::string got;
        // Each case is a step of its own. The cases share the directory of this test, which
        // deliver empties first, so the single JSON file expected below is the one of this case.
        Delivered d = deliver([&](ZOUTOBJ* mgr) {
            TableState t(mgr);
            t.st.thrdon = c.thrdon;
            t.st.ufuse = c.ufuse;
            t.st.threaded = c.threaded;
            t.st.perfalldet = c.perfalldet;
            t.st.nthreads = c.nthreads;
            t.st.hostcpus = c.hostcpus;
            t.st.ufreqn = c.ufreqn;
            t.st.ufused = c.ufused;
            ztabperf(&t.st);
        });
        // The rows as delivered (JSON file of the factoid table).
        ASSERT_EQ(d.json.size(), 1u) << c.id;
        std::string rows;
        // Joining label and value of each row in table order makes one comparison cover the texts,
        // their order and any extra or missing row.
        for (const auto& r : jsonRows(d.json[0].second)) {
            if (!rows.empty()) rows += "; ";
            rows += r[0] + "=" + r[1];
        }
        EXPECT_EQ(rows, c.want) << c.id;
        EXPECT_EQ(d.code, 0) << c.id;
    }
}

TEST(PerfTables, ScalableTiming) {
    Delivered d = deliver([](ZOUTOBJ* mgr) {
        TableState t(mgr);
        t.st.ufuse = 1;
        t.st.ufused = 3;
        t.st.ufsecs = 1.25;
        t.st.threaded = 1;
        t.st.fitthreads = 4;
        t.st.objsecs = 2.5;
        t.st.swpsecs = 0.75;
        // The rest of the step took ten seconds.
        t.st.stepstart = xtime() - 10.0 - (1.25 + 2.5 + 0.75);
        ztiming(&t.st);
    });
    EXPECT_EQ(d.code, 0);
    ASSERT_EQ(d.json.size(), 1u);
    // The last row's time is measured: check it, then compare the rest with it masked.
    auto rows = jsonRows(d.json[0].second);
    // These two checks stop the test before the last row is indexed or masked as something else.
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_EQ(rows[3][0], "Other");
    double other = std::stod(rows[3][2]);
    EXPECT_NEAR(other, 10.0, 0.5);
    char shown[32];
    // The JSON text is masked by its own spelling, but the listing shows two decimals, so its text
    // has to be formed again from the number: 10.0004 is looked for as 10.00.
    std::snprintf(shown, sizeof shown, "%.2f", other);
    Delivered masked = d;
    masked.json[0].second = replaced(d.json[0].second, "[\"Other\", 0, " + rows[3][2] + "]", "[\"Other\", 0, TIME]");
    // The mask keeps the width of a time such as 10.00: two blanks and five characters become
    // three blanks and four, so the stored listing keeps its columns.
    masked.listing = replaced(d.listing, std::string("0  ") + shown + "\n", "0   TIME\n");
    expectFiles("scalabletiming", masked);
}

TEST(PerfTables, TimingWithoutThreadsIsOneRow) {
    Delivered d = deliver([](ZOUTOBJ* mgr) {
        TableState t(mgr);
        // Only the start is set, so no part is taken off and the whole three seconds fall to
        // Other. The tolerance below covers the time that passes until ztiming reads the clock.
        t.st.stepstart = xtime() - 3.0;
        ztiming(&t.st);
    });
    ASSERT_EQ(d.json.size(), 1u);
    auto rows = jsonRows(d.json[0].second);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "Other");
    EXPECT_EQ(rows[0][1], "0");
    EXPECT_NEAR(std::stod(rows[0][2]), 3.0, 0.5);
}
