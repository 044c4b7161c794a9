// A KORVA step reads its statements with the effect-list parser installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "design/effect.h"
#include "frame/support/procenv.h"
#include "host/core/program.h"
#include "host/core/source.h"
#include "host/core/step.h"
#include "module_host.h"
#include "tests/support/checked_run.h"

namespace {

// Run a KORVA step text against a library of one CSV data set; the names of the effect chain.
std::vector<std::string> effectsOf(const std::string& step, int* rc, int* namelen) {
    useHost();
    std::string dir = std::string(ZAV_BINARY_DIR) + "/zproc_test_lib";
    // The library directory is made anew, so that data sets and catalogs left by an earlier run
    // cannot affect this one.
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    std::ofstream(dir + "/d.csv") << "y,a,b,c\n1,2,x,4\n";
    // This program has to run before the KORVA step: it assigns library t and names the catalog
    // t.cat that the step then refers to with tirncat=.
    zavcheck::runProgram("libname t '" + dir + "'; proc tirn data=t.d catalog=t.cat; class b; var a c y; target y; run;",
                     "t.zav");
    zavh::setStepSource({step, "t.zav", 1, 6});
    std::vector<std::string> names;
    *rc = zavh::runStep("KORVA", [&] {
        // The chain is read inside the step, while its environment is current, and the names are
        // copied out as strings that outlive it.
        zproc(nullptr, nullptr);
        auto* ctx = static_cast<ZEFFCTX*>(zcurenv()->effctx);
        // A failed ASSERT leaves only the lambda; the caller then sees no names and a namelen
        // still at its initial 0.
        ASSERT_NE(ctx, nullptr);
        *namelen = ctx->namelen;
        // Each name is taken by its stored length, so the loop does not depend on a terminating
        // zero.
        for (ZEFFECT* e = ctx->efhead; e; e = e->next) names.emplace_back(e->efname, (size_t)e->eflen);
    });
    return names;
}

}  // namespace

TEST(Zproc, ModelEffectsBecomeTheStepsEffectChain) {
    LogCapture quiet;
    int rc = -1, namelen = 0;
    // The chain must keep the order of the model statement, with the crossed effect a*b and the
    // nested effect c(b) as single entries.
    auto names = effectsOf("korva data=t.d tirncat=t.cat namelen=30; class b; model y = a b a*b c(b);", &rc, &namelen);
    EXPECT_EQ(rc, 0) << quiet.all();
    EXPECT_EQ(namelen, 30);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "a*b", "c(b)"})) << quiet.all();
}

TEST(Zproc, AParseErrorEndsTheStepWith3000) {
    LogCapture log;
    useHost();
    // 5 lies below the lower limit of 20, so the option itself is the error.
    zavh::setStepSource({"korva namelen=5; model y = a;", "t.zav", 1, 6});
    int rc = zavh::runStep("KORVA", [] { zproc(nullptr, nullptr); });
    EXPECT_EQ(rc, 3000);
    EXPECT_NE(log.all().find("NAMELEN= must be between 20 and 200"), std::string::npos) << log.all();
}
