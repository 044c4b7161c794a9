// OUT= of a class target fitted by least squares: F_ shows each observation's own target, and a
// missing target never carries the previous row's level.
#include <gtest/gtest.h>

#include <string>

#include "selpath.h"

using seltest::trimmed;

namespace {

TEST(KorvaLeastSquaresClassOut, MissingTargetLeavesNoStaleLevel) {
    seltest::Library lib;
    lib.write("lsnew.csv",
              "id,low,age,lwt,race,smoke,ptl,ht,ui,ftv\n"
              "1,yes,19,182,black,no,0,0,1,0\n"
              "2,,33,155,other,no,0,0,0,3\n"
              "3,no,20,105,white,yes,0,0,0,1\n"
              "4,,21,108,white,yes,0,0,1,2\n");
    const e2e::ZavRun r = e2e::runZav(lib,
        "proc tirn data=t.mlbw catalog=work.ls; class low race smoke; var lwt ht ui; target low; run;\n"
        "proc korva data=t.mlbw tirncat=work.ls noprint;\n"
        "  class low race smoke;\n"
        "  model low = lwt race smoke ht ui / error=normal;\n"
        "  score data=t.lsnew role=test out=t.o;\n"
        "run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    const lstest::Table o = e2e::outData(lib, "o");
    ASSERT_EQ(o.size(), 4u);
    const char* want[] = {"YES", "", "NO", ""};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(trimmed(o.text(i, "F_low")), want[i]) << "row " << i + 1;
        EXPECT_FALSE(trimmed(o.text(i, "I_low")).empty()) << "row " << i + 1;
    }
}

}  // namespace
