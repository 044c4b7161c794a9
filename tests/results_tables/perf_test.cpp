// The performance tables: PerfSettings (a factoid table under Common.Factoid, ended through
// the table's own end routine) and ScalableTiming.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "results/perftables.h"
#include "tables_fixture.h"


TEST(PerfTables, PerfSettingsAllDetails) {
    static const int64_t bufsize[2] = {65536, 65536};
    Delivered d = deliver([](ZOUTOBJ* mgr) {
        TableState t(mgr);
        t.st.thrdon = 1;
        t.st.nthreads = 4;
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
        std::regex row("\\[\"([^\"]*)\", (\"([^\"]*)\"|(-?[0-9]+))\\]");
        const std::string& js = d.json[0].second;
        for (std::sregex_iterator it(js.begin(), js.end(), row), end; it != end; ++it) {
            if (!rows.empty()) rows += "; ";
            rows += (*it)[1].str() + "=" + ((*it)[3].matched ? (*it)[3].str() : (*it)[4].str());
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
    // The last row's time is measured: check it, then compare the rest.
    std::regex last("\\[\"Other\", 0, ([0-9.e+-]+)\\]");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(d.json[0].second, m, last));
    EXPECT_NEAR(std::stod(m[1].str()), 10.0, 0.5);
    Delivered masked = d;
    masked.json[0].second = std::regex_replace(d.json[0].second, last, "[\"Other\", 0, TIME]");
    expectFiles("scalabletiming", masked);
}

TEST(PerfTables, TimingWithoutThreadsIsOneRow) {
    Delivered d = deliver([](ZOUTOBJ* mgr) {
        TableState t(mgr);
        t.st.stepstart = xtime() - 3.0;
        ztiming(&t.st);
    });
    ASSERT_EQ(d.json.size(), 1u);
    std::regex rows("\\[\"([^\"]*)\", ([0-9]+), ([0-9.e+-]+)\\]");
    const std::string& js = d.json[0].second;
    std::vector<std::smatch> found;
    for (std::sregex_iterator it(js.begin(), js.end(), rows), end; it != end; ++it) found.push_back(*it);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0][1].str(), "Other");
    EXPECT_EQ(found[0][2].str(), "0");
    EXPECT_NEAR(std::stod(found[0][3].str()), 3.0, 0.5);
}
