// The BY-group loop of a KORVA step: every group gets its own fit, and what a group allocates
// goes with its pool when the next group starts, so a step of many groups holds no more memory
// at its end than a step of a few.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/support/procenv.h"
#include "host/core/memory.h"
#include "host/core/program.h"
#include "host/core/source.h"
#include "host/core/step.h"
#include "module_host.h"

namespace {

// A data set of `groups` BY groups of 12 observations each (g, y, x, c), its catalog, and a KORVA
// step over it run in this process; the bytes the step's pools hold when zproc returns (before
// the host's end of step) and the step's completion code.
int64_t bytesAfterGroups(int groups, int* rc, int* fits) {
    useHost();
    const std::string dir = std::string(ZAV_BINARY_DIR) + "/bygroup_test_lib";
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    {
        std::ofstream f(dir + "/d.csv");
        f << "g,y,x,c\n";
        for (int g = 0; g < groups; ++g)
            for (int i = 0; i < 12; ++i)
                f << g << "," << (g + 1) * i + (i % 3) * (g % 5) << "," << i << "," << (i % 3 == 0 ? "u" : i % 3 == 1 ? "v" : "w")
                  << "\n";
    }
    zavh::runProgram("libname t csv '" + dir + "'; proc tirn data=t.d catalog=t.cat; class c; var x y; target y; run;",
                     "t.zav");
    zavh::setStepSource({"korva data=t.d tirncat=t.cat noprint outest=t.est; by g; class c; model y = x c;", "t.zav", 1, 6});
    int64_t bytes = -1;
    *rc = zavh::runStep("KORVA", [&] {
        zproc(nullptr, nullptr);
        bytes = zavh::poolBytes(zavh::currentStepId());
    });
    // The PARMS rows of OUTEST=, by its _TYPE_ column (the BY variable g comes first).
    std::ifstream est(dir + "/est.csv");
    auto fields = [](const std::string& row) {
        std::vector<std::string> f;
        std::stringstream in(row);
        for (std::string cell; std::getline(in, cell, ',');) f.push_back(cell);
        return f;
    };
    std::string line;
    *fits = 0;
    size_t type = 0;
    if (std::getline(est, line)) {
        const std::vector<std::string> head = fields(line);
        type = (size_t)(std::find(head.begin(), head.end(), "_TYPE_") - head.begin());
    }
    while (std::getline(est, line)) {
        const std::vector<std::string> f = fields(line);
        *fits += type < f.size() && f[type] == "PARMS";
    }
    return bytes;
}

TEST(ByGroups, EachGroupFittedAndItsMemoryFreed) {
    LogCapture quiet;
    int rc = -1, fits = 0;
    const int64_t few = bytesAfterGroups(2, &rc, &fits);
    EXPECT_EQ(rc, 0) << quiet.all();
    EXPECT_EQ(fits, 2);
    const int64_t many = bytesAfterGroups(60, &rc, &fits);
    EXPECT_EQ(rc, 0) << quiet.all();
    EXPECT_EQ(fits, 60);
    ASSERT_GT(few, 0);
    // A group's allocations leave with its pool (kept, 58 more groups held some 7,800 bytes more).
    EXPECT_LE(many, few) << "2 groups: " << few << " bytes, 60 groups: " << many << " bytes";
}

}  // namespace
